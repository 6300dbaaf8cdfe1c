// Flags, conditions, shifts, PSR transfers, user-bank access and exception
// returns on the guest CPU record.
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

// Checks the flag, condition, shift, status-register and banking helpers. Each test loads the
// shared g_cpu record, calls a helper, then compares both what it should change and what it must
// leave alone. The mode in the CPSR decides which registers a helper reaches, so it is set before
// the call. In the banked arrays slot 0 belongs to User and System, 1 to FIQ, 2 to IRQ and 3 to
// Supervisor. The running mode's registers live in R[], and a mode change stores them in the old
// slot before loading the new one.
constexpr uint32_t N = 0x80000000u, Z = 0x40000000u, C = 0x20000000u, V = 0x10000000u;
// CPSR bit 7 masks interrupts and bit 5 selects Thumb state.
constexpr uint32_t kI = 0x80u, kT = 0x20u;

using Psr = RuntimeCore;

TEST_F(Psr, ConditionsFollowTheArmRulesForEveryFlagCombination) {
    for (uint32_t flags = 0; flags < 16; ++flags) {
        // The four loop bits stand for N, Z, C and V from high to low, matching CPSR bits 31 to
        // 28. For example, flags = 6 sets Z and C, so condition 8 (c && !z) fails and condition 9
        // passes.
        const bool n = flags & 8, z = flags & 4, c = flags & 2, v = flags & 1;
        // The index is the ARM condition number, with each odd entry the opposite of the one
        // before it; 14 always passes and 15 never does.
        const bool expected[16] = {z,  !z,     c,      !c,          n,           !n,
                                   v,  !v,     c && !z, !c || z,    n == v,      n != v,
                                   !z && n == v,       z || n != v, true,        false};
        g_cpu.cpsr = (flags << 28) | kModeSystem;
        for (uint32_t cond = 0; cond < 16; ++cond)
            EXPECT_EQ(arm_cond_passes(cond), expected[cond] ? 1 : 0)
                << "cond " << cond << " flags " << flags;
    }
    // Only the low four bits name the condition.
    g_cpu.cpsr = kModeSystem;
    // 0x1E masks down to 0xE, the condition that always passes.
    EXPECT_EQ(arm_cond_passes(0x1E), 1);
    EXPECT_EQ(arm_cond_passes(0xF), 0);
}

TEST_F(Psr, FlagSettersComputeCarryAndOverflowAndKeepTheRest) {
    struct Case {
        const char* name;
        void (*apply)();
        uint32_t before;  // flags before
        uint32_t after;   // flags after
    };
    // The add and subtract setters take the finished result as their last argument. After a
    // subtraction C means that no borrow occurred: 5 - 5 sets Z and C, while 0 - 1 clears C.
    // 0x80000000 - 1 leaves the signed range, so it sets V as well as C.
    const Case cases[] = {
        {"sub 5-5", [] { arm_set_nzcv_sub(5, 5, 0); }, N | V, Z | C},
        {"sub 0x80000000-1", [] { arm_set_nzcv_sub(0x80000000u, 1, 0x7FFFFFFFu); }, 0, C | V},
        {"sub 0-1 borrows", [] { arm_set_nzcv_sub(0, 1, 0xFFFFFFFFu); }, C, N},
        {"add overflow", [] { arm_set_nzcv_add(0x7FFFFFFFu, 1, 0x80000000u); }, C | Z, N | V},
        {"add carry out", [] { arm_set_nzcv_add(0xFFFFFFFFu, 1, 0); }, N, Z | C},
        {"adc carry from carry-in", [] { arm_set_nzcv_adc(0xFFFFFFFFu, 0, 1, 0); }, 0, Z | C},
        {"adc overflow", [] { arm_set_nzcv_adc(0x7FFFFFFFu, 0, 1, 0x80000000u); }, 0, N | V},
        {"sbc borrow without carry-in", [] { arm_set_nzcv_sbc(5, 5, 0, 0xFFFFFFFFu); }, C, N},
        {"sbc with carry-in", [] { arm_set_nzcv_sbc(0, 0, 1, 0); }, N, Z | C},
        {"nz keeps C and V", [] { arm_set_nz(0); }, N | C | V, Z | C | V},
        {"logic sets C, keeps V", [] { arm_set_nzc_logic(0x80000000u, 1); }, Z | V, N | C | V},
        {"logic clears C", [] { arm_set_nzc_logic(1, 0); }, C | Z, 0},
    };
    for (const Case& c : cases) {
        // The interrupt mask, Thumb bit and mode are present in every case, so a setter that
        // rebuilt the whole CPSR instead of its flags would fail the comparison.
        g_cpu.cpsr = c.before | kI | kT | kModeSvc;
        c.apply();
        EXPECT_EQ(g_cpu.cpsr, c.after | kI | kT | kModeSvc) << c.name;
    }
}

TEST_F(Psr, RegisterShiftsGiveArmResultsAndCarries) {
    using Shift = uint32_t (*)(uint32_t, uint32_t, int);
    struct Case {
        const char* name;
        Shift fn;
        uint32_t value, amount;
        // Zero asks for the result alone, and C must then keep its old value.
        int set_carry;
        uint32_t carry_in;
        uint32_t result, carry_out;
    };
    // Amounts of 32 and more need handling of their own, because C++ leaves such shifts of a
    // 32-bit value undefined. LSL by 32 gives 0 and carries out bit 0; LSL by 33 gives 0 for both.
    // ASR goes on filling with the sign bit. ROR by a nonzero multiple of 32 keeps the value and
    // carries out bit 31.
    const Case cases[] = {
        {"lsl 0 keeps C", arm_shift_lsl, 5, 0, 1, 1, 5, 1},
        {"lsl 1", arm_shift_lsl, 0x80000001u, 1, 1, 0, 2, 1},
        {"lsl 31", arm_shift_lsl, 3, 31, 1, 0, 0x80000000u, 1},
        {"lsl 32", arm_shift_lsl, 1, 32, 1, 0, 0, 1},
        {"lsl 33", arm_shift_lsl, 0xFFFFFFFFu, 33, 1, 1, 0, 0},
        {"lsl 256", arm_shift_lsl, 0xFFFFFFFFu, 256, 1, 1, 0, 0},
        {"lsl without carry", arm_shift_lsl, 0x80000001u, 1, 0, 0, 2, 0},
        {"lsr 1", arm_shift_lsr, 3, 1, 1, 0, 1, 1},
        {"lsr 32", arm_shift_lsr, 0x80000000u, 32, 1, 0, 0, 1},
        {"lsr 33", arm_shift_lsr, 0x80000000u, 33, 1, 1, 0, 0},
        {"asr 31", arm_shift_asr, 0x80000000u, 31, 1, 1, 0xFFFFFFFFu, 0},
        {"asr 32 negative", arm_shift_asr, 0x80000000u, 32, 1, 0, 0xFFFFFFFFu, 1},
        {"asr 40 positive", arm_shift_asr, 0x40000000u, 40, 1, 1, 0, 0},
        {"ror 1", arm_shift_ror, 1, 1, 1, 0, 0x80000000u, 1},
        {"ror 32", arm_shift_ror, 0x80000001u, 32, 1, 0, 0x80000001u, 1},
        {"ror 64", arm_shift_ror, 2, 64, 1, 1, 2, 0},
        {"ror 0 keeps C", arm_shift_ror, 0x80000000u, 0, 1, 0, 0x80000000u, 0},
        {"ror without carry", arm_shift_ror, 1, 1, 0, 0, 0x80000000u, 0},
    };
    for (const Case& c : cases) {
        g_cpu.cpsr = (c.carry_in ? C : 0u) | kModeSystem;
        EXPECT_EQ(c.fn(c.value, c.amount, c.set_carry), c.result) << c.name;
        EXPECT_EQ((g_cpu.cpsr >> 29) & 1u, c.carry_out) << c.name;
        // With C masked out the rest must equal the starting mode, so a shift may not touch N, Z
        // or V.
        EXPECT_EQ(g_cpu.cpsr & ~C, kModeSystem) << c.name;
    }
}

TEST_F(Psr, MsrCpsrChangesModeOnlyWithTheControlFieldAndRebanks) {
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000123;
    // Slot 2 holds the IRQ stack pointer and link register that should appear in r13 and r14 after
    // the mode change.
    g_cpu.banked_sp[2] = 0x03007FA0;
    g_cpu.banked_lr[2] = 0x11111111;

    runtime_msr_cpsr(kI | kModeIrq, 0x8);  // flags field only: no mode change
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);

    // Mask bit 0 selects the control byte. The System r13 and r14 go to slot 0 before those of IRQ
    // are loaded.
    runtime_msr_cpsr(kI | kModeIrq, 0x1);
    EXPECT_EQ(g_cpu.cpsr, kI | kModeIrq);
    EXPECT_EQ(g_cpu.banked_sp[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.banked_lr[0], 0x08000123u);
    EXPECT_EQ(g_cpu.R[13], 0x03007FA0u);
    EXPECT_EQ(g_cpu.R[14], 0x11111111u);

    // Into FIQ r8-r12 change too; back out they return.
    for (int i = 0; i < 5; ++i) {
        // IRQ mode is running and shares r8-r12 with System, so the live registers hold the
        // ordinary values while fiq_r8_r12 holds the set waiting for FIQ.
        g_cpu.R[8 + i] = 0x100u + i;
        g_cpu.fiq_r8_r12[i] = 0xF00u + i;
    }
    runtime_msr_cpsr(kModeFiq, 0x1);
    EXPECT_EQ(g_cpu.R[8], 0xF00u);
    EXPECT_EQ(g_cpu.R[12], 0xF04u);
    runtime_msr_cpsr(kModeSystem, 0x1);
    EXPECT_EQ(g_cpu.R[8], 0x100u);
    EXPECT_EQ(g_cpu.fiq_r8_r12[4], 0xF04u);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);

    // System to User shares a bank: nothing moves.
    runtime_msr_cpsr(kModeUser, 0x1);
    EXPECT_EQ(g_cpu.cpsr, kModeUser);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
}

TEST_F(Psr, MsrCpsrInUserModeChangesOnlyTheFlagsAndUnimplementedBitsReadZero) {
    g_cpu.cpsr = kModeUser;
    // All four fields are selected, and the low byte 0xD3 asks for Supervisor mode, yet User mode
    // may change only the top four bits.
    runtime_msr_cpsr(0xF00000D3u, 0xF);
    EXPECT_EQ(g_cpu.cpsr, 0xF0000000u | kModeUser);

    g_cpu.cpsr = kModeSystem;
    // Bits 8 to 27 are dropped: 0xFFFFFF1F is stored as 0xF000001F.
    runtime_msr_cpsr(0xFFFFFF1Fu, 0xF);
    EXPECT_EQ(g_cpu.cpsr, 0xF000001Fu);
}

TEST_F(Psr, SpsrTransfersUseTheCurrentBankAndModesWithoutOneReadTheCpsr) {
    g_cpu.spsr[0] = 0x1234;
    g_cpu.spsr[2] = 0x5678;
    g_cpu.spsr[3] = 0x00000010;
    for (uint32_t mode : {kModeSystem, kModeUser}) {
        g_cpu.cpsr = C | mode;
        runtime_msr_spsr(0xFFFFFFFFu, 0xF);  // no SPSR of its own: ignored
        EXPECT_EQ(runtime_mrs_spsr(), C | mode);
        EXPECT_EQ(g_cpu.spsr[0], 0x1234u);
    }

    g_cpu.cpsr = kI | kModeIrq;
    EXPECT_EQ(runtime_mrs_spsr(), 0x5678u);
    EXPECT_EQ(runtime_mrs_cpsr(), kI | kModeIrq);

    // Only the implemented bits are kept.
    g_cpu.cpsr = kI | kModeSvc;
    // Mask 0x8 writes the top byte alone: 0xA0 comes from the new value, and the low byte keeps
    // the earlier 0x10 instead of taking 0xFF.
    runtime_msr_spsr(0xA00000FFu, 0x8);
    EXPECT_EQ(g_cpu.spsr[3], 0xA0000010u);
    runtime_msr_spsr(0x0FFFFF00u | kI, 0xF);
    EXPECT_EQ(g_cpu.spsr[3], kI);
}

TEST_F(Psr, UserRegisterAccessReachesTheUserBankFromPrivilegedModes) {
    struct Case {
        uint32_t mode, reg;
        // Points into g_cpu itself; it stays valid because the reset in the loop assigns in place.
        uint32_t* where;
    };
    // Only FIQ has its own r8-r12, so from IRQ r8 is the live register. System and User already
    // run on the user bank and use R[] throughout. Register 31 wraps to r15.
    const Case cases[] = {
        {kModeFiq, 8, &g_cpu.usr_r8_r12[0]},  {kModeFiq, 12, &g_cpu.usr_r8_r12[4]},
        {kModeFiq, 13, &g_cpu.banked_sp[0]},  {kModeIrq, 14, &g_cpu.banked_lr[0]},
        {kModeIrq, 8, &g_cpu.R[8]},           {kModeSvc, 3, &g_cpu.R[3]},
        {kModeSystem, 13, &g_cpu.R[13]},      {kModeUser, 14, &g_cpu.R[14]},
        {kModeSvc, 15 + 16, &g_cpu.R[15]},
    };
    for (const Case& c : cases) {
        g_cpu = {};
        g_cpu.cpsr = c.mode;
        runtime_write_user_reg(c.reg, 0xCAFE0000u + c.reg);
        EXPECT_EQ(*c.where, 0xCAFE0000u + c.reg) << "mode " << c.mode << " reg " << c.reg;
        EXPECT_EQ(runtime_read_user_reg(c.reg), 0xCAFE0000u + c.reg);
    }
}

TEST_F(Psr, ExceptionReturnRestoresModeBanksAndOnlyImplementedBits) {
    // Supervisor to User: CPSR from SPSR_svc, SP/LR from bank 0.
    g_cpu.cpsr = kI | kModeSvc;
    // Bits 8 to 27 are filled in on purpose and must not reach the CPSR.
    g_cpu.spsr[3] = 0x0FFFFF00u | N | kT | kModeUser;
    g_cpu.R[13] = 0x03007FE0;
    g_cpu.R[14] = 0x0800AAAA;
    g_cpu.banked_sp[0] = 0x03007F00;
    g_cpu.banked_lr[0] = 0x08001235;
    // The target lands in r15 unchanged, bit 0 included.
    runtime_exception_return(0x08001001);
    EXPECT_EQ(g_cpu.cpsr, N | kT | kModeUser);
    EXPECT_EQ(g_cpu.R[15], 0x08001001u);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0x08001235u);
    EXPECT_EQ(g_cpu.banked_sp[3], 0x03007FE0u);

    // FIQ to System: r8-r12 come back from the non-FIQ copy.
    g_cpu.cpsr = kI | kModeFiq;
    g_cpu.spsr[1] = kModeSystem;
    for (int i = 0; i < 5; ++i) {
        g_cpu.R[8 + i] = 0xF00u + i;
        g_cpu.usr_r8_r12[i] = 0x100u + i;
    }
    runtime_exception_return(0x08000200);
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(g_cpu.R[8], 0x100u);
    EXPECT_EQ(g_cpu.fiq_r8_r12[0], 0xF00u);

    // In System mode only r15 changes.
    g_cpu.spsr[0] = kModeIrq;
    runtime_exception_return(0x08000300);
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(g_cpu.R[15], 0x08000300u);
}

TEST_F(Psr, ExceptionReturnOutOfIrqModeEndsTheHandlerAndRestoreLeavesPcAlone) {
    // A return out of IRQ mode copies the nesting depth into g_irq_iret_depth; starting from 3 and
    // 0 makes that copy visible.
    g_irq_nest_depth = 3;
    g_irq_iret_depth = 0;
    g_cpu.cpsr = kI | kModeIrq;
    g_cpu.spsr[2] = kModeUser;
    g_cpu.R[15] = 0x188;
    runtime_restore_cpsr_from_spsr();
    EXPECT_EQ(g_cpu.cpsr, kModeUser);
    EXPECT_EQ(g_cpu.R[15], 0x188u);
    EXPECT_EQ(g_irq_iret_depth, 0u);
    runtime_restore_cpsr_from_spsr();  // nothing to restore from in User mode
    EXPECT_EQ(g_cpu.cpsr, kModeUser);

    g_cpu.cpsr = kI | kModeIrq;
    // spsr[2] still holds User mode from above, so this differs from the restore call in setting
    // r15 and signalling the end of the handler.
    runtime_exception_return(0x08000010);
    EXPECT_EQ(g_irq_iret_depth, 3u);

    // Leaving Supervisor mode is not an interrupt return.
    g_irq_iret_depth = 0;
    g_cpu.cpsr = kI | kModeSvc;
    g_cpu.spsr[3] = kModeUser;
    runtime_exception_return(0x08000010);
    EXPECT_EQ(g_irq_iret_depth, 0u);
}

}  // namespace
}  // namespace runtime_test
