// SHA-1, SHA-256 and CRC-32 over whole byte buffers, used to identify
// user-supplied images, to name generated files and to vouch for the
// libraries the program itself wrote.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gba {

struct Sha1Digest {
    std::array<std::uint8_t, 20> bytes{};
    // Always lower case.
    std::string hex() const;
    bool operator==(const Sha1Digest&) const = default;
};

struct Sha256Digest {
    std::array<std::uint8_t, 32> bytes{};
    // Always lower case.
    std::string hex() const;
    bool operator==(const Sha256Digest&) const = default;
};

Sha1Digest sha1(const void* data, std::uint64_t length);
Sha256Digest sha256(const void* data, std::uint64_t length);
std::uint32_t crc32(const void* data, std::uint64_t length);

}  // namespace gba
