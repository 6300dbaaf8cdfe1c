/*
 * Supplies the runtime calls that translated ARM and Thumb code makes (flags, banked registers,
 * memory, cycles, calls and dispatch) on top of a plain armv4t::Bus. A caller installs a bus, the
 * function tables and an observer, sets up g_cpu and dispatches; a target found in the tables runs
 * as translated code, and any other is interpreted until it reaches an address that is in them.
 * The observer is asked before instructions and can end the run. All state sits in g_cpu and
 * g_state, so one run at a time is possible, and install must come before the first dispatch.
 */
#include "test_runtime.h"

#include <cstdio>
#include <cstdlib>

#include "armv4t/arm_decoder.h"
#include "armv4t/cycles.h"
#include "armv4t/interpreter/cpu_bridge.h"
#include "armv4t/interpreter/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "guest_run.h"

extern "C" {
ArmCpuState g_cpu;
// runtime_dispatch writes this just before it calls a function: the target address for a table row
// marked `resume`, 0 for other rows.
uint32_t g_runtime_resume_pc;
void (*g_runtime_fn_entry_hook)(uint32_t);
int g_runtime_insn_trace;
int g_runtime_trace_enabled;
}

namespace corvane::testrt {

namespace {

using armv4t::kCpsrC;
using armv4t::kCpsrMode;
using armv4t::kCpsrN;
using armv4t::kCpsrT;
using armv4t::kCpsrV;
using armv4t::kCpsrZ;

constexpr uint32_t kCallStackSize = 1024;
constexpr uint32_t kMissesKept = 8;
// Bits the reference interpreter keeps in its status register; writes of any
// other bit are dropped there, so they are dropped here as well.
constexpr uint32_t kCpsrKept = kCpsrN | kCpsrZ | kCpsrC | kCpsrV | armv4t::kCpsrI | armv4t::kCpsrF | kCpsrT | kCpsrMode;

struct State {
    armv4t::Bus* bus = nullptr;
    Tables tables;
    Observer* observer = nullptr;
    uint64_t cycles = 0;
    // Return addresses of open guest calls, bit 0 cleared; only the first `depth` slots mean
    // anything.
    uint32_t stack[kCallStackSize] = {};
    uint32_t depth = 0;
    uint64_t bridged = 0;
    uint64_t dispatches = 0;
    // Counts on past kMissesKept, while `misses` keeps just the first eight targets in the order
    // they were met, repeats included.
    uint64_t miss_count = 0;
    uint32_t misses[kMissesKept] = {};
    std::vector<TraceWrite> trace_writes;
    const GbaSymbolEntry* symbols = nullptr;
    uint32_t symbol_count = 0;
};

State g_state;

// This only reports. It does not unwind anything, so each caller has to return by itself
// afterwards.
void fail(const char* message) {
    if (g_state.observer) g_state.observer->fail(message);
}

// Mirrors the reference interpreter's register-bank switch. Between two modes
// of one bank it is an exchange with itself that refreshes the saved copies,
// which an exception return relies on.
void swap_banks(ArmCpuState& s, uint32_t old_mode, uint32_t new_mode) {
    const uint32_t ob = mode_bank(old_mode);
    const uint32_t nb = mode_bank(new_mode);
    // The live registers are saved before the new bank is loaded. In the other order, a switch
    // within one bank would overwrite R13 and R14 with stale copies.
    s.banked_sp[ob] = s.R[13];
    s.banked_lr[ob] = s.R[14];
    s.R[13] = s.banked_sp[nb];
    s.R[14] = s.banked_lr[nb];
    // Only FIQ (bank 1) has its own R8 to R12. Between two other banks both pointers name
    // usr_r8_r12, so the values are saved and loaded back unchanged.
    uint32_t* save = ob == 1 ? s.fiq_r8_r12 : s.usr_r8_r12;
    for (int i = 0; i < 5; ++i) save[i] = s.R[8 + i];
    const uint32_t* load = nb == 1 ? s.fiq_r8_r12 : s.usr_r8_r12;
    for (int i = 0; i < 5; ++i) s.R[8 + i] = load[i];
}

void restore_cpsr_from_spsr_impl() {
    const uint32_t old_mode = g_cpu.cpsr & kCpsrMode;
    // User and System mode have no saved status register, so there is nothing to restore.
    if (mode_is_user_or_system(old_mode)) return;
    g_cpu.cpsr = g_cpu.spsr[mode_bank(old_mode)] & kCpsrKept;
    // The exchange runs even when the bank stays the same, unlike in runtime_msr_cpsr, because the
    // saved copies must be refreshed here.
    swap_banks(g_cpu, old_mode, g_cpu.cpsr & kCpsrMode);
}

// The status-register bits an MSR field mask (c, x, s, f) selects.
uint32_t psr_field_bits(uint32_t field_mask) {
    // Each field is one byte, c the lowest and f the highest: a field mask of 9 (c and f) gives
    // 0xFF0000FF.
    uint32_t mask = 0;
    for (uint32_t field = 0; field < 4; ++field)
        if (field_mask & (1u << field)) mask |= 0xFFu << (8 * field);
    return mask;
}

// Finds where the User-mode value of a register lives at the moment. In IRQ mode R13 is in
// banked_sp[0] while R8 is still the live one; in FIQ mode R8 to R12 have been moved aside as
// well.
uint32_t* user_reg(uint32_t i) {
    const uint32_t mode = g_cpu.cpsr & kCpsrMode;
    if (i >= 8 && i <= 12 && mode == armv4t::kModeFiq) return &g_cpu.usr_r8_r12[i - 8];
    if (i >= 13 && i <= 14 && !mode_is_user_or_system(mode)) return i == 13 ? &g_cpu.banked_sp[0] : &g_cpu.banked_lr[0];
    return &g_cpu.R[i & 15];
}

const DispatchEntry* lookup(const DispatchEntry* table, uint32_t count, uint32_t pc, uint8_t thumb) {
    if (!table) return nullptr;
    // The table must be sorted by address. The search stops at the first row not below pc, and the
    // loop after it walks the rows with that same address, since one address can have both an ARM
    // and a Thumb row. With rows at 0x100, 0x200, 0x200 and 0x300, looking for 0x200 ends at index
    // 1 and then tries 1 and 2.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].pc < pc) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (; lo < count && table[lo].pc == pc; ++lo)
        if ((table[lo].thumb != 0) == (thumb != 0)) return &table[lo];
    return nullptr;
}

const DispatchEntry* find_entry(uint32_t pc, uint8_t thumb) {
    const Tables& t = g_state.tables;
    // The BIOS fills the first 16 KB, so the address alone decides which table is searched.
    return pc <= 0x3FFF ? lookup(t.bios, t.bios_len, pc, thumb) : lookup(t.cart, t.cart_len, pc, thumb);
}

// Code the finder did not reach (a computed jump, an exception return into
// Thumb code) runs on the interpreter until it arrives where translated code
// exists, as the real runtime's miss path does. Each bridged instruction still
// passes the observer, so a lockstep check sees them too.
void bridge(uint32_t target) {
    if (g_state.miss_count < kMissesKept) g_state.misses[g_state.miss_count] = target;
    ++g_state.miss_count;
    for (;;) {
        const bool thumb = (g_cpu.cpsr & kCpsrT) != 0;
        const uint32_t pc = g_cpu.R[15] & (thumb ? ~1u : ~3u);
        g_cpu.R[15] = pc;
        // R15 already holds the aligned address of an instruction that has not run, so a stopped
        // run can be taken up again through dispatch_at_pc.
        if (runtime_should_yield()) return;
        const armv4t::Instr ins = thumb ? armv4t::ThumbDecoder::decode(g_state.bus->read16(pc), pc)
                                        : armv4t::ArmDecoder::decode(g_state.bus->read32(pc), pc);
        // The registers are converted on every step, not once per bridge, so that g_cpu is up to
        // date whenever the observer looks at it.
        armv4t::CPUState s{};
        load_arm_cpu_into_interp(g_cpu, s);
        uint32_t cycles = 0;
        const armv4t::StepStatus st = armv4t::Interpreter::step(s, *g_state.bus, ins, &cycles);
        // The bus may hold a BIOS that has no translation, so a software
        // interrupt is always entered here.
        RunEnd end;
        // Checked before the result is stored, so on a failure g_cpu still shows the state ahead
        // of the offending instruction.
        if (step_ends_run(st, ins, pc, true, s, end)) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "the interpreter bridge met %s at 0x%08X",
                          armv4t::step_status_name(st), pc);
            fail(msg);
            return;
        }
        store_interp_into_arm_cpu(s, g_cpu);
        g_state.cycles += cycles;
        ++g_state.bridged;
        // The instruction may have switched between ARM and Thumb, so the state is read again
        // before the lookup. If a miss at 0x08000100 steps to 0x08000104 and that has a row, one
        // instruction is counted as bridged and translated code takes over.
        const uint8_t now_thumb = (g_cpu.cpsr & kCpsrT) ? 1 : 0;
        const uint32_t next = g_cpu.R[15] & (now_thumb ? ~1u : ~3u);
        if (find_entry(next, now_thumb)) {
            g_cpu.R[15] = next;
            runtime_dispatch(next);
            return;
        }
    }
}

void set_flag(uint32_t bit, bool on) { g_cpu.cpsr = on ? (g_cpu.cpsr | bit) : (g_cpu.cpsr & ~bit); }

void set_nz(uint32_t r) {
    set_flag(kCpsrN, (r >> 31) != 0);
    set_flag(kCpsrZ, r == 0);
}

}  // namespace

// Starts a fresh run but leaves g_cpu and the registered symbols alone: the caller sets the
// registers, and the symbols go only through forget_registered_symbols.
void install(armv4t::Bus* bus, const Tables& tables, Observer* observer) {
    g_state.bus = bus;
    g_state.tables = tables;
    g_state.observer = observer;
    g_state.cycles = 0;
    g_state.depth = 0;
    g_state.bridged = 0;
    g_state.dispatches = 0;
    g_state.miss_count = 0;
    g_state.trace_writes.clear();
    g_runtime_resume_pc = 0;
}

uint64_t bridged_count() { return g_state.bridged; }

Coverage coverage() {
    Coverage c;
    c.bridged_instructions = g_state.bridged;
    c.dispatches = g_state.dispatches;
    c.misses = g_state.miss_count;
    // Bounded by both numbers: after 3 misses it copies 3 and ignores slots left from an earlier
    // run, after 12 it copies the 8 that were kept.
    for (uint64_t i = 0; i < g_state.miss_count && i < kMissesKept; ++i) c.first_misses.push_back(g_state.misses[i]);
    return c;
}

// Hands out the live list, which grows until the caller or install clears it.
std::vector<TraceWrite>& trace_writes() { return g_state.trace_writes; }

// Reading resets the counter, so each call gives the cycles since the one before.
uint64_t take_cycles() {
    const uint64_t c = g_state.cycles;
    g_state.cycles = 0;
    return c;
}

const GbaSymbolEntry* registered_symbols(uint32_t* count) {
    if (count) *count = g_state.symbol_count;
    return g_state.symbols;
}

void forget_registered_symbols() {
    g_state.symbols = nullptr;
    g_state.symbol_count = 0;
}

void dispatch_at_pc() { runtime_dispatch(g_cpu.R[15]); }

uint32_t call_stack_depth() { return g_state.depth; }

}  // namespace corvane::testrt

using corvane::testrt::g_state;

extern "C" {

// Without an observer the answer is to stop, so nothing runs unwatched.
uint32_t runtime_should_yield(void) {
    if (!g_state.observer) return 1;
    return g_state.observer->before_instruction() ? 1u : 0u;
}

void runtime_tick(uint32_t cycles) { g_state.cycles += cycles; }

uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, int sequential) {
    return g_state.bus ? g_state.bus->access_cycles(address, uint8_t(size), sequential != 0) : 1u;
}

uint32_t runtime_mul_cycles(uint32_t operand, int is_signed, uint32_t extra) {
    return armv4t::mul_wait_cycles(operand, is_signed != 0, extra);
}

// Idle loops are not shortened here; each pass runs in full.
void runtime_idle_backedge(uint32_t) {}

uint32_t bus_read_u8(uint32_t a) { return g_state.bus ? g_state.bus->read8(a) : 0u; }
uint32_t bus_read_u16(uint32_t a) { return g_state.bus ? g_state.bus->read16(a) : 0u; }
uint32_t bus_read_u32(uint32_t a) { return g_state.bus ? g_state.bus->read32(a) : 0u; }
void bus_write_u8(uint32_t a, uint32_t v) {
    if (g_state.bus) g_state.bus->write8(a, uint8_t(v));
}
void bus_write_u16(uint32_t a, uint32_t v) {
    if (g_state.bus) g_state.bus->write16(a, uint16_t(v));
}
void bus_write_u32(uint32_t a, uint32_t v) {
    if (g_state.bus) g_state.bus->write32(a, v);
}

int arm_cond_passes(uint32_t cond) {
    return armv4t::Interpreter::cond_passes(armv4t::Cond(cond & 15u), armv4t::CPSR::from_word(g_cpu.cpsr)) ? 1 : 0;
}

void arm_set_nz(uint32_t r) { corvane::testrt::set_nz(r); }

// V is left as it was, as ARM's logical operations do.
void arm_set_nzc_logic(uint32_t r, uint32_t carry) {
    corvane::testrt::set_nz(r);
    corvane::testrt::set_flag(armv4t::kCpsrC, carry != 0);
}

void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t r) {
    corvane::testrt::set_nz(r);
    // The sum wrapped exactly when it came out below an operand: 0xFFFFFFFF + 1 gives 0 and sets
    // C. V needs operands of equal sign and a result of the other: 0x7FFFFFFF + 1 sets V but not
    // C.
    corvane::testrt::set_flag(armv4t::kCpsrC, r < a);
    corvane::testrt::set_flag(armv4t::kCpsrV, ((~(a ^ b) & (a ^ r)) >> 31) != 0);
}

void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    corvane::testrt::set_nz(r);
    // Comparing r with a is not enough once a carry comes in: 0 + 0xFFFFFFFF + 1 gives 0, which is
    // not below a, yet it carries. The 64-bit sum shows it in bit 32.
    const uint64_t sum = uint64_t(a) + b + (carry_in ? 1u : 0u);
    corvane::testrt::set_flag(armv4t::kCpsrC, (sum >> 32) != 0);
    corvane::testrt::set_flag(armv4t::kCpsrV, ((~(a ^ b) & (a ^ r)) >> 31) != 0);
}

void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) {
    corvane::testrt::set_nz(r);
    // On ARM, C after a subtraction means that no borrow was needed: 5 - 5 sets it, 3 - 5 clears
    // it.
    corvane::testrt::set_flag(armv4t::kCpsrC, a >= b);
    corvane::testrt::set_flag(armv4t::kCpsrV, (((a ^ b) & (a ^ r)) >> 31) != 0);
}

void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    corvane::testrt::set_nz(r);
    // Subtraction as a + ~b + carry, so a clear carry takes one more away: 5 - 5 with carry clear
    // gives 0xFFFFFFFF and C clear, with carry set 0 and C set.
    const uint64_t sum = uint64_t(a) + uint64_t(~b) + (carry_in ? 1u : 0u);
    corvane::testrt::set_flag(armv4t::kCpsrC, (sum >> 32) != 0);
    corvane::testrt::set_flag(armv4t::kCpsrV, (((a ^ b) & (a ^ r)) >> 31) != 0);
}

uint32_t runtime_mrs_cpsr(void) { return g_cpu.cpsr; }

uint32_t runtime_mrs_spsr(void) { return g_cpu.spsr[corvane::mode_bank(g_cpu.cpsr)]; }

void runtime_msr_cpsr(uint32_t value, uint32_t field_mask) {
    uint32_t mask = corvane::testrt::psr_field_bits(field_mask);
    const uint32_t old_mode = g_cpu.cpsr & armv4t::kCpsrMode;
    // User mode may change only the flag byte; without this, a guest could leave User mode by
    // writing the mode bits.
    if (old_mode == armv4t::kModeUser) mask &= 0xFF000000u;
    g_cpu.cpsr = ((g_cpu.cpsr & ~mask) | (value & mask)) & corvane::testrt::kCpsrKept;
    const uint32_t new_mode = g_cpu.cpsr & armv4t::kCpsrMode;
    // System to User stays in one bank and needs no exchange; System to IRQ does.
    if (corvane::mode_bank(new_mode) != corvane::mode_bank(old_mode))
        corvane::testrt::swap_banks(g_cpu, old_mode, new_mode);
}

void runtime_msr_spsr(uint32_t value, uint32_t field_mask) {
    const uint32_t mask = corvane::testrt::psr_field_bits(field_mask);
    uint32_t& spsr = g_cpu.spsr[corvane::mode_bank(g_cpu.cpsr)];
    // Bits outside kCpsrKept may be stored here; they are dropped when the value is restored to
    // the CPSR.
    spsr = (spsr & ~mask) | (value & mask);
}

void runtime_restore_cpsr_from_spsr(void) { corvane::testrt::restore_cpsr_from_spsr_impl(); }

void runtime_exception_return(uint32_t target) {
    // Restoring also brings back the T bit, which decides how the target is decoded. Only R15 is
    // set here; the jump itself needs a separate dispatch.
    corvane::testrt::restore_cpsr_from_spsr_impl();
    g_cpu.R[15] = target;
}

uint32_t runtime_read_user_reg(uint32_t reg) { return *corvane::testrt::user_reg(reg); }

void runtime_write_user_reg(uint32_t reg, uint32_t value) { *corvane::testrt::user_reg(reg) = value; }

void runtime_dispatch(uint32_t target) {
    const uint8_t thumb = (g_cpu.cpsr & corvane::testrt::kCpsrT) ? 1 : 0;
    // ARM code is fetched from word boundaries whatever bit 1 says (a Thumb
    // "bx pc" at a halfword address lands there), as the interpreter does.
    const uint32_t pc = target & (thumb ? ~1u : ~3u);
    // Counts hits and misses alike, including the dispatch with which the bridge hands back to
    // translated code.
    ++g_state.dispatches;
    const DispatchEntry* e = corvane::testrt::find_entry(pc, thumb);
    if (!e) {
        corvane::testrt::bridge(pc);
        return;
    }
    g_runtime_resume_pc = e->resume ? pc : 0u;
    e->fn();
}

void runtime_dispatch_with_exchange(uint32_t target) {
    // Bit 0 of the target selects the instruction set, and T must be set first because
    // runtime_dispatch reads it: 0x08000101 runs Thumb code at 0x08000100.
    g_cpu.cpsr = (target & 1u) ? (g_cpu.cpsr | corvane::testrt::kCpsrT) : (g_cpu.cpsr & ~corvane::testrt::kCpsrT);
    runtime_dispatch(target);
}

void runtime_call_push_return(uint32_t return_address) {
    if (g_state.depth == corvane::testrt::kCallStackSize) {
        corvane::testrt::fail("call-return stack overflow (1,024 nested guest calls)");
        return;
    }
    // Bit 0 is dropped here and in the comparisons below, so a Thumb return address matches with
    // or without its marker bit.
    g_state.stack[g_state.depth++] = return_address & ~1u;
}

void runtime_call_cancel_return(uint32_t return_address) {
    // Pops only if this address is on top, so a call whose return was already consumed leaves the
    // entries below it in place.
    if (g_state.depth > 0 && g_state.stack[g_state.depth - 1] == (return_address & ~1u)) --g_state.depth;
}

int runtime_call_should_return(uint32_t target) {
    const uint32_t t = target & ~1u;
    // Searches from the innermost call outwards, so a return may skip frames. With A, B and C
    // open, a return to B drops B and C and leaves A. No match, or an empty stack, changes nothing
    // and gives 0.
    for (uint32_t i = g_state.depth; i-- > 0;) {
        if (g_state.stack[i] == t) {
            g_state.depth = i;
            return 1;
        }
    }
    return 0;
}

void runtime_swi(uint32_t) {
    if (!g_state.tables.bios) {
        corvane::testrt::fail("software interrupt without a BIOS");
        return;
    }
    armv4t::CPUState s{};
    corvane::load_arm_cpu_into_interp(g_cpu, s);
    // The call number is not needed: the BIOS's own code handles the call from the exception
    // vector. Entry changes the mode, T and R15, so the state is stored back before the dispatch
    // reads it.
    armv4t::Interpreter::enter_swi(s, g_cpu.R[15]);
    corvane::store_interp_into_arm_cpu(s, g_cpu);
    runtime_dispatch(g_cpu.R[15]);
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
    if (kind == RUNTIME_TRACE_MEM_WRITE) g_state.trace_writes.push_back({pc, address, value, aux});
}

void runtime_insn_fp(void) {}

void runtime_unimplemented_op(const char* name, uint32_t pc) {
    std::fprintf(stderr, "runtime_arm: unimplemented op %s at pc=0x%08X\n", name, pc);
    std::abort();
}

int gba_mod_function_entry(uint32_t, int, ArmCpuState*) { return 0; }

uint32_t runtime_thumb_alu_immediate(uint32_t, uint32_t imm) { return imm; }

void gba_symbol_register_cart(const GbaSymbolEntry* table, uint32_t count) {
    // Only the pointer is kept, so the table must stay alive until it is replaced or forgotten.
    g_state.symbols = table;
    g_state.symbol_count = count;
}

}  // extern "C"
