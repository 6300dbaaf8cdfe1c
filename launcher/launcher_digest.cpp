/*
 * Forwards to the shared digest routines and copies their results into plain byte arrays owned by
 * the caller.
 */
#include "launcher/launcher_digest.h"

#include <cstring>

#include "gba/digest.h"

namespace corvane::launcher {

std::uint32_t quarlui_crc32_compute(const void* data, std::size_t size) {
    return gba::crc32(data, size);
}

void quarlui_sha256_compute(const void* data, std::size_t size, std::uint8_t out[32]) {
    const gba::Sha256Digest d = gba::sha256(data, size);
    std::memcpy(out, d.bytes.data(), d.bytes.size());
}

void quarlui_sha1_compute(const void* data, std::size_t size, std::uint8_t out[20]) {
    const gba::Sha1Digest d = gba::sha1(data, size);
    std::memcpy(out, d.bytes.data(), d.bytes.size());
}

// Rebuilds a digest object from the raw bytes so that the shared formatter makes the text; the
// extra byte copied is the terminating NUL.
void quarlui_sha1_hex(const std::uint8_t digest[20], char out[41]) {
    gba::Sha1Digest d;
    std::memcpy(d.bytes.data(), digest, d.bytes.size());
    const std::string text = d.hex();
    std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace corvane::launcher
