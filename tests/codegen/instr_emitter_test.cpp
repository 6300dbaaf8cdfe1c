/*
 * Checks the C text emitted for single instructions: the common frame, cycle costs, reads of r15,
 * status register transfers and the special forms for undefined, never-executed and unlowered
 * instructions. An ordinary text stores r15, offers to yield, declares a cycle counter, does the
 * work, then moves r15 on and ticks. Locals carry the instruction's address because emit_block
 * joins such texts one after another, where equal names would clash. Some tests compare the whole
 * text; others look for telling lines with has_line(), which demands equality down to the
 * indentation.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "emitter/instr_emitter.h"
#include "codegen/codegen_test_util.h"

using armv4t::ArmCodegen;
using armv4t::CodegenCtx;
using namespace cgt;

namespace {

// Only the instruction set is filled in, so without function bounds, symbols or address lists the
// text depends on the instruction alone. Tests of context-driven forms call emit_instr themselves.
std::string emit(const armv4t::Instr& ins, bool* unimpl = nullptr) {
    CodegenCtx ctx;
    ctx.thumb = ins.thumb;
    return ArmCodegen::emit_instr(ins, ctx, unimpl);
}

TEST(InstrEmitter, UnconditionalFrameAroundDataProcessing) {
    // Starts as true so that the check proves the emitter clears the flag, not just that it leaves
    // it alone.
    bool unimpl = true;
    const std::string text = emit(arm(0xE0800001u, 0x08000100), &unimpl);  // add r0, r0, r1
    EXPECT_FALSE(unimpl);
    // r15 gets the instruction's own address before the yield check, so a return there leaves it
    // pointing at work not yet done. The operand is unshifted, so its carry-out is simply the
    // current C flag.
    const std::vector<std::string> want = {
        "    g_cpu.R[15] = 0x08000100u;",
        "    if (runtime_should_yield()) return;",
        "    if (g_runtime_insn_trace) runtime_insn_fp();",
        "    uint32_t _cyc_08000100 = 1u;",
        "    _cyc_08000100 = 1u;",
        "    uint32_t _rm_08000100 = g_cpu.R[1];",
        "    uint32_t _op2_08000100;",
        "    uint32_t _co_08000100;",
        "    _op2_08000100 = _rm_08000100;",
        "    _co_08000100 = cpsr_c();",
        "    uint32_t _rn_08000100 = g_cpu.R[0];",
        "    uint32_t _r_08000100;",
        "    _r_08000100 = _rn_08000100 + _op2_08000100;",
        "    g_cpu.R[0] = _r_08000100;",
        "    g_cpu.R[15] = 0x08000104u;",
        "    runtime_tick(_cyc_08000100);",
    };
    EXPECT_EQ(lines_of(text), want);
}

TEST(InstrEmitter, ConditionalBodyNestsInsideConditionBlock) {
    const auto l = lines_of(emit(arm(0xB0800001u, 0x08000100)));  // addlt r0, r0, r1
    ASSERT_GE(l.size(), 8u);
    // The counter is declared outside the condition block because the trailer uses it on both
    // paths. Its first value, 1, is the cost of a skipped instruction; the real cost is assigned
    // inside the block.
    EXPECT_EQ(l[3], "    uint32_t _cyc_08000100 = 1u;");
    EXPECT_EQ(l[4], "    if (arm_cond_passes(0xbu)) {");
    EXPECT_EQ(l[5], "        _cyc_08000100 = 1u;");
    EXPECT_EQ(l[6], "        uint32_t _rm_08000100 = g_cpu.R[1];");
    EXPECT_EQ(l[l.size() - 3], "    }");
    EXPECT_EQ(l[l.size() - 2], "    g_cpu.R[15] = 0x08000104u;");
    EXPECT_EQ(l[l.size() - 1], "    runtime_tick(_cyc_08000100);");
    // The argument is the top four bits of the encoding: 0xB for LT above, 0xA for GE here.
    EXPECT_TRUE(has_line(emit(arm(0xA0800001u, 0x08000100)), "    if (arm_cond_passes(0xau)) {"));
}

// This line holds the part of the cost known from the encoding; memory and multiply cycles are
// added at run time by other lines. Writing r15 adds 2 for the refill and a shift by register adds
// 1: mov pc, lr is 1 + 2 = 3, and add with lsl r2 is 1 + 1 = 2. str pc stays at 1 because it only
// reads r15.
TEST(InstrEmitter, CycleCostLine) {
    struct Case {
        uint32_t raw;
        const char* cost;
    } cases[] = {
        {0xE590F000u, "    _cyc_08000100 = 4u;"},  // ldr pc, [r0]: load 2 + refill 2
        {0xE150F001u, "    _cyc_08000100 = 1u;"},  // cmp r0, r1 with rd field 15: no refill
        {0xE8900000u, "    _cyc_08000100 = 4u;"},  // ldmia r0, {}: moves r15
        {0xE8BD8010u, "    _cyc_08000100 = 4u;"},  // pop {r4, pc}
        {0xE0800211u, "    _cyc_08000100 = 2u;"},  // add r0, r0, r1, lsl r2
        {0xE1A0F00Eu, "    _cyc_08000100 = 3u;"},  // mov pc, lr
        {0xE585F000u, "    _cyc_08000100 = 1u;"},  // str pc, [r5]
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(has_line(emit(arm(c.raw, 0x08000100)), c.cost)) << std::hex << c.raw;
    }
}

// A translated SWI charges the interpreter's 3 cycles before the exception is
// taken, with r15 already at the return address.
TEST(InstrEmitter, SoftwareInterruptChargesItsCycles) {
    const auto l = lines_of(emit(thumb(0xDF05, 0x08000200)));
    // The last two lines are the ordinary trailer. The return ahead of them keeps the same cycles
    // from being ticked twice.
    const std::vector<std::string> tail = {
        "    _cyc_08000200 = 3u;",
        "    g_cpu.R[15] = 0x08000202u;",
        "    runtime_tick(_cyc_08000200);",
        "    runtime_swi(0x00000005u);",
        "    return;",
        "    g_cpu.R[15] = 0x08000202u;",
        "    runtime_tick(_cyc_08000200);",
    };
    // The four lines left out are the opening of the frame.
    ASSERT_EQ(l.size(), 4 + tail.size());
    EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), tail);
    // The ARM form passes its whole 24-bit field, the Thumb form above its 8 bits.
    EXPECT_TRUE(has_line(emit(arm(0xEF123456u, 0x08000100)), "    runtime_swi(0x00123456u);"));
}

TEST(InstrEmitter, UndefinedAndNeverTexts) {
    bool unimpl = true;
    auto und = arm(0xEE00E800u, 0x08000A00);
    ASSERT_TRUE(und.undefined);
    // With condition AL there is no way past the instruction, so the text has neither a cycle
    // counter nor a trailer.
    EXPECT_EQ(lines_of(emit(und, &unimpl)),
              (std::vector<std::string>{"    /* undefined instruction at 0x8000a00 */",
                                        "    runtime_unimplemented_op(\"undefined\", 0x08000A00u);",
                                        "    return;"}));
    // An undefined encoding is a result the emitter handles, unlike an operation it cannot lower,
    // so the flag is cleared although the text calls runtime_unimplemented_op.
    EXPECT_FALSE(unimpl);

    // A failing condition skips an undefined encoding, as the interpreter does.
    EXPECT_EQ(lines_of(emit(arm(0x0E00E800u, 0x08000A00))),
              (std::vector<std::string>{"    /* undefined instruction at 0x8000a00 */",
                                        "    g_cpu.R[15] = 0x08000A00u;",
                                        "    if (arm_cond_passes(0x0u)) {",
                                        "        runtime_unimplemented_op(\"undefined\", 0x08000A00u);",
                                        "        return;",
                                        "    }",
                                        "    g_cpu.R[15] = 0x08000A04u;",
                                        "    runtime_tick(1u);"}));
    // The top four bits are 15, the never condition, and the remaining bits are in the undefined
    // space as well.
    EXPECT_TRUE(contains(emit(arm(0xF6000010u, 0x08000A00)), "/* cond NV: never executes */"));

    // The condition is replaced after decoding, so the rest of the record is an ordinary add. r15
    // holds the own address while the trace call runs, then moves on by 4; a skipped instruction
    // costs one cycle.
    auto nv = arm(0xE0800001u, 0x08000100);
    nv.cond = armv4t::Cond::Nv;
    EXPECT_EQ(lines_of(emit(nv)), (std::vector<std::string>{"    /* cond NV: never executes */",
                                                            "    g_cpu.R[15] = 0x08000100u;",
                                                            "    if (g_runtime_insn_trace) runtime_insn_fp();",
                                                            "    g_cpu.R[15] = 0x08000104u;",
                                                            "    runtime_tick(1u);"}));
}

TEST(InstrEmitter, UnloweredOperationIsReportedAndFlagged) {
    auto blx = arm(0xE12FFF31u, 0x08000100);  // blx r1 (ARMv5)
    // Set by hand, so the test does not depend on how the decoder classes this encoding.
    blx.op = armv4t::IrOp::Blx;
    bool unimpl = false;
    const std::string text = emit(blx, &unimpl);
    EXPECT_TRUE(unimpl);
    EXPECT_TRUE(has_line(text, "    runtime_unimplemented_op(\"blx\", 0x08000100u);"));

    CodegenCtx ctx;
    const auto ok = arm(0xE0800001u, 0x08000104);
    // The block keeps the order of the list even though the second address is lower here, and one
    // unlowered instruction is enough to mark the whole block.
    const auto block = ArmCodegen::emit_block({ok, blx}, ctx);
    EXPECT_TRUE(block.has_unimplemented);
    EXPECT_EQ(block.instr_count, 2u);
    EXPECT_EQ(block.code, emit(ok) + emit(blx));
    EXPECT_FALSE(ArmCodegen::emit_block({ok}, ctx).has_unimplemented);
}

// Reading r15 gives the address plus 8 in ARM state and plus 4 in Thumb state, where address
// arithmetic and literal loads also round down to a word: 0x08000102 + 4 = 0x08000106, masked to
// 0x08000104. With a shift by register, and when r15 is the value stored, ARM reads plus 12:
// 0x0800010C.
TEST(InstrEmitter, PipelineValueOfR15) {
    struct Case {
        armv4t::Instr ins;
        const char* line;
    } cases[] = {
        {arm(0xE28F0008u, 0x08000100), "    uint32_t _rn_08000100 = 0x08000108u;"},  // add r0, pc, #8
        {thumb(0xA002, 0x08000102), "    uint32_t _rn_08000102 = 0x08000106u & ~3u;"},
        {arm(0xE08F0211u, 0x08000100), "    uint32_t _rn_08000100 = 0x0800010Cu;"},  // add r0, pc, r1, lsl r2
        {arm(0xE59F0008u, 0x08000100), "    uint32_t _base_08000100 = 0x08000108u;"},  // ldr r0, [pc, #8]
        {thumb(0x4802, 0x08000102), "    uint32_t _base_08000102 = 0x08000106u & ~3u;"},
        {arm(0xE580F000u, 0x08000100), "    bus_write_u32(_ea_08000100 & ~3u, 0x0800010Cu);"},  // str pc, [r0]
        {arm(0xE880FFFFu, 0x08000100), "    bus_write_u32(_a_08000100 & ~3u, 0x0800010Cu);"},   // stm r0, {r0-pc}
    };
    for (const Case& c : cases) EXPECT_TRUE(has_line(emit(c.ins), c.line)) << c.line;
}

TEST(InstrEmitter, PsrTransfers) {
    EXPECT_TRUE(has_line(emit(arm(0xE14F0000u, 0x08000100)), "    g_cpu.R[0] = runtime_mrs_spsr();"));
    EXPECT_TRUE(has_line(emit(arm(0xE10F3000u, 0x08000100)), "    g_cpu.R[3] = runtime_mrs_cpsr();"));
    // The second argument is the field mask from the encoding: control is 1 and flags is 8, so fc
    // gives 9.
    const std::string msr = emit(arm(0xE129F001u, 0x08000100));  // msr cpsr_fc, r1
    EXPECT_TRUE(has_line(msr, "    _msrv_08000100 = g_cpu.R[1];"));
    EXPECT_TRUE(has_line(msr, "    runtime_msr_cpsr(_msrv_08000100, 9u);"));
    // The immediate is 0xF0 rotated right by twice the field 4, that is by 8, which gives
    // 0xF0000000.
    const std::string imm = emit(arm(0xE368F4F0u, 0x08000100));  // msr spsr_f, #0xF0000000
    EXPECT_TRUE(has_line(imm, "    _msrv_08000100 = 0xF0000000u;"));
    EXPECT_TRUE(has_line(imm, "    runtime_msr_spsr(_msrv_08000100, 8u);"));
}

// Lines whose exact form the generated units share with other tools (spacing
// included), one representative per template family.
TEST(InstrEmitter, TemplateLinesVerbatim) {
    // C leaves a shift of a 32-bit value by 32 or more undefined, so register shifts treat the
    // amounts 0, 1 to 31, 32 and above apart. Rotations do the same for a remainder of 0. The
    // unaligned load follows suit: an address ending in binary 01 rotates the word by 8 bits,
    // while a rotation of 0 takes the word as it is and avoids a shift by 32.
    struct Case {
        uint32_t raw;
        // Each line must appear in full, but neither their order nor the text between them is
        // checked.
        std::vector<std::string> lines;
    } cases[] = {
        {0xE1A00211u,  // mov r0, r1, lsl r2
         {"    uint32_t _cnt_08000100 = (g_cpu.R[2]) & 0xFFu;",
          "    if (_cnt_08000100 == 0)      { _op2_08000100 = _rm_08000100; _co_08000100 = cpsr_c(); }",
          "    else if (_cnt_08000100 < 32) { _op2_08000100 = _rm_08000100 << _cnt_08000100; _co_08000100 = (_rm_08000100 >> (32u - _cnt_08000100)) & 1u; }",
          "    else if (_cnt_08000100 == 32){ _op2_08000100 = 0u; _co_08000100 = _rm_08000100 & 1u; }",
          "    else                                { _op2_08000100 = 0u; _co_08000100 = 0u; }"}},
        {0xE1A00271u,  // mov r0, r1, ror r2
         {"    else { uint32_t _n = _cnt_08000100 & 31u; if (_n == 0) { _op2_08000100 = _rm_08000100; _co_08000100 = (_rm_08000100 >> 31) & 1u; } else { _op2_08000100 = (_rm_08000100 >> _n) | (_rm_08000100 << (32u - _n)); _co_08000100 = (_op2_08000100 >> 31) & 1u; } }"}},
        {0xE5B10004u,  // ldr r0, [r1, #4]!
         {"    _cyc_08000100 += runtime_mem_cycles(_ea_08000100, 4u, 0u);",
          "    { uint32_t _w = bus_read_u32(_ea_08000100 & ~3u); uint32_t _rot = (_ea_08000100 & 3u) * 8u; _v_08000100 = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }",
          "    if (1u != 0u) g_cpu.R[1] = _ea_08000100;"}},
        {0xE1C120B0u,  // strh r2, [r1]
         {"    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea_08000100 & ~1u, (uint32_t)(g_cpu.R[2] & 0xFFFFu), 2u);",
          "    bus_write_u16(_ea_08000100 & ~1u, (uint16_t)(g_cpu.R[2] & 0xFFFFu));"}},
        {0xE0910392u,  // umulls r0, r1, r2, r3
         {"    _cyc_08000100 += runtime_mul_cycles(g_cpu.R[3], 0u, 1u);",
          "    { uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (_p_08000100 >> 63) _c |= CPSR_N_BIT; if (_p_08000100 == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }"}},
        {0xE0D10392u,  // smulls r0, r1, r2, r3
         {"    { uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if ((uint64_t)_p_08000100 >> 63) _c |= CPSR_N_BIT; if (_p_08000100 == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }"}},
        {0xE92D40F0u,  // push {r4-r7, lr}
         {"    uint32_t _a_08000100 = _b_08000100 - 20u;", "    uint32_t _fb_08000100 = _b_08000100 - 20u;",
          "    _cyc_08000100 += runtime_mem_cycles(_a_08000100 & ~3u, 4u, 0u);",
          "    _cyc_08000100 += runtime_mem_cycles(_a_08000100 & ~3u, 4u, 1u);"}},
        {0xE8FD800Fu,  // ldmfd sp!, {r0-r3, pc}^
         {"    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) { runtime_tick(_cyc_08000100); runtime_exception_return(_pc_08000100 & ~1u); return; }",
          "    if (runtime_call_should_return(g_cpu.R[15])) return;"}},
        {0xE1B0F00Eu,  // movs pc, lr
         {"    if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {",
          "        runtime_exception_return(_r_08000100);", "    uint32_t _pc_08000100 = _r_08000100 & ~3u;",
          "    if (runtime_call_should_return(_pc_08000100)) return;"}},
    };
    // In the pre-indexed load, 1u != 0u compares base and destination numbers: if they were equal,
    // the loaded value would win over the write-back. The push moves five registers, hence 5 * 4 =
    // 20 bytes. The two r15 forms that restore the CPSR test for modes 0x10 and 0x1F, User and
    // System, because these have no SPSR to return through.
    for (const Case& c : cases) {
        const std::string text = emit(arm(c.raw, 0x08000100));
        for (const auto& line : c.lines) EXPECT_TRUE(has_line(text, line)) << std::hex << c.raw << ": " << line;
    }
}

// Faults the interpreter decides: a loaded ARM pc drops bits 1-0, and a
// compare naming r15 sets flags in User/System mode but restores the CPSR
// from the SPSR (an exception return to the next instruction) elsewhere.
TEST(InstrEmitter, InterpreterRulesForR15) {
    const std::string ldr = emit(arm(0xE590F000u, 0x08000100));
    // The stored and the dispatched address carry the same mask, so r15 and the code that runs
    // next agree.
    EXPECT_TRUE(has_line(ldr, "    g_cpu.R[15] = _v_08000100 & ~3u;"));
    EXPECT_TRUE(has_line(ldr, "    runtime_dispatch(_v_08000100 & ~3u);"));
    const std::string cmp = emit(arm(0xE150F001u, 0x08000100));
    // The deeper indentation places this call in the block for the modes that have an SPSR.
    EXPECT_TRUE(has_line(cmp, "        runtime_exception_return(0x08000104u);"));
    EXPECT_TRUE(has_line(cmp, "    arm_set_nzcv_sub(_rn_08000100, _op2_08000100, _r_08000100);"));
    // A compare has no result register, so no computed value may reach r15 even though the field
    // names it.
    EXPECT_FALSE(contains(cmp, "g_cpu.R[15] = _"));
    // With 0 in the same field, the compare just sets the flags.
    EXPECT_TRUE(has_line(emit(arm(0xE1500001u, 0x08000100)),
                         "    arm_set_nzcv_sub(_rn_08000100, _op2_08000100, _r_08000100);"));
}

TEST(InstrEmitter, RunTimeImmediateOnlyForListedAddresses) {
    const auto movs = thumb(0x2005, 0x08000200);  // movs r0, #5
    CodegenCtx ctx;
    ctx.thumb = true;
    // Holds addresses of instructions. One that is not in the set keeps its constant.
    const std::unordered_set<uint32_t> listed{0x08000200};
    ctx.alu_imm_pcs = &listed;
    const std::string text = ArmCodegen::emit_instr(movs, ctx, nullptr);
    // The encoded 5 goes along as an argument, but the result and the flags come from whatever the
    // runtime returns.
    EXPECT_TRUE(has_line(text, "    uint32_t _imm_08000200 = runtime_thumb_alu_immediate(0x08000200u, 0x00000005u);"));
    EXPECT_TRUE(has_line(text, "    _r_08000200 = _imm_08000200;"));
    EXPECT_TRUE(has_line(text, "    arm_set_nzc_logic(_r_08000200, cpsr_c());"));
    ctx.alu_imm_pcs = nullptr;
    // Without the list the constant is written straight into the text, with no call at run time.
    EXPECT_TRUE(has_line(ArmCodegen::emit_instr(movs, ctx, nullptr), "    _r_08000200 = 0x00000005u;"));
}

}  // namespace
