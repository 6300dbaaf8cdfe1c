// Little-endian values read straight out of guest byte images (cartridge ROM,
// BIOS, RAM views) at any alignment, the same on every host. Below both the
// CPU's code readers and the machine, so neither reaches into the other.
#pragma once

#include <cstdint>

namespace corvane {

inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// `width` bytes (1, 2 or 4).
inline std::uint32_t le_bytes(const std::uint8_t* p, std::uint32_t width) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    return v;
}

}  // namespace corvane
