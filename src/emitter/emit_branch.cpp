// Lowering of branches and calls: whether a transfer becomes a C goto (loop
// back edge), a direct call of another translated function, or a call of the
// runtime's dispatcher, plus the host half of the call-return protocol.
#include <algorithm>

#include "emitter/emit_common.h"
#include "emitter/emit_families.h"

namespace armv4t {

namespace {

// The jump target recorded for the BL at `bl_pc`, or null.
const uint32_t* link_branch_target(const CodegenCtx& ctx, uint32_t bl_pc) {
    if (ctx.link_targets == nullptr) return nullptr;
    auto it = ctx.link_targets->find(bl_pc);
    return it == ctx.link_targets->end() ? nullptr : &it->second;
}

// The C statement that enters the code at `target`: a direct call when the
// target is a translated function of the current instruction set, else the
// dispatcher.
std::string enter_stmt(uint32_t target, const CodegenCtx& ctx) {
    if (ctx.symbols) {
        auto it = ctx.symbols->find(corvane::function_key(target, ctx.thumb));
        if (it != ctx.symbols->end()) return it->second + "();";
    }
    return "runtime_dispatch(" + hex_const(target) + ");";
}

// A guest call made as a host call, after r14 and r15 are set: the return
// address `ret` (a constant) is pushed before and checked after.
void emit_call(std::ostream& out, std::string_view indent, const std::string& cyc,
               const std::string& ret, const std::string& enter) {
    emit_line(out, indent, "runtime_call_push_return(" + ret + ");");
    emit_line(out, indent, "runtime_tick(" + cyc + ");");
    // The callee's time is its own; the frame's trailing tick must charge nothing.
    emit_line(out, indent, cyc + " = 0u;");
    emit_line(out, indent, enter);
    emit_line(
        out, indent,
        "if (g_cpu.R[15] != " + ret + ") { runtime_call_cancel_return(" + ret + "); return; }");
}

// Transfer to a target known now. A call returns to the instruction after
// the BL; the instruction set only sets bit 0 of the link value.
void emit_direct_branch(std::ostream& out, uint32_t target, const Instr& ins, bool is_call,
                        const CodegenCtx& ctx, std::string_view indent) {
    const std::string cyc = cyc_var_for(ins);
    const uint32_t ret = ins.pc + 4;
    if (is_call) {
        emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ret | (ins.thumb ? 1u : 0u)) + ";");
    }
    emit_line(out, indent, "g_cpu.R[15] = " + hex_const(target) + ";");
    if (is_call) {
        // A call to the next instruction only loads r14; the frame goes on.
        if (target != ret) emit_call(out, indent, cyc, hex_const(ret), enter_stmt(target, ctx));
        return;
    }

    // Back to this function's own code, its entry and the branch itself
    // included: a loop that stays in the frame instead of going back to the
    // run loop every pass.
    if (target >= ctx.function_start && target < ctx.function_end && target <= ins.pc) {
        emit_line(out, indent,
                  "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " +
                      hex_const(ins.pc) + ", " + hex_const(target) + ", 0u, 0u);");
        emit_line(out, indent, "runtime_tick(" + cyc + ");");
        if (ctx.idle_backedges && ctx.idle_backedges->count(ins.pc)) {
            // Bit 0 of the loop head (always clear in an address) says the
            // loop is this branch alone: it reads nothing and only an
            // interrupt ends it.
            const uint32_t site = target == ins.pc ? target | 1u : target;
            emit_line(out, indent, "runtime_idle_backedge(" + hex_const(site) + ");");
        }
        emit_line(out, indent, "goto L_" + hex8(target) + ";");
        return;
    }

    emit_line(out, indent, "runtime_tick(" + cyc + ");");
    emit_line(out, indent, enter_stmt(target, ctx));
    emit_line(out, indent, "return;");
}

}  // namespace

void emit_branch(std::ostream& out, const Instr& ins, const CodegenCtx& ctx,
                 std::string_view indent) {
    const std::string cyc = cyc_var_for(ins);
    switch (ins.op) {
        case IrOp::B:
            emit_direct_branch(out, ins.target, ins, false, ctx, indent);
            break;
        case IrOp::Bl:
            if (const uint32_t* j = link_branch_target(ctx, ins.pc)) {
                emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ins.pc + 4) + ";");
                emit_direct_branch(out, *j, ins, false, ctx, indent);
            } else {
                emit_direct_branch(out, ins.target, ins, true, ctx, indent);
            }
            break;
        case IrOp::BlHi:
            emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ins.target) + ";");
            break;
        case IrOp::BlLo: {
            const uint32_t ret = ins.pc + 2;
            if (const uint32_t* j = link_branch_target(ctx, ins.pc)) {
                emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ret + 1) + ";");
                emit_direct_branch(out, *j, ins, false, ctx, indent);
                break;
            }
            const std::string t = temp_name("_blt", ins);
            emit_line(out, indent,
                      "uint32_t " + t + " = (g_cpu.R[14] + " + hex_const(ins.imm) + ") & ~1u;");
            emit_line(out, indent, "g_cpu.R[14] = " + hex_const(ret + 1) + ";");
            emit_line(out, indent, "g_cpu.R[15] = " + t + ";");
            emit_call(out, indent, cyc, hex_const(ret), "runtime_dispatch(" + t + ");");
            break;
        }
        case IrOp::Bx: {
            const std::string t = temp_name("_bxt", ins);
            emit_line(out, indent, "uint32_t " + t + " = " + read_reg_expr(ins.rm, ins) + ";");
            emit_line(out, indent, "g_cpu.R[15] = " + t + " & ~1u;");
            emit_line(
                out, indent,
                "if (" + t + " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;");
            emit_line(out, indent, "runtime_tick(" + cyc + ");");
            if (ins.rm == 14 || ctx.bx_returns) {
                emit_line(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
            }
            emit_line(out, indent, "runtime_dispatch_with_exchange(" + t + ");");
            emit_line(out, indent, "return;");
            break;
        }
        default:
            break;
    }
}

}  // namespace armv4t
