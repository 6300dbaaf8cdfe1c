// Shifter operand, data processing, flags and r15 as an operand or result.
#include "test_interp_fixture.h"

namespace interp_test {
namespace {

using armv4t::StepStatus;

struct ShiftCase {
    // The gtest name generator uses this as the test suffix, so it must be unique in the table and
    // hold only letters, digits and underscores.
    const char* name;
    uint32_t encoding;  // MOVS r0, r1, <shift> (amount register r2)
    uint32_t r1;
    // Only the reg_shift encodings read this as the amount; rows built with imm_shift leave it 0.
    uint32_t r2;
    // Matters where the amount is zero, since C then passes through, and for RRX, which moves it
    // into bit 31.
    bool c_in;
    uint32_t expect;
    bool expect_c;
};

class ShifterTest : public InterpTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShifterTest, ValueAndCarryOut) {
    const ShiftCase& k = GetParam();
    // No row expects this value, so a MOVS that failed to write r0 would show.
    s.r[0] = 0xDEADBEEF;
    s.r[1] = k.r1;
    s.r[2] = k.r2;
    s.cpsr.c = k.c_in;
    // V starts set because a wrongly cleared V could not be seen from a clear start.
    s.cpsr.v = true;
    EXPECT_EQ(arm(k.encoding), StepStatus::Executed);
    EXPECT_EQ(s.r[0], k.expect);
    EXPECT_EQ(s.cpsr.c, k.expect_c);
    EXPECT_TRUE(s.cpsr.v) << "logical operations keep V";
    EXPECT_EQ(s.r[15], 0x08000004u);
}

// MOVS r0, r1, <shift #imm> = E1B00001 | amount << 7 | kind << 5;
// MOVS r0, r1, <shift> r2 = E1B00211 | kind << 5.
constexpr uint32_t imm_shift(uint32_t kind, uint32_t amount) {
    // The amount must stay below 32 or it spills into the Rd field at bit 12. For LSR #1,
    // 0xE1B00001 | 0x80 | 0x20 gives 0xE1B000A1.
    return 0xE1B00001u | amount << 7 | kind << 5;
}
constexpr uint32_t reg_shift(uint32_t kind) {
    // Bit 4 of the base selects a register-specified shift and bits 8-11 name r2, which leaves
    // only the kind to fill in.
    return 0xE1B00211u | kind << 5;
}

// An immediate amount of 0 is a plain move only for LSL; LSR and ASR read it as 32 and ROR as RRX.
// A register amount uses only the low byte of r2: 0x100 counts as 0 and keeps both value and C,
// while 0x120 counts as 32. In rrx_c0, 2 >> 1 is 1, the incoming C fills bit 31 to give
// 0x80000001, and the old bit 0 leaves C clear. In reg_ror36 the rotation is 36 mod 32 = 4, so 0xF
// becomes 0xF0000000 and C takes bit 31 of the result.
INSTANTIATE_TEST_SUITE_P(
    Shifts, ShifterTest,
    ::testing::Values(
        ShiftCase{"lsl0_keeps_c", imm_shift(0, 0), 0x80000001, 0, true, 0x80000001, true},
        ShiftCase{"lsl0_keeps_c_clear", imm_shift(0, 0), 0x80000001, 0, false, 0x80000001, false},
        ShiftCase{"lsl1", imm_shift(0, 1), 0x80000001, 0, false, 0x00000002, true},
        ShiftCase{"lsl31", imm_shift(0, 31), 0x00000003, 0, false, 0x80000000, true},
        ShiftCase{"lsr1", imm_shift(1, 1), 0x00000003, 0, false, 0x00000001, true},
        ShiftCase{"lsr0_is_lsr32", imm_shift(1, 0), 0x80000000, 0, false, 0, true},
        ShiftCase{"lsr0_is_lsr32_c0", imm_shift(1, 0), 0x7FFFFFFF, 0, true, 0, false},
        ShiftCase{"asr31", imm_shift(2, 31), 0x80000000, 0, false, 0xFFFFFFFF, false},
        ShiftCase{"asr0_is_asr32_neg", imm_shift(2, 0), 0x80000000, 0, false, 0xFFFFFFFF, true},
        ShiftCase{"asr0_is_asr32_pos", imm_shift(2, 0), 0x7FFFFFFF, 0, true, 0, false},
        ShiftCase{"ror4", imm_shift(3, 4), 0x0000000F, 0, false, 0xF0000000, true},
        ShiftCase{"rrx_c1", imm_shift(3, 0), 0x00000003, 0, true, 0x80000001, true},
        ShiftCase{"rrx_c0", imm_shift(3, 0), 0x00000002, 0, true, 0x80000001, false},
        ShiftCase{"reg_lsl0_keeps", reg_shift(0), 0x80000001, 0, true, 0x80000001, true},
        ShiftCase{"reg_lsl_low_byte0", reg_shift(0), 0x80000001, 0x100, false, 0x80000001, false},
        ShiftCase{"reg_lsl32", reg_shift(0), 0x00000001, 32, false, 0, true},
        ShiftCase{"reg_lsl33", reg_shift(0), 0xFFFFFFFF, 33, true, 0, false},
        ShiftCase{"reg_lsr0_keeps", reg_shift(1), 0x80000000, 0, false, 0x80000000, false},
        ShiftCase{"reg_lsr32", reg_shift(1), 0x80000000, 32, false, 0, true},
        ShiftCase{"reg_lsr_0x120", reg_shift(1), 0x80000000, 0x120, false, 0, true},
        ShiftCase{"reg_lsr33", reg_shift(1), 0xFFFFFFFF, 33, true, 0, false},
        ShiftCase{"reg_asr32", reg_shift(2), 0x80000000, 32, false, 0xFFFFFFFF, true},
        ShiftCase{"reg_asr200", reg_shift(2), 0x40000000, 200, true, 0, false},
        ShiftCase{"reg_ror32", reg_shift(3), 0x80000001, 32, false, 0x80000001, true},
        ShiftCase{"reg_ror36", reg_shift(3), 0x0000000F, 36, false, 0xF0000000, true},
        ShiftCase{"reg_ror0_keeps", reg_shift(3), 0x00000001, 0, true, 0x00000001, true}),
    [](const ::testing::TestParamInfo<ShiftCase>& i) { return std::string(i.param.name); });

TEST_F(InterpTest, ImmediateOperandCarry) {
    s.cpsr.c = false;
    // The rotate field is 4, meaning a right rotation by 8, which takes 0xFF to 0xFF000000.
    arm(0xE3B004FF);  // MOVS r0, #0xFF000000 (rotated: carry = bit 31)
    EXPECT_EQ(s.r[0], 0xFF000000u);
    EXPECT_TRUE(s.cpsr.c);
    EXPECT_TRUE(s.cpsr.n);
    // Relies on C still being set by the previous instruction; N does change, because the result 1
    // is positive.
    arm(0xE3B00001);  // MOVS r0, #1 (no rotation: carry passes through)
    EXPECT_TRUE(s.cpsr.c);
    EXPECT_FALSE(s.cpsr.n);
}

struct AluCase {
    const char* name;
    uint32_t encoding;  // <op>S r0, r1, r2 unless noted
    uint32_t r1, r2;
    // Combined with the System mode bits by OR, so only the top four bits may be used.
    uint32_t cpsr_flags_in;
    uint32_t expect_r0;
    // Compared as a whole, so a row must also list flags the instruction leaves alone.
    uint32_t expect_flags;
};

class AluTest : public InterpTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(AluTest, ResultAndFlags) {
    const AluCase& k = GetParam();
    // Compare and test rows expect this value back, which proves that they discard their result.
    s.r[0] = 0x5A5A5A5A;
    s.r[1] = k.r1;
    s.r[2] = k.r2;
    set_cpsr(k.cpsr_flags_in | armv4t::kModeSystem);
    EXPECT_EQ(arm(k.encoding), StepStatus::Executed);
    EXPECT_EQ(s.r[0], k.expect_r0);
    EXPECT_EQ(flags(), k.expect_flags);
    EXPECT_EQ(cycles, 1u);
}

constexpr uint32_t N = kFlagN, Z = kFlagZ, C = kFlagC, V = kFlagV;

// After a subtraction C means "no borrow": 5 - 5 sets it and 0 - 1 clears it. SBC also subtracts
// the inverse of C, so sbcs_0_minus_max_c0 computes 0 - 0xFFFFFFFF - 1, which wraps to 0 with a
// borrow and sets Z alone. Logical operations take C from the shifter, and an unshifted register
// passes the old C through, so tst_keeps_v ends with both C and V still set.
INSTANTIATE_TEST_SUITE_P(
    Ops, AluTest,
    ::testing::Values(AluCase{"adds_carry_zero", 0xE0910002, 0xFFFFFFFF, 1, 0, 0, Z | C},
                      AluCase{"adds_overflow", 0xE0910002, 0x7FFFFFFF, 1, 0, 0x80000000, N | V},
                      AluCase{"subs_equal", 0xE0510002, 5, 5, 0, 0, Z | C},
                      AluCase{"subs_borrow", 0xE0510002, 0, 1, C, 0xFFFFFFFF, N},
                      AluCase{"subs_overflow", 0xE0510002, 0x80000000, 1, 0, 0x7FFFFFFF, C | V},
                      AluCase{"adcs_carry_in", 0xE0B10002, 0xFFFFFFFF, 0, C, 0, Z | C},
                      AluCase{"adcs_max", 0xE0B10002, 0xFFFFFFFF, 0xFFFFFFFF, C, 0xFFFFFFFF, N | C},
                      AluCase{"sbcs_c0", 0xE0D10002, 5, 5, 0, 0xFFFFFFFF, N},
                      AluCase{"sbcs_c1", 0xE0D10002, 5, 5, C, 0, Z | C},
                      AluCase{"sbcs_0_minus_max_c0", 0xE0D10002, 0, 0xFFFFFFFF, 0, 0, Z},
                      AluCase{"rsbs", 0xE0710002, 3, 10, 0, 7, C},
                      AluCase{"rscs_c0", 0xE0F10002, 3, 10, 0, 6, C},
                      AluCase{"cmp_keeps_r0", 0xE1510002, 1, 2, 0, 0x5A5A5A5A, N},
                      AluCase{"cmn_keeps_r0", 0xE1710002, 0x80000000, 0x80000000, 0, 0x5A5A5A5A,
                              Z | C | V},
                      AluCase{"tst_keeps_v", 0xE1110002, 0xF0, 0x0F, V | C, 0x5A5A5A5A, Z | C | V},
                      AluCase{"teq", 0xE1310002, 0x80000000, 0, 0, 0x5A5A5A5A, N},
                      AluCase{"ands", 0xE0110002, 0xFF00FF00, 0x0F0F0F0F, V, 0x0F000F00, V},
                      AluCase{"eors", 0xE0310002, 0xFFFF0000, 0xFFFFFFFF, 0, 0x0000FFFF, 0},
                      AluCase{"orrs", 0xE1910002, 0x80000000, 1, 0, 0x80000001, N},
                      AluCase{"bics", 0xE1D10002, 0xFFFFFFFF, 0xFFFFFFFF, C, 0, Z | C},
                      AluCase{"mvns", 0xE1F00002, 0, 0, 0, 0xFFFFFFFF, N},
                      AluCase{"add_without_s", 0xE0810002, 0xFFFFFFFF, 1, N | V, 0, N | V}),
    [](const ::testing::TestParamInfo<AluCase>& i) { return std::string(i.param.name); });

TEST_F(InterpTest, PcAsOperandReadsPipelineValue) {
    s.r[15] = 0x100;
    // In ARM state pc reads as the instruction address plus 8, so adding 0 jumps to 0x100 + 8 =
    // 0x108.
    EXPECT_EQ(arm(0xE28FF000), StepStatus::PcWritten);  // ADD pc, pc, #0
    EXPECT_EQ(s.r[15], 0x108u);
    // Writing r15 costs two cycles more than the single cycle of a plain data operation.
    EXPECT_EQ(cycles, 3u);

    s.r[15] = 0x1000;
    arm(0xE1A0000F);  // MOV r0, pc
    EXPECT_EQ(s.r[0], 0x1008u);

    // A register-specified shift reads r15 one step further on, as operand
    // and as first operand.
    s.r[15] = 0x1000;
    // A zero amount leaves the shifted pc unchanged, so the sum is exactly twice the value read,
    // 0x1000 + 12.
    s.r[2] = 0;
    arm(0xE08F021F);  // ADD r0, pc, pc, LSL r2
    EXPECT_EQ(s.r[0], 0x100Cu * 2);
    // The register-specified shift adds one cycle.
    EXPECT_EQ(cycles, 2u);
}

TEST_F(InterpTest, ThumbPcOperand) {
    set_cpsr(armv4t::kModeSystem | armv4t::kCpsrT);
    // This address is only halfword-aligned, so clearing bit 1 makes a difference: (0x102 + 4) &
    // ~3 is 0x104, and adding 4 gives 0x108.
    s.r[15] = 0x102;
    thumb(0xA001);  // ADD r0, pc, #4: pc word-aligned
    EXPECT_EQ(s.r[0], 0x108u);
    EXPECT_EQ(s.r[15], 0x104u);

    thumb(0x4678);  // MOV r0, pc: hi-register form is not aligned
    EXPECT_EQ(s.r[0], 0x108u);
    // The previous MOV ran at 0x104, where pc + 4 is word-aligned anyway. Only a run from 0x102
    // shows that 0x106 is kept unaligned.
    s.r[15] = 0x102;
    thumb(0x4678);
    EXPECT_EQ(s.r[0], 0x106u);

    s.r[15] = 0x100;
    s.r[0] = 0x11;
    // 0x100 + 4 + 0x11 is 0x115, and the write to pc drops bit 0.
    EXPECT_EQ(thumb(0x4487), StepStatus::PcWritten);  // ADD pc, r0
    EXPECT_EQ(s.r[15], 0x114u);
    EXPECT_EQ(cycles, 3u);
}

TEST_F(InterpTest, DataWriteToPcAligns) {
    // Both low bits are set to show that an ARM-state write clears the two of them; bit 0 does not
    // select Thumb here as it does for BX.
    s.r[0] = 0x08000103;
    EXPECT_EQ(arm(0xE1A0F000), StepStatus::PcWritten);  // MOV pc, r0
    EXPECT_EQ(s.r[15], 0x08000100u);
    EXPECT_EQ(cycles, 3u);
}

TEST_F(InterpTest, MovsPcLrReturnsFromIrq) {
    // IRQ mode, interrupted System-mode Thumb code.
    set_cpsr(0x92);
    // Index 2 is the IRQ bank and index 0 the one User and System share, in spsr as in banked_sp
    // and banked_lr.
    s.spsr[2] = 0x6000003F;  // Z C, T, System
    s.r[13] = 0x03007FA0;
    s.r[14] = 0x08000123;
    s.banked_sp[0] = 0x03007F00;
    s.banked_lr[0] = 0x08000777;
    // The S bit with r15 as destination restores the CPSR from the SPSR. The result must be
    // computed from the IRQ lr before the mode change replaces r14.
    EXPECT_EQ(arm(0xE1B0F00E), StepStatus::ExceptionReturn);  // MOVS pc, lr
    EXPECT_EQ(s.r[15], 0x08000123u) << "exception return keeps the target unaligned";
    EXPECT_EQ(s.cpsr.word(), 0x6000003Fu);
    EXPECT_TRUE(s.thumb);
    EXPECT_EQ(s.r[13], 0x03007F00u);
    EXPECT_EQ(s.r[14], 0x08000777u);
    // The outgoing IRQ registers have to be saved as well, or the next interrupt would start with
    // a wrong stack pointer.
    EXPECT_EQ(s.banked_sp[2], 0x03007FA0u);
    EXPECT_EQ(s.banked_lr[2], 0x08000123u);
    EXPECT_EQ(cycles, 3u);
}

TEST_F(InterpTest, MovsPcLrInSystemModeSetsFlags) {
    s.r[14] = 0x80000006;
    // System mode has no SPSR to restore, so the S bit only sets flags: N comes from bit 31, and
    // the target is word-aligned as for a plain MOV.
    EXPECT_EQ(arm(0xE1B0F00E), StepStatus::PcWritten);
    EXPECT_EQ(s.r[15], 0x80000004u);
    EXPECT_EQ(flags(), kFlagN);
    EXPECT_EQ(s.cpsr.mode, armv4t::kModeSystem);
}

// A compare whose Rd field is 15 copies the SPSR into the CPSR in every
// privileged mode (registers re-banked, pc to the next instruction) and only
// sets flags in User and System mode.
TEST_F(InterpTest, CompareNamingPcRestoresCpsrOutsideUserMode) {
    for (uint32_t mode : {0x11u, 0x12u, 0x13u, 0x17u, 0x1Bu}) {
        set_cpsr(mode);
        // Each pass must reset r15, because the previous one advanced it.
        s.r[15] = 0x08000000;
        // set_cpsr does not swap banks, so the active sp and the System copy are filled by hand
        // with different values.
        s.r[13] = 0x1111;
        s.banked_sp[0] = 0x03007F00;
        s.spsr[armv4t::bank_of_mode(mode)] = 0x6000001F;  // Z, C, System mode
        // The flags of the TST itself are lost here: C can only come from the SPSR, as it was
        // clear before.
        EXPECT_EQ(arm(0xE110F000), StepStatus::ExceptionReturn) << mode;  // TST r0, r0 with rd 15
        EXPECT_EQ(s.cpsr.word(), 0x6000001Fu) << mode;
        EXPECT_EQ(s.r[15], 0x08000004u) << mode;
        EXPECT_EQ(s.r[13], 0x03007F00u) << mode;
        EXPECT_EQ(s.banked_sp[armv4t::bank_of_mode(mode)], 0x1111u) << mode;
    }
    for (uint32_t mode : {0x10u, 0x1Fu}) {
        set_cpsr(mode);
        // ANDing zero with itself sets Z, and the fresh CPSR holds no other flag.
        s.r[0] = 0;
        EXPECT_EQ(arm(0xE110F000), StepStatus::Executed);
        EXPECT_EQ(flags(), kFlagZ);
        EXPECT_EQ(s.cpsr.mode, mode);
    }
}

}  // namespace
}  // namespace interp_test
