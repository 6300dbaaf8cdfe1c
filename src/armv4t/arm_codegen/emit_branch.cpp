/*
 * Writes the source text that carries out one guest branch on `g_cpu`. emit_branch chooses the
 * form by opcode; branches with a known target go through emit_direct_branch, while the split link
 * and register forms write their own text. The emitted code sets r14 and r15 before it charges the
 * cycles and hands over control, so the code it reaches sees finished registers. Calls also push
 * their return address and compare r15 with it afterwards.
 */
#include "armv4t/arm_codegen/emit_branch.h"

#include <algorithm>
#include <sstream>

#include "armv4t/arm_codegen/emit_common.h"

namespace armv4t {

// An entry marks a branch-with-link that is to be emitted as a plain jump to the stored address.
// The pointer leads into the map and lasts no longer than its entry; null means an ordinary call.
const uint32_t* link_branch_target(const CodegenCtx& ctx, uint32_t bl_pc) {
    if (ctx.link_targets == nullptr) return nullptr;
    auto it = ctx.link_targets->find(bl_pc);
    return it == ctx.link_targets->end() ? nullptr : &it->second;
}

std::string emit_direct_branch(uint32_t target, uint32_t branch_pc, bool is_call,
                               uint32_t return_address, bool thumb, const CodegenCtx& ctx,
                               std::string_view indent) {
    std::ostringstream out;
    const std::string cyc = "_cyc_" + hex8(branch_pc);
    // In Thumb code r14 carries bit 0 but r15 does not, so the comparison after the call needs the
    // bare address: 0x08000104 is stored in r14 as 0x08000105.
    const uint32_t ret = return_address & ~1u;
    if (is_call) {
        emit_line(out, indent,
                  "g_cpu.R[14] = " + hex_const(return_address | (thumb ? 1u : 0u)) + ";");
    }
    emit_line(out, indent, "g_cpu.R[15] = " + hex_const(target) + ";");
    // A call to the next instruction only loads r14; the frame goes on.
    if (is_call && target == ret) return out.str();
    if (is_call) emit_line(out, indent, "runtime_call_push_return(" + hex_const(ret) + ");");

    // Only a branch backwards within the function becomes a goto. For a function from 0x100 to
    // 0x200 and a branch at 0x180, target 0x140 qualifies, while 0x180 itself and 0x1A0 take the
    // path below. The function's text must hold a label for such a target.
    if (!is_call && target >= ctx.function_start &&
        target < std::min(ctx.function_end, branch_pc)) {
        emit_line(out, indent,
                  "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " +
                      hex_const(branch_pc) + ", " + hex_const(target) + ", 0u, 0u);");
        // Charged before the goto, so each turn of a guest loop pays for its cycles.
        emit_line(out, indent, "runtime_tick(" + cyc + ");");
        if (ctx.idle_backedges && ctx.idle_backedges->count(branch_pc)) {
            emit_line(out, indent, "runtime_idle_backedge(" + hex_const(target) + ");");
        }
        emit_line(out, indent, "goto L_" + hex8(target) + ";");
        return out.str();
    }

    emit_line(out, indent, "runtime_tick(" + cyc + ");");
    // The callee's time is its own; the frame's trailing tick must charge nothing.
    if (is_call) emit_line(out, indent, cyc + " = 0u;");
    // A jump to the own entry returns with r15 set rather than recursing, so a
    // guest loop through the entry never grows the host stack.
    if (is_call || target != ctx.function_start) {
        // A target with a known name is called directly; without one the runtime finds it by
        // address. The lookup key includes the instruction set, taken from the context.
        const std::string* name = nullptr;
        if (ctx.symbols) {
            auto it = ctx.symbols->find(codegen_function_key(target, ctx.thumb));
            if (it != ctx.symbols->end()) name = &it->second;
        }
        if (name) {
            emit_line(out, indent, *name + "();");
        } else {
            emit_line(out, indent, "runtime_dispatch(" + hex_const(target) + ");");
        }
    }
    // If r15 is not the return address, the callee went somewhere else. The pushed return is then
    // withdrawn and this frame ends as well, because the code after the call is not what the guest
    // runs next.
    if (is_call) {
        emit_line(out, indent,
                  "if (g_cpu.R[15] != " + hex_const(ret) + ") { runtime_call_cancel_return(" +
                      hex_const(ret) + "); return; }");
    } else {
        emit_line(out, indent, "return;");
    }
    return out.str();
}

void emit_branch(std::ostream& out, const Instr& ins, const CodegenCtx& ctx,
                 std::string_view indent) {
    const std::string cyc = cyc_var_for(ins);
    switch (ins.op) {
        case IrOp::B:
            out << emit_direct_branch(ins.target, ins.pc, false, 0, ins.thumb, ctx, indent);
            break;
        case IrOp::Bl: {
            const uint32_t ret = ins.pc + 4;
            // r14 is still set as the guest expects, but the transfer is a jump: no return is
            // pushed and the host frame ends with it.
            if (const uint32_t* j = link_branch_target(ctx, ins.pc)) {
                emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ret) + ";");
                out << emit_direct_branch(*j, ins.pc, false, 0, ins.thumb, ctx, indent);
            } else {
                out << emit_direct_branch(ins.target, ins.pc, true, ret, ins.thumb, ctx, indent);
            }
            break;
        }
        // The first half of a split call only parks a partial address in r14, where the second
        // half picks it up.
        case IrOp::BlHi:
            emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ins.target) + ";");
            break;
        case IrOp::BlLo: {
            const uint32_t ret = ins.pc + 2;
            if (const uint32_t* j = link_branch_target(ctx, ins.pc)) {
                emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ret + 1) + ";");
                out << emit_direct_branch(*j, ins.pc, false, 0, ins.thumb, ctx, indent);
                break;
            }
            const std::string t = temp_name("_blt", ins);
            const std::string r = hex_const(ret);
            // The target has to be taken from r14 before the next line overwrites it with the
            // return address. With r14 at 0x08001004 and an offset of 0x20, the call goes to
            // 0x08001024.
            emit_line(out, indent,
                      "uint32_t " + t + " = (g_cpu.R[14] + " + hex_const(ins.imm) + ") & ~1u;");
            emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ret + 1) + ";");
            emit_line(out, indent, "g_cpu.R[15] = " + t + ";");
            emit_line(out, indent, "runtime_call_push_return(" + r + ");");
            emit_line(out, indent, "runtime_tick(" + cyc + ");");
            emit_line(out, indent, cyc + " = 0u;");
            // The target is known only when the code runs, so this goes through the runtime and
            // not to a named function.
            emit_line(out, indent, "runtime_dispatch(" + t + ");");
            emit_line(
                out, indent,
                "if (g_cpu.R[15] != " + r + ") { runtime_call_cancel_return(" + r + "); return; }");
            break;
        }
        case IrOp::Bx: {
            const std::string t = temp_name("_bxt", ins);
            // The raw value is kept because bit 0 selects Thumb or ARM state and is masked out of
            // r15.
            emit_line(out, indent, "uint32_t " + t + " = " + read_reg_expr(ins.rm, ins) + ";");
            emit_line(out, indent, "g_cpu.R[15] = " + t + " & ~1u;");
            emit_line(
                out, indent,
                "if (" + t + " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
            emit_line(out, indent, "runtime_tick(" + cyc + ");");
            // A branch through r14, or any Bx in a function marked `bx_returns`, may be a return.
            // If the runtime agrees, the host function returns to its caller; otherwise the branch
            // is dispatched like a jump. The T bit is already updated by then, so both ways out
            // leave the right state.
            if (ins.rm == 14 || ctx.bx_returns) {
                emit_line(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
            }
            emit_line(out, indent, "runtime_dispatch_with_exchange(" + t + ");");
            emit_line(out, indent, "return;");
            break;
        }
        // Other operations produce no text here.
        default:
            break;
    }
}

}  // namespace armv4t
