
/*
 * Maps guest addresses to pointers into the bus's memory arrays and assembles little-endian values
 * from the bytes found there, with helpers for I/O register bytes and numeric environment
 * settings.
 */
#include "widescreen/ws_guest_peek.h"
#include <cstdlib>
#include <cstring>

#include "common/env_switch.h"
#include "gba/bus.h"

namespace corvane::ws {

std::uint8_t* guest_bytes(gba::GbaBus& bus, std::uint32_t address, std::uint32_t size) {
    std::uint8_t* base = nullptr;
    std::uint32_t off = 0;
    std::uint32_t limit = 0;
    switch (address >> 24) {
        case 0x02:
            base = bus.ewram;
            off = address & (gba::GbaBus::kEwramSize - 1);
            limit = gba::GbaBus::kEwramSize;
            break;
        case 0x03:
            base = bus.iwram;
            off = address & (gba::GbaBus::kIwramSize - 1);
            limit = gba::GbaBus::kIwramSize;
            break;
        case 0x06:
            base = bus.vram;
            // VRAM is 96 KB in a 128 KB window, so offset 0x18000 is not folded back here but
            // refused by the range check below.
            off = address & 0x1FFFF;
            limit = gba::GbaBus::kVramSize;
            break;
        default:
            return nullptr;
    }
    // Testing size first keeps limit - size from wrapping. A range running past the end is
    // refused, not wrapped: two bytes at EWRAM offset 0x3FFFF give null.
    if (size > limit || off > limit - size) return nullptr;
    return base + off;
}

std::uint16_t peek16(gba::GbaBus& bus, std::uint32_t address) {
    const std::uint8_t* p = guest_bytes(bus, address, 2);
    return p ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
}

std::uint32_t peek32(gba::GbaBus& bus, std::uint32_t address) {
    const std::uint8_t* p = guest_bytes(bus, address, 4);
    if (!p) return 0;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::uint16_t io16(const std::uint8_t* regs, std::uint32_t offset) {
    return static_cast<std::uint16_t>(regs[offset] | (regs[offset + 1] << 8));
}

std::int64_t env_number(const char* name) {
    const char* v = env::value(name);
    if (!v || !*v) return 0;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 0);
    // An end equal to v means no digits were found. Trailing text is ignored, so "12abc" gives 12.
    return end == v ? 0 : static_cast<std::int64_t>(n);
}

}  // namespace corvane::ws
