#include "armv4t/interpreter/interpreter.h"

#include <array>
#include <bit>

#include "armv4t/arm_rules.h"
#include "armv4t/cycles.h"

namespace armv4t {

namespace {

struct Shifted {
    uint32_t value;
    bool carry;
};

constexpr uint32_t insn_size(const Instr& ins) {
    return ins.thumb ? 2u : 4u;
}

void set_cpsr_word(CPUState& s, uint32_t word) {
    s.cpsr = CPSR::from_word(word);
    s.thumb = s.cpsr.t;
}

// Shift by a nonzero amount (register-specified amounts reach 255).
Shifted shift_nonzero(uint32_t v, ShiftType kind, uint32_t amount, bool c) {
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
Shifted shift_imm(uint32_t v, ShiftType kind, uint32_t amount, bool c) {
    if (kind == ShiftType::Rrx) return shift_nonzero(v, kind, 1, c);
    if (amount == 0) {
        if (kind == ShiftType::Lsr || kind == ShiftType::Asr) return shift_nonzero(v, kind, 32, c);
        return {v, c};
    }
    return shift_nonzero(v, kind, amount, c);
}

// A data-processing operand. A register-specified shift takes an extra
// internal cycle, so the pipeline has advanced one more step when r15 is read.
uint32_t dp_operand(const CPUState& s, const Instr& ins, uint8_t reg, bool reg_shift) {
    if (reg != 15) return s.r[reg];
    return ins.pc + (ins.thumb ? 4u : (reg_shift ? 12u : 8u));
}

Shifted eval_op2(const CPUState& s, const Instr& ins) {
    const Op2& o = ins.op2;
    const bool c = s.cpsr.c;
    if (!o.is_reg) {
        return {o.imm, o.imm_carry == kImmCarryUnchanged ? c : o.imm_carry != 0};
    }
    const uint32_t v = dp_operand(s, ins, o.rm, o.shift_by_reg);
    if (!o.shift_by_reg) return shift_imm(v, o.shift, o.shift_amount, c);
    uint32_t amount =
        (o.shift_amount == 15 ? ins.pc + (ins.thumb ? 8u : 12u) : s.r[o.shift_amount]) & 0xFFu;
    if (amount == 0) return {v, c};
    return shift_nonzero(v, o.shift, amount, c);
}

ArmBankView banks(CPUState& s) {
    return {s.r, s.banked_sp, s.banked_lr, s.usr_r8_r12, s.fiq_r8_r12};
}

void swap_banks(CPUState& s, uint32_t old_mode, uint32_t new_mode) {
    arm_rule_swap_banks(banks(s), old_mode, new_mode);
}

void restore_cpsr_from_spsr(CPUState& s) {
    const uint32_t old_mode = s.cpsr.mode;
    if (is_user_or_system(old_mode)) return;
    set_cpsr_word(s, s.spsr[bank_of_mode(old_mode)]);
    swap_banks(s, old_mode, s.cpsr.mode);
}

void exception_return(CPUState& s, uint32_t target) {
    restore_cpsr_from_spsr(s);
    s.r[15] = target;
}

// The User-mode copy of a register, as "^" transfers see it.
uint32_t& user_reg(CPUState& s, uint32_t i) {
    return *arm_rule_user_reg(banks(s), s.cpsr.mode, i);
}

struct AddResult {
    uint32_t value;
    bool carry;
    bool overflow;
};

AddResult add_with_carry(uint32_t a, uint32_t b, uint32_t carry_in) {
    const uint64_t sum = static_cast<uint64_t>(a) + b + carry_in;
    const uint32_t r = static_cast<uint32_t>(sum);
    return {r, (sum >> 32) != 0, (((a ^ r) & (b ^ r)) >> 31) != 0};
}

// Per-step context: the cost is only gathered when the caller asked for it.
struct Exec {
    CPUState& s;
    Bus& bus;
    const Instr& ins;
    bool want_cycles;
    uint32_t cyc;

    void charge(uint32_t addr, uint8_t width, bool sequential) {
        if (want_cycles) cyc += bus.access_cycles(addr, width, sequential);
    }
    void advance() { s.r[15] = ins.pc + insn_size(ins); }
};

StepStatus exec_data_processing(Exec& x) {
    CPUState& s = x.s;
    const Instr& ins = x.ins;
    const IrOp op = ins.op;
    const Shifted sh = eval_op2(s, ins);
    const bool reg_shift = ins.op2.is_reg && ins.op2.shift_by_reg;
    if (reg_shift) x.cyc += 1;

    uint32_t a = 0;
    if (op != IrOp::Mov && op != IrOp::Mvn) a = dp_operand(s, ins, ins.rn, reg_shift);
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
            if (ins.rn == 15 && ins.thumb && !ins.op2.is_reg) a &= ~3u;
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

    auto set_flags = [&] {
        s.cpsr.n = (res >> 31) != 0;
        s.cpsr.z = res == 0;
        if (logical) {
            s.cpsr.c = sh.carry;
        } else {
            s.cpsr.c = ar.carry;
            s.cpsr.v = ar.overflow;
        }
    };

    const bool user_sys = is_user_or_system(s.cpsr.mode);
    if (is_compare(op)) {
        // A compare naming r15 outside User/System copies the SPSR into the
        // CPSR instead of setting flags, as the hardware does.
        if (ins.rd == 15 && !user_sys) {
            restore_cpsr_from_spsr(s);
            x.advance();
            return StepStatus::ExceptionReturn;
        }
        if (ins.set_flags) set_flags();
        x.advance();
        return StepStatus::Executed;
    }
    if (ins.rd != 15) {
        s.r[ins.rd] = res;
        if (ins.set_flags) set_flags();
        x.advance();
        return StepStatus::Executed;
    }
    x.cyc += 2;
    if (ins.set_flags && !user_sys) {
        exception_return(s, res);
        return StepStatus::ExceptionReturn;
    }
    if (ins.set_flags) set_flags();
    s.r[15] = res & (ins.thumb ? ~1u : ~3u);
    return StepStatus::PcWritten;
}

StepStatus exec_branch(Exec& x) {
    CPUState& s = x.s;
    const Instr& ins = x.ins;
    switch (ins.op) {
        case IrOp::B:
            s.r[15] = ins.target;
            return StepStatus::PcWritten;
        case IrOp::Bl:
            s.r[14] = ins.pc + insn_size(ins);
            s.r[15] = ins.target;
            return StepStatus::PcWritten;
        case IrOp::Bx: {
            const uint32_t v = Interpreter::read_reg(s, ins.rm, ins);
            s.cpsr.t = (v & 1u) != 0;
            s.thumb = s.cpsr.t;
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

StepStatus exec_single_transfer(Exec& x) {
    CPUState& s = x.s;
    Bus& bus = x.bus;
    const Instr& ins = x.ins;
    const MemOperand& m = ins.mem;

    uint32_t base;
    if (m.base != 15) {
        base = s.r[m.base];
    } else {
        base = ins.thumb ? ((ins.pc + 4) & ~3u) : ins.pc + 8;
    }
    uint32_t off = m.offset;
    if (m.reg_offset) {
        off =
            shift_imm(Interpreter::read_reg(s, m.rm, ins), m.shift, m.shift_amount, s.cpsr.c).value;
    }
    const uint32_t moved = m.up ? base + off : base - off;
    const uint32_t addr = m.pre_index ? moved : base;

    const IrOp op = ins.op;
    const uint8_t width = (op == IrOp::Ldr || op == IrOp::Str)                          ? 4
                          : (op == IrOp::Ldrb || op == IrOp::Strb || op == IrOp::Ldrsb) ? 1
                                                                                        : 2;
    x.charge(addr, width, false);

    if (!is_single_load(op)) {
        const uint32_t v = ins.rd == 15 ? ins.pc + 12 : s.r[ins.rd];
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
    if (ins.rd == 15) {
        x.cyc += 2;
        s.r[15] = v & (ins.thumb ? ~1u : ~3u);
        return StepStatus::PcWritten;
    }
    s.r[ins.rd] = v;
    x.advance();
    return StepStatus::Executed;
}

// Final step of an LDM that loads r15 (bit 0 of the value already cleared).
StepStatus ldm_load_pc(Exec& x, uint32_t value) {
    x.cyc += 2;
    if (x.ins.block.user_bank && !is_user_or_system(x.s.cpsr.mode)) {
        exception_return(x.s, value);
        return StepStatus::ExceptionReturn;
    }
    x.s.r[15] = value;
    return StepStatus::PcWritten;
}

StepStatus exec_block_transfer(Exec& x) {
    CPUState& s = x.s;
    Bus& bus = x.bus;
    const Instr& ins = x.ins;
    const BlockOperand& blk = ins.block;
    const uint32_t b = s.r[blk.base];
    const bool load = ins.op == IrOp::Ldm;

    if (blk.reg_list == 0) {
        // An empty list transfers r15 alone but moves the base as if all 16
        // registers had been transferred.
        const uint32_t addr =
            blk.up ? (blk.pre_index ? b + 4 : b) : (blk.pre_index ? b - 0x40 : b - 0x3C);
        const uint32_t final_base = blk.up ? b + 0x40 : b - 0x40;
        x.charge(addr & ~3u, 4, false);
        if (!load) {
            bus.write32(addr & ~3u, stm_pc_store_value(ins));
            if (blk.writeback) s.r[blk.base] = final_base;
            x.advance();
            return StepStatus::Executed;
        }
        const uint32_t v = bus.read32(addr & ~3u);
        if (blk.writeback) s.r[blk.base] = final_base;
        return ldm_load_pc(x, v & ~1u);
    }

    uint32_t n = blk.reg_list;  // bit count without a library call
    n = n - ((n >> 1) & 0x5555u);
    n = (n & 0x3333u) + ((n >> 2) & 0x3333u);
    n = (n + (n >> 4)) & 0x0F0Fu;
    n = (n + (n >> 8)) & 0x1Fu;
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
                v = stm_pc_store_value(ins);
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

StepStatus exec_swap(Exec& x) {
    CPUState& s = x.s;
    const Instr& ins = x.ins;
    const uint32_t addr = s.r[ins.rn];
    const uint32_t stored = s.r[ins.rm];
    if (ins.op == IrOp::Swp) {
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

StepStatus exec_multiply(Exec& x) {
    CPUState& s = x.s;
    const Instr& ins = x.ins;
    const IrOp op = ins.op;
    const uint32_t rm = s.r[ins.rm];
    const uint32_t rs = s.r[ins.rs];

    if (x.want_cycles) {
        const MulPricing price = mul_pricing(ins);
        x.cyc += mul_wait_cycles(s.r[price.operand_reg], price.is_signed, price.extra);
    }

    if (op == IrOp::Mul || op == IrOp::Mla) {
        uint32_t r = rm * rs;
        if (op == IrOp::Mla) r += s.r[ins.rn];
        s.r[ins.rd] = r;
        if (ins.set_flags) {
            s.cpsr.n = (r >> 31) != 0;
            s.cpsr.z = r == 0;
        }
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
        s.cpsr.n = (r >> 63) != 0;
        s.cpsr.z = r == 0;
    }
    x.advance();
    return StepStatus::Executed;
}

StepStatus exec_psr(Exec& x) {
    CPUState& s = x.s;
    const Instr& ins = x.ins;
    const uint32_t bank = bank_of_mode(s.cpsr.mode);
    if (ins.op == IrOp::Mrs) {
        s.r[ins.rd] = ins.spsr ? s.spsr[bank] : s.cpsr.word();
        x.advance();
        return StepStatus::Executed;
    }
    const uint32_t value = ins.op2.is_reg ? Interpreter::read_reg(s, ins.op2.rm, ins) : ins.op2.imm;
    uint32_t mask = arm_rule_msr_mask(ins.psr_fields);
    if (ins.spsr) {
        s.spsr[bank] = (s.spsr[bank] & ~mask) | (value & mask);
    } else {
        const uint32_t old_mode = s.cpsr.mode;
        if (old_mode == kModeUser) mask &= 0xFF000000u;
        set_cpsr_word(s, (s.cpsr.word() & ~mask) | (value & mask));
        if (s.cpsr.mode != old_mode) arm_rule_switch_mode(banks(s), old_mode, s.cpsr.mode);
    }
    x.advance();
    return StepStatus::Executed;
}

}  // namespace

const char* step_status_name(StepStatus status) {
    switch (status) {
        case StepStatus::Executed:
            return "Executed";
        case StepStatus::PcWritten:
            return "PcWritten";
        case StepStatus::ExceptionReturn:
            return "ExceptionReturn";
        case StepStatus::SoftwareInterrupt:
            return "SoftwareInterrupt";
        case StepStatus::Undefined:
            return "Undefined";
        case StepStatus::NotImplemented:
            return "NotImplemented";
    }
    return "?";
}

bool Interpreter::cond_passes(Cond cond, const CPSR& p) {
    const uint32_t nzcv = (p.n ? 8u : 0u) | (p.z ? 4u : 0u) | (p.c ? 2u : 0u) | (p.v ? 1u : 0u);
    return ((kArmCondTable[static_cast<uint32_t>(cond) & 15u] >> nzcv) & 1u) != 0;
}

uint32_t Interpreter::read_reg(const CPUState& s, uint8_t reg, const Instr& ins) {
    if (reg == 15) return ins.pc + (ins.thumb ? 4u : 8u);
    return s.r[reg];
}

uint32_t stm_pc_store_value(const Instr& ins) {
    return ins.thumb ? ((ins.pc + 4) & ~2u) + 4 : ins.pc + 12;
}

namespace {

void enter_exception(CPUState& s, uint8_t mode, uint32_t lr, uint32_t vector) {
    s.spsr[bank_of_mode(mode)] = s.cpsr.word();
    swap_banks(s, s.cpsr.mode, mode);
    s.r[14] = lr;
    s.cpsr.t = false;
    s.thumb = false;
    s.cpsr.i = true;
    s.cpsr.mode = mode;
    s.r[15] = vector;
}

}  // namespace

void Interpreter::enter_irq(CPUState& s, uint32_t resume_addr) {
    enter_exception(s, kModeIrq, resume_addr + 4, 0x18);
}

void Interpreter::enter_swi(CPUState& s, uint32_t return_addr) {
    enter_exception(s, kModeSvc, return_addr, 0x08);
}

StepStatus Interpreter::step(CPUState& s, Bus& bus, const Instr& ins, uint32_t* cycles) {
    if (!cond_passes(ins.cond, s.cpsr)) {
        s.r[15] = ins.pc + insn_size(ins);
        if (cycles) *cycles = 1;
        return StepStatus::Executed;
    }
    if (ins.undefined) {
        if (cycles) *cycles = 1;
        return StepStatus::Undefined;
    }

    Exec x{s, bus, ins, cycles != nullptr, 0};
    StepStatus st;
    const IrOp op = ins.op;
    if (is_data_processing(op)) {
        st = exec_data_processing(x);
    } else if (is_branch(op) && op != IrOp::Blx) {
        st = exec_branch(x);
    } else if (is_single_transfer(op)) {
        st = exec_single_transfer(x);
    } else {
        switch (op) {
            case IrOp::Ldm:
            case IrOp::Stm:
                st = exec_block_transfer(x);
                break;
            case IrOp::Swp:
            case IrOp::Swpb:
                st = exec_swap(x);
                break;
            case IrOp::Mul:
            case IrOp::Mla:
            case IrOp::Umull:
            case IrOp::Umlal:
            case IrOp::Smull:
            case IrOp::Smlal:
                st = exec_multiply(x);
                break;
            case IrOp::Mrs:
            case IrOp::Msr:
                st = exec_psr(x);
                break;
            case IrOp::Swi:
                if (cycles) *cycles = instr_cycle_base(op);
                return StepStatus::SoftwareInterrupt;
            default:
                if (cycles) *cycles = 1;
                return StepStatus::NotImplemented;
        }
    }
    if (cycles) *cycles = instr_cycle_base(op) + x.cyc;
    return st;
}

}  // namespace armv4t
