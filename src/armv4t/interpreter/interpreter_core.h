// The one implementation of the reference interpreter's step, written over
// its register file and its bus as template parameters. Interpreter::step
// instantiates it for armv4t::CPUState over the abstract armv4t::Bus; a
// caller that owns a final bus class and a register file of the same layout
// (the runtime's force-interpret path) instantiates it for those, so that
// the per-instruction path binds every access statically and works on the
// live register record without copying it in and out.
//
// A register-file type provides r, cpsr (armv4t::CPSR), banked_sp,
// banked_lr, spsr, usr_r8_r12 and fiq_r8_r12 as CPUState does; `thumb`, the
// mirror of cpsr.t, is kept only where the type has it. A bus type provides
// read8/16/32, write8/16/32 and access_cycles as armv4t::Bus does.
//
// Each instruction shape (operation, instruction set, whether the condition
// is "always", the form of a data-processing operand or of a transfer's
// offset, whether r15 is among its operands) gets its own copy of the step
// with those decisions taken at compile time; step_handler picks
// the copy for a decoded instruction, so a caller that caches decodes can
// cache the handler with them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "armv4t/arm_rules.h"
#include "armv4t/cycles.h"
#include "armv4t/instr.h"
#include "armv4t/interpreter/cpu_state.h"
#include "armv4t/interpreter/interpreter.h"

namespace armv4t::core {

struct Shifted {
    uint32_t value;
    bool carry;
};

constexpr uint32_t insn_size(bool thumb) { return thumb ? 2u : 4u; }

// The second operand of a data-processing instruction, or the offset of a
// single transfer: an immediate, a register as it is, a register shifted;
// Any for every other operation.
enum class OperandForm : uint8_t { Any, Imm, Plain, Shifted };

// What a step reports: the status, and the cycles when they were asked for.
struct StepResult {
    StepStatus status;
    uint32_t cycles;
};

inline uint32_t cpsr_word(const CPSR& p) { return p.word(); }

// Replaces the bits of `mask` with `bits`; everything else stays as it is.
inline void cpsr_merge(CPSR& p, uint32_t mask, uint32_t bits) {
    uint32_t w;
    std::memcpy(&w, &p, sizeof w);
    w = (w & ~mask) | bits;
    std::memcpy(&p, &w, sizeof w);
}

template <class S>
inline void mirror_thumb(S& s) {
    if constexpr (requires { s.thumb; }) s.thumb = s.cpsr.t;
}

template <class S>
inline void set_cpsr_word(S& s, uint32_t word) {
    s.cpsr = CPSR::from_word(word);
    mirror_thumb(s);
}

inline bool cond_passes(Cond cond, const CPSR& p) {
    return ((kArmCondTable[static_cast<uint32_t>(cond) & 15u] >> (cpsr_word(p) >> 28)) & 1u) != 0;
}

template <class S>
inline uint32_t read_reg(const S& s, uint8_t reg, const Instr& ins, bool thumb) {
    if (reg == 15) return ins.pc + (thumb ? 4u : 8u);
    return s.r[reg];
}

inline uint32_t stm_pc_store_value(const Instr& ins, bool thumb) {
    return arm_rule_stm_pc_value(ins.pc, thumb);
}

// Shift by a nonzero amount (register-specified amounts reach 255).
[[gnu::always_inline]] inline Shifted shift_nonzero(uint32_t v, ShiftType kind, uint32_t amount, bool c) {
    uint32_t carry = c ? 1u : 0u;
    uint32_t r = v;
    switch (kind) {
        case ShiftType::Lsl:
            r = arm_rule_lsl(v, amount, &carry);
            break;
        case ShiftType::Lsr:
            r = arm_rule_lsr(v, amount, &carry);
            break;
        case ShiftType::Asr:
            r = arm_rule_asr(v, amount, &carry);
            break;
        case ShiftType::Ror:
            r = arm_rule_ror(v, amount, &carry);
            break;
        case ShiftType::Rrx:
            return {(c ? 0x80000000u : 0u) | (v >> 1), (v & 1u) != 0};
    }
    return {r, carry != 0};
}

// Immediate amounts: LSR #0 and ASR #0 encode a shift by 32; RRX is ROR #0.
[[gnu::always_inline]] inline Shifted shift_imm(uint32_t v, ShiftType kind, uint32_t amount, bool c) {
    if (kind == ShiftType::Rrx) return shift_nonzero(v, kind, 1, c);
    if (amount == 0) {
        if (kind == ShiftType::Lsr || kind == ShiftType::Asr) return shift_nonzero(v, kind, 32, c);
        return {v, c};
    }
    return shift_nonzero(v, kind, amount, c);
}

// A data-processing operand. A register-specified shift takes an extra
// internal cycle, so the pipeline has advanced one more step when r15 is read.
template <bool kThumb, bool kPcFree, class S>
inline uint32_t dp_operand(const S& s, const Instr& ins, uint8_t reg, bool reg_shift) {
    if (kPcFree || reg != 15) return s.r[reg];
    return ins.pc + (kThumb ? 4u : (reg_shift ? 12u : 8u));
}

// The form of an instruction's second operand or offset.
inline OperandForm operand_form(const Instr& ins) {
    if (is_data_processing(ins.op)) {
        const Op2& o = ins.op2;
        if (!o.is_reg) return OperandForm::Imm;
        if (!o.shift_by_reg && o.shift == ShiftType::Lsl && o.shift_amount == 0)
            return OperandForm::Plain;
        return OperandForm::Shifted;
    }
    if (is_single_transfer(ins.op)) {
        const MemOperand& m = ins.mem;
        if (!m.reg_offset) return OperandForm::Imm;
        if (m.shift == ShiftType::Lsl && m.shift_amount == 0) return OperandForm::Plain;
        return OperandForm::Shifted;
    }
    return OperandForm::Any;
}

// True when r15 is none of the registers the instruction names, for the
// operations whose steps have a shape without the r15 cases.
inline bool pc_free(const Instr& ins) {
    if (is_data_processing(ins.op)) {
        const Op2& o = ins.op2;
        const bool uses_rn = ins.op != IrOp::Mov && ins.op != IrOp::Mvn;
        return ins.rd != 15 && !(uses_rn && ins.rn == 15) &&
               !(o.is_reg && (o.rm == 15 || (o.shift_by_reg && o.shift_amount == 15)));
    }
    if (is_single_transfer(ins.op)) {
        const MemOperand& m = ins.mem;
        return ins.rd != 15 && m.base != 15 && !(m.reg_offset && m.rm == 15);
    }
    return false;
}

template <OperandForm kForm, bool kThumb, bool kPcFree, class S>
[[gnu::always_inline]] inline Shifted eval_op2(const S& s, const Instr& ins) {
    const Op2& o = ins.op2;
    const bool c = s.cpsr.c;
    if (kForm == OperandForm::Imm || (kForm == OperandForm::Any && !o.is_reg)) {
        return {o.imm, o.imm_carry == kImmCarryUnchanged ? c : o.imm_carry != 0};
    }
    // LSL #0 keeps the value and the carry.
    if constexpr (kForm == OperandForm::Plain)
        return {dp_operand<kThumb, kPcFree>(s, ins, o.rm, false), c};
    const uint32_t v = dp_operand<kThumb, kPcFree>(s, ins, o.rm, o.shift_by_reg);
    if (!o.shift_by_reg) return shift_imm(v, o.shift, o.shift_amount, c);
    uint32_t amount = (!kPcFree && o.shift_amount == 15 ? ins.pc + (kThumb ? 8u : 12u)
                                                        : s.r[o.shift_amount]) &
                      0xFFu;
    if (amount == 0) return {v, c};
    return shift_nonzero(v, o.shift, amount, c);
}

template <class S>
inline ArmBankView banks(S& s) {
    return {s.r, s.banked_sp, s.banked_lr, s.spsr, s.usr_r8_r12, s.fiq_r8_r12};
}

template <class S>
inline void restore_cpsr_from_spsr(S& s) {
    if (is_user_or_system(s.cpsr.mode)) return;
    set_cpsr_word(s, arm_rule_restore_cpsr(banks(s), s.cpsr.word()));
}

template <class S>
inline void exception_return(S& s, uint32_t target) {
    restore_cpsr_from_spsr(s);
    s.r[15] = target;
}

// The User-mode copy of a register, as "^" transfers see it.
template <class S>
inline uint32_t& user_reg(S& s, uint32_t i) {
    return *arm_rule_user_reg(banks(s), s.cpsr.mode, i);
}

struct AddResult {
    uint32_t value;
    bool carry;
    bool overflow;
};

inline AddResult add_with_carry(uint32_t a, uint32_t b, uint32_t carry_in) {
    const uint64_t sum = static_cast<uint64_t>(a) + b + carry_in;
    const uint32_t r = static_cast<uint32_t>(sum);
    return {r, (sum >> 32) != 0, (((a ^ r) & (b ^ r)) >> 31) != 0};
}

// Per-step context: the cost is only gathered when the caller asked for it.
template <class S, class B, bool kThumbSet, OperandForm kFormOf, bool kPcFreeSet>
struct Exec {
    static constexpr bool kThumb = kThumbSet;
    static constexpr OperandForm kForm = kFormOf;
    static constexpr bool kPcFree = kPcFreeSet;
    S& s;
    B& bus;
    const Instr& ins;
    bool want_cycles;
    uint32_t cyc;

    void charge(uint32_t addr, uint8_t width, bool sequential) {
        if (want_cycles) cyc += bus.access_cycles(addr, width, sequential);
    }
    void advance() { s.r[15] = ins.pc + insn_size(kThumb); }
};

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_data_processing(X& x) {
    auto& s = x.s;
    const Instr& ins = x.ins;
    constexpr IrOp op = OP;
    const Shifted sh = eval_op2<X::kForm, X::kThumb, X::kPcFree>(s, ins);
    const bool reg_shift = (X::kForm == OperandForm::Shifted || X::kForm == OperandForm::Any) &&
                           ins.op2.is_reg && ins.op2.shift_by_reg;
    if (reg_shift) x.cyc += 1;

    uint32_t a = 0;
    if (op != IrOp::Mov && op != IrOp::Mvn)
        a = dp_operand<X::kThumb, X::kPcFree>(s, ins, ins.rn, reg_shift);
    const uint32_t b = sh.value;
    const uint32_t c_in = s.cpsr.c ? 1u : 0u;

    bool logical = false;
    AddResult ar{};
    switch (op) {
        case IrOp::And:
        case IrOp::Tst:
            ar.value = a & b;
            logical = true;
            break;
        case IrOp::Eor:
        case IrOp::Teq:
            ar.value = a ^ b;
            logical = true;
            break;
        case IrOp::Orr:
            ar.value = a | b;
            logical = true;
            break;
        case IrOp::Bic:
            ar.value = a & ~b;
            logical = true;
            break;
        case IrOp::Mov:
            ar.value = b;
            logical = true;
            break;
        case IrOp::Mvn:
            ar.value = ~b;
            logical = true;
            break;
        default:
            // The Thumb form that adds an immediate to PC sees it word-aligned.
            if (X::kThumb && !X::kPcFree && ins.rn == 15 && !ins.op2.is_reg) a &= ~3u;
            switch (op) {
                case IrOp::Sub:
                case IrOp::Cmp:
                    ar = add_with_carry(a, ~b, 1);
                    break;
                case IrOp::Rsb:
                    ar = add_with_carry(b, ~a, 1);
                    break;
                case IrOp::Add:
                case IrOp::Cmn:
                    ar = add_with_carry(a, b, 0);
                    break;
                case IrOp::Adc:
                    ar = add_with_carry(a, b, c_in);
                    break;
                case IrOp::Sbc:
                    ar = add_with_carry(a, ~b, c_in);
                    break;
                case IrOp::Rsc:
                    ar = add_with_carry(b, ~a, c_in);
                    break;
                default:
                    break;
            }
            break;
    }
    const uint32_t res = ar.value;

    // One read-modify-write of the status word rather than one per flag.
    auto set_flags = [&] {
        const uint32_t nz = (res & kCpsrN) | (res == 0 ? kCpsrZ : 0u);
        if (logical) {
            cpsr_merge(s.cpsr, kCpsrN | kCpsrZ | kCpsrC, nz | (sh.carry ? kCpsrC : 0u));
        } else {
            cpsr_merge(s.cpsr, kCpsrN | kCpsrZ | kCpsrC | kCpsrV,
                       nz | (ar.carry ? kCpsrC : 0u) | (ar.overflow ? kCpsrV : 0u));
        }
    };

    if (is_compare(op)) {
        // A compare naming r15 outside User/System copies the SPSR into the
        // CPSR instead of setting flags, as the hardware does.
        if (!X::kPcFree && ins.rd == 15 && !is_user_or_system(s.cpsr.mode)) {
            restore_cpsr_from_spsr(s);
            x.advance();
            return StepStatus::ExceptionReturn;
        }
        if (ins.set_flags) set_flags();
        x.advance();
        return StepStatus::Executed;
    }
    if (X::kPcFree || ins.rd != 15) {
        s.r[ins.rd] = res;
        if (ins.set_flags) set_flags();
        x.advance();
        return StepStatus::Executed;
    }
    x.cyc += 2;
    if (ins.set_flags && !is_user_or_system(s.cpsr.mode)) {
        exception_return(s, res);
        return StepStatus::ExceptionReturn;
    }
    if (ins.set_flags) set_flags();
    s.r[15] = res & (X::kThumb ? ~1u : ~3u);
    return StepStatus::PcWritten;
}

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_branch(X& x) {
    auto& s = x.s;
    const Instr& ins = x.ins;
    switch (OP) {
        case IrOp::B:
            s.r[15] = ins.target;
            return StepStatus::PcWritten;
        case IrOp::Bl:
            s.r[14] = ins.pc + insn_size(X::kThumb);
            s.r[15] = ins.target;
            return StepStatus::PcWritten;
        case IrOp::Bx: {
            const uint32_t v = read_reg(s, ins.rm, ins, X::kThumb);
            s.cpsr.t = (v & 1u) != 0;
            mirror_thumb(s);
            s.r[15] = v & ~1u;
            return StepStatus::PcWritten;
        }
        case IrOp::BlHi:
            s.r[14] = ins.target;
            x.advance();
            return StepStatus::Executed;
        case IrOp::BlLo: {
            const uint32_t lr = s.r[14];
            s.r[15] = (lr + ins.imm) & ~1u;
            s.r[14] = (ins.pc + 2) | 1u;
            return StepStatus::PcWritten;
        }
        default:
            return StepStatus::NotImplemented;
    }
}

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_single_transfer(X& x) {
    auto& s = x.s;
    auto& bus = x.bus;
    const Instr& ins = x.ins;
    const MemOperand& m = ins.mem;

    uint32_t base;
    if (X::kPcFree || m.base != 15) {
        base = s.r[m.base];
    } else {
        base = X::kThumb ? ((ins.pc + 4) & ~3u) : ins.pc + 8;
    }
    uint32_t off = m.offset;
    if constexpr (X::kForm == OperandForm::Plain) {
        // LSL #0 leaves the register as it is.
        off = X::kPcFree ? s.r[m.rm] : read_reg(s, m.rm, ins, X::kThumb);
    } else if (X::kForm != OperandForm::Imm && m.reg_offset) {
        const uint32_t v = X::kPcFree ? s.r[m.rm] : read_reg(s, m.rm, ins, X::kThumb);
        off = shift_imm(v, m.shift, m.shift_amount, s.cpsr.c).value;
    }
    const uint32_t moved = m.up ? base + off : base - off;
    const uint32_t addr = m.pre_index ? moved : base;

    constexpr IrOp op = OP;
    const uint8_t width = (op == IrOp::Ldr || op == IrOp::Str)                          ? 4
                          : (op == IrOp::Ldrb || op == IrOp::Strb || op == IrOp::Ldrsb) ? 1
                                                                                        : 2;
    x.charge(addr, width, false);

    if (!is_single_load(op)) {
        const uint32_t v = !X::kPcFree && ins.rd == 15 ? ins.pc + 12 : s.r[ins.rd];
        switch (op) {
            case IrOp::Str:
                bus.write32(addr & ~3u, v);
                break;
            case IrOp::Strb:
                bus.write8(addr, static_cast<uint8_t>(v));
                break;
            default:
                bus.write16(addr & ~1u, static_cast<uint16_t>(v));
                break;
        }
        if (m.writeback) s.r[m.base] = moved;
        x.advance();
        return StepStatus::Executed;
    }

    uint32_t v;
    switch (op) {
        case IrOp::Ldr:
            v = std::rotr(bus.read32(addr & ~3u), static_cast<int>((addr & 3u) * 8));
            break;
        case IrOp::Ldrb:
            v = bus.read8(addr);
            break;
        case IrOp::Ldrh:
            v = (addr & 1u) ? std::rotr(static_cast<uint32_t>(bus.read16(addr & ~1u)), 8)
                            : bus.read16(addr);
            break;
        case IrOp::Ldrsb:
            v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bus.read8(addr))));
            break;
        default:  // Ldrsh: an odd address loads the sign-extended byte there
            v = (addr & 1u) ? static_cast<uint32_t>(
                                  static_cast<int32_t>(static_cast<int8_t>(bus.read8(addr))))
                            : static_cast<uint32_t>(
                                  static_cast<int32_t>(static_cast<int16_t>(bus.read16(addr))));
            break;
    }
    if (m.writeback && m.base != ins.rd) s.r[m.base] = moved;
    if (!X::kPcFree && ins.rd == 15) {
        x.cyc += 2;
        s.r[15] = v & (X::kThumb ? ~1u : ~3u);
        return StepStatus::PcWritten;
    }
    s.r[ins.rd] = v;
    x.advance();
    return StepStatus::Executed;
}

// Final step of an LDM that loads r15 (bit 0 of the value already cleared).
template <class X>
[[gnu::always_inline]] inline StepStatus ldm_load_pc(X& x, uint32_t value) {
    x.cyc += 2;
    if (x.ins.block.user_bank && !is_user_or_system(x.s.cpsr.mode)) {
        exception_return(x.s, value);
        return StepStatus::ExceptionReturn;
    }
    x.s.r[15] = value;
    return StepStatus::PcWritten;
}

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_block_transfer(X& x) {
    auto& s = x.s;
    auto& bus = x.bus;
    const Instr& ins = x.ins;
    const BlockOperand& blk = ins.block;
    const uint32_t b = s.r[blk.base];
    constexpr bool load = OP == IrOp::Ldm;

    if (blk.reg_list == 0) {
        // An empty list transfers r15 alone but moves the base as if all 16
        // registers had been transferred.
        const uint32_t addr =
            blk.up ? (blk.pre_index ? b + 4 : b) : (blk.pre_index ? b - 0x40 : b - 0x3C);
        const uint32_t final_base = blk.up ? b + 0x40 : b - 0x40;
        x.charge(addr & ~3u, 4, false);
        if (!load) {
            bus.write32(addr & ~3u, core::stm_pc_store_value(ins, X::kThumb));
            if (blk.writeback) s.r[blk.base] = final_base;
            x.advance();
            return StepStatus::Executed;
        }
        const uint32_t v = bus.read32(addr & ~3u);
        if (blk.writeback) s.r[blk.base] = final_base;
        return ldm_load_pc(x, v & ~1u);
    }

    const uint32_t n = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(blk.reg_list)));
    uint32_t addr =
        blk.up ? (blk.pre_index ? b + 4 : b) : (blk.pre_index ? b - 4 * n : b - 4 * n + 4);
    const uint32_t final_base = blk.up ? b + 4 * n : b - 4 * n;
    bool sequential = false;

    if (!load) {
        const uint32_t below_base = blk.reg_list & ((1u << blk.base) - 1u);
        for (uint32_t list = blk.reg_list; list != 0; list &= list - 1) {
            const uint32_t i = static_cast<uint32_t>(std::countr_zero(list));
            uint32_t v;
            if (i == 15) {
                v = core::stm_pc_store_value(ins, X::kThumb);
            } else if (i == blk.base && blk.writeback && below_base) {
                v = final_base;  // the base already moved when it is not first
            } else if (blk.user_bank) {
                v = user_reg(s, i);
            } else {
                v = s.r[i];
            }
            x.charge(addr & ~3u, 4, sequential);
            bus.write32(addr & ~3u, v);
            sequential = true;
            addr += 4;
        }
        if (blk.writeback) s.r[blk.base] = final_base;
        x.advance();
        return StepStatus::Executed;
    }

    const bool loads_pc = (blk.reg_list & 0x8000u) != 0;
    const bool to_user = blk.user_bank && !loads_pc;
    for (uint32_t list = blk.reg_list & 0x7FFFu; list != 0; list &= list - 1) {
        const uint32_t i = static_cast<uint32_t>(std::countr_zero(list));
        x.charge(addr & ~3u, 4, sequential);
        const uint32_t v = bus.read32(addr & ~3u);
        if (to_user) {
            user_reg(s, i) = v;
        } else {
            s.r[i] = v;
        }
        sequential = true;
        addr += 4;
    }
    // Written back before an exception return so that the base of the mode
    // the instruction ran in is the one updated.
    if (blk.writeback && !(blk.reg_list & (1u << blk.base))) s.r[blk.base] = final_base;
    if (!loads_pc) {
        x.advance();
        return StepStatus::Executed;
    }
    x.charge(addr & ~3u, 4, sequential);
    const uint32_t pc = bus.read32(addr & ~3u);
    return ldm_load_pc(x, pc & ~1u);
}

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_swap(X& x) {
    auto& s = x.s;
    const Instr& ins = x.ins;
    const uint32_t addr = s.r[ins.rn];
    const uint32_t stored = s.r[ins.rm];
    if constexpr (OP == IrOp::Swp) {
        const uint32_t w = x.bus.read32(addr & ~3u);
        x.bus.write32(addr & ~3u, stored);
        s.r[ins.rd] = std::rotr(w, static_cast<int>((addr & 3u) * 8));
    } else {
        const uint32_t v = x.bus.read8(addr);
        x.bus.write8(addr, static_cast<uint8_t>(stored));
        s.r[ins.rd] = v;
    }
    x.advance();
    return StepStatus::Executed;
}

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_multiply(X& x) {
    auto& s = x.s;
    const Instr& ins = x.ins;
    constexpr IrOp op = OP;
    const uint32_t rm = s.r[ins.rm];
    const uint32_t rs = s.r[ins.rs];

    if (x.want_cycles) {
        const MulPricing price = mul_pricing(ins);
        x.cyc += arm_rule_mul_cycles(s.r[price.operand_reg], price.is_signed ? 1 : 0, price.extra);
    }

    if (op == IrOp::Mul || op == IrOp::Mla) {
        uint32_t r = rm * rs;
        if (op == IrOp::Mla) r += s.r[ins.rn];
        s.r[ins.rd] = r;
        if (ins.set_flags) cpsr_merge(s.cpsr, kCpsrN | kCpsrZ, (r & kCpsrN) | (r == 0 ? kCpsrZ : 0u));
        x.advance();
        return StepStatus::Executed;
    }

    uint64_t r;
    if (op == IrOp::Umull || op == IrOp::Umlal) {
        r = static_cast<uint64_t>(rm) * rs;
    } else {
        r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rm)) *
                                  static_cast<int32_t>(rs));
    }
    if (op == IrOp::Umlal || op == IrOp::Smlal) {
        r += (static_cast<uint64_t>(s.r[ins.rd]) << 32) | s.r[ins.rn];
    }
    // Low word first: when both name one register the high word remains.
    s.r[ins.rn] = static_cast<uint32_t>(r);
    s.r[ins.rd] = static_cast<uint32_t>(r >> 32);
    if (ins.set_flags) {
        cpsr_merge(s.cpsr, kCpsrN | kCpsrZ,
                   (static_cast<uint32_t>(r >> 32) & kCpsrN) | (r == 0 ? kCpsrZ : 0u));
    }
    x.advance();
    return StepStatus::Executed;
}

template <IrOp OP, class X>
[[gnu::always_inline]] inline StepStatus exec_psr(X& x) {
    auto& s = x.s;
    const Instr& ins = x.ins;
    if constexpr (OP == IrOp::Mrs) {
        s.r[ins.rd] = arm_rule_mrs(banks(s), s.cpsr.word(), ins.spsr ? 1 : 0);
        x.advance();
        return StepStatus::Executed;
    }
    const uint32_t value = ins.op2.is_reg ? read_reg(s, ins.op2.rm, ins, X::kThumb) : ins.op2.imm;
    if (ins.spsr)
        arm_rule_msr_spsr(banks(s), s.cpsr.word(), value, ins.psr_fields);
    else
        set_cpsr_word(s, arm_rule_msr_cpsr(banks(s), s.cpsr.word(), value, ins.psr_fields));
    x.advance();
    return StepStatus::Executed;
}

template <class S>
inline void enter_exception(S& s, uint8_t mode, uint32_t lr, uint32_t vector) {
    set_cpsr_word(s, arm_rule_enter_exception(banks(s), s.cpsr.word(), mode, lr, vector));
}

// Executes one decoded instruction of one shape; see Interpreter::step.
template <IrOp OP, bool kThumb, bool kAlways, OperandForm kForm, bool kPcFree, class S, class B>
StepResult step_op(S& s, B& bus, const Instr& ins, bool want_cycles) {
    if (!kAlways && !cond_passes(ins.cond, s.cpsr)) {
        s.r[15] = ins.pc + insn_size(kThumb);
        return {StepStatus::Executed, 1};
    }
    // Only undefined records come here with the undefined operation.
    if constexpr (OP == IrOp::Und) {
        if (ins.undefined) return {StepStatus::Undefined, 1};
    }

    Exec<S, B, kThumb, kForm, kPcFree> x{s, bus, ins, want_cycles, 0};
    StepStatus st;
    if constexpr (is_data_processing(OP)) {
        st = exec_data_processing<OP>(x);
    } else if constexpr (is_branch(OP) && OP != IrOp::Blx) {
        st = exec_branch<OP>(x);
    } else if constexpr (is_single_transfer(OP)) {
        st = exec_single_transfer<OP>(x);
    } else if constexpr (OP == IrOp::Ldm || OP == IrOp::Stm) {
        st = exec_block_transfer<OP>(x);
    } else if constexpr (OP == IrOp::Swp || OP == IrOp::Swpb) {
        st = exec_swap<OP>(x);
    } else if constexpr (is_multiply(OP)) {
        st = exec_multiply<OP>(x);
    } else if constexpr (OP == IrOp::Mrs || OP == IrOp::Msr) {
        st = exec_psr<OP>(x);
    } else if constexpr (OP == IrOp::Swi) {
        return {StepStatus::SoftwareInterrupt, instr_cycle_base(OP)};
    } else {
        return {StepStatus::NotImplemented, 1};
    }
    return {st, instr_cycle_base(OP) + x.cyc};
}

template <class S, class B>
using StepFn = StepResult (*)(S&, B&, const Instr&, bool);

// Handlers by shape: [operation][thumb][always][form][r15-free]. Only data
// processing and single transfers vary in form and r15; the shapes the
// other operations do not have stay empty.
inline constexpr size_t kShapesPerOp = 32;

constexpr bool has_form(IrOp op) { return is_data_processing(op) || is_single_transfer(op); }

template <class S, class B, size_t I>
constexpr StepFn<S, B> shape_handler() {
    constexpr auto op = static_cast<IrOp>(I / kShapesPerOp);
    constexpr bool thumb = (I / 16) % 2 != 0;
    constexpr bool always = (I / 8) % 2 != 0;
    constexpr auto form = static_cast<OperandForm>((I / 2) % 4);
    constexpr bool pc_free = I % 2 != 0;
    if constexpr (has_form(op) == (form == OperandForm::Any) || (!has_form(op) && pc_free))
        return nullptr;
    else
        return &step_op<op, thumb, always, form, pc_free, S, B>;
}

template <class S, class B, size_t... I>
constexpr std::array<StepFn<S, B>, sizeof...(I)> make_step_table(std::index_sequence<I...>) {
    return {shape_handler<S, B, I>()...};
}

template <class S, class B>
inline constexpr auto kStepTable =
    make_step_table<S, B>(std::make_index_sequence<cycles_detail::kOpCount * kShapesPerOp>{});

// The step for a decoded instruction. An undefined record takes the step of
// the undefined operation, which reports it after the condition test; a
// value outside the operation set takes the same step, which then reports
// it as not implemented.
template <class S, class B>
inline StepFn<S, B> step_handler(const Instr& ins) {
    size_t i = static_cast<size_t>(ins.op);
    const bool other = ins.undefined || i >= cycles_detail::kOpCount;
    if (other) i = static_cast<size_t>(IrOp::Und);
    const OperandForm form = other ? OperandForm::Any : operand_form(ins);
    const bool free = !other && pc_free(ins);
    return kStepTable<S, B>[i * kShapesPerOp + (ins.thumb ? 16 : 0) +
                            (ins.cond == Cond::Al ? 8 : 0) + static_cast<size_t>(form) * 2 +
                            (free ? 1 : 0)];
}

template <class S, class B>
inline StepStatus step(S& s, B& bus, const Instr& ins, uint32_t* cycles) {
    const StepResult r = step_handler<S, B>(ins)(s, bus, ins, cycles != nullptr);
    if (cycles) *cycles = r.cycles;
    return r.status;
}

}  // namespace armv4t::core
