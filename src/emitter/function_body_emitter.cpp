/*
 * Translates a guest function in two passes over the same bytes. The first walks the instructions
 * in address order and collects labels, idle loop branches, returning BX instructions and calls
 * that need no link. The second passes those results to the instruction emitter through a context
 * and joins the pieces into one body, from resume switch to footer. Both passes use the same fetch
 * and step, so the addresses found by the first match those visited by the second.
 */
#include "emitter/function_body_emitter.h"

#include <algorithm>
#include <cstdint>

#include "emitter/instr_emitter.h"
#include "emitter/codegen_ctx.h"
#include "emitter/emit_common.h"
#include "emitter/lr_liveness.h"
#include "armv4t/decode.h"
#include "armv4t/instr_text.h"

namespace corvane {

namespace {

using armv4t::Instr;
using armv4t::IrOp;

// Reads instructions of a function whose bytes may lie elsewhere in the
// image than where the code runs (a RAM copy keeps its run-time addresses).
struct CodeView {
    const uint8_t* data;
    uint64_t size;
    uint32_t base;
    int64_t shift;  // image offset of address A is A + shift
    bool thumb;

    uint32_t isize() const { return thumb ? 2u : 4u; }

    // The offset is signed and 64 bits wide, so an address below the image turns negative instead
    // of wrapping. The whole instruction must fit, and on failure *out is left untouched.
    bool fetch(uint32_t addr, Instr* out) const {
        const int64_t off = int64_t(addr) + shift;
        const uint32_t n = isize();
        if (data == nullptr || off < 0 || uint64_t(off) + n > size) return false;
        *out = armv4t::decode_bytes(data + off, addr, thumb);
        return true;
    }
};

// All four are keyed by run-time guest addresses, not image offsets.
struct Analysis {
    std::unordered_set<uint32_t> labels;
    // Addresses of backward branches whose loop body holds no instruction that counts as a break.
    std::unordered_set<uint32_t> idle_backedges;
    std::unordered_set<uint32_t> returning_bx;
    // From the address of a BL, or of its second Thumb half, to a target where LR is dead.
    std::unordered_map<uint32_t, uint32_t> link_targets;
};

void set_tracker(bool* tracker, uint8_t reg, bool value) {
    if (reg < 16) tracker[reg] = value;
}

// Walks straight through the function without following branches. tracker[r] is true while
// register r is taken to hold the caller's return address, and last_break is the address of the
// latest instruction that rules out an idle loop around it.
Analysis analyse(const Function& fn, const CodeView& code, uint32_t source) {
    Analysis an;
    bool tracker[16] = {};
    tracker[14] = true;  // holds the caller's return address on entry
    int64_t last_break = -1;
    const uint32_t size = code.isize();

    Instr prev{};
    bool have_prev = false;
    // The instruction just before the function is needed when the first one is a bl.lo or a BX,
    // since both look at prev. The test on source avoids reading ahead of the image.
    if (source >= uint64_t(code.base) + size) have_prev = code.fetch(fn.start - size, &prev);

    for (uint32_t a = fn.start; a < fn.end; a += size) {
        Instr ins;
        if (!code.fetch(a, &ins)) break;
        bool breaks = false;
        const IrOp op = ins.op;
        // Any result written to a register ends its role as a copy of the return address; a write
        // to r15 is also a jump and so counts as a break.
        auto writes = [&](uint8_t reg) {
            set_tracker(tracker, reg, false);
            if (reg == 15) breaks = true;
        };
        if (ins.undefined) {
            breaks = true;
        } else {
            switch (op) {
                case IrOp::B:
                    // Only backward branches within the function are loops here, including a
                    // branch to itself. The condition of the branch plays no part.
                    if (ins.target >= fn.start && ins.target <= a && ins.target < fn.end) {
                        an.labels.insert(ins.target);
                        // A break at or after the target lies inside the loop. For a loop from
                        // 0x100 to 0x108, a last break at 0xFE leaves it idle and one at 0x104
                        // does not. The branch itself is recorded only afterwards, so it can't
                        // disqualify its own loop, but it does disqualify one that encloses it.
                        if (int64_t(ins.target) > last_break) an.idle_backedges.insert(a);
                    }
                    breaks = true;
                    break;
                case IrOp::Bl:
                case IrOp::BlLo:
                case IrOp::BlHi:
                    // The liveness walk looks addresses up directly in the image, so it is used
                    // only when the function runs where its bytes are stored. A bl.hi half has no
                    // complete target yet and is passed over.
                    if (op != IrOp::BlHi && source == fn.start) {
                        // bl.lo completes the target its bl.hi half began.
                        const bool known = op == IrOp::Bl || (have_prev && !prev.undefined &&
                                                              prev.op == IrOp::BlHi);
                        // With a bl.hi target of 0x08001000 and a bl.lo immediate of 0x24, the
                        // call goes to 0x08001024.
                        const uint32_t target =
                            op == IrOp::Bl ? ins.target : (prev.target + ins.imm) & ~1u;
                        if (known && target != a + size &&
                            link_register_dead_at(code.data, code.size, code.base, target,
                                                  code.thumb)) {
                            an.link_targets[a] = target;
                            if (target >= fn.start && target < fn.end && target <= a)
                                an.labels.insert(target);
                        }
                    }
                    // LR now holds this call's own link value, not the caller's return address.
                    tracker[14] = false;
                    breaks = true;
                    break;
                case IrOp::Bx: {
                    // Recognises a pop directly followed by a BX to a popped register, such as pop
                    // {r1} then bx r1, where reg_list is 0x2 and bit 1 is set. The tracker can't
                    // show this, because a load clears the entries of the registers it fills.
                    const bool pop_of_rm = have_prev && !prev.undefined && prev.op == IrOp::Ldm &&
                                           prev.block.load && prev.block.writeback &&
                                           prev.block.base == 13 && ins.rm < 16 &&
                                           ((prev.block.reg_list >> ins.rm) & 1u);
                    if (pop_of_rm || (ins.rm < 16 && tracker[ins.rm])) an.returning_bx.insert(a);
                    breaks = true;
                    break;
                }
                case IrOp::Mov: {
                    const auto& o = ins.op2;
                    // Only an unconditional, unshifted register move passes the return address on.
                    const bool copy = ins.cond == armv4t::Cond::Al && o.is_reg && !o.shift_by_reg &&
                                      o.shift == armv4t::ShiftType::Lsl && o.shift_amount == 0;
                    // Read before writes() clears the entry for rd, or a move of a register to
                    // itself would lose its mark.
                    const bool v = copy && o.rm < 16 && tracker[o.rm];
                    writes(ins.rd);
                    set_tracker(tracker, ins.rd, v);
                    break;
                }
                // These change registers only. Plain loads are among them, so a loop that just
                // polls memory can still be idle.
                case IrOp::And:
                case IrOp::Eor:
                case IrOp::Sub:
                case IrOp::Rsb:
                case IrOp::Add:
                case IrOp::Adc:
                case IrOp::Sbc:
                case IrOp::Rsc:
                case IrOp::Orr:
                case IrOp::Bic:
                case IrOp::Mvn:
                case IrOp::Ldr:
                case IrOp::Ldrb:
                case IrOp::Ldrh:
                case IrOp::Ldrsb:
                case IrOp::Ldrsh:
                case IrOp::Mul:
                case IrOp::Mla:
                case IrOp::Mrs:
                    writes(ins.rd);
                    break;
                case IrOp::Tst:
                case IrOp::Teq:
                case IrOp::Cmp:
                case IrOp::Cmn:
                    break;
                // The long forms write two registers, the high half to rd and the low half to rn.
                case IrOp::Umull:
                case IrOp::Umlal:
                case IrOp::Smull:
                case IrOp::Smlal:
                    writes(ins.rd);
                    writes(ins.rn);
                    break;
                case IrOp::Ldm:
                    for (uint8_t r = 0; r < 16; ++r) {
                        if ((ins.block.reg_list >> r) & 1u) tracker[r] = false;
                    }
                    breaks = true;
                    break;
                case IrOp::Swp:
                case IrOp::Swpb:
                    set_tracker(tracker, ins.rd, false);
                    breaks = true;
                    break;
                // Stores, SWI, MSR and whatever else isn't listed may have effects beyond the
                // registers, so a loop containing one is not idle.
                default:
                    breaks = true;
                    break;
            }
        }
        if (breaks) last_break = a;
        prev = ins;
        have_prev = true;
    }
    return an;
}

}  // namespace

// The analysis must be complete before emission starts, and `an` must outlive the loop below,
// because the context only points into it.
std::string emit_function_body_str(const Function& fn, const uint8_t* image, uint64_t image_size,
                                   uint32_t image_base,
                                   const std::unordered_map<uint64_t, std::string>& symbols,
                                   const std::unordered_set<uint32_t>* alu_imm_pcs,
                                   const std::unordered_set<uint64_t>* mod_keys) {
    const bool thumb = fn.mode == CpuMode::Thumb;
    // A zero source means that the code runs where it is stored.
    const uint32_t source = fn.source != 0 ? fn.source : fn.start;
    // For source 0x08010000, start 0x03000000 and image base 0x08000000 the shift is -0x02FF0000,
    // so address 0x03000000 reads image offset 0x10000.
    const CodeView code{image, image_size, image_base,
                        int64_t(source) - int64_t(fn.start) - int64_t(image_base), thumb};
    const Analysis an = analyse(fn, code, source);

    armv4t::CodegenCtx ctx;
    ctx.symbols = &symbols;
    ctx.function_start = fn.start;
    ctx.function_end = fn.end;
    ctx.thumb = thumb;
    ctx.idle_backedges = &an.idle_backedges;
    ctx.alu_imm_pcs = alu_imm_pcs;
    ctx.link_targets = &an.link_targets;

    std::string out;
    const bool resumable = !fn.resume_points.empty();
    const std::unordered_set<uint32_t> resume_set(fn.resume_points.begin(), fn.resume_points.end());
    // The generated code clears the resume address before it jumps, so one request is used once.
    // Each resume point must be the address of an instruction emitted below, since the goto needs
    // its label; an address not in the switch starts the function from the top.
    if (resumable) {
        out += "    if (g_runtime_resume_pc) {\n";
        out += "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n";
        out += "        switch (_resume) {\n";
        for (uint32_t x : fn.resume_points) {
            out += "        case " + armv4t::hex_const(x) + ": goto L_" + armv4t::hex8(x) + ";\n";
        }
        out += "        default: break;\n";
        out += "        }\n";
        out += "    }\n";
    }
    // This comes after the resume switch, so a resumed function skips both this call and the entry
    // hook. A nonzero result returns before the translated body runs.
    if (mod_keys && mod_keys->count(function_key(fn.start, fn.mode))) {
        out += "    if (gba_mod_function_entry(" + armv4t::hex_const(fn.start) +
               (thumb ? ", 1u, &g_cpu)) return;\n" : ", 0u, &g_cpu)) return;\n");
    }
    out += "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(" +
           armv4t::hex_const(fn.start) + ");\n";

    for (uint32_t a = fn.start; a < fn.end; a += code.isize()) {
        Instr ins;
        if (!code.fetch(a, &ins)) break;
        if (an.labels.count(a) || resume_set.count(a)) out += "L_" + armv4t::hex8(a) + ":\n";
        out += "    /* " + armv4t::hex8(a) + "  " + armv4t::format_ir(ins) + " */\n";
        // The context is shared by all instructions, so this flag has to be set anew for each one.
        ctx.bx_returns = an.returning_bx.count(a) != 0;
        // Blocks keep each instruction's declarations out of the path of the
        // resume switch's forward jumps.
        if (resumable) out += "    {\n";
        out += armv4t::ArmCodegen::emit_instr(ins, ctx, nullptr);
        if (resumable) out += "    }\n";
    }

    // Execution that runs past the last instruction goes on at fn.end through the dispatcher, with
    // r15 already set to that address.
    const std::string end = armv4t::hex_const(fn.end);
    out += "    /* fall-through to 0x" + armv4t::hex8(fn.end) + " */\n";
    out += "    g_cpu.R[15] = " + end + ";\n";
    out += "    runtime_dispatch(" + end + ");\n";
    out += "    return;\n";
    return out;
}

void emit_function_body(FILE* out, const Function& fn, const uint8_t* image, uint64_t image_size,
                        uint32_t image_base,
                        const std::unordered_map<uint64_t, std::string>& symbols,
                        const std::unordered_set<uint32_t>* alu_imm_pcs,
                        const std::unordered_set<uint64_t>* mod_keys) {
    const std::string text =
        emit_function_body_str(fn, image, image_size, image_base, symbols, alu_imm_pcs, mod_keys);
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace corvane
