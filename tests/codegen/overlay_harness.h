// Runs compiled translated code against a test runtime: the overlay callback
// table is filled with functions over one guest bus and CPU record, so a
// library built from emitted text can be executed in-process and its effect
// compared with the reference interpreter's on an identical bus.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "armv4t/decode.h"
#include "armv4t/bus.h"
#include "armv4t/cycles.h"
#include "armv4t/interpreter/interpreter.h"
#include "runtime/cpu_bridge.h"
#include "runtime/runtime_arm.h"

namespace cgt {

// One store, used both for the bus log and for trace events so that the two lists can be compared
// directly. The width is in bytes.
struct Write {
    uint32_t addr;
    uint32_t value;
    uint32_t width;
    bool operator==(const Write&) const = default;
};

// Sparse RAM over a read-only code image. Wait states differ by region and
// by sequential access so that a wrong access query shows in the cycles.
class GuestBus : public armv4t::Bus {
  public:
    std::map<uint32_t, uint8_t> ram;
    // Borrowed, not owned: the image must outlive the bus and its copies. Null means that reads go
    // to RAM or the fill pattern.
    const std::vector<uint8_t>* rom = nullptr;
    uint32_t rom_base = 0x08000000;
    // Stores in the order they were made, so a comparison also catches a changed order or width
    // that leaves the same bytes in RAM.
    std::vector<Write> writes;

    // The image is looked up before RAM, so a store to an address inside it is logged but does not
    // change later reads. The lower bound is tested first because the unsigned subtraction would
    // wrap below rom_base.
    uint8_t read8(uint32_t a) override {
        if (rom && a >= rom_base && a - rom_base < rom->size()) return (*rom)[a - rom_base];
        // Unwritten memory reads as a fixed pattern, so loads see varied data.
        auto it = ram.find(a);
        // The top byte of the product depends on the address: address 1 reads 0x9E and address 2
        // reads 0x3C.
        return it == ram.end() ? uint8_t((a * 0x9E3779B1u) >> 24) : it->second;
    }
    // Little-endian and without alignment: an odd address reads the bytes a and a + 1. Forcing
    // alignment is left to the code under test, so a missing mask shows as different data.
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
    void write8(uint32_t a, uint8_t v) override {
        writes.push_back({a, v, 1});
        ram[a] = v;
    }
    // Logged once as a halfword and not through write8, which would record two byte stores.
    void write16(uint32_t a, uint16_t v) override {
        writes.push_back({a, v, 2});
        ram[a] = uint8_t(v);
        ram[a + 1] = uint8_t(v >> 8);
    }
    void write32(uint32_t a, uint32_t v) override {
        writes.push_back({a, v, 4});
        for (int i = 0; i < 4; ++i) ram[a + i] = uint8_t(v >> (8 * i));
    }
    // A word at 0x08000000 costs 6 cycles when nonsequential and 4 when sequential, a halfword 4
    // and 2. Region 0x02 depends on width alone, region 0x03 on the sequential flag alone.
    uint32_t access_cycles(uint32_t a, uint8_t width, bool seq) const override {
        switch (a >> 24) {
            case 0x02:
                return width == 4 ? 6 : 3;
            case 0x03:
                return seq ? 1 : 2;
            case 0x08:
                return (seq ? 2 : 4) + (width == 4 ? 2 : 0);
            default:
                return 1;
        }
    }
    // Prepares memory without logging, so that writes holds just the stores of the code being
    // tested.
    void poke32(uint32_t a, uint32_t v) {
        for (int i = 0; i < 4; ++i) ram[a + i] = uint8_t(v >> (8 * i));
    }
};

// Everything the test runtime observes during one call of translated code.
struct Run {
    ArmCpuState cpu{};
    GuestBus bus;
    // The sum of the tick calls. It is separate from cycle_counter below, which is merely the
    // storage behind the table's cycles pointer.
    uint64_t cycles = 0;
    std::vector<uint32_t> dispatches;
    std::vector<uint32_t> swis;
    std::vector<uint32_t> idle_heads;
    std::vector<Write> traced;
    std::vector<uint32_t> return_stack;
    // The last operation reported as unimplemented; empty when none was.
    std::string unimplemented;
    uint64_t cycle_counter = 0;
    uint32_t break_pc = 0;
    int insn_trace = 0;
    int trace_enabled = 1;
    void (*entry_hook)(uint32_t) = nullptr;
};

namespace harness_detail {

// Returns a reference to the pointer so that bind_callbacks can redirect it. The table's functions
// are plain function pointers with no context argument, so they find their run here; one run is
// current at a time.
inline Run*& current() {
    static Run* run = nullptr;
    return run;
}
// Needs an earlier bind_callbacks, since the pointer starts out null.
inline Run& R() { return *current(); }

inline void set_flag(uint32_t bit, bool on) {
    R().cpu.cpsr = on ? (R().cpu.cpsr | bit) : (R().cpu.cpsr & ~bit);
}
inline void nz(uint32_t r) {
    set_flag(1u << 31, (r >> 31) != 0);
    set_flag(1u << 30, r == 0);
}

// PSR transfers, User-bank access and exception returns are the runtime's
// own, run on the guest record as the runtime keeps it, so what translated
// code does with them is the static back end's answer.
template <class F>
inline auto on_guest_record(F f) {
    // The runtime's functions work on the global g_cpu, so the record is copied in before the call
    // and back after it. The destructor does the copying back, which lets one template serve
    // functions with and without a result: the return value is computed first, then the record is
    // restored.
    g_cpu = R().cpu;
    struct CopyBack {
        ~CopyBack() { R().cpu = g_cpu; }
    } back;
    return f();
}

inline uint32_t bus_r32(uint32_t a) { return R().bus.read32(a); }
inline uint32_t bus_r16(uint32_t a) { return R().bus.read16(a); }
inline uint32_t bus_r8(uint32_t a) { return R().bus.read8(a); }
inline void bus_w32(uint32_t a, uint32_t v) { R().bus.write32(a, v); }
inline void bus_w16(uint32_t a, uint32_t v) { R().bus.write16(a, uint16_t(v)); }
inline void bus_w8(uint32_t a, uint32_t v) { R().bus.write8(a, uint8_t(v)); }
inline int cond_passes(uint32_t c) {
    return armv4t::Interpreter::cond_passes(armv4t::Cond(c), armv4t::CPSR::from_word(R().cpu.cpsr));
}
// Stands in all four shift slots and stops the process, so translated code passes these tests only
// if it does its shifts without the runtime helpers.
inline uint32_t no_shift(uint32_t v, uint32_t, int) { std::abort(); return v; }
inline void set_nz(uint32_t r) { nz(r); }
// V is left as it was, as ARM's logical operations require.
inline void set_nzc_logic(uint32_t r, uint32_t c) {
    nz(r);
    set_flag(1u << 29, c != 0);
}
// Carry comes from the 64-bit sum, overflow from both operands differing in sign from the result.
// 0x7FFFFFFF + 1 = 0x80000000 clears C and sets V.
inline void set_add(uint32_t a, uint32_t b, uint32_t r) {
    nz(r);
    set_flag(1u << 29, uint64_t(a) + b > 0xFFFFFFFFu);
    set_flag(1u << 28, (((a ^ r) & (b ^ r)) >> 31) != 0);
}
inline void set_adc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) {
    nz(r);
    set_flag(1u << 29, ((uint64_t(a) + b + c) >> 32) != 0);
    set_flag(1u << 28, (((a ^ r) & (b ^ r)) >> 31) != 0);
}
// C means no borrow on ARM: 0 - 1 clears it, 5 - 5 sets it.
inline void set_sub(uint32_t a, uint32_t b, uint32_t r) {
    nz(r);
    set_flag(1u << 29, a >= b);
    set_flag(1u << 28, (((a ^ b) & (a ^ r)) >> 31) != 0);
}
// Computed as a + ~b + c. For a = 0x80000000, b = 0, c = 0 the sum is 0x17FFFFFFF, so C is set,
// and the result 0x7FFFFFFF also sets V. ~b is taken in 32 bits before widening; otherwise its
// high half would be ones and spoil the carry.
inline void set_sbc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) {
    nz(r);
    set_flag(1u << 29, ((uint64_t(a) + uint64_t(~b) + c) >> 32) != 0);
    set_flag(1u << 28, (((a ^ b) & (a ^ r)) >> 31) != 0);
}
// Records the target and returns without running anything, so a call ends with the translated
// function that made it.
inline void dispatch(uint32_t t) { R().dispatches.push_back(t & ~1u); }
// Bit 0 selects the state and must reach T before it is dropped from the recorded address.
inline void dispatch_x(uint32_t t) {
    set_flag(0x20u, (t & 1u) != 0);
    R().dispatches.push_back(t & ~1u);
}
inline void push_return(uint32_t r) { R().return_stack.push_back(r & ~1u); }
// Searches from the newest entry and drops the match with everything above it: with entries A, B,
// C a return to B leaves A. Without a match the stack stays as it is.
inline int should_return(uint32_t t) {
    auto& st = R().return_stack;
    for (size_t i = st.size(); i-- > 0;) {
        if (st[i] == (t & ~1u)) {
            st.resize(i);
            return 1;
        }
    }
    return 0;
}
// Withdraws the entry just when it is on top, so a stack already unwound by should_return is not
// popped twice.
inline void cancel_return(uint32_t r) {
    auto& st = R().return_stack;
    if (!st.empty() && st.back() == (r & ~1u)) st.pop_back();
}
inline void tick(uint32_t c) { R().cycles += c; }
// Zero means no yield is requested, so a translated loop runs to its end.
inline uint8_t should_yield() { return 0; }
// Asks the same cost function as the bus, so a difference from the reference in memory cycles
// comes from the address, width or sequential flag passed in.
inline uint32_t mem_cycles(uint32_t a, uint32_t w, int seq) {
    return R().bus.access_cycles(a, uint8_t(w), seq != 0);
}
inline uint32_t mul_cycles(uint32_t op, int sg, uint32_t extra) {
    return armv4t::mul_wait_cycles(op, sg != 0, extra);
}
inline void swi(uint32_t c) { R().swis.push_back(c); }
inline void irq(uint32_t) { std::abort(); }
inline uint32_t mrs_cpsr() { return on_guest_record(runtime_mrs_cpsr); }
inline uint32_t mrs_spsr() { return on_guest_record(runtime_mrs_spsr); }
inline void msr_cpsr(uint32_t v, uint32_t m) { on_guest_record([&] { runtime_msr_cpsr(v, m); }); }
inline void msr_spsr(uint32_t v, uint32_t m) { on_guest_record([&] { runtime_msr_spsr(v, m); }); }
inline uint32_t read_user(uint32_t i) { return on_guest_record([&] { return runtime_read_user_reg(i); }); }
inline void write_user(uint32_t i, uint32_t v) { on_guest_record([&] { runtime_write_user_reg(i, v); }); }
inline void exception_return(uint32_t target) {
    on_guest_record([&] { runtime_exception_return(target); });
}
inline void restore_cpsr() { on_guest_record(runtime_restore_cpsr_from_spsr); }
inline void insn_fp() {}
// Memory writes are kept and other kinds ignored; aux carries the width.
inline void trace_event(uint32_t kind, uint32_t, uint32_t addr, uint32_t value, uint32_t aux) {
    if (kind == RUNTIME_TRACE_MEM_WRITE) R().traced.push_back({addr, value, aux});
}
inline void unimplemented(const char* name, uint32_t) { R().unimplemented = name; }
inline void idle(uint32_t head) { R().idle_heads.push_back(head); }
// Zero tells the emitted function that no replacement ran, so its own body executes.
inline int mod_entry(uint32_t, int, ArmCpuState*) { return 0; }

}  // namespace harness_detail

// The table the loader would fill, bound to `run`, which becomes current.
inline GbaOverlayCallbacks bind_callbacks(Run& run) {
    namespace h = harness_detail;
    // The table points into run, so run must stay in place and outlive its use. Binding a second
    // run redirects the functions of earlier tables too.
    h::current() = &run;
    GbaOverlayCallbacks t{};
    t.version = GBA_OVERLAY_ABI_VERSION;
    t.cpu = &run.cpu;
    t.insn_trace = &run.insn_trace;
    t.cycles = &run.cycle_counter;
    t.break_pc = &run.break_pc;
    t.bus_read_u32 = h::bus_r32;
    t.bus_read_u16 = h::bus_r16;
    t.bus_read_u8 = h::bus_r8;
    t.bus_write_u32 = h::bus_w32;
    t.bus_write_u16 = h::bus_w16;
    t.bus_write_u8 = h::bus_w8;
    t.arm_cond_passes = h::cond_passes;
    t.arm_shift_lsl = t.arm_shift_lsr = t.arm_shift_asr = t.arm_shift_ror = h::no_shift;
    t.arm_set_nz = h::set_nz;
    t.arm_set_nzc_logic = h::set_nzc_logic;
    t.arm_set_nzcv_add = h::set_add;
    t.arm_set_nzcv_adc = h::set_adc;
    t.arm_set_nzcv_sub = h::set_sub;
    t.arm_set_nzcv_sbc = h::set_sbc;
    t.runtime_dispatch = h::dispatch;
    t.runtime_dispatch_with_exchange = h::dispatch_x;
    t.runtime_call_push_return = h::push_return;
    t.runtime_call_should_return = h::should_return;
    t.runtime_call_cancel_return = h::cancel_return;
    t.runtime_tick = h::tick;
    t.runtime_should_yield = h::should_yield;
    t.runtime_mem_cycles = h::mem_cycles;
    t.runtime_mul_cycles = h::mul_cycles;
    t.runtime_swi = h::swi;
    t.runtime_irq = h::irq;
    t.runtime_mrs_cpsr = h::mrs_cpsr;
    t.runtime_mrs_spsr = h::mrs_spsr;
    t.runtime_msr_cpsr = h::msr_cpsr;
    t.runtime_msr_spsr = h::msr_spsr;
    t.runtime_read_user_reg = h::read_user;
    t.runtime_write_user_reg = h::write_user;
    t.runtime_exception_return = h::exception_return;
    t.runtime_restore_cpsr_from_spsr = h::restore_cpsr;
    t.runtime_insn_fp = h::insn_fp;
    t.runtime_trace_event = h::trace_event;
    t.runtime_unimplemented_op = h::unimplemented;
    t.fn_entry_hook = &run.entry_hook;
    t.runtime_idle_backedge = h::idle;
    t.gba_mod_function_entry = h::mod_entry;
    t.trace_enabled = &run.trace_enabled;
    return t;
}

struct RefResult {
    ArmCpuState cpu{};
    uint64_t cycles = 0;
    std::vector<uint32_t> swis;
};

// Steps the interpreter from r15 while it stays in [start, end): a transfer
// of control ends the run as it ends a translated function, except a branch
// to the very next instruction and a backward branch inside the function (a
// loop, which translated code runs in place).
inline RefResult run_reference(const ArmCpuState& init, GuestBus& bus, uint32_t start, uint32_t end) {
    armv4t::CPUState s{};
    corvane::load_arm_cpu_into_interp(init, s);
    RefResult out;
    // The limit of 256 steps ends loops that do not finish. Leaving [start, end) by falling
    // through also ends the run.
    for (int n = 0; n < 256 && s.r[15] >= start && s.r[15] < end; ++n) {
        const uint32_t pc = s.r[15];
        const armv4t::Instr ins = armv4t::decode_at(bus, pc, s.thumb);
        uint32_t cyc = 0;
        const auto st = armv4t::Interpreter::step(s, bus, ins, &cyc);
        out.cycles += cyc;
        const uint32_t next = pc + (ins.thumb ? 2 : 4);
        // r15 is moved past the instruction by hand and the run ends, with the number noted for
        // comparison with the swi callback.
        if (st == armv4t::StepStatus::SoftwareInterrupt) {
            out.swis.push_back(ins.imm);
            s.r[15] = next;
            break;
        }
        if (st == armv4t::StepStatus::Executed) continue;
        // The target must lie strictly below the branch, so a branch to itself ends the run.
        // Forward branches end it too, even when they land inside the function.
        const bool back_edge = ins.op == armv4t::IrOp::B && s.r[15] >= start && s.r[15] < pc;
        if (st == armv4t::StepStatus::PcWritten && (s.r[15] == next || back_edge)) continue;
        break;
    }
    corvane::store_interp_into_arm_cpu(s, out.cpu);
    return out;
}

}  // namespace cgt
