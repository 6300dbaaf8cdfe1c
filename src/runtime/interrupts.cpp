// Software interrupts and interrupt entry. Both enter a privileged mode and
// run BIOS code; an interrupt handler runs to completion inside the call that
// took it (runtime_irq keeps dispatching until the handler's exception
// return), so interrupts nest as host calls.
#include <cstdio>
#include <cstdlib>

#include "gba/bus.h"
#include "runtime/diag_logs.h"
#include "runtime/runtime_internal.h"
#include "runtime/trace.h"

extern "C" {
uint32_t g_irq_nest_depth = 0;
uint32_t g_irq_iret_depth = 0;
uint64_t g_runtime_irq_entries = 0;
uint64_t g_runtime_irq_max_depth = 0;
uint32_t g_runtime_irq_from_halt = 0;
int (*g_bios_hle_hook)(uint32_t, uint32_t) = nullptr;
int g_force_interp = 0;
}

namespace corvane::rt {

namespace {

constexpr uint32_t kMaxHandlerSteps = 4000000;
// Interrupt handlers that run in place, one inside another, at the most.
constexpr uint32_t kMaxHostNesting = 16;

int32_t s_nesting_gate = -1;

uint32_t nesting_gate() {
    if (s_nesting_gate < 0) {
        const char* v = std::getenv("CORVANE_ABORT_ON_IRQ_DEPTH");
        s_nesting_gate = v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
        if (s_nesting_gate < 0) s_nesting_gate = 0;
    }
    return static_cast<uint32_t>(s_nesting_gate);
}

// One step of an interrupt handler: an interpreted instruction while every
// instruction is interpreted (or the hook wants this one interpreted), else
// a dispatch of translated code.
void handler_step(uint32_t pc, bool thumb) {
    if (g_force_interp) {
        runtime_force_interp_step();
    } else if (g_runtime_force_interp_hook) {
        if (g_runtime_force_interp_hook(pc, thumb))
            runtime_force_interp_step();
        else
            runtime_dispatch(g_cpu.R[15]);
    } else {
        runtime_dispatch(pc);
    }
}

// The handler cannot go on from inside this call: its next yield check
// answers "stop" (a halt or a break point inside the handler, a latched
// quit), so dispatching again would only spin.
bool handler_blocked() {
    if (g_frame_present_quit) return true;
    if (g_bus && g_bus->io.halted) return true;
    return g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15];
}

}  // namespace

}  // namespace corvane::rt

extern "C" {

void runtime_swi(uint32_t comment) {
    using namespace corvane::rt;
    const uint32_t pc = g_cpu.R[15];
    const uint32_t old = g_cpu.cpsr;
    if (trace_enabled()) trace_record(3, pc, comment, old, 0);
    const uint32_t iwflags = bus_read_u32(0x03007FF8u);
    swi_log(comment, pc, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14], iwflags);
    if (g_bios_hle_hook) {
        const uint32_t number = (old & ARM_CPSR_T) ? (comment & 0xFFu) : ((comment >> 16) & 0xFFu);
        if (g_bios_hle_hook(number, comment & 0xFFu)) return;
    }
    // The instruction's own cycles were charged by its caller before this
    // call (translated code, the interpreter's step), so nothing is ticked.
    enter_exception(ARM_MODE_SVC, pc, 0x08);
    runtime_dispatch(0x08);
}

void runtime_irq(uint32_t ret) {
    using namespace corvane;
    using namespace corvane::rt;
    const uint32_t d = ++g_irq_nest_depth;
    ++g_runtime_irq_entries;
    if (g_runtime_irq_max_depth < d) g_runtime_irq_max_depth = d;
    const uint32_t gate = nesting_gate();
    if (gate > 0 && d >= gate) {
        std::fprintf(stderr,
                     "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n",
                     d, static_cast<unsigned long long>(g_runtime_irq_entries), ret, g_cpu.cpsr);
        trace_dump(160);
        std::abort();
    }
    const uint32_t saved[5] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12]};
    const uint32_t src = bus_read_u16(0x04000200u) & bus_read_u16(0x04000202u);
    if (trace_enabled()) trace_record(6, ret, src, g_cpu.cpsr, d);
    runtime_irq_log_record(src, ret, g_cpu.cpsr);
    enter_exception(ARM_MODE_IRQ, ret + 4, 0x18);
    if (d > kMaxHostNesting) {
        // Interrupts nest as deep as the guest's own stack lets them; the host
        // stack does not follow: from here the handler runs from the run
        // slice, with every interrupted frame continued from guest state.
        --g_irq_nest_depth;
        runtime_request_unwind(0x18);
        return;
    }
    const uint32_t saved_floor = g_call_return_floor;
    const uint32_t saved_iret = g_irq_iret_depth;
    g_call_return_floor = g_call_return_depth;
    g_irq_iret_depth = 0;
    if (g_context && context_irq_entry(ret, d, saved, saved_floor, saved_iret)) return;

    // The handler's state stays as it is when it cannot finish here: the
    // host chain unwinds and the run slice resumes the handler at r15.
    bool left_unfinished = false;
    uint32_t steps = 0;
    handler_step(0x18, false);
    for (;;) {
        ++steps;
        if (g_irq_iret_depth == d) break;
        if (g_unwinding) {
            left_unfinished = true;
            break;
        }
        if (handler_blocked()) {
            runtime_request_unwind(g_cpu.R[15]);
            left_unfinished = true;
            break;
        }
        if (steps >= kMaxHandlerSteps) {
            std::fprintf(stderr,
                         "runtime_irq: handler at depth %u did not iret after %u dispatches "
                         "(R15=0x%08X, cpsr=0x%08X) — abandoning\n",
                         d, kMaxHandlerSteps, g_cpu.R[15], g_cpu.cpsr);
            trace_dump(160);
            runtime_request_unwind(g_cpu.R[15]);
            left_unfinished = true;
            break;
        }
        handler_step(g_cpu.R[15] & ~1u, (g_cpu.cpsr & ARM_CPSR_T) != 0);
    }
    --g_irq_nest_depth;
    // A frame that became due inside the handlers may be presented now.
    if (g_irq_nest_depth == 0) refresh_attention();
    // The host frame that took the interrupt goes on at `ret`: a handler that
    // returned anywhere else (it rewrote its return address, or reset the
    // machine) leaves that frame stale, so the whole chain unwinds and the
    // run slice continues where the guest really is.
    if (!left_unfinished && g_cpu.R[15] != ret) {
        runtime_request_unwind(g_cpu.R[15]);
        left_unfinished = true;
    }
    if (!left_unfinished) {
        g_cpu.R[0] = saved[0];
        g_cpu.R[1] = saved[1];
        g_cpu.R[2] = saved[2];
        g_cpu.R[3] = saved[3];
        g_cpu.R[12] = saved[4];
    }
    g_irq_iret_depth = saved_iret;
    g_call_return_floor = saved_floor;
}

}  // extern "C"
