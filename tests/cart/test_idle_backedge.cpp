// Idle-loop elision at a marked back edge as translated code reaches it: the
// inline path of the contract header, which settles a pass whose state
// differs from the last one itself, must leave time, skips and site records
// exactly as the runtime's own entry point does, pass for pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"
#include "support/runtime_machine.h"

namespace {

constexpr uint32_t kSite = 0x08000100;
constexpr uint32_t kOtherSite = 0x08000200;

struct Pass {
    uint32_t site;
    uint32_t r0;      // r0 at the back edge
    uint32_t cycles;  // the pass's cycles, ticked before the back edge
    bool write;       // the pass stores to RAM (disturbs the loop)
};

struct After {
    uint64_t cycles;
    int64_t countdown;
    bool operator==(const After&) const = default;
};

void PrintTo(const After& a, std::ostream* os) {
    *os << "{cycles " << a.cycles << ", countdown " << a.countdown << "}";
}

// Runs the passes on a fresh machine through one of the two paths and
// reports the time after each back edge.
std::vector<After> run(const std::vector<Pass>& passes, bool inline_path) {
    auto bus = std::make_unique<gba::GbaBus>();
    auto ppu = std::make_unique<gba::GbaPpu>();
    test_support::attach_to_runtime(*bus, *ppu);
    corvane::runtime_set_idle_elision(true);
    g_cpu = ArmCpuState{};
    g_cpu.cpsr = 0x1F;
    std::vector<After> out;
    for (const Pass& p : passes) {
        if (p.write) rt_write_u32(0x02000000, p.r0);
        g_cpu.R[0] = p.r0;
        g_cpu.R[15] = p.site;
        rt_tick(p.cycles);
        if (inline_path)
            rt_idle_backedge(p.site);
        else
            runtime_idle_backedge(p.site);
        out.push_back({g_runtime_cycles, g_event_countdown});
    }
    corvane::set_active_bus(nullptr);
    corvane::set_active_ppu(nullptr);
    runtime_shutdown();
    return out;
}

std::vector<Pass> passes(uint32_t n, uint32_t site, bool counting, bool write = false) {
    std::vector<Pass> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back({site, counting ? i : 7u, 9, write});
    return v;
}

std::vector<Pass> operator+(std::vector<Pass> a, const std::vector<Pass>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(IdleBackedge, InlinePathAgreesWithTheRuntimePassForPass) {
    struct Case {
        const char* name;
        std::vector<Pass> passes;
        bool skips;  // the run elides passes somewhere
    };
    const Case cases[] = {
        {"waits from the start", passes(8, kSite, false), true},
        {"counts, never waits", passes(40, kSite, true), false},
        {"counts, then waits", passes(12, kSite, true) + passes(8, kSite, false), true},
        // The counting starts with a period measured and no device event
        // since, so the passes that settle inline must forget it.
        {"waits, then counts, then waits again",
         passes(2, kSite, false) + passes(3, kSite, true) + passes(6, kSite, false), true},
        {"two loops taking turns",
         passes(3, kSite, true) + passes(3, kOtherSite, true) + passes(5, kSite, false) +
             passes(5, kOtherSite, false),
         true},
        {"stores in every pass", passes(10, kSite, false, true), false},
    };
    for (const Case& c : cases) {
        const std::vector<After> runtime = run(c.passes, false);
        const std::vector<After> inlined = run(c.passes, true);
        EXPECT_EQ(inlined, runtime) << c.name;
        // Without a skip every pass adds exactly its own cycles.
        const bool skipped = runtime.back().cycles != 9ull * c.passes.size();
        EXPECT_EQ(skipped, c.skips) << c.name;
    }
}

}  // namespace
