// Idle-loop elision. Games wait for hardware in tight loops (a RAM flag set
// by an interrupt handler, VCOUNT reaching a line); the code generator marks
// the back edges of loops that could be such waits. When two consecutive
// passes find the CPU in exactly the same state, nothing that could disturb
// the loop happened in between and the pass took the same time as the one
// before, the remaining passes up to the next device event are skipped at
// once. Nothing is skipped past a device event, so interrupts, DMA and frame
// timing stay exact.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/env_switch.h"
#include "runtime/runtime_internal.h"

extern "C" {
RuntimeIdleSite g_runtime_idle_sites[RUNTIME_IDLE_SITES];
uint32_t g_runtime_idle_active = 0;
}

namespace corvane::rt {

uint64_t g_vcount_spin_progress = 0;

namespace {

using Site = RuntimeIdleSite;

// r0-r14: r15 is the loop head at every pass.
constexpr size_t kComparedRegs = 15 * sizeof(uint32_t);

// The site records by loop-head address: open addressing over the fixed
// table the inline back-edge path reads, each site from its home slot on.
class SiteTable {
  public:
    // The record of `pc`, created zeroed on the first visit; null only when
    // the table is full (the loop is then simply not elided).
    Site* find_or_add(uint32_t pc) {
        const uint32_t key = pc | 1u;
        uint32_t i = rt_idle_home(pc);
        for (uint32_t probes = 0; probes < RUNTIME_IDLE_SITES;
             ++probes, i = (i + 1) & (RUNTIME_IDLE_SITES - 1)) {
            Site& slot = g_runtime_idle_sites[i];
            if (slot.key == key) return &slot;
            if (slot.key == 0) {
                slot = Site{};
                slot.key = key;
                ++count_;
                return &slot;
            }
        }
        return nullptr;
    }
    void clear() {
        for (Site& slot : g_runtime_idle_sites) slot.key = 0;
        count_ = 0;
    }
    size_t size() const { return count_; }

  private:
    size_t count_ = 0;
};

struct Elision {
    bool on = true;
    int vcount_spin = -1;
    SiteTable sites;
    uint64_t skip_ops = 0;
    uint64_t skipped_passes = 0;
    uint64_t skipped_cycles = 0;

    Elision() {
        on = env::on_unless_exactly_zero("CORVANE_IDLE_ELISION");
        g_runtime_idle_active = on ? 1u : 0u;
        if (on) std::atexit(report);
    }

    static void report();
};

Elision& elision() {
    static Elision e;
    return e;
}

void Elision::report() {
    Elision& e = elision();
    if (e.skipped_cycles == 0) return;
    std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
                 static_cast<unsigned long long>(e.skipped_passes),
                 static_cast<unsigned long long>(e.skipped_cycles),
                 static_cast<unsigned long long>(e.skip_ops), e.sites.size());
}

// The switch is read at start-up, before any run.
const bool s_read_at_start = (elision(), true);

bool vcount_spin_on() {
    Elision& e = elision();
    if (e.vcount_spin < 0) {
        e.vcount_spin = env::on_unless_exactly_zero("CORVANE_VCOUNT_SPIN_ELISION") ? 1 : 0;
    }
    return e.vcount_spin == 1;
}

}  // namespace

void idle_reset_sites() {
    elision().sites.clear();
    g_vcount_spin_progress = 0;
    g_last_io_read_addr = 0;
    g_last_io_read_width = 0;
    g_last_io_read_pc = 0;
}

bool idle_elision_on() { return elision().on; }

void idle_refresh_active() { g_runtime_idle_active = elision().on && !session_active() ? 1u : 0u; }

}  // namespace corvane::rt

namespace corvane {

void runtime_set_idle_elision(bool on) {
    rt::elision().on = on;
    rt::idle_refresh_active();
}

}  // namespace corvane::rt

namespace corvane::rt {
namespace {

// Skips the whole passes of `period` cycles that end before the next device
// event.
void skip_passes(Elision& e, uint64_t period, bool vcount_spin) {
    const int64_t budget = event_budget();
    if (budget <= 0 || period >= uint64_t(budget)) return;
    const uint64_t k = (uint64_t(budget) - 1) / period;
    const uint64_t skip = k * period;
    g_runtime_cycles += skip;
    g_event_countdown -= int64_t(skip);
    ++e.skip_ops;
    e.skipped_passes += k;
    e.skipped_cycles += skip;
    if (vcount_spin) ++g_vcount_spin_progress;
}

// A loop that is its branch alone reads nothing: only an interrupt ends it,
// and one is taken only at a device event, which no skip goes past. Every
// pass takes the branch's own time, so once that is measured (two passes
// with nothing in between) each pass skips at once, whatever happened
// before it: after an interrupt the loop goes on from its head, a pass
// boundary. The time is measured again whenever the access windows are
// rebuilt (a state load, a new cartridge mapping).
void self_loop_pass(Elision& e, Site& s, uint64_t now, uint64_t epoch) {
    if (s.period_known && s.wait_epoch == g_fast_path_epoch) {
        skip_passes(e, s.period, false);
    } else if (s.valid && epoch == s.epoch && now > s.cycles) {
        s.period = now - s.cycles;
        s.period_known = true;
        s.wait_epoch = g_fast_path_epoch;
        skip_passes(e, s.period, false);
    }
    s.cycles = g_runtime_cycles;
    s.epoch = g_idle_disturb_epoch;
    std::memcpy(s.regs, g_cpu.R, kComparedRegs);
    s.cpsr = g_cpu.cpsr;
    s.valid = true;
}

}  // namespace
}  // namespace corvane::rt

extern "C" void runtime_idle_backedge(uint32_t site_pc) {
    using namespace corvane::rt;
    Elision& e = elision();
    if (session_active() || !e.on || g_runtime_shadow_tick) return;
    const uint64_t now = g_runtime_cycles;
    const uint64_t epoch = g_idle_disturb_epoch;
    Site* found = e.sites.find_or_add(site_pc & ~1u);
    if (!found) return;
    Site& s = *found;
    if (site_pc & 1u) {
        self_loop_pass(e, s, now, epoch);
        return;
    }
    // A display-status spin: the pass read DISPSTAT or VCOUNT at its head.
    // Both change only at display events, which no skip goes past.
    const bool vcount_spin = vcount_spin_on() && g_last_io_read_pc == site_pc &&
                             g_last_io_read_width != 0 && g_last_io_read_addr <= 0x04000007u &&
                             0x04000004u < g_last_io_read_addr + g_last_io_read_width;
    bool match = s.valid && s.cpsr == g_cpu.cpsr &&
                 std::memcmp(s.regs, g_cpu.R, kComparedRegs) == 0 && now != s.cycles;
    if (match) {
        // A VCOUNT spin disturbs itself: its read (with the device catch-up
        // in front of it) is the one thing allowed to have moved the epoch.
        if (vcount_spin)
            match = g_last_io_read_epoch_before == s.epoch && g_last_io_read_epoch_after == epoch;
        else
            match = epoch == s.epoch;
    }
    const uint64_t delta = now - s.cycles;
    if (!match) {
        // A disturbed pass says nothing about the loop's own time: a period
        // measured before stays known, and the next clean pass that takes
        // exactly that long lets the skip go on.
        if (s.wait_epoch != corvane::g_fast_path_epoch) s.period_known = false;
        s.repeats = 0;
    } else if (s.period_known && s.period == delta) {
        if (s.repeats < INT32_MAX) ++s.repeats;
        if (s.repeats > 0) skip_passes(e, s.period, vcount_spin);
    } else {
        s.period = delta;
        s.period_known = true;
        s.wait_epoch = corvane::g_fast_path_epoch;
        s.repeats = 0;
    }
    std::memcpy(s.regs, g_cpu.R, kComparedRegs);
    s.cpsr = g_cpu.cpsr;
    s.cycles = g_runtime_cycles;
    s.epoch = g_idle_disturb_epoch;
    s.valid = true;
}
