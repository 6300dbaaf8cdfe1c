// State and helpers the runtime's own sources share and nothing outside
// src/runtime/ should touch.
#pragma once

#include <csignal>

#include <cstdint>
#include <functional>

#include "runtime/runtime.h"

namespace corvane::rt {

// The active machine (null before a run installs it).
extern gba::GbaBus* g_bus;
extern gba::GbaPpu* g_ppu;

// ---- Attention bits: any set bit sends every yield check to its full path.
enum Attention : uint32_t {
    kAttnQuit = 1u << 0,        // the frame-present hook asked to quit
    kAttnHalt = 1u << 1,        // the I/O block may have been halted
    kAttnVblank = 1u << 2,      // a VBlank start has not been presented yet
    kAttnHooks = 1u << 3,       // the force-interpret hook is installed
    kAttnWatchdog = 1u << 4,    // the hang watchdog looks at every check
    kAttnBreak = 1u << 5,       // a break point is set
    kAttnUnwind = 1u << 6,      // host frames are unwinding to the run slice
    kAttnSession = 1u << 7,     // resumable session execution
    kAttnInsnTrace = RUNTIME_ATTENTION_INSN_TRACE,  // fingerprints before every instruction
};

inline void attention_set(uint32_t bits) { g_runtime_attention |= bits; }
inline void attention_clear(uint32_t bits) { g_runtime_attention &= ~bits; }

// ---- Hook slots (created empty, destroyed at exit)
extern std::function<bool()> g_frame_present_hook;
extern std::function<void()> g_host_service_hook;
extern std::function<void()> g_frame_start_hook;
extern std::function<void()> g_vblank_input_hook;
// Recomputes the attention bits from the conditions they stand for.
void refresh_attention();

// ---- Session and shadow modes (resumable execution, tilemap sidecar)
extern bool g_session;       // session execution is on
extern bool g_dispatch_suspended;         // a suspended session instruction waits
extern uint32_t g_dispatch_suspended_pc;  // where it waits
// Copies the suspended pc into r15 and answers true when one waits; inline
// because every dispatch asks.
inline bool dispatch_suspended() {
    if (!g_dispatch_suspended) return false;
    g_cpu.R[15] = g_dispatch_suspended_pc;
    return true;
}
inline bool session_active() { return g_session; }
uint32_t session_should_yield();
bool context_ram_dispatch(uint32_t pc, bool thumb);

inline bool is_power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// ---- Unwinding
extern volatile std::sig_atomic_t g_stop_requested;  // set by runtime_request_stop_async
extern bool g_unwinding;
extern uint32_t g_unwind_pc;

// ---- Time
// The cycles left until the earliest device event; catch-up is due when it
// reaches 0 or less. Kept as g_event_countdown, one less.
inline int64_t event_budget() { return g_event_countdown + 1; }
inline void set_event_budget(int64_t budget) { g_event_countdown = budget - 1; }
extern bool g_in_device_tick;
void tick_devices(uint64_t cycles);
// True while the pending cycles reach no device event: registers that change
// only at events (the picture unit's, the interrupt and key registers) read
// the same whether or not the devices are caught up first.
bool no_device_event_due();
void drain_dma_stall();
// The cycle probe line, printed when the cycle window covers the counter;
// `counted`: the cycles are already in g_runtime_cycles. Inline up to the
// test of the window, which every full-path tick makes.
void cycle_probe_report(const char* name, uint64_t cycles, bool counted);
extern bool g_cycle_probe_off;  // the window was read and is empty
inline void cycle_probe(const char* name, uint64_t cycles, bool counted = false) {
    if (!g_cycle_probe_off) cycle_probe_report(name, cycles, counted);
}
// Sets the cycle counter and the cycles the devices still have to see.
void rebase_cycles(uint64_t cycles, uint64_t pending);
// Empties the budget (the next tick catches up) and forgets a forced path.
void reset_time();

// ---- Call-return stack internals that interrupt entry moves.
extern uint32_t g_call_return_floor;
extern uint32_t g_call_return_depth;
extern uint32_t g_call_return_hostless;
// Marks every entry on the stack as having lost its host frame.
void call_stack_all_hostless();

// ---- Idle elision
extern uint64_t g_vcount_spin_progress;
extern uint32_t g_last_io_read_addr;
extern uint32_t g_last_io_read_width;
extern uint32_t g_last_io_read_pc;
// The disturbance epoch just before the last I/O read's device catch-up and
// just after the read.
extern uint64_t g_last_io_read_epoch_before;
extern uint64_t g_last_io_read_epoch_after;
bool idle_elision_on();
void idle_reset_sites();
// Recomputes g_runtime_idle_active after the switch or session mode changed.
void idle_refresh_active();

// ---- Trace
// Prints the newest `n` events (runtime_trace_dump_recent).
void trace_dump(uint32_t n);
// Called with every recorded event while tracing.
inline bool trace_enabled() { return g_runtime_trace_enabled != 0; }

// ---- Logs
uint32_t swi_log(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                 uint32_t iwflags);
void watchdog_hang_dump();

// ---- Profiling
extern bool g_phase_prof;
extern uint64_t g_prof_scanline_count;
extern uint64_t g_prof_scanline_ns;
void sampler_start_once();
// Returns once no sampler report still reads the picture unit it saw last.
void sampler_wait_for_ppu_readers();

// ---- Exceptions
// Enters `mode` (SVC or IRQ) the way the CPU takes an exception: SPSR :=
// CPSR, banks switched (FIQ's r8-r12 included), LR := lr, ARM state, IRQ
// masked, FIQ kept, r15 := vector.
void enter_exception(uint32_t mode, uint32_t lr, uint32_t vector);
// Writes the CPSR (only implemented bits kept) after a mode change by a
// restore from the SPSR; moves the registers even between modes of one bank.
void restore_cpsr_from_spsr_impl();
// The undefined-instruction exception for the instruction at pc.
void take_undefined(uint32_t pc, bool thumb);
// A restore out of IRQ mode ends the handler loop of runtime_irq.
void note_irq_return(uint32_t old_mode);

// ---- Resumable contexts (nothing in this program installs one)
struct ResumableHooks;
extern ResumableHooks* g_context;
bool context_pre_dispatch(uint32_t pc, bool thumb);
bool context_irq_entry(uint32_t ret, uint32_t depth, const uint32_t saved[5], uint32_t floor,
                       uint32_t iret_depth);
void context_irq_return();

}  // namespace corvane::rt
