// The guest memory map: which region an address belongs to and where inside
// that region's storage it lands after mirroring. Every bus access starts
// here, so everything is inline and branch-light.
#pragma once

#include <cstdint>

namespace gba {

enum class Region : std::uint8_t {
    BIOS = 0,
    EWRAM = 1,
    IWRAM = 2,
    IO = 3,
    PAL = 4,
    VRAM = 5,
    OAM = 6,
    ROM = 7,
    SAVE = 8,
    OPENBUS = 9,
    UNKNOWN = 10,
};

// Indexed by the address's top byte (0x00-0x0F); top byte 0x00 is BIOS only
// below 0x4000, which classify checks separately.
inline constexpr Region kRegionByTopByte[16] = {
    Region::BIOS, Region::OPENBUS, Region::EWRAM, Region::IWRAM, Region::IO,  Region::PAL,
    Region::VRAM, Region::OAM,     Region::ROM,   Region::ROM,   Region::ROM, Region::ROM,
    Region::ROM,  Region::ROM,     Region::SAVE,  Region::SAVE,
};

inline constexpr Region classify(std::uint32_t addr) {
    if (addr > 0x0FFFFFFFu) return Region::OPENBUS;
    if (addr < 0x01000000u) return addr < 0x4000u ? Region::BIOS : Region::OPENBUS;
    return kRegionByTopByte[addr >> 24];
}

inline constexpr std::uint32_t resolve_offset(std::uint32_t addr, Region region) {
    switch (region) {
        case Region::BIOS:
            return addr;
        case Region::EWRAM:
            return addr & 0x3FFFFu;
        case Region::IWRAM:
            return addr & 0x7FFFu;
        case Region::IO:
            return addr - 0x04000000u;
        case Region::PAL:
            return addr & 0x3FFu;
        case Region::VRAM:
            return addr & 0x1FFFFu;
        case Region::OAM:
            return addr & 0x3FFu;
        case Region::ROM:
            return addr & 0x1FFFFFFu;
        case Region::SAVE:
            return addr - 0x0E000000u;
        default:
            return 0;
    }
}

inline constexpr const char* region_name(Region region) {
    switch (region) {
        case Region::BIOS:
            return "BIOS";
        case Region::EWRAM:
            return "EWRAM";
        case Region::IWRAM:
            return "IWRAM";
        case Region::IO:
            return "IO";
        case Region::PAL:
            return "PAL";
        case Region::VRAM:
            return "VRAM";
        case Region::OAM:
            return "OAM";
        case Region::ROM:
            return "ROM";
        case Region::SAVE:
            return "SAVE";
        case Region::OPENBUS:
            return "OPENBUS";
        case Region::UNKNOWN:
            return "UNKNOWN";
    }
    return "??";
}

}  // namespace gba
