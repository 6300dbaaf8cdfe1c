// The yield decision translated code asks for before every instruction: a
// halt, a quit, a break point, or a new frame to present. Frames are
// presented in place, from inside the guest's native call chain, and the
// guest simply continues; the chain unwinds to the run slice only when it
// has grown too deep, when nothing presents, or when guest state changed
// under it. Also the hang watchdog and the four hook slots.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_switch.h"
#include "gba/bus.h"
#include "runtime/runtime_internal.h"

extern "C" {
int g_frame_present_quit = 0;
uint64_t g_runtime_yielded_vblank_start = 0;
uint32_t g_runtime_break_pc = 0;
int g_runtime_force_interp_step_active = 0;
}

namespace corvane::rt {

std::function<bool()> g_frame_present_hook;
std::function<void()> g_host_service_hook;
std::function<void()> g_frame_start_hook;
std::function<void()> g_vblank_input_hook;

bool g_unwinding = false;
volatile std::sig_atomic_t g_stop_requested = 0;
uint32_t g_unwind_pc = 0;

namespace {

struct Settings {
    bool vblank_yield = true;
    uint32_t depth_limit = 512;
    bool watchdog = false;
    uint32_t hang_seconds = 4;
};

[[gnu::noinline]] Settings read_settings() {
    Settings out;
    out.vblank_yield = env::on_unless_exactly_zero("CORVANE_YIELD_ON_VBLANK");
    if (const char* d = env::value("CORVANE_PRESENT_IN_PLACE_CALL_DEPTH")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(d, &end, 0);
        if (end != d && *end == '\0' && n >= 1 && n <= 1023) out.depth_limit = uint32_t(n);
    }
    out.watchdog = env::on_when_nonempty_not_leading_zero("CORVANE_HANG_WATCHDOG");
    if (const char* h = env::value("CORVANE_HANG_SECONDS")) {
        char* end = nullptr;
        const long n = std::strtol(h, &end, 10);
        if (end != h && n >= 1) out.hang_seconds = uint32_t(n);
    }
    return out;
}

// Read on first use; every yield check that takes its full path asks.
inline const Settings& settings() {
    static const Settings s = read_settings();
    return s;
}

uint64_t s_forced_unwinds = 0;

// Frames a guest may spend where no frame can be handed over in place (an
// interrupt handler, an exception mode) before the chain unwinds to the run
// loop anyway. Handlers end within a frame or two; a guest that stays longer
// is stuck there (an exception it never returns from, a handler waiting for
// itself), and the hardware would go on running it. The run loop then
// presents, reads input (Escape quits) and counts frames, and the guest
// resumes at r15.
constexpr uint64_t kHeldFrameLimit = 8;
uint64_t s_held_unwinds = 0;
uint32_t s_native_work = 0;  // NativeGuestWork scopes open

struct Watchdog {
    bool seeded = false;
    bool tripped = false;
    uint64_t calls = 0;
    uint64_t spin_progress = 0;
    uint64_t vblanks = 0;
    std::chrono::steady_clock::time_point alive;
};
Watchdog s_watchdog;

void watchdog_check(bool halted) {
    Watchdog& w = s_watchdog;
    const auto now_fn = [] { return std::chrono::steady_clock::now(); };
    if (!w.seeded) {
        w.seeded = true;
        w.alive = now_fn();
        w.spin_progress = g_vcount_spin_progress;
        w.vblanks = g_runtime_vblank_starts;
    }
    if (halted) {
        w.alive = now_fn();
        return;
    }
    if (g_vcount_spin_progress != w.spin_progress && g_runtime_vblank_starts != w.vblanks) {
        w.spin_progress = g_vcount_spin_progress;
        w.vblanks = g_runtime_vblank_starts;
        w.alive = now_fn();
        return;
    }
    if (w.tripped) return;
    if ((++w.calls & 0xFFFFFu) != 0) return;
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(now_fn() - w.alive).count();
    if (secs >= static_cast<int64_t>(settings().hang_seconds)) {
        watchdog_hang_dump();
        w.tripped = true;
    }
}

}  // namespace

void refresh_attention() {
    uint32_t bits = 0;
    if (g_frame_present_quit) bits |= kAttnQuit;
    if (g_bus && g_bus->io.halted) bits |= kAttnHalt;
    // A frame is presented only outside interrupt handlers: inside one, the
    // waiting frame would send every instruction of the handler down the full
    // path for nothing. Leaving the outermost handler asks again.
    if (settings().vblank_yield && g_runtime_vblank_starts != g_runtime_yielded_vblank_start &&
        g_irq_nest_depth == 0)
        bits |= kAttnVblank;
    if (g_runtime_force_interp_hook) bits |= kAttnHooks;
    if (settings().watchdog) bits |= kAttnWatchdog;
    if (g_runtime_break_pc != 0) bits |= kAttnBreak;
    if (g_unwinding) bits |= kAttnUnwind;
    if (g_session) bits |= kAttnSession;
    if (g_runtime_insn_trace) bits |= kAttnInsnTrace;
    g_runtime_attention = bits;
}

}  // namespace corvane::rt

namespace corvane {

using namespace rt;

void runtime_set_frame_present_hook(std::function<bool()> hook) {
    g_frame_present_hook = std::move(hook);
    g_frame_present_quit = 0;
    refresh_attention();
}

void runtime_set_host_service_hook(std::function<void()> hook) {
    g_host_service_hook = std::move(hook);
}

void runtime_set_frame_start_hook(std::function<void()> hook) {
    g_frame_start_hook = std::move(hook);
}

void runtime_set_vblank_input_hook(std::function<void()> hook) {
    g_vblank_input_hook = std::move(hook);
}

uint32_t present_in_place_call_depth_limit() { return settings().depth_limit; }

void runtime_set_break_pc(uint32_t pc) {
    g_runtime_break_pc = pc;
    refresh_attention();
}

void runtime_request_unwind(uint32_t pc) {
    g_unwinding = true;
    g_unwind_pc = pc;
    attention_set(kAttnUnwind);
}

void runtime_request_stop_async() { rt::g_stop_requested = 1; }

bool runtime_stop_requested() { return rt::g_stop_requested != 0; }

void runtime_poll_stop() {
    if (!rt::g_stop_requested || g_frame_present_quit) return;
    g_frame_present_quit = 1;
    refresh_attention();
}

NativeGuestWork::NativeGuestWork() { ++s_native_work; }

NativeGuestWork::~NativeGuestWork() { --s_native_work; }

bool runtime_guest_should_stop() {
    if (rt::g_stop_requested) runtime_poll_stop();
    return g_frame_present_quit != 0 || g_unwinding;
}

void runtime_set_insn_trace(bool on) {
    g_runtime_insn_trace = on ? 1 : 0;
    refresh_attention();
}

}  // namespace corvane

extern "C" {

uint32_t runtime_should_yield(void) { return rt_should_yield(); }

uint8_t ovl_should_yield(void) { return uint8_t(runtime_should_yield()); }

uint32_t runtime_should_yield_slow(void) {
    using namespace corvane;
    using namespace corvane::rt;
    // BIOS code comes here at every instruction only to keep the bus's
    // prefetch latch current; with nothing else asking, that is all.
    if (g_runtime_attention == 0 && !g_runtime_shadow_tick) {
        if (g_bus && g_cpu.R[15] <= 0x3FFFu)
            g_bus->bios_latch = g_bus->prefetch_word(g_cpu.R[15], (g_cpu.cpsr & ARM_CPSR_T) != 0);
        return 0;
    }
    if (g_unwinding) return 1;
    // A shadow run is not the guest's own execution: it neither presents nor
    // stops for a halt, and leaves the pending frame to the real run.
    if (g_runtime_shadow_tick) return 0;
    if (g_session) return session_should_yield();
    const bool thumb = (g_cpu.cpsr & ARM_CPSR_T) != 0;
    if (g_bus && g_cpu.R[15] <= 0x3FFFu) g_bus->bios_latch = g_bus->prefetch_word(g_cpu.R[15], thumb);
    if (!g_runtime_force_interp_step_active && g_runtime_force_interp_hook &&
        g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, thumb))
        return 1;
    if (g_frame_present_quit) return 1;
    uint32_t result = (g_bus && g_bus->io.halted) ? 1u : 0u;

    const Settings& cfg = settings();
    if (cfg.vblank_yield && g_irq_nest_depth == 0 &&
        g_runtime_vblank_starts != g_runtime_yielded_vblank_start &&
        arm_rule_is_user_or_system(g_cpu.cpsr)) {
        g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
        refresh_attention();
        if (!g_frame_present_hook) return 1;
        if (g_frame_present_hook()) {
            g_frame_present_quit = 1;
            refresh_attention();
            return 1;
        }
        // The host step may have loaded a state or halted nothing; whatever
        // it changed is seen here before the guest goes on.
        refresh_attention();
        if (g_unwinding) return 1;
        const uint32_t depth = runtime_call_stack_depth();
        if (depth < cfg.depth_limit) return result;
        ++s_forced_unwinds;
        if (is_power_of_two(s_forced_unwinds)) {
            std::fprintf(stderr,
                         "runtime: present-in-place call-depth unwind depth=%u limit=%u "
                         "count=%llu pc=0x%08X\n",
                         depth, cfg.depth_limit, static_cast<unsigned long long>(s_forced_unwinds),
                         g_cpu.R[15]);
        }
        return 1;
    }
    if (cfg.vblank_yield && s_native_work == 0 &&
        g_runtime_vblank_starts - g_runtime_yielded_vblank_start >= kHeldFrameLimit) {
        g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
        ++s_held_unwinds;
        if (is_power_of_two(s_held_unwinds)) {
            std::fprintf(stderr,
                         "runtime: no frame handed over for %llu frames (pc=0x%08X cpsr=0x%08X "
                         "irq depth %u); unwinding to the run loop (count=%llu)\n",
                         static_cast<unsigned long long>(kHeldFrameLimit), g_cpu.R[15], g_cpu.cpsr,
                         g_irq_nest_depth, static_cast<unsigned long long>(s_held_unwinds));
        }
        runtime_request_unwind(g_cpu.R[15]);
        return 1;
    }
    if (cfg.watchdog) watchdog_check(result != 0);
    if (g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15]) result |= 1u;
    refresh_attention();
    return result;
}

}  // extern "C"
