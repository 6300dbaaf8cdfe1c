/*
 * Logs memory changes by comparing guest memory with a shadow copy kept for each region. open
 * picks the regions; step compares, logs and updates the shadows. The regions point straight into
 * the bus, so it must outlive the trace.
 */
#include "app/memory_trace.h"

#include <cinttypes>

#include "app/text_parse.h"
#include "common/env_switch.h"
#include "gba/bus.h"

namespace corvane {

bool MemoryChangeTrace::open(const std::string& path, uint32_t lo, uint32_t hi,
                             const gba::GbaBus& bus) {
    file_.reset();
    regions_.clear();
    primed_ = false;
    steps_ = 0;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    file_.reset(f);
    lo_ = lo;
    hi_ = hi;
    const struct {
        uint32_t base;
        const uint8_t* live;
        uint64_t size;
    } offered[] = {
        {0x02000000u, bus.ewram, sizeof bus.ewram},   {0x03000000u, bus.iwram, sizeof bus.iwram},
        {0x04000000u, bus.io.regs, 1024},             {0x05000000u, bus.palette, sizeof bus.palette},
        {0x06000000u, bus.vram, sizeof bus.vram},     {0x07000000u, bus.oam, sizeof bus.oam},
    };
    for (const auto& r : offered) {
        // The sum is taken in 64 bits so that it cannot wrap. For the I/O registers, lo =
        // 0x04000400 equals base + 1024 and drops the region. A partly covered region is kept
        // whole, and step filters its bytes.
        if (hi < r.base || uint64_t(lo) >= uint64_t(r.base) + r.size) continue;
        regions_.push_back(TraceRegion{r.base, r.live, r.size, std::vector<uint8_t>(r.size, 0)});
    }
    return true;
}

void MemoryChangeTrace::open_from_environment(const gba::GbaBus& bus) {
    const char* path = env::value("CORVANE_WRAM_TRACE");
    if (!path) return;
    // A bound that is unset, unreadable or above 32 bits falls back to the widest window.
    auto bound = [](const char* name, uint32_t fallback) {
        const char* v = env::value(name);
        uint64_t n = 0;
        return v && parse_u64(v, &n) && n <= 0xFFFFFFFFu ? uint32_t(n) : fallback;
    };
    open(*path ? path : "corvane_trace.jsonl", bound("CORVANE_WRAM_TRACE_LO", 0),
         bound("CORVANE_WRAM_TRACE_HI", 0xFFFFFFFFu), bus);
}

void MemoryChangeTrace::step() {
    if (!file_) return;
    std::FILE* f = file_.get();
    for (TraceRegion& r : regions_) {
        uint8_t* shadow = r.shadow.data();
        for (uint64_t i = 0; i < r.size; ++i) {
            const uint8_t v = r.live[i];
            if (v == shadow[i]) continue;
            const uint32_t adr = r.base + uint32_t(i);
            if (primed_ && adr >= lo_ && adr <= hi_)
                std::fprintf(f, "{\"f\":%" PRIu64 ",\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                             steps_, adr, unsigned(shadow[i]), unsigned(v));
            // The first step has to update without logging, or the next one would report old
            // non-zero bytes as changes.
            shadow[i] = v;
        }
    }
    primed_ = true;
    // Counts calls of step, not the machine's own frames. Call 0 logs nothing, so the lowest "f"
    // in the file is 1.
    ++steps_;
    std::fflush(f);
}

}  // namespace corvane
