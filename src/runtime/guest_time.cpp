// Guest time: translated code reports every instruction's cycles, the
// devices are stepped only when the next device event is due (or when the
// guest touches I/O), whole event intervals at a time, and after each tick a
// halted CPU may wake and a pending interrupt is taken. Also the run slice
// that every loop enters guest code through.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime_internal.h"

extern "C" {
int64_t g_event_countdown = -1;
uint64_t g_runtime_cycles = 0;
uint64_t g_runtime_vblank_starts = 0;
uint64_t g_idle_disturb_epoch = 0;
uint32_t g_runtime_attention = 0;
int g_runtime_shadow_tick = 0;
uint64_t g_runtime_shadow_cycles = 0;
const char* g_tick_ctx = "gen";
}

// Provided by self-heal: installs overlays that finished compiling.
namespace corvane {
void overlay_drain_ready();
}

namespace corvane::rt {

gba::GbaBus* g_bus = nullptr;
gba::GbaPpu* g_ppu = nullptr;
bool g_in_device_tick = false;

namespace {

constexpr uint16_t kIrqVblank = 0x0001;
constexpr uint16_t kIrqHblank = 0x0002;
constexpr uint16_t kIrqVcount = 0x0004;

// g_runtime_cycles as far as the devices have seen it; the difference is
// the pending cycles.
uint64_t s_device_cycles = 0;

// A forced full path: the real budget is parked here while the budget
// reads 0, so the next tick of any size comes to runtime_tick_slow.
bool s_forced = false;
int64_t s_parked_budget = 0;

// Set while the tick of an interpreted exception return runs: it may catch
// the devices up but takes no interrupt (see runtime_tick_after_exception_return).
bool s_defer_irq = false;

// Host-service cadence: the clock is read every 64th full-path tick.
uint32_t s_slow_calls = 0;
bool s_host_clock_started = false;
std::chrono::steady_clock::time_point s_host_last;

struct ProbeWindow {
    bool read = false;
    int64_t lo = 0;
    int64_t hi = 0;
};
ProbeWindow s_probe;

void force_full_tick() {
    if (s_forced) return;
    s_parked_budget = event_budget();
    set_event_budget(0);
    s_forced = true;
}

// Undoes the counting the inline half did for a tick that must not count.
void uncount(uint32_t cycles) {
    g_runtime_cycles -= cycles;
    g_event_countdown += cycles;
}

uint32_t next_device_event() {
    uint32_t n = g_ppu->cycles_until_next_event();
    n = std::min(n, g_bus->io.cycles_until_next_timer_event());
    n = std::min(n, g_bus->audio.cycles_until_next_sample());
    n = std::min(n, g_bus->io.cycles_until_next_sio_event());
    return n;
}

// The devices' next event, counted from device time, as last asked. Only an
// event or a register write can move it: stepping the devices short of it
// keeps it (less the step), anything else marks it stale.
uint32_t s_next_event = 0;
bool s_next_event_stale = true;

uint32_t cached_next_event() {
    if (s_next_event_stale) {
        s_next_event = next_device_event();
        s_next_event_stale = false;
    }
    return s_next_event;
}

void render_line(gba::GbaPpu& ppu, gba::GbaBus& bus) {
    if (!g_phase_prof) {
        ppu.render_scanline(ppu.vcount, bus.io.reg16(0x000), bus.io.regs, bus.vram, bus.oam,
                            bus.palette);
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    ppu.render_scanline(ppu.vcount, bus.io.reg16(0x000), bus.io.regs, bus.vram, bus.oam,
                        bus.palette);
    const auto t1 = std::chrono::steady_clock::now();
    ++g_prof_scanline_count;
    g_prof_scanline_ns +=
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
}

void host_service() {
    if (g_stop_requested) runtime_poll_stop();
    if (!g_host_service_hook) return;
    if ((++s_slow_calls & 63u) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!s_host_clock_started) {
        s_host_clock_started = true;
        s_host_last = now;
        return;
    }
    if (now - s_host_last > std::chrono::nanoseconds(7999999)) {
        s_host_last = now;
        g_host_service_hook();
    }
}

// A halted CPU wakes as soon as an enabled interrupt is requested, whatever
// IME and CPSR.I say; the interrupt itself is taken only when both allow it.
void wake_and_take_interrupt() {
    gba::GbaIo& io = g_bus->io;
    const bool requested = (io.ie() & io.if_reg()) != 0;
    if (!requested) return;
    bool woke = false;
    if (io.halted) {
        io.halted = false;
        woke = true;
        runtime_catch_up();
        cycle_probe("irq_wake", kHaltWakeCycles);
        g_runtime_cycles += kHaltWakeCycles;
        runtime_catch_up();
        runtime_recompute_budget();
    }
    if (io.ime() != 0 && (g_cpu.cpsr & ARM_CPSR_I) == 0) {
        g_runtime_irq_from_halt = woke ? 1u : 0u;
        runtime_irq(g_cpu.R[15]);
    }
}

}  // namespace

bool g_cycle_probe_off = false;

void cycle_probe_report(const char* name, uint64_t cycles, bool counted) {
    if (!s_probe.read) {
        s_probe.read = true;
        if (const char* v = std::getenv("CORVANE_CYC_LO")) s_probe.lo = std::strtoll(v, nullptr, 10);
        if (const char* v = std::getenv("CORVANE_CYC_HI")) s_probe.hi = std::strtoll(v, nullptr, 10);
        g_cycle_probe_off = s_probe.hi == 0;
    }
    if (s_probe.hi == 0) return;
    const uint64_t before = counted ? g_runtime_cycles - cycles : g_runtime_cycles;
    const int64_t now = static_cast<int64_t>(before);
    if (now < s_probe.lo || now > s_probe.hi) return;
    std::fprintf(stderr, "[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", name,
                 g_tick_ctx, static_cast<unsigned>(cycles), static_cast<unsigned long long>(before),
                 static_cast<unsigned long long>(before + cycles), g_cpu.R[15], g_cpu.cpsr);
}

void tick_devices(uint64_t cycles) {
    gba::GbaBus& bus = *g_bus;
    gba::GbaPpu& ppu = *g_ppu;
    gba::GbaIo& io = bus.io;
    struct Flag {
        bool saved = g_in_device_tick;
        Flag() { g_in_device_tick = true; }
        ~Flag() { g_in_device_tick = saved; }
    } flag;
    // What the devices do disturbs an idle loop only where the loop could see
    // it: memory moved by a DMA or by the host's hooks at a frame's edges,
    // and the display registers a loop may poll (a display event). Timers
    // and the sound unit change registers whose reads disturb a loop
    // themselves.
    const auto dma_runs = [&io] {
        return io.dma_runs[0] + io.dma_runs[1] + io.dma_runs[2] + io.dma_runs[3];
    };
    const uint64_t dma_before = dma_runs();
    bool disturbed = false;
    const bool session = session_active();
    while (cycles != 0) {
        const uint32_t line_before = ppu.line;
        const uint32_t until = cached_next_event();
        const uint32_t step =
            std::max<uint32_t>(1, static_cast<uint32_t>(std::min<uint64_t>(cycles, until)));
        bus.audio.tick(step);
        io.tick_timers(step);
        io.tick_sio(step);
        const uint32_t events = ppu.tick(step, static_cast<uint16_t>(io.dispstat() >> 8));
        s_device_cycles += step;
        cycles -= step;
        const uint16_t ds = io.dispstat();
        const bool vblank = (events & 0xFFu) != 0;
        const bool hblank = (events & 0xFF00u) != 0;
        const bool vcount = (events & 0xFF0000u) != 0;
        const bool frame = (events & 0xFF000000u) != 0;
        // Reaching an event (a timer overflow, a sample, a line) may move the
        // next one; so may whatever the event runs (DMA writes registers).
        // A new line moves VCOUNT without an event of its own.
        if (events != 0 || ppu.line != line_before) disturbed = true;
        if (step >= until || events != 0)
            s_next_event_stale = true;
        else
            s_next_event = until - step;
        if (hblank && ppu.line < gba::GbaPpu::kNativeHeight) {
            render_line(ppu, bus);
            io.run_timed_dma(2);
        }
        if (vblank) {
            ppu.mark_framebuffer_latched();
            ++g_runtime_vblank_starts;
            attention_set(kAttnVblank);
            io.run_timed_dma(1);
            if (!session && g_vblank_input_hook) {
                g_vblank_input_hook();
                disturbed = true;
            }
        }
        if (frame && !session && g_frame_start_hook) {
            g_frame_start_hook();
            disturbed = true;
        }
        if (vblank && (ds & 0x0008)) io.request_irq(kIrqVblank);
        if (hblank && (ds & 0x0010)) io.request_irq(kIrqHblank);
        if (vcount && (ds & 0x0020)) io.request_irq(kIrqVcount);
    }
    if (disturbed || dma_runs() != dma_before) ++g_idle_disturb_epoch;
}

void drain_dma_stall() {
    gba::GbaIo& io = g_bus->io;
    const uint32_t s = io.dma_stall_cycles;
    if (s == 0) return;
    io.dma_stall_cycles = 0;
    cycle_probe("dma_steal", s);
    g_runtime_cycles += s;
    if (g_in_device_tick) {
        g_event_countdown -= s;
        return;
    }
    runtime_catch_up();
    runtime_recompute_budget();
}

void rebase_cycles(uint64_t cycles, uint64_t pending) {
    g_runtime_cycles = cycles;
    s_device_cycles = cycles - pending;
}

bool no_device_event_due() {
    return g_bus && g_ppu && runtime_pending_cycles() < cached_next_event();
}

void reset_time() {
    s_next_event_stale = true;
    s_forced = false;
    s_parked_budget = 0;
    set_event_budget(0);
    s_device_cycles = g_runtime_cycles;
}

}  // namespace corvane::rt

namespace corvane {

using namespace rt;

uint64_t runtime_pending_cycles() { return g_runtime_cycles - s_device_cycles; }

void runtime_request_irq_check() { force_full_tick(); }

void runtime_set_shadow_tick(int on) {
    g_runtime_shadow_tick = on;
    // The inline half of a tick counts real time until the budget runs out;
    // an empty budget sends every shadow tick to the full path at once.
    if (on) force_full_tick();
}

void runtime_tick_after_exception_return(uint32_t cycles) {
    s_defer_irq = true;
    runtime_tick(cycles);
    s_defer_irq = false;
    force_full_tick();
}

void runtime_recompute_budget() {
    // Called when the devices' state may have changed under the runtime (a
    // register write, a stall, a state load): their next event is asked again.
    s_next_event_stale = true;
    const int64_t budget = (g_bus && g_ppu) ? std::max<uint32_t>(1, cached_next_event()) : 0;
    // A pending forced full path keeps its place; the real budget waits.
    if (s_forced)
        s_parked_budget = budget;
    else
        set_event_budget(budget);
}

void runtime_catch_up() {
    if (g_in_device_tick || !g_bus || !g_ppu) return;
    const uint64_t pending = runtime_pending_cycles();
    if (pending != 0) tick_devices(pending);
}

void runtime_run_slice(SliceCounters& c) {
    c.last_halt_cycles = 0;
    overlay_drain_ready();
    if (g_bus && g_ppu && g_bus->io.halted) {
        ++c.halted_slices;
        uint32_t budget = kFrameCycles;
        gba::GbaIo& io = g_bus->io;
        for (;;) {
            uint32_t n = cached_next_event();
            if (n == 0 || n == 0xFFFFFFFFu) n = 1;
            n = std::min(n, budget);
            // The full path runs the wake test whatever the budget says.
            force_full_tick();
            runtime_tick(n);
            c.halted_cycles += n;
            c.last_halt_cycles += n;
            if (!io.halted || n == budget) break;
            budget -= n;
        }
    } else if (g_force_interp) {
        runtime_force_interp_run();
    } else if (g_runtime_force_interp_hook &&
               g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, (g_cpu.cpsr & ARM_CPSR_T) != 0)) {
        runtime_force_interp_step();
    } else {
        runtime_dispatch(g_cpu.R[15]);
    }
    if (g_unwinding) {
        g_unwinding = false;
        attention_clear(kAttnUnwind);
        g_cpu.R[15] = g_unwind_pc;
        call_stack_all_hostless();
    }
    ++c.slices;
}

}  // namespace corvane

extern "C" {

void runtime_tick(uint32_t cycles) { rt_tick(cycles); }

void runtime_tick_slow(uint32_t n) {
    using namespace corvane;
    using namespace corvane::rt;
    if (s_forced) {
        g_event_countdown += s_parked_budget;
        s_forced = false;
    }
    if (session_active()) {
        force_full_tick();
        return;
    }
    if (g_runtime_shadow_tick) {
        uncount(n);
        g_runtime_shadow_cycles += n;
        force_full_tick();
        return;
    }
    if (!g_bus || !g_ppu || n == 0) {
        uncount(n);
        force_full_tick();
        return;
    }
    host_service();
    cycle_probe("tick", n, true);
    if (event_budget() <= 0) {
        runtime_catch_up();
        runtime_recompute_budget();
    }
    drain_dma_stall();
    if (!s_defer_irq) wake_and_take_interrupt();
    // The probe looks at every tick, so every tick must come back here.
    if (s_probe.hi != 0) force_full_tick();
}

uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, int sequential) {
    return rt_mem_cycles(address, size, sequential);
}

uint32_t runtime_mul_cycles(uint32_t operand, int is_signed, uint32_t extra) {
    return rt_mul_cycles(operand, is_signed, extra);
}

void runtime_resync_horizon(void) {
    using namespace corvane;
    if (rt::session_active() || g_runtime_shadow_tick || !rt::g_bus || !rt::g_ppu) return;
    rt::cycle_probe("resync", 0, false);
    rt::drain_dma_stall();
    runtime_recompute_budget();
}

void runtime_mmio_catch_up(void) {
    using namespace corvane;
    if (rt::session_active() || g_runtime_shadow_tick) return;
    runtime_catch_up();
}

}  // extern "C"
