// SHA-1 and CRC-32 over whole byte buffers, used to identify user-supplied
// images and to name generated files.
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

Sha1Digest sha1(const void* data, std::uint64_t length);
std::uint32_t crc32(const void* data, std::uint64_t length);

}  // namespace gba
