/*
 * Keeps register writes in a power-of-two ring addressed by a sequence number that only grows, so
 * a record's slot is the low bits of its number. mmio_cap_record fills the slot first and then
 * advances g_mmio_write, and the query side works out from that counter which numbers still have
 * their record. There is no locking, so recording and querying must not overlap.
 */
#include "gba/io_capture.h"

#include <algorithm>
#include <new>

#include "common/env_switch.h"
#include "gba/stamp_source.h"

namespace gba {

MmioCapEntry* g_mmio_ring = nullptr;
std::uint64_t g_mmio_write = 0;
bool g_mmio_split = false;

bool mmio_cap_env_rule() {
    if (corvane::env::on_when_nonempty_not_leading_zero("CORVANE_MMIO_CAP")) return true;
    return corvane::env::on_when_nonempty("CORVANE_MMIO_DUMP");
}

std::uint64_t gba_mmio_cap_total() {
    return g_mmio_write;
}

std::uint64_t gba_mmio_cap_oldest() {
    // With 0x40005 records written, numbers 0 to 4 have been overwritten and the oldest is 5.
    if (!gba_mmio_cap_enabled() || g_mmio_write < kMmioRingSize) return 0;
    return g_mmio_write - kMmioRingSize;
}

std::uint64_t gba_mmio_cap_query(std::uint64_t start, std::uint64_t n, MmioCapEntry* out,
                                 std::uint64_t& actual_start) {
    actual_start = start;
    if (!gba_mmio_cap_enabled() || !g_mmio_ring || n == 0 || !out) return 0;
    start = std::max(start, gba_mmio_cap_oldest());
    actual_start = start;
    if (start >= g_mmio_write) return 0;
    const std::uint64_t count = std::min(n, g_mmio_write - start);
    for (std::uint64_t i = 0; i < count; ++i)
        out[i] = g_mmio_ring[(start + i) & (kMmioRingSize - 1)];
    return count;
}

void mmio_cap_record(std::uint32_t width, std::uint32_t offset, std::uint32_t value) {
    if (!gba_mmio_cap_enabled()) return;
    if (!g_mmio_ring) {
        g_mmio_ring = new (std::nothrow) MmioCapEntry[kMmioRingSize]();
        // The counter stays put on failure, so numbers remain gapless and the next write tries the
        // allocation again.
        if (!g_mmio_ring) return;
    }
    MmioCapEntry& e = g_mmio_ring[g_mmio_write & (kMmioRingSize - 1)];
    e.cycle = stamp_cycles();
    e.address = 0x04000000u + offset;
    e.value = value;
    e.width = width;
    e.pc = stamp_pc();
    ++g_mmio_write;
}

}  // namespace gba
