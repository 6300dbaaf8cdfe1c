/*
 * Writes the C for one ALU instruction. The second operand and its shifter carry are prepared
 * first, then the result is computed into a temporary from a text template, then come the flags,
 * and the destination register is written last. That order lets a destination that is also an
 * operand keep its old value until the flags are done. A write to r15 becomes a control transfer:
 * an exception return when flags are requested outside User and System mode, otherwise a possible
 * host return followed by a dispatch.
 */
#include <string>

#include "emitter/emit_common.h"
#include "emitter/emit_families.h"

namespace armv4t {

namespace {

// Value and carry of an immediate-amount shift (LSR/ASR #0 mean #32, ROR #0
// is RRX); the ROR carry is bit 31 of the value already in `o`.
void imm_shift_lines(std::ostream& out, std::string_view indent, const std::string& rm,
                     const std::string& o, const std::string& co, ShiftType kind, uint32_t k) {
    std::string carry;
    switch (kind) {
        case ShiftType::Lsl:
            // The carry is the last bit shifted out at the top: LSL #4 takes bit 28. LSL #0 shifts
            // nothing out and keeps the current carry.
            carry = k == 0 ? "cpsr_c()" : "(" + rm + " >> " + std::to_string(32 - k) + ") & 1u";
            break;
        case ShiftType::Lsr:
        case ShiftType::Asr:
            // Right shifts lose bit k - 1 last, so LSR #4 takes bit 3. An encoded amount of 0
            // means 32, which makes it bit 31.
            carry = "(" + rm + " >> " + std::to_string(k == 0 ? 31 : k - 1) + ") & 1u";
            break;
        case ShiftType::Ror:
            if (k != 0) {
                carry = "(" + o + " >> 31) & 1u";
                break;
            }
            [[fallthrough]];
        case ShiftType::Rrx:
            carry = rm + " & 1u";
            break;
    }
    // The value line must come first, because the ROR carry is read back from `o`. RRX needs the
    // old carry flag for its top bit, which is still intact since the new carry goes into a
    // temporary.
    emit_line(out, indent, shift_value_stmt(o, rm, kind, k));
    emit_line(out, indent, co + " = " + carry + ";");
}

// The run-time chain of a register-specified shift; only the low byte of the
// count register counts.
void reg_shift_lines(std::ostream& out, std::string_view indent, const Instr& ins,
                     const std::string& rm, const std::string& o, const std::string& co) {
    const std::string c = temp_name("_cnt", ins);
    const uint8_t s = ins.op2.shift_amount;
    const std::string count = s == 15 ? hex_const(ins.pc + (ins.thumb ? 8u : 12u)) : reg_expr(s);
    // Masking comes before every comparison, so a count register of 0x100 acts as a shift by 0.
    emit_line(out, indent, "uint32_t " + c + " = (" + count + ") & 0xFFu;");
    // A count of zero passes the value through and keeps the carry flag. Unlike the immediate
    // forms, it never stands for 32 or for RRX.
    const std::string first =
        "if (" + c + " == 0)      { " + o + " = " + rm + "; " + co + " = cpsr_c(); }";
    // Used by LSL and LSR for counts above 32, where even the last bit shifted out is zero. A
    // count of exactly 32 has its own branch because the carry is then still a bit of rm: bit 0
    // for LSL, bit 31 for LSR.
    const std::string rest32 =
        "else                                { " + o + " = 0u; " + co + " = 0u; }";
    switch (ins.op2.shift) {
        case ShiftType::Lsl:
            emit_line(out, indent, first);
            emit_line(out, indent,
                      "else if (" + c + " < 32) { " + o + " = " + rm + " << " + c + "; " + co +
                          " = (" + rm + " >> (32u - " + c + ")) & 1u; }");
            emit_line(out, indent,
                      "else if (" + c + " == 32){ " + o + " = 0u; " + co + " = " + rm + " & 1u; }");
            emit_line(out, indent, rest32);
            break;
        case ShiftType::Lsr:
            emit_line(out, indent, first);
            emit_line(out, indent,
                      "else if (" + c + " < 32) { " + o + " = " + rm + " >> " + c + "; " + co +
                          " = (" + rm + " >> (" + c + " - 1u)) & 1u; }");
            emit_line(out, indent,
                      "else if (" + c + " == 32){ " + o + " = 0u; " + co + " = (" + rm +
                          " >> 31) & 1u; }");
            emit_line(out, indent, rest32);
            break;
        case ShiftType::Asr:
            emit_line(out, indent, first);
            emit_line(out, indent,
                      "else if (" + c + " < 32) { " + o + " = (uint32_t)((int32_t)" + rm + " >> " +
                          c + "); " + co + " = (" + rm + " >> (" + c + " - 1u)) & 1u; }");
            // From 32 upwards the result is all sign bits and the carry is the sign too, so one
            // branch covers 32 to 255.
            emit_line(out, indent,
                      "else                                { " + o + " = (" + rm +
                          " & 0x80000000u) ? 0xFFFFFFFFu : 0u; " + co + " = (" + rm +
                          " >> 31) & 1u; }");
            break;
        case ShiftType::Ror:
            emit_line(out, indent, first);
            // Only the count modulo 32 rotates. A count of 36 rotates by 4, while 32 leaves the
            // value as it is but still sets the carry from bit 31. The separate _n == 0 case also
            // avoids a C shift by 32.
            emit_line(out, indent,
                      "else { uint32_t _n = " + c + " & 31u; if (_n == 0) { " + o + " = " + rm +
                          "; " + co + " = (" + rm + " >> 31) & 1u; } else { " + o + " = (" + rm +
                          " >> _n) | (" + rm + " << (32u - _n)); " + co + " = (" + o +
                          " >> 31) & 1u; } }");
            break;
        case ShiftType::Rrx:
            // No decoder produces it; the guard stops the run if it ever runs.
            emit_line(out, indent,
                      "runtime_unimplemented_op(\"reg-shift RRX\", " + hex_short(ins.pc) + "u);");
            emit_line(out, indent, o + " = 0u; " + co + " = 0u;");
            break;
    }
}

// Templates for fill(). Compares share the expression of their arithmetic or logical twin, and
// null marks an operation outside this family.
const char* result_expr_fmt(IrOp op) {
    switch (op) {
        case IrOp::And:
        case IrOp::Tst:
            return "{rn} & {op2}";
        case IrOp::Eor:
        case IrOp::Teq:
            return "{rn} ^ {op2}";
        case IrOp::Sub:
        case IrOp::Cmp:
            return "{rn} - {op2}";
        case IrOp::Rsb:
            return "{op2} - {rn}";
        case IrOp::Add:
        case IrOp::Cmn:
            return "{rn} + {op2}";
        case IrOp::Adc:
            return "{rn} + {op2} + cpsr_c()";
        case IrOp::Sbc:
            // A clear carry means a borrow: 5 - 3 gives 2 with the carry set and 1 with it clear.
            return "{rn} - {op2} - (1u - cpsr_c())";
        case IrOp::Rsc:
            return "{op2} - {rn} - (1u - cpsr_c())";
        case IrOp::Orr:
            return "{rn} | {op2}";
        case IrOp::Mov:
            return "{op2}";
        case IrOp::Bic:
            return "{rn} & ~({op2})";
        case IrOp::Mvn:
            return "~({op2})";
        default:
            return nullptr;
    }
}

// The arithmetic helpers get the operands in the order of the subtraction, so RSB and RSC swap
// them.
const char* flags_fmt(IrOp op) {
    switch (op) {
        case IrOp::Sub:
        case IrOp::Cmp:
            return "arm_set_nzcv_sub({rn}, {op2}, {r});";
        case IrOp::Rsb:
            return "arm_set_nzcv_sub({op2}, {rn}, {r});";
        case IrOp::Add:
        case IrOp::Cmn:
            return "arm_set_nzcv_add({rn}, {op2}, {r});";
        case IrOp::Adc:
            return "arm_set_nzcv_adc({rn}, {op2}, cpsr_c(), {r});";
        case IrOp::Sbc:
            return "arm_set_nzcv_sbc({rn}, {op2}, cpsr_c(), {r});";
        case IrOp::Rsc:
            return "arm_set_nzcv_sbc({op2}, {rn}, cpsr_c(), {r});";
        default:
            // Logical operations and moves take their carry from the shifter, not from the result.
            return "arm_set_nzc_logic({r}, {carry});";
    }
}

// Replaces each {key} in one pass. Inserted text is not scanned again, and any key other than rn,
// op2 and r yields the carry, so a misspelt key would go unnoticed.
std::string fill(const char* fmt, const std::string& rn, const std::string& op2,
                 const std::string& r, const std::string& carry) {
    std::string s;
    for (const char* p = fmt; *p;) {
        if (*p == '{') {
            const char* close = p;
            while (*close && *close != '}') ++close;
            const std::string key(p + 1, close);
            if (key == "rn")
                s += rn;
            else if (key == "op2")
                s += op2;
            else if (key == "r")
                s += r;
            else
                s += carry;
            p = *close ? close + 1 : close;
        } else {
            s += *p++;
        }
    }
    return s;
}

}  // namespace

bool emit_data_processing(std::ostream& out, const Instr& ins, const CodegenCtx& ctx,
                          std::string_view indent) {
    const Op2& o2 = ins.op2;
    std::string op2;
    std::string carry;
    if (!o2.is_reg) {
        if (ctx.alu_imm_pcs && ctx.alu_imm_pcs->count(ins.pc)) {
            op2 = temp_name("_imm", ins);
            emit_line(out, indent,
                      "uint32_t " + op2 + " = runtime_thumb_alu_immediate(" + hex_const(ins.pc) +
                          ", " + hex_const(o2.imm) + ");");
        } else {
            op2 = hex_const(o2.imm);
        }
        // For an immediate the decoder already settled the carry: either a fixed bit, or the
        // current flag when the operand leaves it alone.
        carry = o2.imm_carry == kImmCarryUnchanged ? "cpsr_c()" : (o2.imm_carry ? "1u" : "0u");
    } else {
        const std::string rm = temp_name("_rm", ins);
        op2 = temp_name("_op2", ins);
        carry = temp_name("_co", ins);
        // A register-specified shift spends a cycle first, so ARM r15 reads one
        // step further down the pipeline.
        const std::string rm_val = (!ins.thumb && o2.shift_by_reg && o2.rm == 15)
                                       ? hex_const(ins.pc + 12)
                                       : read_reg_expr(o2.rm, ins);
        // The operand is copied because the shift lines name it several times, and r15 may be a
        // constant here.
        emit_line(out, indent, "uint32_t " + rm + " = " + rm_val + ";");
        emit_line(out, indent, "uint32_t " + op2 + ";");
        emit_line(out, indent, "uint32_t " + carry + ";");
        if (o2.shift_by_reg) {
            reg_shift_lines(out, indent, ins, rm, op2, carry);
        } else {
            imm_shift_lines(out, indent, rm, op2, carry, o2.shift, o2.shift_amount);
        }
    }

    const IrOp op = ins.op;
    const char* expr = result_expr_fmt(op);
    // Operand lines may already be in the stream when this returns false; the caller cannot treat
    // false as nothing written.
    if (expr == nullptr) return false;

    const std::string rn = temp_name("_rn", ins);
    const std::string r = temp_name("_r", ins);
    const std::string cyc = cyc_var_for(ins);
    // MOV and MVN have no first operand, and their templates do not mention {rn}.
    if (op != IrOp::Mov && op != IrOp::Mvn) {
        std::string rn_val;
        if (!ins.thumb && ins.rn == 15 && o2.is_reg && o2.shift_by_reg) {
            rn_val = hex_const(ins.pc + 12);
        } else {
            rn_val = read_reg_expr(ins.rn, ins);
            // Thumb address arithmetic from pc sees it word-aligned.
            if (ins.thumb && ins.rn == 15 && !o2.is_reg) rn_val += " & ~3u";
        }
        emit_line(out, indent, "uint32_t " + rn + " = " + rn_val + ";");
    }
    emit_line(out, indent, "uint32_t " + r + ";");
    // ADC, SBC and RSC read the carry flag here and again in the flag call, so nothing between the
    // two may change it.
    emit_line(out, indent, r + " = " + fill(expr, rn, op2, r, carry) + ";");

    const bool compare = is_compare(op);
    const std::string priv(kPrivilegedTest);
    // This comes before the flag update: an exception return restores the whole CPSR, so flags
    // from the result must not be set on that path. In User or System mode the code goes on to the
    // normal flag update and branch.
    if (ins.set_flags && !compare && ins.rd == 15) {
        emit_line(out, indent, "if (" + priv + ") {");
        emit_line(out, indent, "    runtime_tick(" + cyc + ");");
        emit_line(out, indent, "    runtime_exception_return(" + r + ");");
        emit_line(out, indent, "    return;");
        emit_line(out, indent, "}");
    }
    if (ins.set_flags) {
        const std::string call = fill(flags_fmt(op), rn, op2, r, carry);
        if (compare && ins.rd == 15) {
            // A compare naming r15 outside User/System copies the SPSR into the
            // CPSR and goes on with the next instruction, in whatever state
            // that restores.
            emit_line(out, indent, "if (" + priv + ") {");
            emit_line(out, indent, "    runtime_tick(" + cyc + ");");
            emit_line(out, indent,
                      "    runtime_exception_return(" + hex_const(ins.pc + (ins.thumb ? 2u : 4u)) +
                          ");");
            emit_line(out, indent, "    return;");
            emit_line(out, indent, "}");
            // Reached at run time only in User or System mode, where the compare just sets flags.
            emit_line(out, indent, call);
        } else {
            emit_line(out, indent, call);
        }
    }
    if (compare) return true;
    if (ins.rd != 15) {
        emit_line(out, indent, reg_expr(ins.rd) + " = " + r + ";");
        return true;
    }
    const std::string pc = temp_name("_pc", ins);
    // The target is aligned for the current instruction set; bit 0 does not switch state here.
    emit_line(out, indent, "uint32_t " + pc + " = " + r + (ins.thumb ? " & ~1u;" : " & ~3u;"));
    emit_line(out, indent, "g_cpu.R[15] = " + pc + ";");
    emit_line(out, indent, "runtime_tick(" + cyc + ");");
    // MOV pc, lr is the classic function return. If the runtime matches the address to a pending
    // call, the host function simply returns to its caller; otherwise the address is dispatched as
    // a jump.
    if (op == IrOp::Mov && o2.is_reg && o2.rm == 14 && !o2.shift_by_reg && o2.shift_amount == 0) {
        emit_line(out, indent, "if (runtime_call_should_return(" + pc + ")) return;");
    }
    emit_line(out, indent, "runtime_dispatch(" + pc + ");");
    emit_line(out, indent, "return;");
    return true;
}

}  // namespace armv4t
