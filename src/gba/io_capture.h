// Diagnostic ring of the guest's I/O register writes: when switched on by
// environment, the I/O block appends one record per register write, stamped
// with guest time and the writing instruction. The debug server and the exit
// dump read it back by sequence number. Off, the ring is never allocated.
#pragma once

#include <cstdint>

namespace gba {

struct MmioCapEntry {
    std::uint64_t cycle;
    std::uint32_t address;
    std::uint32_t value;
    std::uint32_t width;
    std::uint32_t pc;
};
static_assert(sizeof(MmioCapEntry) == 24, "capture records are fixed 24-byte slots");

inline constexpr std::uint64_t kMmioRingSize = 0x40000;

extern MmioCapEntry* g_mmio_ring;   // null until the first capture
extern std::uint64_t g_mmio_write;  // records captured since the process started
extern bool g_mmio_split;           // a 32-bit write is running as two halves

// The switch rule itself, read from the environment now; the process keeps
// the answer of its first question in gba_mmio_cap_enabled.
bool mmio_cap_env_rule();

// Inline: every register write asks, so the kept answer costs one load.
inline bool gba_mmio_cap_enabled() {
    static const bool on = mmio_cap_env_rule();
    return on;
}

std::uint64_t gba_mmio_cap_total();
std::uint64_t gba_mmio_cap_oldest();
// Copies up to n records from sequence number start on. When older records
// were overwritten, actual_start says where the answer really begins.
std::uint64_t gba_mmio_cap_query(std::uint64_t start, std::uint64_t n, MmioCapEntry* out,
                                 std::uint64_t& actual_start);

// Appends one record when capture is on; a failed ring allocation drops it.
void mmio_cap_record(std::uint32_t width, std::uint32_t offset, std::uint32_t value);

}  // namespace gba
