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

// The region each top address byte selects, for all 256 top bytes so the
// bus's inline paths index it without a range check. Top byte 0x00 is BIOS
// only below 0x4000, which classify refines.
inline constexpr auto kRegionByTopByte = [] {
    struct Table {
        Region by_top[256];
    } t{};
    constexpr Region kLow[16] = {
        Region::BIOS, Region::OPENBUS, Region::EWRAM, Region::IWRAM, Region::IO,  Region::PAL,
        Region::VRAM, Region::OAM,     Region::ROM,   Region::ROM,   Region::ROM, Region::ROM,
        Region::ROM,  Region::ROM,     Region::SAVE,  Region::SAVE,
    };
    for (unsigned i = 0; i < 256; ++i) t.by_top[i] = i < 16 ? kLow[i] : Region::OPENBUS;
    return t;
}();

inline constexpr Region classify(std::uint32_t addr) {
    const Region region = kRegionByTopByte.by_top[addr >> 24];
    return region == Region::BIOS && addr >= 0x4000u ? Region::OPENBUS : region;
}

// The first and last top byte that select a region, for switches on the top
// byte (the bus's inline paths) that must agree with classify.
inline constexpr std::uint32_t first_top_byte(Region region) {
    for (std::uint32_t top = 0; top < 256; ++top)
        if (kRegionByTopByte.by_top[top] == region) return top;
    return 256;
}

inline constexpr std::uint32_t last_top_byte(Region region) {
    for (std::uint32_t top = 256; top-- > 0;)
        if (kRegionByTopByte.by_top[top] == region) return top;
    return 256;
}



// The cartridge's last ROM mirror, where a fitted EEPROM answers instead of
// the ROM.
inline constexpr std::uint32_t kEepromTopByte = 0x0D;
static_assert(kEepromTopByte == last_top_byte(Region::ROM));

inline constexpr bool in_eeprom_window(std::uint32_t addr) {
    return (addr >> 24) == kEepromTopByte;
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
