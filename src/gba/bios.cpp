/*
 * Loads a boot ROM image from disk into a fixed array and answers little-endian reads from it.
 * load_from_file drops the previous loaded state first and sets it again only once the size, the
 * full read and the optional digest have passed. The read methods test that flag, so after a
 * failed load they answer 0 even if image already holds new bytes.
 */
#include "gba/bios.h"

#include <cstdio>

#include "gba/byte_order.h"
#include "gba/digest.h"
#include "platform/regular_file.h"

namespace gba {

namespace {


}  // namespace

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1,
                             std::string* error) {
    loaded = false;
    sha1_hex.clear();
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };

    // A folder would report a nonsense size, and a FIFO block the start-up.
    std::string what;
    std::FILE* f = corvane::platform::fopen_regular_file(path, &what);
    if (!f) return fail("open failed: " + path + (what.empty() ? "" : " is " + what));
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size != static_cast<long>(kSize)) {
        std::fclose(f);
        return fail("BIOS size mismatch: expected 16384 bytes, got " +
                    (size < 0 ? std::string("<seek failed>") : std::to_string(size)));
    }
    std::size_t got = 0;
    if (std::fseek(f, 0, SEEK_SET) == 0) got = std::fread(image.data(), 1, kSize, f);
    std::fclose(f);
    if (got != kSize) return fail("short read from BIOS file: " + path);

    sha1_hex = sha1(image.data(), kSize).hex();
    // On a mismatch sha1_hex keeps the digest of the file while loaded stays false, so a filled
    // digest does not mean a usable image.
    if (!expected_sha1.empty() && !same_digest_text(expected_sha1, sha1_hex))
        return fail("BIOS SHA-1 mismatch: got " + sha1_hex + " expected " + expected_sha1);
    loaded = true;
    return true;
}

std::uint8_t GbaBios::read8(std::uint32_t offset) const {
    return loaded && offset < kSize ? image[offset] : 0;
}

std::uint16_t GbaBios::read16(std::uint32_t offset) const {
    // The range test must come before the subtraction, which would wrap for a larger offset.
    // Offset 16382 leaves 2 bytes and is read; 16383 leaves 1 and gives 0.
    if (!loaded || offset >= kSize || kSize - offset < 2) return 0;
    return le16(image.data() + offset);
}

std::uint32_t GbaBios::read32(std::uint32_t offset) const {
    if (!loaded || offset >= kSize || kSize - offset < 4) return 0;
    return le32(image.data() + offset);
}

}  // namespace gba
