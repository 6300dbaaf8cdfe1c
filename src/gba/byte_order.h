// Little-endian words read straight out of guest byte images (cartridge ROM,
// RAM views) at any alignment, the same on every host.
#pragma once

#include <cstdint>

namespace gba {

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace gba
