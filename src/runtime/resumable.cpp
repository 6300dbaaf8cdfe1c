/*
 * Runs a guest in steps that can stop between instructions, and copies the runtime's global state
 * out to context records and back. Every stop except the RAM dispatch boundary goes through one
 * helper, which records the program counter, then throws or returns according to the return-yield
 * flag. In a session, the yield check lets one instruction through, suspends at the next check,
 * and ends an expired slice only where the instruction at r15 is judged fit. Interrupt entry and
 * return also suspend, keeping the interrupted registers on a stack in the active context. A
 * context must be installed before either of these runs.
 */
#include "runtime/resumable.h"

#include <stdexcept>
#include <unordered_map>

#include "armv4t/decode.h"
#include "common/byte_order.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "runtime/runtime_internal.h"

extern "C" {
uint32_t (*g_runtime_thumb_alu_override)(uint32_t, uint32_t) = nullptr;
uint64_t g_runtime_state_epoch = 0;

uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t imm) {
    return g_runtime_thumb_alu_override ? g_runtime_thumb_alu_override(pc, imm) : imm;
}
}

namespace corvane::rt {

struct ResumableHooks {
    RuntimeArmContext* context;
};

// Null or the address of s_hooks, as runtime_set_resumable_context leaves it; a non-null value set
// there comes with a non-null context, which the IRQ functions rely on.
ResumableHooks* g_context = nullptr;
bool g_session = false;
bool g_dispatch_suspended = false;
uint32_t g_dispatch_suspended_pc = 0;

namespace {

ResumableHooks s_hooks{nullptr};
bool s_return_yield = false;
bool s_slice_stopped = false;
// An absolute value of g_runtime_cycles, not a length.
uint64_t s_deadline = 0;
// Set once a yield check has let an instruction through; the next check then suspends.
bool s_insn_started = false;

[[noreturn]] void throw_yield() { throw RuntimeDispatchYield{}; }

// Returns only with return-yield set, so a caller has to finish its own state changes first and
// leave guest work right after. The flag and r15 are written before the throw so that whoever
// catches it finds the resume address.
void suspend_at(uint32_t pc) {
    g_dispatch_suspended = true;
    g_dispatch_suspended_pc = pc;
    g_cpu.R[15] = pc;
    if (!s_return_yield) throw_yield();
}

}  // namespace

bool context_pre_dispatch(uint32_t pc, bool thumb) {
    RuntimeArmContext* c = g_context ? g_context->context : nullptr;
    return c && c->pre_dispatch && c->pre_dispatch(pc, thumb) != 0;
}

// A filter that answers false skips both the hook and the notification. While the hook runs,
// return-yield is off, so a suspension inside it unwinds by exception. The notification follows
// whatever the hook answered. The hook is called without a null test and must be set.
bool context_ram_dispatch(uint32_t pc, bool thumb) {
    RuntimeArmContext* c = g_context ? g_context->context : nullptr;
    if (c && c->ram_dispatch_filter && !c->ram_dispatch_filter(pc, thumb)) return false;
    const bool saved = s_return_yield;
    s_return_yield = false;
    const int r = g_runtime_ram_dispatch_hook(pc, thumb);
    s_return_yield = saved;
    if (c && c->ram_dispatch_notify) c->ram_dispatch_notify(pc, c);
    return r != 0;
}

bool context_irq_entry(uint32_t, uint32_t depth, const uint32_t saved[5], uint32_t floor,
                       uint32_t iret_depth) {
    RuntimeArmContext* c = g_context->context;
    RuntimeIrqContinuation k{};
    for (int i = 0; i < 5; ++i) k.saved[i] = saved[i];
    k.floor = floor;
    k.depth = depth;
    k.iret_depth = iret_depth;
    // Pushed before suspending, because suspend_at may throw and the matching return needs this
    // record.
    c->irq_continuations.push_back(k);
    suspend_at(g_cpu.R[15]);
    return true;
}

// Undoes the latest entry: pops its record, puts back r0-r3, r12, the floor and the return depth,
// then suspends at r15, which the caller has already set. The record and the nesting count drop
// together, since a restore demands that they agree.
void context_irq_return() {
    RuntimeArmContext* c = g_context->context;
    if (c->irq_continuations.empty()) throw std::logic_error("IRQ return without continuation");
    const RuntimeIrqContinuation k = c->irq_continuations.back();
    c->irq_continuations.pop_back();
    g_cpu.R[0] = k.saved[0];
    g_cpu.R[1] = k.saved[1];
    g_cpu.R[2] = k.saved[2];
    g_cpu.R[3] = k.saved[3];
    g_cpu.R[12] = k.saved[4];
    g_call_return_floor = k.floor;
    g_irq_iret_depth = k.iret_depth;
    if (g_irq_nest_depth) --g_irq_nest_depth;
    suspend_at(g_cpu.R[15]);
}

uint32_t session_should_yield() {
    if (g_dispatch_suspended) return 1;
    // One instruction per slice step; a stopped or finished slice ends
    // before an instruction it may end on.
    const bool slice_over = s_slice_stopped || g_runtime_cycles >= s_deadline;
    // The decode test runs only once the slice is over. With a deadline of 1000 and 1003 cycles
    // counted, an I/O store at r15 still executes, and the next step asks again. Without a bus the
    // slice ends at once.
    if (s_insn_started || (slice_over && (!g_bus || multiplayer_slice_safe(*g_bus, g_cpu)))) {
        suspend_at(g_cpu.R[15]);
        return 1;
    }
    if (g_bus) {
        gba::GbaIo& io = g_bus->io;
        if (io.irq_pending() && !(g_cpu.cpsr & ARM_CPSR_I)) {
            // Recorded before the halt is cleared below; afterwards the wake could no longer be
            // told from an ordinary interrupt.
            g_runtime_irq_from_halt = io.halted ? 1u : 0u;
            io.halted = false;
            runtime_irq(g_cpu.R[15]);
            return 1;
        }
    }
    s_insn_started = true;
    return 0;
}

}  // namespace corvane::rt

namespace corvane {

using namespace rt;

// Leaves the three optional callbacks of the target context untouched. Without an active context
// the list of IRQ continuations comes out empty.
void runtime_capture_arm_context(RuntimeArmContext& out) {
    RuntimeArmContext* cur = g_context ? g_context->context : nullptr;
    out.cpu = g_cpu;
    out.call_return.assign(runtime_call_stack_data(),
                           runtime_call_stack_data() + runtime_call_stack_depth());
    out.irq_continuations = cur ? cur->irq_continuations : std::vector<RuntimeIrqContinuation>{};
    out.floor = g_call_return_floor;
    out.nest_depth = g_irq_nest_depth;
    out.iret_depth = g_irq_iret_depth;
    out.resume_pc = g_runtime_resume_pc;
    out.irq_from_halt = g_runtime_irq_from_halt;
    out.irq_entries = g_runtime_irq_entries;
    out.bus_read_override = g_runtime_bus_read_override;
    out.thumb_alu_override = g_runtime_thumb_alu_override;
    out.ram_dispatch_hook = g_runtime_ram_dispatch_hook;
    out.force_interp_hook = g_runtime_force_interp_hook;
    out.fn_entry_hook = g_runtime_fn_entry_hook;
    out.bios_hle_hook = g_bios_hle_hook;
}

void runtime_restore_arm_context(const RuntimeArmContext& in) {
    // All checks come before the first write, so a refused context changes nothing. The floor may
    // not exceed the stack length (floor 3 with 2 entries is refused), and each nested interrupt
    // needs its continuation.
    if (in.call_return.size() > 1024 || in.call_return.size() < in.floor ||
        in.irq_continuations.size() != in.nest_depth)
        throw std::invalid_argument("invalid runtime execution context");
    for (const RuntimeIrqContinuation& k : in.irq_continuations)
        if (k.depth < k.floor || k.depth > in.call_return.size())
            throw std::invalid_argument("invalid IRQ continuation");
    g_cpu = in.cpu;
    runtime_call_stack_restore(in.call_return.data(), uint32_t(in.call_return.size()));
    g_call_return_floor = in.floor;
    g_irq_nest_depth = in.nest_depth;
    g_irq_iret_depth = in.iret_depth;
    g_runtime_resume_pc = in.resume_pc;
    g_runtime_irq_from_halt = in.irq_from_halt;
    g_runtime_irq_entries = in.irq_entries;
    g_runtime_bus_read_override = in.bus_read_override;
    g_runtime_thumb_alu_override = in.thumb_alu_override;
    g_runtime_ram_dispatch_hook = in.ram_dispatch_hook;
    g_runtime_force_interp_hook = in.force_interp_hook;
    g_runtime_fn_entry_hook = in.fn_entry_hook;
    g_bios_hle_hook = in.bios_hle_hook;
    // Continuations live in the active context, not in a global, so without one they are not
    // carried over.
    if (RuntimeArmContext* cur = g_context ? g_context->context : nullptr)
        cur->irq_continuations = in.irq_continuations;
    // The read override may have changed, which decides the accesses that may take the inline
    // windows.
    runtime_refresh_fast_paths();
    refresh_attention();
    runtime_request_irq_check();
}

// Keeps the pointer, not a copy, so the context must outlive its installation. This also clears
// return-yield; call runtime_set_return_yield afterwards.
void runtime_set_resumable_context(RuntimeArmContext* context) {
    s_hooks.context = context;
    g_context = context ? &s_hooks : nullptr;
    g_dispatch_suspended = false;
    s_return_yield = false;
}

bool runtime_has_resumable_context() { return g_context != nullptr; }

void runtime_set_return_yield(bool on) {
    g_dispatch_suspended = false;
    s_return_yield = on;
}

void runtime_suspend_dispatch() { suspend_at(g_cpu.R[15]); }

bool runtime_dispatch_suspended() { return dispatch_suspended(); }

void runtime_capture_timing_context(RuntimeTimingContext& out) {
    out.cycles = g_runtime_cycles;
    out.vblank_starts = g_runtime_vblank_starts;
    out.yielded_vblank_start = g_runtime_yielded_vblank_start;
    out.pending_cycles = runtime_pending_cycles();
    out.event_budget = rt::event_budget();
}

void runtime_restore_timing_context(const RuntimeTimingContext& in) {
    reset_time();
    rebase_cycles(in.cycles, in.pending_cycles);
    g_runtime_vblank_starts = in.vblank_starts;
    g_runtime_yielded_vblank_start = in.yielded_vblank_start;
    rt::set_event_budget(in.event_budget);
    // Each site remembers the cycle count and disturb epoch of its last pass, which mean nothing
    // on the restored time line.
    idle_reset_sites();
    ++g_idle_disturb_epoch;
    ++g_runtime_state_epoch;
    refresh_attention();
}

void runtime_session_execution(bool on) {
    // Set before the refresh calls, because idle-loop elision is inactive in session mode.
    g_session = on;
    s_insn_started = false;
    idle_refresh_active();
    refresh_attention();
}

void runtime_session_begin_instruction() { s_insn_started = false; }

// Also clears the suspension that ended the previous slice; otherwise every yield check would keep
// answering 1.
void runtime_session_begin_slice(uint64_t deadline) {
    s_deadline = deadline;
    s_slice_stopped = false;
    s_insn_started = false;
    g_dispatch_suspended = false;
}

void runtime_session_stop_slice() { s_slice_stopped = true; }

// Throws even with return-yield set and does not mark the dispatch suspended; r15 carries the
// target to resume at.
void runtime_session_ram_dispatch_boundary(uint32_t pc) {
    if (g_session && s_insn_started) {
        g_cpu.R[15] = pc;
        throw_yield();
    }
    s_insn_started = false;
}

void runtime_session_tick_devices(uint32_t cycles) {
    if (g_bus && g_ppu && cycles) tick_devices(cycles);
}

bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu) {
    // Only the decode is cached: the verdict of a load or store depends on
    // the registers that form its address.
    struct Cached {
        uint32_t raw;
        armv4t::Instr ins;
    };
    static std::unordered_map<uint64_t, Cached> cache;
    const bool thumb = (cpu.cpsr & ARM_CPSR_T) != 0;
    const uint32_t pc = cpu.R[15];
    const uint32_t size = thumb ? 2u : 4u;
    if (pc & (size - 1)) return false;
    const uint8_t* src = nullptr;
    if (pc + size <= 0x4000u) {
        if (!bus.bios) return false;
        src = bus.bios->image.data() + pc;
    } else if (pc >= 0x02000000u && pc < 0x03000000u) {
        src = bus.ewram + (pc & (gba::GbaBus::kEwramSize - 1));
    } else if (pc >= 0x03000000u && pc < 0x04000000u) {
        src = bus.iwram + (pc & (gba::GbaBus::kIwramSize - 1));
    } else if (pc >= 0x08000000u && pc < 0x0E000000u) {
        // The three cartridge mirrors fold onto one image: 0x0A000100 gives offset 0x100.
        const uint32_t off = pc & 0x1FFFFFFu;
        if (!bus.rom || off + size > bus.rom_size) return false;
        src = bus.rom + off;
    } else {
        return false;
    }
    const uint32_t raw = corvane::le_bytes(src, size);
    const uint64_t key = (uint64_t(pc) << 1) | (thumb ? 1u : 0u);
    auto it = cache.find(key);
    // Comparing the raw bytes catches code in RAM that was overwritten at the same address.
    if (it == cache.end() || it->second.raw != raw) {
        if (cache.size() > 16384) cache.clear();
        const armv4t::Instr decoded = armv4t::decode_word(raw, pc, thumb);
        it = cache.insert_or_assign(key, Cached{raw, decoded}).first;
    }
    const armv4t::Instr& ins = it->second.ins;
    auto in_ram_or_video = [](uint32_t a) {
        return (a >= 0x02000000u && a <= 0x03FFFFFFu) || (a >= 0x05000000u && a <= 0x07FFFFFFu);
    };
    auto in_rom = [](uint32_t a) { return a > 0x080000FFu && a <= 0x09FFFFFFu; };
    // Operations that no branch below names stay refused.
    bool safe = false;
    using armv4t::IrOp;
    if (ins.undefined) {
        safe = false;
    } else if (armv4t::is_data_processing(ins.op) || armv4t::is_multiply(ins.op) ||
               ins.op == IrOp::B || ins.op == IrOp::Bl || ins.op == IrOp::BlHi ||
               ins.op == IrOp::BlLo || ins.op == IrOp::Bx || ins.op == IrOp::Mrs ||
               ins.op == IrOp::Msr) {
        safe = true;
    } else if (armv4t::is_single_transfer(ins.op)) {
        const auto& m = ins.mem;
        // r15 reads ahead of the instruction: a Thumb load at 0x08000102 uses 0x08000106 rounded
        // down to 0x08000104.
        const uint32_t base = m.base == 15 ? (pc + (thumb ? 4u : 8u)) & (thumb ? ~3u : ~0u)
                                           : cpu.R[m.base];
        uint32_t off = m.offset;
        if (m.reg_offset) {
            uint32_t v = cpu.R[m.rm];
            switch (m.shift) {
                case armv4t::ShiftType::Lsl: v <<= m.shift_amount; break;
                case armv4t::ShiftType::Lsr: v = m.shift_amount ? v >> m.shift_amount : 0; break;
                case armv4t::ShiftType::Asr:
                    // An amount of 0 stands for 32. Shifting by 31 gives the same all-sign-bits
                    // result without an undefined C++ shift; the logical shift above yields 0 for
                    // the same reason.
                    v = uint32_t(int32_t(v) >> (m.shift_amount ? m.shift_amount : 31));
                    break;
                default: break;
            }
            off = v;
        }
        // Post-indexed transfers access the base itself; the offset only changes the register
        // afterwards.
        const uint32_t addr = m.pre_index ? (m.up ? base + off : base - off) : base;
        safe = in_ram_or_video(addr) || (armv4t::is_single_load(ins.op) && in_rom(addr));
    } else if (ins.op == IrOp::Ldm || ins.op == IrOp::Stm) {
        const uint32_t base = cpu.R[ins.block.base];
        // Sixteen registers of 4 bytes span 64 bytes, so this range covers every addressing
        // direction without counting the list. Base 0x03007F00 gives 0x03007EC0 to 0x03007F40 and
        // passes; 0x02000010 reaches below RAM and is refused.
        const uint32_t lo = base - 64;
        const uint32_t hi = base + 64;
        safe = (in_ram_or_video(lo) && in_ram_or_video(hi) && (lo >> 24) == (hi >> 24)) ||
               (ins.block.load && in_rom(lo) && in_rom(hi));
    }
    return safe;
}

}  // namespace corvane
