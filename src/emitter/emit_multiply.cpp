/*
 * Lowers the multiply instructions to C text, with the cycle charge first, then the product, the
 * register writes and the optional flag update. The 32-bit forms finish early; the 64-bit forms go
 * on to choose between signed and unsigned, and between plain and accumulating. Results go through
 * temporaries named per instruction, because a destination register may also be a source.
 */
#include <string>

#include "emitter/emit_common.h"
#include "emitter/emit_families.h"
#include "armv4t/cycles.h"

namespace armv4t {

namespace {

// N comes from bit 63 and Z from the whole 64-bit value, so 0x8000000000000000 sets N and clears
// Z; the other CPSR bits keep their values. Pass signed_p when x names an int64_t, so that the
// shift is done unsigned.
void long_flags(std::ostream& out, std::string_view indent, const std::string& x, bool signed_p) {
    emit_line(out, indent,
              "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (" +
                  std::string(signed_p ? "(uint64_t)" : "") + x + " >> 63) _c |= CPSR_N_BIT; if (" +
                  x + " == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }");
}

}  // namespace

bool emit_multiply(std::ostream& out, const Instr& ins, std::string_view indent) {
    const IrOp op = ins.op;
    if (!is_multiply(op)) return false;
    const MulPricing price = mul_pricing(ins);
    const std::string cyc = cyc_var_for(ins);
    // The charge reads a source register at run time, so it has to come before the register
    // writes: with rd equal to that operand, a later read would see the product.
    emit_line(out, indent,
              cyc + " += runtime_mul_cycles(" + reg_expr(price.operand_reg) + ", " +
                  (price.is_signed ? "1u, " : "0u, ") + std::to_string(price.extra) + "u);");

    const std::string d = reg_expr(ins.rd), n = reg_expr(ins.rn), s = reg_expr(ins.rs),
                      m = reg_expr(ins.rm);
    if (op == IrOp::Mul || op == IrOp::Mla) {
        const std::string r = temp_name("_r", ins);
        emit_line(
            out, indent,
            "uint32_t " + r + " = " + m + " * " + s + (op == IrOp::Mla ? " + " + n : "") + ";");
        emit_line(out, indent, d + " = " + r + ";");
        if (ins.set_flags) emit_line(out, indent, "arm_set_nz(" + r + ");");
        return true;
    }

    const bool signed_p = op == IrOp::Smull || op == IrOp::Smlal;
    const std::string p = temp_name("_p", ins);
    if (signed_p) {
        // The int32_t casts sign-extend the operands: 0xFFFFFFFF times 2 gives -2 here, but
        // 0x1FFFFFFFE on the unsigned path.
        emit_line(out, indent,
                  "int64_t " + p + " = (int64_t)(int32_t)" + m + " * (int64_t)(int32_t)" + s + ";");
    } else {
        emit_line(out, indent, "uint64_t " + p + " = (uint64_t)" + m + " * (uint64_t)" + s + ";");
    }
    std::string x64 = p;
    if (op == IrOp::Umlal || op == IrOp::Smlal) {
        const std::string acc = temp_name("_acc", ins);
        const std::string sum = temp_name("_sum", ins);
        // rd is the high half and rn the low half. Both are read here, before either is
        // overwritten below.
        emit_line(out, indent, "uint64_t " + acc + " = ((uint64_t)" + d + " << 32) | " + n + ";");
        emit_line(
            out, indent,
            "uint64_t " + sum + " = " + acc + " + " + (signed_p ? "(uint64_t)" : "") + p + ";");
        emit_line(out, indent, n + " = (uint32_t)(" + sum + " & 0xFFFFFFFFu);");
        emit_line(out, indent, d + " = (uint32_t)(" + sum + " >> 32);");
        x64 = sum;
    } else if (signed_p) {
        emit_line(out, indent, n + " = (uint32_t)((uint64_t)" + p + " & 0xFFFFFFFFu);");
        emit_line(out, indent, d + " = (uint32_t)((uint64_t)" + p + " >> 32);");
    } else {
        emit_line(out, indent, n + " = (uint32_t)(" + p + " & 0xFFFFFFFFu);");
        emit_line(out, indent, d + " = (uint32_t)(" + p + " >> 32);");
    }
    // Only Smull hands over an int64_t; for Smlal x64 is the sum, which is already unsigned.
    if (ins.set_flags) long_flags(out, indent, x64, op == IrOp::Smull);
    return true;
}

}  // namespace armv4t
