/*
 * Checks, line by line, the C text that ArmCodegen::emit_instr produces for branches: Thumb
 * long-branch halves, loop edges, jumps, ARM calls and BX. The tests decode a raw encoding with
 * the cgt helpers, fill a CodegenCtx by hand and compare the result, mostly through body(), which
 * cuts off the lines shared by ordinary instructions. The context picks the form: the function's
 * bounds permit a goto, a symbol gives a direct call, and a recorded link target turns a BL into a
 * jump. Its tables are attached as plain pointers, so they have to outlive the emit calls.
 */
#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

#include "emitter/instr_emitter.h"
#include "codegen/codegen_test_util.h"
#include "finder/finder_asm.h"

using armv4t::ArmCodegen;
using armv4t::CodegenCtx;
using namespace cgt;

namespace {

// Lines of the instruction's text after the frame's opening four (and the
// condition line and cost line), without the trailer.
std::vector<std::string> body(const std::string& text, bool conditional) {
    auto l = lines_of(text);
    const size_t head = conditional ? 6 : 5;
    // The trailer is the r15 update and the tick. A conditional instruction also closes its block
    // before them, hence 3.
    const size_t tail = conditional ? 3 : 2;
    // Needs a text of at least head + tail lines, otherwise the two iterators cross. Shorter
    // forms, such as the three-line undefined instruction, must be compared whole.
    return std::vector<std::string>(l.begin() + head, l.end() - tail);
}

TEST(BranchLowering, ThumbLongBranchThroughLinkRegister) {
    // The high half carries 0x7D8, which is -0x28 as a signed 11-bit value, in units of 0x1000:
    // 0x0804908C - 0x28000 = 0x0802108C.
    const auto hi = thumb(0xF7D8, 0x08049088);
    const auto lo = thumb(0xF80E, 0x0804908A);
    ASSERT_EQ(hi.target, 0x0802108Cu);
    CodegenCtx ctx;
    ctx.thumb = true;
    EXPECT_EQ(body(ArmCodegen::emit_instr(hi, ctx, nullptr), false),
              (std::vector<std::string>{"    g_cpu.R[14] = 0x0802108Cu;"}));
    // The low half adds 0x00E * 2 = 0x1C to r14 as it stands at run time, so the target is saved
    // in a local before r14 takes the return address with the Thumb bit. The counter is zeroed
    // after its tick because the trailer ticks it again once the callee has come back.
    EXPECT_EQ(body(ArmCodegen::emit_instr(lo, ctx, nullptr), false),
              (std::vector<std::string>{
                  "    uint32_t _blt_0804908A = (g_cpu.R[14] + 0x0000001Cu) & ~1u;",
                  "    g_cpu.R[14] = 0x0804908Du;",
                  "    g_cpu.R[15] = _blt_0804908A;",
                  "    runtime_call_push_return(0x0804908Cu);",
                  "    runtime_tick(_cyc_0804908A);",
                  "    _cyc_0804908A = 0u;",
                  "    runtime_dispatch(_blt_0804908A);",
                  "    if (g_cpu.R[15] != 0x0804908Cu) { runtime_call_cancel_return(0x0804908Cu); return; }",
              }));
}

TEST(BranchLowering, BackEdgeIsAGotoAndIdleOnlyWhenListed) {
    const auto beq = thumb(fasm::t_bcond(fasm::EQ, 0x0804E0A0, 0x0804E096), 0x0804E0A0);
    CodegenCtx ctx;
    ctx.thumb = true;
    ctx.function_start = 0x0804E096;
    // The end is exclusive: the two-byte branch at 0x0804E0A0 is the last instruction.
    ctx.function_end = 0x0804E0A2;
    // Keyed by the address of the branch, not of the loop head it jumps to.
    const std::unordered_set<uint32_t> idle{0x0804E0A0};
    ctx.idle_backedges = &idle;
    std::vector<std::string> want = {
        "        g_cpu.R[15] = 0x0804E096u;",
        "        if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x0804E0A0u, 0x0804E096u, 0u, 0u);",
        "        runtime_tick(_cyc_0804E0A0);",
        "        runtime_idle_backedge(0x0804E096u);",
        "        goto L_0804E096;",
    };
    EXPECT_EQ(body(ArmCodegen::emit_instr(beq, ctx, nullptr), true), want);
    ctx.idle_backedges = nullptr;
    // Index 3 is the idle call. The tick before it has to stay, since the goto skips the trailer
    // that would otherwise charge the cycles.
    want.erase(want.begin() + 3);
    EXPECT_EQ(body(ArmCodegen::emit_instr(beq, ctx, nullptr), true), want);
}

// These jumps store r15 and tick before control leaves, because a return or goto never reaches the
// trailer.
TEST(BranchLowering, JumpsOutsideLoopsLeaveTheFunction) {
    CodegenCtx ctx;
    ctx.function_start = 0x08000100;
    ctx.function_end = 0x08000200;
    const std::unordered_map<uint64_t, std::string> symbols{
        {corvane::function_key(0x0801D900, false), "kz_tfunc_0801D900"}};
    ctx.symbols = &symbols;

    // Forward inside the function, no symbol: dispatch, never a goto.
    EXPECT_EQ(body(ArmCodegen::emit_instr(arm(fasm::a_b(0x08000110, 0x08000180), 0x08000110), ctx, nullptr), false),
              (std::vector<std::string>{"    g_cpu.R[15] = 0x08000180u;", "    runtime_tick(_cyc_08000110);",
                                        "    runtime_dispatch(0x08000180u);", "    return;"}));
    // A named target is a direct call followed by return.
    EXPECT_EQ(body(ArmCodegen::emit_instr(arm(fasm::a_b(0x08000110, 0x0801D900), 0x08000110), ctx, nullptr), false),
              (std::vector<std::string>{"    g_cpu.R[15] = 0x0801D900u;", "    runtime_tick(_cyc_08000110);",
                                        "    kz_tfunc_0801D900();", "    return;"}));
    // The key uses the current function's instruction set: a Thumb function
    // does not call the ARM-keyed name.
    ctx.thumb = true;
    EXPECT_TRUE(contains(ArmCodegen::emit_instr(thumb(fasm::t_b(0x08000110, 0x08000180), 0x08000110), ctx, nullptr),
                         "runtime_dispatch(0x08000180u);"));
    ctx.thumb = false;
    // A jump to the own entry (here the branch itself) loops inside the
    // frame instead of going back to the run loop every pass.
    EXPECT_EQ(body(ArmCodegen::emit_instr(arm(fasm::a_b(0x08000100, 0x08000100), 0x08000100), ctx, nullptr), false),
              (std::vector<std::string>{"    g_cpu.R[15] = 0x08000100u;",
                                        "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000100u, 0x08000100u, 0u, 0u);",
                                        "    runtime_tick(_cyc_08000100);", "    goto L_08000100;"}));
}

// r14 becomes 0x08000110 + 4 in all three forms. When the target equals that address, falling
// through already arrives there, so neither a dispatch nor a return entry is needed.
TEST(BranchLowering, ArmCalls) {
    CodegenCtx ctx;
    ctx.function_start = 0x08000100;
    ctx.function_end = 0x08000200;
    // BL to the next instruction only loads r14.
    EXPECT_EQ(body(ArmCodegen::emit_instr(arm(fasm::a_bl(0x08000110, 0x08000114), 0x08000110), ctx, nullptr), false),
              (std::vector<std::string>{"    g_cpu.R[14] = 0x08000114u;", "    g_cpu.R[15] = 0x08000114u;"}));
    // The return address is pushed before the dispatch. If the callee leaves r15 anywhere else,
    // the entry is cancelled and this function returns too, rather than running on at the wrong
    // place.
    EXPECT_EQ(body(ArmCodegen::emit_instr(arm(fasm::a_bl(0x08000110, 0x08003000), 0x08000110), ctx, nullptr), false),
              (std::vector<std::string>{
                  "    g_cpu.R[14] = 0x08000114u;", "    g_cpu.R[15] = 0x08003000u;",
                  "    runtime_call_push_return(0x08000114u);", "    runtime_tick(_cyc_08000110);",
                  "    _cyc_08000110 = 0u;", "    runtime_dispatch(0x08003000u);",
                  "    if (g_cpu.R[15] != 0x08000114u) { runtime_call_cancel_return(0x08000114u); return; }"}));
    // A BL recorded as a jump keeps r14 and becomes a loop edge when backward.
    const std::unordered_map<uint32_t, uint32_t> links{{0x08000110, 0x08000104}};
    // Maps the address of the BL to its target.
    ctx.link_targets = &links;
    EXPECT_EQ(body(ArmCodegen::emit_instr(arm(fasm::a_bl(0x08000110, 0x08000104), 0x08000110), ctx, nullptr), false),
              (std::vector<std::string>{
                  "    g_cpu.R[14] = 0x08000114u;", "    g_cpu.R[15] = 0x08000104u;",
                  "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000110u, 0x08000104u, 0u, 0u);",
                  "    runtime_tick(_cyc_08000110);", "    goto L_08000104;"}));
}

TEST(BranchLowering, BranchExchangeAsksTheReturnStackOnlyForReturns) {
    CodegenCtx ctx;
    // The dispatch gets the register value unmasked, since bit 0 selects Thumb state, while r15
    // gets it with that bit cleared.
    const std::string bx3 = ArmCodegen::emit_instr(arm(fasm::a_bx(3), 0x08000100), ctx, nullptr);
    EXPECT_EQ(body(bx3, false),
              (std::vector<std::string>{
                  "    uint32_t _bxt_08000100 = g_cpu.R[3];", "    g_cpu.R[15] = _bxt_08000100 & ~1u;",
                  "    if (_bxt_08000100 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;",
                  "    runtime_tick(_cyc_08000100);", "    runtime_dispatch_with_exchange(_bxt_08000100);",
                  "    return;"}));
    const std::string ret = "    if (runtime_call_should_return(g_cpu.R[15])) return;";
    EXPECT_TRUE(has_line(ArmCodegen::emit_instr(arm(fasm::a_bx(14), 0x08000100), ctx, nullptr), ret));
    // For returns through a register other than r14, such as pop {r3}; bx r3, which the BX alone
    // does not reveal.
    ctx.bx_returns = true;
    EXPECT_TRUE(has_line(ArmCodegen::emit_instr(arm(fasm::a_bx(3), 0x08000100), ctx, nullptr), ret));
}

}  // namespace
