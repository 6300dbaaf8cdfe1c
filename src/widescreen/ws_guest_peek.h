// Side-effect-free guest memory access for the widened view's tilemap
// probes. They read the game's RAM, video RAM and I/O registers, and put back
// what a shadow draw touched, straight in the bus's arrays: no device catches
// up, no write observer sees it, and nothing the game can see moves.
#pragma once

#include <cstdint>

namespace gba {
class GbaBus;
}

namespace corvane::ws {

// The host bytes behind guest [address, address + size) when the range lies
// wholly in EWRAM, IWRAM or VRAM as the bus maps them (RAM mirrors
// included), else null.
std::uint8_t* guest_bytes(gba::GbaBus& bus, std::uint32_t address, std::uint32_t size);

// Little-endian reads through guest_bytes; 0 outside those areas.
std::uint16_t peek16(gba::GbaBus& bus, std::uint32_t address);
std::uint32_t peek32(gba::GbaBus& bus, std::uint32_t address);

// A 16-bit register from the I/O register bytes (byte 0 = 0x04000000).
std::uint16_t io16(const std::uint8_t* regs, std::uint32_t offset);

// An environment variable read as a number with base auto-detection ("0x"
// hexadecimal, leading 0 octal); 0 when unset, empty or unparsable.
std::int64_t env_number(const char* name);

}  // namespace corvane::ws
