// The launcher's one-shot digests over whole buffers in memory: CRC-32 and
// SHA-1 identify cartridge images and patches and name the patched-image
// cache, SHA-256 is one of the cartridge checks a game may configure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::launcher {

// CRC-32 in its IEEE form (zip, PNG); 0 for an empty buffer.
std::uint32_t quarlui_crc32_compute(const void* data, std::size_t size);

// The digests in their standard byte order.
void quarlui_sha256_compute(const void* data, std::size_t size, std::uint8_t out[32]);
void quarlui_sha1_compute(const void* data, std::size_t size, std::uint8_t out[20]);

// 40 lower-case hexadecimal digits and a terminating NUL; `out` holds 41.
void quarlui_sha1_hex(const std::uint8_t digest[20], char out[41]);

}  // namespace corvane::launcher
