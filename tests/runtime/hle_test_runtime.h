// Control side of the stand-in runtime in hle_test_runtime.cpp: guest memory,
// the record of bus accesses and the cycles charged through runtime_tick, as
// the BIOS emulation tests see them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace hle_test {

struct Access {
    bool write;
    std::uint32_t width;  // bytes
    std::uint32_t address;
    std::uint32_t value;
};

// Empties memory, the access record and the cycle count.
void reset();
// Empties the access record and the cycle count, keeping memory, and lets
// the guest run on.
void reset_counters();
// From the moment `cycles` have been charged, the runtime asks guest code to
// stop (as a quit or an unwind would).
void stop_guest_after(std::uint64_t cycles);

std::uint64_t cycles();
std::uint32_t tick_calls();
const std::vector<Access>& accesses();

// Direct memory access for set-up and checks; not recorded.
void poke8(std::uint32_t address, std::uint8_t value);
void poke16(std::uint32_t address, std::uint16_t value);
void poke32(std::uint32_t address, std::uint32_t value);
void poke_bytes(std::uint32_t address, std::initializer_list<std::uint8_t> bytes);
void fill(std::uint32_t address, std::uint32_t length, std::uint8_t value);
std::uint8_t peek8(std::uint32_t address);
std::uint16_t peek16(std::uint32_t address);
std::uint32_t peek32(std::uint32_t address);
std::vector<std::uint8_t> peek_bytes(std::uint32_t address, std::uint32_t length);

}  // namespace hle_test
