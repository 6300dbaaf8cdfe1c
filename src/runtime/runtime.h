// The guest CPU runtime as the rest of the program sees it: the machine it
// runs on, the hooks the run loop installs, the counters and flags other
// parts read, the run slice that is the only way a loop enters guest code,
// and the diagnostic rings. Translated code sees only runtime_arm.h.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/runtime_arm.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

extern "C" {

// Counters and flags (see the runtime's sources for who changes them).
extern uint64_t g_runtime_vblank_starts;
extern uint32_t g_runtime_break_pc;
extern int g_frame_present_quit;
extern uint32_t g_irq_nest_depth;
extern uint32_t g_irq_iret_depth;
extern uint64_t g_runtime_irq_entries;
extern uint64_t g_runtime_irq_max_depth;
extern uint32_t g_runtime_irq_from_halt;
extern uint64_t g_runtime_call_return_evictions;
extern uint64_t g_runtime_state_epoch;
extern uint64_t g_runtime_yielded_vblank_start;
extern int g_runtime_shadow_tick;
extern uint64_t g_runtime_shadow_cycles;
extern const char* g_tick_ctx;

// Every instruction runs through the interpreter while set.
extern int g_force_interp;
// Set while the interpreter's own single step asks whether to yield.
extern int g_runtime_force_interp_step_active;

// Hook slots that no part of this program installs; the run loop clears them.
extern bool (*g_runtime_force_interp_hook)(uint32_t pc, bool thumb);
extern int (*g_runtime_ram_dispatch_hook)(uint32_t pc, bool thumb);
extern bool (*g_runtime_bus_read_override)(uint32_t pc, uint32_t address, uint32_t width,
                                           uint32_t value, uint32_t* result);
// Answers a software interrupt natively; nonzero = handled.
extern int (*g_bios_hle_hook)(uint32_t number, uint32_t comment_low);

}  // extern "C"

namespace corvane {

// ---- The machine ----------------------------------------------------------

// Installing a bus also re-derives the inline access windows; the first
// installation starts the sampling profiler when it is switched on.
void set_active_bus(gba::GbaBus* bus);
void set_active_ppu(gba::GbaPpu* ppu);
namespace rt {
extern gba::GbaBus* g_bus;
extern gba::GbaPpu* g_ppu;
}  // namespace rt
// Inline: the interpreter back end asks for every instruction.
inline gba::GbaBus* active_bus() { return rt::g_bus; }
inline gba::GbaPpu* active_ppu() { return rt::g_ppu; }

// Re-derives the inline access windows and wait table from the active bus.
// Needed after anything changes which accesses may take the short path: a
// write observer, ROM read hooks, the page mapper, the save chip kind, the
// read override.
void runtime_refresh_fast_paths();
// Changes at every re-derivation, so a cache of host addresses taken from
// the windows knows when they may no longer be the ones the windows give.
// Never 0, so a cache can mark an entry that no window served with 0.
extern uint64_t g_fast_path_epoch;

// The static dispatch tables of the translated cartridge and BIOS (sorted by
// pc). The program installs the tables it was built with; until then every
// dispatch misses and is interpreted.
void runtime_set_dispatch_tables(const DispatchEntry* cart, uint32_t cart_len,
                                 const DispatchEntry* bios, uint32_t bios_len);

// Forgets everything a previous run left: the call-return stack, interrupt
// nesting, the cycle and VBlank counters, idle-loop sites, unwinding.
void runtime_reset_state();

// ---- Hooks ------------------------------------------------------------------

void runtime_set_frame_present_hook(std::function<bool()> hook);
void runtime_set_host_service_hook(std::function<void()> hook);
void runtime_set_frame_start_hook(std::function<void()> hook);
void runtime_set_vblank_input_hook(std::function<void()> hook);
uint32_t present_in_place_call_depth_limit();

// Break point (0 = none). Use this rather than writing the global, so that
// the yield check notices.
void runtime_set_break_pc(uint32_t pc);

// Fingerprints (or the instruction observer) before every instruction. Use
// this rather than writing g_runtime_insn_trace, so that translated code,
// which tests it through the attention word, notices.
void runtime_set_insn_trace(bool on);

// ---- Time -------------------------------------------------------------------

// Cycles counted but not yet given to the devices.
uint64_t runtime_pending_cycles();
// Makes the next runtime_tick take its full path (device catch-up and the
// interrupt check). Called wherever an interrupt may have become takeable
// without a device event: IE, IME or IF written, CPSR.I cleared, keys set.
void runtime_request_irq_check();
// The tick of an instruction that left an exception mode when the
// interpreter ran it: translated code charges such an instruction while
// still in the exception mode, so no interrupt is taken at this tick; the
// next tick decides.
void runtime_tick_after_exception_return(uint32_t cycles);
// Recomputes the event budget from the devices' next events.
void runtime_recompute_budget();
// Gives the pending cycles to the devices now.
void runtime_catch_up();

// Entries the call-return stack holds at most.
inline constexpr uint32_t kCallReturnStackSize = 1024;

// Idle-loop elision is on unless CORVANE_IDLE_ELISION is "0"; comparisons
// of two back ends switch it off.
void runtime_set_idle_elision(bool on);

// Shadow mode: guest code run as a look-ahead that must leave no trace in
// guest time. While it is on, ticks count only into g_runtime_shadow_cycles
// (no device steps, no interrupt), bus entry points skip the device catch-up,
// and yield checks answer 0 without touching a pending frame, so the code runs
// to its return whatever the halt and frame state is. Use this rather than
// writing g_runtime_shadow_tick, so that the inline tick path notices.
void runtime_set_shadow_tick(int on);

// ---- Unwinding ----------------------------------------------------------------

// Makes every host frame of guest code return to the run slice, which then
// continues at `pc` with the current CPSR. Used when guest state changed
// under running translated code (a state load while presenting in place, an
// interrupt handler that cannot finish in place, a full call-return stack).
void runtime_request_unwind(uint32_t pc);
namespace rt {
extern bool g_unwinding;
}
// Inline: the interpreter back end asks after every instruction.
inline bool runtime_unwinding() { return rt::g_unwinding; }

// The processor's answer to an instruction it does not know (in ARM or
// Thumb state at `pc`): the undefined-instruction exception, Undefined mode
// with the return address in LR, at the BIOS's vector 0x04. Whatever a
// guest in a bad state executes, the process goes on; the first time a
// notice names the address.
void runtime_take_undefined_instruction(uint32_t pc, bool thumb);

// A stop asked for from outside the guest thread, typically by a signal
// handler (async-signal-safe: it only stores a flag). The runtime notices it
// at its next full-path tick and latches the quit, so every yield check
// unwinds to the run loop, which then ends the run normally.
void runtime_request_stop_async();
bool runtime_stop_requested();
// Called by the runtime's tick: latches the quit once a stop was asked for.
void runtime_poll_stop();
// Native work that stands for guest code (the BIOS emulation's long calls)
// ticks guest time, and the interrupt handlers it lets in may run over many
// frames while no frame can be handed over: while one of these lives that
// is no guest held away from frames (see the yield check), so nothing
// unwinds out of the work.
class NativeGuestWork {
  public:
    NativeGuestWork();
    ~NativeGuestWork();
    NativeGuestWork(const NativeGuestWork&) = delete;
    NativeGuestWork& operator=(const NativeGuestWork&) = delete;
};

// Whether guest code is to stop where it is: a quit is latched (a stop
// asked for counts) or the host chain is unwinding. For native code that
// runs long stretches of guest work without a yield check (the BIOS
// emulation's loops).
bool runtime_guest_should_stop();

// ---- The run slice --------------------------------------------------------------

struct SliceCounters {
    uint64_t slices = 0;          // run slices so far
    uint64_t halted_slices = 0;   // slices that found the CPU halted
    uint64_t halted_cycles = 0;   // cycles advanced while halted
    uint32_t last_halt_cycles = 0;  // cycles advanced while halted by the last slice
};

// One run slice: installs finished overlays, then either advances the
// devices of a halted CPU up to one frame (until an interrupt wakes it) or
// enters guest code once at r15 (translated, or one interpreted instruction
// while g_force_interp is set) until a yield check unwinds.
void runtime_run_slice(SliceCounters& counters);

// ---- Timing ---------------------------------------------------------------------

// Halt wake costs the CPU this many cycles before the handler runs.
inline constexpr uint32_t kHaltWakeCycles = 7;
// One frame: 228 lines of 1,232 cycles.
inline constexpr uint32_t kFrameCycles = 280896;

}  // namespace corvane
