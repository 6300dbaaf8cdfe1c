// Start-up and shutdown of the runtime, and the tables the build links in.
#include "runtime/runtime_internal.h"

namespace corvane::rt {
void set_dispatch_tables(const DispatchEntry* cart, uint32_t cart_len, const DispatchEntry* bios,
                         uint32_t bios_len);
void reset_call_stack();
}  // namespace corvane::rt

namespace corvane::runtime_arm {
void* g_bus_handle = nullptr;
}

namespace corvane {

// Leaves the hook slots and the bus handle alone; only run state goes back to zero.
void runtime_reset_state() {
    using namespace rt;
    rt::reset_call_stack();
    g_call_return_floor = 0;
    g_irq_nest_depth = 0;
    g_irq_iret_depth = 0;
    g_runtime_irq_from_halt = 0;
    g_runtime_resume_pc = 0;
    g_runtime_vblank_starts = 0;
    g_runtime_yielded_vblank_start = 0;
    g_frame_present_quit = 0;
    g_unwinding = false;
    // Zeroes the counter with no cycles owed to the devices; reset_time then empties the budget,
    // so the next tick catches up.
    rt::rebase_cycles(0, 0);
    rt::reset_time();
    rt::idle_reset_sites();
    // Has to come last: the attention bits are recomputed from conditions such as g_unwinding, so
    // an earlier call could keep a stale bit set.
    rt::refresh_attention();
}

void runtime_set_dispatch_tables(const DispatchEntry* cart, uint32_t cart_len,
                                 const DispatchEntry* bios, uint32_t bios_len) {
    rt::set_dispatch_tables(cart, cart_len, bios, bios_len);
}

}  // namespace corvane

extern "C" {

void (*g_runtime_fn_entry_hook)(uint32_t) = nullptr;

// Counters and attention bits are untouched here; runtime_reset_state handles those.
void runtime_init(void* bus_handle) {
    corvane::runtime_arm::g_bus_handle = bus_handle;
    corvane::rt::reset_call_stack();
}

void runtime_shutdown(void) {
    // Drops the pointer without freeing it, so the bus stays the caller's to release.
    corvane::runtime_arm::g_bus_handle = nullptr;
    corvane::rt::reset_call_stack();
}

}  // extern "C"
