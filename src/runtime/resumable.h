// Resumable execution: running a guest in bounded slices (for lock-step
// play between machines) and saving and restoring the runtime's complete
// execution state. Nothing in this program drives it; its checks cost one
// flag test each in the hot paths while switched off. A guest stop is then a
// suspension: the runtime records the program counter and either throws
// RuntimeDispatchYield to unwind the host frames or, with return-yield set,
// returns normally while every later dispatch and yield check reports it.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/cpu_state.h"

namespace gba {
class GbaBus;
}

namespace corvane {

struct RuntimeDispatchYield {};

struct RuntimeIrqContinuation {
    uint32_t saved[5];  // r0-r3, r12 of the interrupted code
    uint32_t floor;     // call-return floor to restore
    uint32_t depth;     // nesting depth of the handler
    uint32_t iret_depth;  // return depth to restore
};

struct RuntimeArmContext {
    ArmCpuState cpu{};
    std::vector<uint32_t> call_return;
    std::vector<RuntimeIrqContinuation> irq_continuations;
    uint32_t floor = 0;
    uint32_t nest_depth = 0;
    uint32_t iret_depth = 0;
    uint32_t resume_pc = 0;
    uint32_t irq_from_halt = 0;
    uint64_t irq_entries = 0;
    bool (*bus_read_override)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) = nullptr;
    uint32_t (*thumb_alu_override)(uint32_t pc, uint32_t imm) = nullptr;
    int (*ram_dispatch_hook)(uint32_t, bool) = nullptr;
    bool (*force_interp_hook)(uint32_t, bool) = nullptr;
    void (*fn_entry_hook)(uint32_t) = nullptr;
    int (*bios_hle_hook)(uint32_t, uint32_t) = nullptr;
    // Optional callbacks of the context itself.
    int (*pre_dispatch)(uint32_t pc, bool thumb) = nullptr;
    bool (*ram_dispatch_filter)(uint32_t pc, bool thumb) = nullptr;
    void (*ram_dispatch_notify)(uint32_t pc, RuntimeArmContext* context) = nullptr;
};

struct RuntimeTimingContext {
    uint64_t cycles = 0;
    uint64_t vblank_starts = 0;
    uint64_t yielded_vblank_start = 0;
    uint64_t pending_cycles = 0;
    int64_t event_budget = 0;
};

void runtime_capture_arm_context(RuntimeArmContext& out);
// Throws std::invalid_argument for an impossible context; a valid one marks
// every call-return entry host-less.
void runtime_restore_arm_context(const RuntimeArmContext& in);
void runtime_set_resumable_context(RuntimeArmContext* context);
bool runtime_has_resumable_context();
void runtime_set_return_yield(bool on);
void runtime_suspend_dispatch();
bool runtime_dispatch_suspended();

void runtime_capture_timing_context(RuntimeTimingContext& out);
void runtime_restore_timing_context(const RuntimeTimingContext& in);

void runtime_session_execution(bool on);
void runtime_session_begin_instruction();
void runtime_session_begin_slice(uint64_t deadline);
void runtime_session_stop_slice();
void runtime_session_ram_dispatch_boundary(uint32_t pc);
void runtime_session_tick_devices(uint32_t cycles);

// Whether a slice may end before the instruction at r15.
bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu);

}  // namespace corvane

// Replaces the immediate of a data-processing instruction that the
// generator marked as patched at run time (nothing installs it).
extern "C" uint32_t (*g_runtime_thumb_alu_override)(uint32_t pc, uint32_t imm);
