// Conditions, branches, statuses, multiplies, PSR transfers, mode banking,
// exception entry and return.
#include "test_interp_fixture.h"

namespace interp_test {
namespace {

using armv4t::StepStatus;

TEST(InterpCond, EveryConditionAgainstEveryFlagSet) {
    // The four bits of f are N, Z, C and V from high to low, matching their order in the CPSR once
    // shifted up by 28.
    for (uint32_t f = 0; f < 16; ++f) {
        const bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
        // The index is the condition number from the instruction encoding, so the order must not
        // change. With f = 9, N and V are both set, which makes entries 10 and 12 true and 11 and
        // 13 false.
        const bool expect[16] = {z,    !z,      c,       !c,     n,      !n,           v,
                                 !v,   c && !z, !c || z, n == v, n != v, !z && n == v, z || n != v,
                                 true, false};
        const armv4t::CPSR p = armv4t::CPSR::from_word(f << 28);
        for (uint32_t cond = 0; cond < 16; ++cond) {
            EXPECT_EQ(armv4t::Interpreter::cond_passes(static_cast<armv4t::Cond>(cond), p),
                      expect[cond])
                << "cond " << cond << " flags " << f;
        }
    }
}

TEST_F(InterpTest, FailedConditionCostsOneAndTouchesNothing) {
    set_cpsr(kFlagZ | armv4t::kModeSystem);
    // Had the skipped load been priced, these wait states would raise the cycle count above 1.
    bus.extra_wait = 7;
    s.r[1] = 0x2000;
    EXPECT_EQ(arm(0x15910000), StepStatus::Executed);  // LDRNE r0, [r1]
    EXPECT_EQ(s.r[15], 0x08000004u);
    EXPECT_EQ(cycles, 1u);
    EXPECT_TRUE(bus.queries.empty());

    s.r[0] = 5;
    // r1 holds 0x2000, so an executed move would overwrite the 5 in r0.
    arm(0xF1A00001);  // MOVNV r0, r1: never executes
    EXPECT_EQ(s.r[0], 5u);

    set_cpsr(kFlagZ | armv4t::kModeSystem | armv4t::kCpsrT);
    EXPECT_EQ(thumb(0xD1FE), StepStatus::Executed);  // BNE .
    // r15 was 0x08000008 after the two skipped ARM instructions, and a skipped Thumb instruction
    // adds 2.
    EXPECT_EQ(s.r[15], 0x0800000Au);
    EXPECT_EQ(cycles, 1u);
}

TEST_F(InterpTest, UndefinedNotImplementedAndSwiChangeNothing) {
    s.r[0] = 1;
    const armv4t::CPUState before = s;
    auto unchanged = [&] {
        // The comparison includes r15, so these statuses leave pc on the instruction itself.
        // Exception entry is a separate call, such as enter_swi.
        EXPECT_EQ(std::memcmp(s.r, before.r, sizeof s.r), 0);
        EXPECT_EQ(s.cpsr.word(), before.cpsr.word());
    };
    EXPECT_EQ(arm(0xEE000000), StepStatus::Undefined);  // coprocessor space
    EXPECT_EQ(cycles, 1u);
    unchanged();
    EXPECT_EQ(arm(0xEF000005), StepStatus::SoftwareInterrupt);
    // SWI is charged three cycles by step even though the jump to the vector has not happened yet.
    EXPECT_EQ(cycles, 3u);
    unchanged();

    // step takes a decoded record, so a valid MOV r0, r0 supplies the condition and other fields
    // and only the operation is replaced.
    armv4t::Instr blx = armv4t::ArmDecoder::decode(0xE1A00000, 0x08000000);
    blx.op = armv4t::IrOp::Blx;
    EXPECT_EQ(armv4t::Interpreter::step(s, bus, blx, &cycles), StepStatus::NotImplemented);
    EXPECT_EQ(cycles, 1u);
    blx.op = armv4t::IrOp::Und;
    EXPECT_EQ(armv4t::Interpreter::step(s, bus, blx, &cycles), StepStatus::NotImplemented);
    unchanged();

    // The condition is tested first: a failing undefined record just advances.
    set_cpsr(armv4t::kModeSystem);
    // The condition is EQ and set_cpsr has just cleared Z, so it fails. r15 is still 0x08000000
    // because none of the earlier steps moved it.
    EXPECT_EQ(arm(0x0E000000), StepStatus::Executed);
    EXPECT_EQ(s.r[15], 0x08000004u);
}

TEST_F(InterpTest, NullCyclePointerAsksTheBusNothing) {
    s.r[4] = 0x2000;
    const armv4t::Instr ins =
        armv4t::ArmDecoder::decode(0xE8B4000F, 0x08000000);  // LDMIA r4!, {r0-r3}
    // The load still runs in full and writes back 0x2000 + 4 * 4; only the timing work is skipped.
    EXPECT_EQ(armv4t::Interpreter::step(s, bus, ins, nullptr), StepStatus::Executed);
    EXPECT_EQ(s.r[4], 0x2010u);
    EXPECT_TRUE(bus.queries.empty());
}

TEST_F(InterpTest, ArmBranches) {
    // The offset counts from pc + 8, so a zero offset lands two instructions on, while lr gets the
    // address of the next instruction.
    EXPECT_EQ(arm(0xEB000000), StepStatus::PcWritten);  // BL +0
    EXPECT_EQ(s.r[15], 0x08000008u);
    EXPECT_EQ(s.r[14], 0x08000004u);
    EXPECT_EQ(cycles, 3u);
    // The offset is -2 words, which cancels the 8 bytes of pipeline lead, so r15 stays put.
    EXPECT_EQ(arm(0xEAFFFFFE), StepStatus::PcWritten);  // B .
    EXPECT_EQ(s.r[15], 0x08000008u);
}

TEST_F(InterpTest, BxSwitchesInstructionSet) {
    // Bit 0 selects Thumb state and is removed from the address.
    s.r[0] = 0x08000201;
    EXPECT_EQ(arm(0xE12FFF10), StepStatus::PcWritten);  // BX r0
    EXPECT_EQ(s.r[15], 0x08000200u);
    EXPECT_TRUE(s.thumb);
    EXPECT_TRUE(s.cpsr.t);
    EXPECT_EQ(cycles, 3u);

    // Thumb pc reads as 0x08000200 + 4, whose bit 0 is clear, so this switches back to ARM.
    EXPECT_EQ(thumb(0x4778), StepStatus::PcWritten);  // BX pc: to ARM at pc + 4
    EXPECT_EQ(s.r[15], 0x08000204u);
    EXPECT_FALSE(s.thumb);
    EXPECT_FALSE(s.cpsr.t);

    s.r[0] = 0x08000102;  // bit 1 stays
    arm(0xE12FFF10);
    EXPECT_EQ(s.r[15], 0x08000102u);
}

TEST_F(InterpTest, ThumbLongBranchWithLink) {
    set_cpsr(armv4t::kModeSystem | armv4t::kCpsrT);
    // The first half parks pc + 4 plus the high offset in lr, here 0x08000004, and the second half
    // needs it there.
    EXPECT_EQ(thumb(0xF000), StepStatus::Executed);  // bl.hi
    EXPECT_EQ(cycles, 1u);
    EXPECT_EQ(s.r[15], 0x08000002u);
    EXPECT_EQ(thumb(0xF810), StepStatus::PcWritten);  // bl.lo
    EXPECT_EQ(cycles, 3u);
    // The return address is the halfword after the pair with bit 0 set, so that a BX to lr stays
    // in Thumb.
    EXPECT_EQ(s.r[14], 0x08000005u);
    // The second half adds 0x10 * 2 to the parked 0x08000004.
    EXPECT_EQ(s.r[15], 0x08000024u);

    s.r[15] = 0x08000100;
    thumb(0xE7FE);  // B .
    EXPECT_EQ(s.r[15], 0x08000100u);
}

TEST_F(InterpTest, Multiplies) {
    struct Case {
        const char* name;
        uint32_t encoding;  // lo/rd r0, hi r1, rm r2, rs r3 (MLA accumulator r4)
        // The accumulating long forms add to the r1:r0 pair: smlal_negative computes 10 + (-1 * 3)
        // = 7.
        uint32_t r0, r1, r2, r3;
        uint32_t expect_r0, expect_r1;
        // Long forms take N from bit 63 and Z from all 64 bits, so smlals_bit63 sets N but not Z
        // although its low word is 0.
        uint32_t expect_flags;  // C and V start set and must stay
        // The cost depends on the significant bytes of r3. For umull 0xFFFFFFFF needs all four,
        // giving 1 + 4 + 1 = 6; smull treats it as -1, which needs one, giving 1 + 1 + 1 = 3.
        // Accumulating adds one more cycle.
        uint32_t expect_cycles;
    } cases[] = {
        {"mul", 0xE0000392, 0, 0, 7, 0xFF, 7 * 0xFF, 0, kFlagC | kFlagV, 2},
        {"muls_zero", 0xE0100392, 9, 9, 0, 0xFFFFFF80, 0, 9, kFlagZ | kFlagC | kFlagV, 2},
        {"mla", 0xE0204392, 0, 0, 3, 0x10000, 0x30000 + 100, 0, kFlagC | kFlagV, 5},
        {"umull", 0xE0810392, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFE, kFlagC | kFlagV, 6},
        {"umull_m1", 0xE0810392, 0, 0, 2, 0xFFFFFF80, 0xFFFFFF00, 1, kFlagC | kFlagV, 6},
        {"smull", 0xE0C10392, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, kFlagC | kFlagV, 3},
        {"smull_neg", 0xE0D10392, 0, 0, 2, 0xFFFFFF80, 0xFFFFFF00, 0xFFFFFFFF,
         kFlagN | kFlagC | kFlagV, 3},
        {"umlals_sum_zero", 0xE0B10392, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0, 0,
         kFlagZ | kFlagC | kFlagV, 4},
        {"smlal_negative", 0xE0E10392, 10, 0, 0xFFFFFFFF, 3, 7, 0, kFlagC | kFlagV, 4},
        {"smlals_bit63", 0xE0F10392, 0, 0x80000000, 0, 0, 0, 0x80000000, kFlagN | kFlagC | kFlagV,
         4},
    };
    for (const Case& k : cases) {
        set_cpsr(kFlagC | kFlagV | armv4t::kModeSystem);
        s.r[0] = k.r0;
        s.r[1] = k.r1;
        s.r[2] = k.r2;
        s.r[3] = k.r3;
        s.r[4] = 100;
        EXPECT_EQ(arm(k.encoding), StepStatus::Executed) << k.name;
        EXPECT_EQ(s.r[0], k.expect_r0) << k.name;
        EXPECT_EQ(s.r[1], k.expect_r1) << k.name;
        EXPECT_EQ(flags(), k.expect_flags) << k.name;
        EXPECT_EQ(cycles, k.expect_cycles) << k.name;
    }

    // RdHi = RdLo: the high word is written last and remains.
    s.r[2] = 0x10000;
    s.r[3] = 0x10001;
    arm(0xE0800392);  // UMULL r0, r0, r2, r3
    // The product is 0x100010000, so the high word 1 replaces the low word 0x00010000.
    EXPECT_EQ(s.r[0], 1u);
}

TEST_F(InterpTest, ThumbMulPricesTheDestination) {
    set_cpsr(armv4t::kModeSystem | armv4t::kCpsrT);
    s.r[0] = 0x12345678;
    s.r[1] = 2;
    thumb(0x4348);  // MUL r0, r1
    EXPECT_EQ(s.r[0], 0x2468ACF0u);
    // The old r0 has four significant bytes and sets the cost; pricing r1, which is 2, would give
    // only 1 + 1.
    EXPECT_EQ(cycles, 1u + 4u);
}

TEST_F(InterpTest, MrsAndMsr) {
    set_cpsr(0x60000012);
    s.spsr[2] = 0x9000001F;
    arm(0xE10F0000);  // MRS r0, cpsr
    EXPECT_EQ(s.r[0], 0x60000012u);
    arm(0xE14F0000);  // MRS r0, spsr
    EXPECT_EQ(s.r[0], 0x9000001Fu);

    s.r[0] = 0xF00000D3;
    // Only the top byte is selected, so 0x9000001F becomes 0xF000001F and the mode bits stay.
    arm(0xE168F000);  // MSR spsr_f, r0
    EXPECT_EQ(s.spsr[2], 0xF000001Fu);
    arm(0xE16FF000);  // MSR spsr_fsxc, r0
    EXPECT_EQ(s.spsr[2], 0xF00000D3u);
    EXPECT_EQ(s.cpsr.word(), 0x60000012u);

    // The immediate 0x0F is rotated right by 4 to reach the flag bits.
    arm(0xE328F20F);  // MSR cpsr_f, #0xF0000000
    EXPECT_EQ(s.cpsr.word(), 0xF0000012u);
    EXPECT_EQ(cycles, 1u);
}

// User and System mode have no SPSR: an MSR to it changes nothing and an
// MRS of it reads the CPSR, as on the ARM7TDMI.
TEST_F(InterpTest, SpsrTransfersWithoutAnSpsrReadTheCpsr) {
    for (uint32_t mode : {0x1Fu, 0x10u}) {
        set_cpsr(0x20000000u | mode);
        // Every slot gets the marker, so a stray write to any bank is caught.
        for (uint32_t& w : s.spsr) w = 0x1234u;
        s.r[0] = 0xF00000D3;
        arm(0xE169F000);  // MSR spsr_fc, r0
        arm(0xE14F1000);  // MRS r1, spsr
        EXPECT_EQ(s.r[1], 0x20000000u | mode);
        for (uint32_t w : s.spsr) EXPECT_EQ(w, 0x1234u);
    }
}

TEST_F(InterpTest, MsrInUserModeOnlyReachesFlags) {
    set_cpsr(0x10);
    s.r[0] = 0xF00000D3;
    // The value asks for Supervisor mode with interrupts masked; User mode ignores the whole
    // control field.
    arm(0xE121F000);  // MSR cpsr_c, r0
    EXPECT_EQ(s.cpsr.word(), 0x10u);
    arm(0xE129F000);  // MSR cpsr_fc, r0
    EXPECT_EQ(s.cpsr.word(), 0xF0000010u);
}

TEST_F(InterpTest, MsrModeSwitchesBankRegisters) {
    // Each value carries its bank index, so a register loaded from the wrong bank identifies
    // itself.
    for (uint32_t i = 0; i < 6; ++i) {
        s.banked_sp[i] = 0x5000 + i;
        s.banked_lr[i] = 0x6000 + i;
    }
    for (uint32_t i = 0; i < 5; ++i) s.fiq_r8_r12[i] = 0xF800 + i;
    for (uint32_t i = 8; i < 15; ++i) s.r[i] = 0x100 + i;

    s.r[0] = 0xD2;
    arm(0xE129F000);  // MSR cpsr_fc, r0: System -> IRQ
    EXPECT_EQ(s.cpsr.mode, armv4t::kModeIrq);
    EXPECT_TRUE(s.cpsr.i);
    EXPECT_TRUE(s.cpsr.f);
    EXPECT_EQ(s.r[13], 0x5002u);
    EXPECT_EQ(s.r[14], 0x6002u);
    // The System values 0x10D and 0x10E must be saved to bank 0 before the IRQ values are loaded.
    EXPECT_EQ(s.banked_sp[0], 0x10Du);
    EXPECT_EQ(s.banked_lr[0], 0x10Eu);
    EXPECT_EQ(s.r[8], 0x108u) << "r8-r12 are shared outside FIQ";

    s.r[0] = 0xD1;
    // Leaving for FIQ saves the IRQ sp to bank 2 and also exchanges r8-r12, which have a separate
    // copy only in FIQ mode.
    arm(0xE129F000);  // IRQ -> FIQ
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.r[8 + i], 0xF800 + i);
        EXPECT_EQ(s.usr_r8_r12[i], 0x108 + i);
    }
    EXPECT_EQ(s.r[13], 0x5001u);
    EXPECT_EQ(s.banked_sp[2], 0x5002u);

    // Differs from the 0xF800 loaded earlier, so the check on fiq_r8_r12 proves that the live
    // value was saved.
    s.r[8] = 0xABC;
    s.r[0] = 0x1F;
    arm(0xE129F000);  // FIQ -> System
    EXPECT_EQ(s.fiq_r8_r12[0], 0xABCu);
    EXPECT_EQ(s.r[8], 0x108u);
    EXPECT_EQ(s.r[13], 0x10Du);
    EXPECT_EQ(s.r[14], 0x10Eu);

    // User and System share a bank: nothing moves.
    s.r[0] = 0x10;
    arm(0xE121F000);
    EXPECT_EQ(s.cpsr.mode, armv4t::kModeUser);
    EXPECT_EQ(s.r[13], 0x10Du);
    EXPECT_EQ(s.banked_sp[0], 0x10Du);
}

TEST_F(InterpTest, MsrControlFieldSetsThumbBit) {
    s.r[0] = 0x3F;
    arm(0xE121F000);  // MSR cpsr_c, r0
    EXPECT_TRUE(s.cpsr.t);
    // s.thumb mirrors the T bit, and an MSR must keep the two in step.
    EXPECT_TRUE(s.thumb);
}

TEST_F(InterpTest, EveryBankSurvivesARoundTrip) {
    const uint8_t modes[] = {armv4t::kModeFiq, armv4t::kModeIrq, armv4t::kModeSvc, armv4t::kModeAbt,
                             armv4t::kModeUnd};
    for (uint8_t mode : modes) {
        s.r[0] = mode;
        arm(0xE121F000);  // MSR cpsr_c, r0
        s.r[13] = 0x1300 + mode;
        s.r[14] = 0x1400 + mode;
        // A bank is written only when its mode is left, so each pass goes back to System before
        // the next mode is entered.
        s.r[0] = armv4t::kModeSystem;
        arm(0xE121F000);
    }
    for (uint8_t mode : modes) {
        const uint32_t b = armv4t::bank_of_mode(mode);
        EXPECT_EQ(s.banked_sp[b], 0x1300u + mode);
        EXPECT_EQ(s.banked_lr[b], 0x1400u + mode);
    }
    s.r[0] = armv4t::kModeUnd;
    arm(0xE121F000);
    EXPECT_EQ(s.r[13], 0x1300u + armv4t::kModeUnd);
}

TEST_F(InterpTest, IrqEntryAndReturn) {
    set_cpsr(0x2000003F);  // C, Thumb, System
    s.r[13] = 0x03007F00;
    s.r[14] = 0x08000999;
    s.banked_sp[2] = 0x03007FA0;
    s.cpsr.f = true;
    // lr becomes the given address plus 4, even for Thumb code, so the usual SUBS pc, lr, #4
    // resumes at 0x08000102.
    armv4t::Interpreter::enter_irq(s, 0x08000102);
    // The saved word is 0x2000003F plus the F bit 0x40, taken before entry changes anything.
    EXPECT_EQ(s.spsr[2], 0x2000007Fu);
    EXPECT_EQ(s.cpsr.word(), 0x200000D2u) << "T cleared, I set, F kept";
    EXPECT_FALSE(s.thumb);
    EXPECT_EQ(s.r[15], 0x18u);
    EXPECT_EQ(s.r[14], 0x08000106u);
    EXPECT_EQ(s.r[13], 0x03007FA0u);
    EXPECT_EQ(s.banked_sp[0], 0x03007F00u);
    EXPECT_EQ(s.banked_lr[0], 0x08000999u);

    EXPECT_EQ(arm(0xE25EF004), StepStatus::ExceptionReturn);  // SUBS pc, lr, #4
    // The target keeps bit 1 because the restored state is Thumb; word alignment would resume one
    // instruction early.
    EXPECT_EQ(s.r[15], 0x08000102u);
    EXPECT_EQ(s.cpsr.word(), 0x2000007Fu);
    EXPECT_TRUE(s.thumb);
    EXPECT_EQ(s.r[13], 0x03007F00u);
    EXPECT_EQ(s.r[14], 0x08000999u);
}

TEST_F(InterpTest, IrqEntryFromFiqBanksR8ToR12) {
    set_cpsr(0x11);  // FIQ with IRQ enabled
    for (uint32_t i = 0; i < 5; ++i) {
        s.r[8 + i] = 0xF0 + i;
        s.usr_r8_r12[i] = 0x80 + i;
    }
    armv4t::Interpreter::enter_irq(s, 0x08000100);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.r[8 + i], 0x80 + i) << "IRQ mode sees the shared r" << 8 + i;
        EXPECT_EQ(s.fiq_r8_r12[i], 0xF0 + i);
    }

    // Changing the shared registers inside the handler shows that the return saves them to
    // usr_r8_r12 and not over the FIQ copies.
    for (uint32_t i = 0; i < 5; ++i) s.r[8 + i] = 0x180 + i;
    EXPECT_EQ(arm(0xE25EF004), StepStatus::ExceptionReturn);  // SUBS pc, lr, #4
    EXPECT_EQ(s.cpsr.mode, armv4t::kModeFiq);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.r[8 + i], 0xF0 + i);
        EXPECT_EQ(s.usr_r8_r12[i], 0x180 + i);
    }
}

TEST_F(InterpTest, SwiEntry) {
    set_cpsr(0x8000001F);
    s.r[13] = 0x03007F00;
    s.banked_sp[3] = 0x03007FE0;
    // Unlike enter_irq, the address goes into lr unchanged, so it must already be that of the
    // instruction after the SWI.
    armv4t::Interpreter::enter_swi(s, 0x08000004);
    EXPECT_EQ(s.spsr[3], 0x8000001Fu);
    EXPECT_EQ(s.cpsr.word(), 0x80000093u);
    EXPECT_EQ(s.r[15], 0x08u);
    EXPECT_EQ(s.r[14], 0x08000004u);
    EXPECT_EQ(s.r[13], 0x03007FE0u);
    EXPECT_EQ(s.banked_sp[0], 0x03007F00u);
}

TEST_F(InterpTest, ExceptionReturnToFiqReloadsFiqRegisters) {
    set_cpsr(0x13);
    // The saved mode is FIQ, so the return has to load r8-r12 as well as sp and lr.
    s.spsr[3] = 0x11;
    for (uint32_t i = 0; i < 5; ++i) {
        s.r[8 + i] = 0x80 + i;
        s.fiq_r8_r12[i] = 0xF0 + i;
    }
    s.r[14] = 0x08000400;
    EXPECT_EQ(arm(0xE1B0F00E), StepStatus::ExceptionReturn);  // MOVS pc, lr
    EXPECT_EQ(s.cpsr.mode, armv4t::kModeFiq);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.r[8 + i], 0xF0 + i);
        // The values in use under Supervisor mode are the shared ones and must be saved when FIQ
        // takes over.
        EXPECT_EQ(s.usr_r8_r12[i], 0x80 + i);
    }
}

}  // namespace
}  // namespace interp_test
