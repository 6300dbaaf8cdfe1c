/*
 * Builds the C text for one decoded instruction. Undefined and never-executed encodings get short
 * frames of their own and return early; the rest share a frame whose middle part is written by the
 * emitter for the instruction's family. A family emitter that returns false, or an operation no
 * branch handles, is turned into a run-time report. Blocks are the same texts joined in order.
 */
#include "emitter/instr_emitter.h"

#include <sstream>

#include "emitter/emit_common.h"
#include "emitter/emit_families.h"
#include "armv4t/cycles.h"
#include "armv4t/instr_text.h"

namespace armv4t {

namespace {

// Frame lines use the outer indent; bodies inside a condition block use the nested one.
constexpr std::string_view kTop = "    ";
constexpr std::string_view kNested = "        ";

void unimplemented_body(std::ostream& out, const Instr& ins, std::string_view indent) {
    emit_line(out, indent,
              std::string("runtime_unimplemented_op(\"") + ir_op_name(ins.op) + "\", " +
                  hex_const(ins.pc) + ");");
    emit_line(out, indent, "return;");
}

// The generated order matters. The address is copied first, the old value is read before the
// store, and rd is written last, because rd may be the same register as rn or rm.
void swap_body(std::ostream& out, const Instr& ins, std::string_view indent) {
    const std::string a = temp_name("_a", ins);
    const std::string o = temp_name("_o", ins);
    const std::string n = reg_expr(ins.rn);
    const std::string m = reg_expr(ins.rm);
    emit_line(out, indent, "uint32_t " + a + " = " + n + ";");
    if (ins.op == IrOp::Swp) {
        emit_line(out, indent, "uint32_t " + o + " = bus_read_u32(" + a + " & ~3u);");
        // A word read from an unaligned address is rotated right by 8 bits per byte of
        // misalignment: offset 2 turns 0x11223344 into 0x33441122. The test of _rot avoids a shift
        // by 32, which C leaves undefined.
        emit_line(out, indent,
                  "{ uint32_t _rot = (" + a + " & 3u) * 8u; if (_rot) " + o + " = (" + o +
                      " >> _rot) | (" + o + " << (32u - _rot)); }");
        emit_line(out, indent, trace_store_line(ins, a + " & ~3u", m, 4));
        emit_line(out, indent, "bus_write_u32(" + a + " & ~3u, " + m + ");");
    } else {
        emit_line(out, indent, "uint8_t " + o + " = bus_read_u8(" + a + ");");
        emit_line(out, indent, trace_store_line(ins, a, "(uint32_t)(" + m + " & 0xFFu)", 1));
        emit_line(out, indent, "bus_write_u8(" + a + ", (uint8_t)(" + m + " & 0xFFu));");
    }
    emit_line(out, indent, reg_expr(ins.rd) + " = " + o + ";");
}

// MRS copies a status register to rd. MSR first puts its register or immediate operand in a
// temporary, then passes it on with psr_fields, so the choice of fields is applied by the runtime
// call.
void psr_body(std::ostream& out, const Instr& ins, std::string_view indent) {
    if (ins.op == IrOp::Mrs) {
        emit_line(
            out, indent,
            reg_expr(ins.rd) + " = " + (ins.spsr ? "runtime_mrs_spsr();" : "runtime_mrs_cpsr();"));
        return;
    }
    const std::string v = temp_name("_msrv", ins);
    emit_line(out, indent, "uint32_t " + v + ";");
    emit_line(out, indent,
              v + " = " +
                  (ins.op2.is_reg ? read_reg_expr(ins.op2.rm, ins) : hex_const(ins.op2.imm)) + ";");
    emit_line(out, indent,
              std::string(ins.spsr ? "runtime_msr_spsr(" : "runtime_msr_cpsr(") + v + ", " +
                  std::to_string(ins.psr_fields) + "u);");
}

}  // namespace

std::string ArmCodegen::emit_instr(const Instr& ins, const CodegenCtx& ctx, bool* unimplemented) {
    if (unimplemented) *unimplemented = false;
    std::ostringstream out;
    const uint32_t next = ins.pc + (ins.thumb ? 2u : 4u);

    // An undefined encoding whose condition fails does nothing, as in the
    // interpreter: only a passing condition reaches the report.
    if (ins.undefined && ins.cond != Cond::Nv) {
        emit_line(out, kTop, "/* undefined instruction at " + hex_short(ins.pc) + " */");
        const std::string report =
            "runtime_unimplemented_op(\"undefined\", " + hex_const(ins.pc) + ");";
        if (ins.cond == Cond::Al) {
            emit_line(out, kTop, report);
            emit_line(out, kTop, "return;");
            return out.str();
        }
        // r15 names this instruction while the condition is tested. If the condition fails, the
        // code moves on to the next address and charges one cycle.
        emit_line(out, kTop, "g_cpu.R[15] = " + hex_const(ins.pc) + ";");
        emit_line(out, kTop,
                  "if (arm_cond_passes(" + hex_short(static_cast<uint32_t>(ins.cond)) + "u)) {");
        emit_line(out, kNested, report);
        emit_line(out, kNested, "return;");
        emit_line(out, kTop, "}");
        emit_line(out, kTop, "g_cpu.R[15] = " + hex_const(next) + ";");
        emit_line(out, kTop, "runtime_tick(1u);");
        return out.str();
    }
    // An undefined encoding with this condition also ends up here, so it is skipped and never
    // reported.
    if (ins.cond == Cond::Nv) {
        emit_line(out, kTop, "/* cond NV: never executes */");
        emit_line(out, kTop, "g_cpu.R[15] = " + hex_const(ins.pc) + ";");
        emit_line(out, kTop, "if (g_runtime_insn_trace) runtime_insn_fp();");
        emit_line(out, kTop, "g_cpu.R[15] = " + hex_const(next) + ";");
        emit_line(out, kTop, "runtime_tick(1u);");
        return out.str();
    }

    const bool conditional = ins.cond != Cond::Al;
    const std::string_view indent = conditional ? kNested : kTop;
    const std::string cyc = cyc_var_for(ins);
    // Stored ahead of the yield check, so that a return there leaves r15 at this instruction,
    // which has not run yet.
    emit_line(out, kTop, "g_cpu.R[15] = " + hex_const(ins.pc) + ";");
    emit_line(out, kTop, "if (runtime_should_yield()) return;");
    emit_line(out, kTop, "if (g_runtime_insn_trace) runtime_insn_fp();");
    // One cycle is the cost when the condition fails. Inside the condition block the fixed cost
    // replaces it, and bodies such as the multiplies add to that.
    emit_line(out, kTop, "uint32_t " + cyc + " = 1u;");
    if (conditional) {
        emit_line(out, kTop,
                  "if (arm_cond_passes(" + hex_short(static_cast<uint32_t>(ins.cond)) + "u)) {");
    }
    emit_line(out, indent, cyc + " = " + std::to_string(instr_fixed_cycles(ins)) + "u;");

    bool ok = true;
    const IrOp op = ins.op;
    if (is_data_processing(op)) {
        // Blx is kept away from the branch emitter and, unless an earlier test claims it, reaches
        // the default case below, which reports it as unimplemented.
        ok = emit_data_processing(out, ins, ctx, indent);
    } else if (is_branch(op) && op != IrOp::Blx) {
        emit_branch(out, ins, ctx, indent);
    } else if (is_single_transfer(op)) {
        ok = emit_memory(out, ins, indent);
    } else if (is_multiply(op)) {
        ok = emit_multiply(out, ins, indent);
    } else {
        switch (op) {
            case IrOp::Ldm:
            case IrOp::Stm:
                emit_block_transfer(out, ins, indent);
                break;
            case IrOp::Swp:
            case IrOp::Swpb:
                swap_body(out, ins, indent);
                break;
            case IrOp::Swi:
                // The instruction's own cycles are charged before the exception
                // is taken, with r15 already at the return address.
                emit_line(out, indent, "g_cpu.R[15] = " + hex_const(next) + ";");
                emit_line(out, indent, "runtime_tick(" + cyc + ");");
                emit_line(out, indent, "runtime_swi(" + hex_const(ins.imm) + ");");
                // Returning here keeps the common ending from charging the same cycles a second
                // time.
                emit_line(out, indent, "return;");
                break;
            case IrOp::Mrs:
            case IrOp::Msr:
                psr_body(out, ins, indent);
                break;
            default:
                ok = false;
                break;
        }
    }
    // The report ends in a return, so when it runs, the closing lines of the frame are not
    // reached.
    if (!ok) {
        unimplemented_body(out, ins, indent);
        if (unimplemented) *unimplemented = true;
    }

    // The block closes before the last two lines, so a failed condition also advances r15 and pays
    // its single cycle.
    if (conditional) emit_line(out, kTop, "}");
    emit_line(out, kTop, "g_cpu.R[15] = " + hex_const(next) + ";");
    emit_line(out, kTop, "runtime_tick(" + cyc + ");");
    return out.str();
}

// The unimplemented flag stays set once any instruction raises it. An empty list gives empty code
// and a count of zero.
EmittedBlock ArmCodegen::emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx) {
    EmittedBlock block;
    block.instr_count = instrs.size();
    for (const Instr& ins : instrs) {
        bool unimplemented = false;
        block.code += emit_instr(ins, ctx, &unimplemented);
        block.has_unimplemented = block.has_unimplemented || unimplemented;
    }
    return block;
}

}  // namespace armv4t
