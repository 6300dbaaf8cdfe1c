// Software interrupts (high-level emulation and the BIOS vector) and
// interrupt entry, including handlers that cannot finish in place.
#include <cstring>
#include <string>
#include <vector>

#include "gba/bios.h"
#include "runtime/bios_hle.h"
#include "runtime/diag_logs.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

constexpr uint32_t kN = 0x80000000u, kC = 0x20000000u, kI = 0x80u, kF = 0x40u, kT = 0x20u;

using Interrupts = RuntimeCore;

std::vector<std::pair<uint32_t, uint32_t>> g_hle_calls;

TEST_F(Interrupts, TheEmulatedBiosGetsTheSwiNumberOfEitherInstructionSet) {
    g_bios_hle_hook = [](uint32_t number, uint32_t low) {
        g_hle_calls.emplace_back(number, low);
        return 1;
    };
    g_hle_calls.clear();
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000104;
    runtime_swi(0x060000);
    runtime_swi(0x000006);  // in ARM state the number is bits 16-23
    g_cpu.cpsr = kModeUser | kT;
    runtime_swi(0x06);
    EXPECT_EQ(g_hle_calls, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 0}, {0, 6}, {6, 6}}));
    EXPECT_EQ(g_cpu.cpsr, kModeUser | kT);
    EXPECT_EQ(g_cpu.R[15], 0x08000104u);
}

// ObjAffineSet with a count of 2^32 - 1 would keep the BIOS busy for hours.
// Answered natively it lets guest time go on (frames pass, so devices and
// interrupts do), ends once it has kept the guest for longer than any real
// use does, naming the call, and at once when a stop is asked for (Ctrl+C,
// the debug server's quit), which it latches for the run to end.
TEST_F(Interrupts, AnEmulatedSwiWithAnEndlessCountLetsTimeGoOnAndEnds) {
    fresh_process_death_tests();
    const auto run = [] {
        gba::bios_hle_set_mode(gba::BiosHleMode::Hle);
        g_cpu.cpsr = kModeUser;
        g_cpu.R[15] = 0x08000104;
        const auto endless = [] {
            g_cpu.R[0] = 0x03000000;
            g_cpu.R[1] = 0x03001000;
            g_cpu.R[2] = 0xFFFFFFFF;
            g_cpu.R[3] = 0;
            const uint64_t frames = g_runtime_vblank_starts;
            const uint64_t cycles = g_runtime_cycles;
            runtime_swi(0x0F0000);
            return std::to_string(g_runtime_vblank_starts - frames) + " frames " +
                   std::to_string(g_runtime_cycles - cycles) + " cycles";
        };
        const std::string alone = endless();
        corvane::runtime_request_stop_async();
        const std::string stopped = endless();
        exit_reporting("alone: " + alone + "\nstopped: " + stopped +
                       " quit=" + std::to_string(g_frame_present_quit) + "\n");
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "bios_hle: SWI 0x0F ended after 67[0-9]{5} steps \\(268[0-9]{6} cycles\\) of what "
                "the guest asked for \\(pc=0x08000104\\)\n"
                "alone: 9[0-9][0-9] frames 268[0-9]{6} cycles\n"
                "stopped: [01] frames [0-9]{6} cycles quit=1\n");
}

// A long call answered natively lets the VBlank interrupts in as the BIOS
// would; the handlers that run inside it over many frames are not a guest
// held away from frames, so nothing unwinds and the call finishes whole.
TEST_F(Interrupts, InterruptsTakenInsideALongEmulatedSwiLeaveItWhole) {
    install_tables({}, {kAckingIrqRow});
    gba::bios_hle_set_mode(gba::BiosHleMode::Hle);
    g_irq_entries.clear();
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000104;
    bus_write_u16(0x04000004, 0x0008);  // VBlank interrupt on
    enable_irqs(1);
    bus_write_u16(0x03000000, 0xABCD);
    g_cpu.R[0] = 0x03000000;
    g_cpu.R[1] = 0x02000000;
    g_cpu.R[2] = 0x011FFFFF;  // fill 2^21 - 1 halfwords: 15 frames
    const uint64_t frames = g_runtime_vblank_starts;
    runtime_swi(0x0B0000);
    gba::bios_hle_set_mode(gba::BiosHleMode::Lle);
    EXPECT_GE(g_runtime_vblank_starts - frames, 14u);
    EXPECT_GE(g_irq_entries.size(), 14u);
    EXPECT_FALSE(corvane::runtime_unwinding());
    EXPECT_EQ(bus().load16(0x0203FFFE), 0xABCDu);
}

struct SwiEntry {
    uint32_t cpsr, spsr, lr, sp;
    uint64_t cycles;
};
std::vector<SwiEntry> g_swi_entries;

// The BIOS SWI vector as translated code: records, then MOVS pc, lr.
void swi_vector() {
    GUEST_INSN(0x08);
    g_swi_entries.push_back(
        {g_cpu.cpsr, runtime_mrs_spsr(), g_cpu.R[14], g_cpu.R[13], g_runtime_cycles});
    runtime_exception_return(g_cpu.R[14]);
}

TEST_F(Interrupts, ASwiWithoutEmulationEntersSupervisorModeAtTheVector) {
    install_tables({}, {{0x08, 0, 0, swi_vector}});
    g_swi_entries.clear();
    g_bios_hle_hook = [](uint32_t, uint32_t) { return 0; };  // declines: the BIOS runs
    runtime_tick(1);
    const uint32_t caller = kN | kC | kF | kT | kModeUser;
    g_cpu.cpsr = caller;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000777;
    g_cpu.banked_sp[3] = 0x03007FE0;
    g_cpu.R[15] = 0x08000102;
    const uint64_t cycles = g_runtime_cycles;
    runtime_swi(0x06);
    ASSERT_EQ(g_swi_entries.size(), 1u);
    const SwiEntry& e = g_swi_entries[0];
    EXPECT_EQ(e.cpsr, kN | kC | kI | kF | kModeSvc);
    EXPECT_EQ(e.spsr, caller);
    EXPECT_EQ(e.lr, 0x08000102u);
    EXPECT_EQ(e.sp, 0x03007FE0u);
    EXPECT_EQ(e.cycles, cycles);  // the caller charged the instruction
    EXPECT_EQ(g_cpu.cpsr, caller);
    EXPECT_EQ(g_cpu.R[15], 0x08000102u);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0x08000777u);

    // From Supervisor mode: the same stack, a new link register.
    g_swi_entries.clear();
    g_cpu.cpsr = kI | kModeSvc;
    g_cpu.R[13] = 0x03007FD0;
    g_cpu.R[14] = 0x111;
    g_cpu.banked_sp[3] = 0xBAD;
    g_cpu.R[15] = 0x00000200;
    runtime_swi(0x0B0000);
    ASSERT_EQ(g_swi_entries.size(), 1u);
    EXPECT_EQ(g_swi_entries[0].sp, 0x03007FD0u);
    EXPECT_EQ(g_swi_entries[0].lr, 0x00000200u);
    EXPECT_EQ(g_swi_entries[0].spsr, kI | kModeSvc);
    EXPECT_EQ(g_cpu.R[13], 0x03007FD0u);
    EXPECT_EQ(g_cpu.R[14], 0x00000200u);
}

// An interrupt vector that uses the scratch registers.
void clobbering_irq_vector() {
    GUEST_INSN(0x18);
    g_irq_entries.push_back({g_runtime_cycles, 0, g_cpu.cpsr, runtime_mrs_spsr(), g_cpu.R[14],
                             g_cpu.R[13], g_runtime_irq_from_halt});
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0xDEAD0000u + r;
    bus_write_u16(0x04000202, 0xFFFF);
    runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(Interrupts, AnInterruptSavesTheCallerAndInIrqModeKeepsItsStack) {
    install_tables({}, {{0x18, 0, 0, clobbering_irq_vector}});
    g_cpu.cpsr = kModeIrq;
    g_cpu.R[13] = 0x03007FA0;
    g_cpu.R[14] = 0x222;
    g_cpu.banked_sp[2] = 0xBAD;
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0x100u + r;
    runtime_irq(0x08000300);
    ASSERT_EQ(g_irq_entries.size(), 1u);
    EXPECT_EQ(g_irq_entries[0].sp, 0x03007FA0u);
    EXPECT_EQ(g_irq_entries[0].lr, 0x08000304u);
    EXPECT_EQ(g_irq_entries[0].spsr, kModeIrq);
    EXPECT_EQ(g_irq_entries[0].cpsr, kI | kModeIrq);
    EXPECT_EQ(g_cpu.R[15], 0x08000300u);
    EXPECT_EQ(g_cpu.cpsr, kModeIrq);
    EXPECT_EQ(g_cpu.R[13], 0x03007FA0u);
    for (int r : {0, 1, 2, 3, 12}) EXPECT_EQ(g_cpu.R[r], 0x100u + r) << "r" << r;
    EXPECT_EQ(g_irq_nest_depth, 0u);
}

TEST_F(Interrupts, TheLogRecordsTheEnabledRequestsOnly) {
    install_tables({}, {kAckingIrqRow});
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000200;
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(3);
    runtime_tick(1);
    ASSERT_EQ(g_irq_entries.size(), 1u);
    RuntimeIrqLogEntry last{};
    ASSERT_EQ(runtime_irq_log_copy_recent(&last, 1), 1u);
    EXPECT_EQ(last.src, 1u);
    EXPECT_EQ(last.ret, 0x08000200u);
    EXPECT_EQ(last.cpsr, kModeUser);
    EXPECT_EQ(last.from_halt, 0u);
}

// ---- A handler that halts inside -------------------------------------------

std::vector<std::string> g_steps;

// Game code: its tick lets the interrupt in; afterwards it goes on.
void user_code() {
    if (g_runtime_resume_pc == 0x08000004) {
        g_runtime_resume_pc = 0;
        goto next;
    }
    GUEST_INSN(0x08000000);
    g_cpu.R[15] = 0x08000004;
    runtime_tick(1);
next:
    GUEST_INSN(0x08000004);
    g_steps.push_back("user continued");
}

// A BIOS handler that acknowledges, then waits for the next interrupt with
// a halt (as IntrWait does), then returns.
void halting_irq_vector() {
    if (g_runtime_resume_pc == 0x1C) {
        g_runtime_resume_pc = 0;
        goto after_halt;
    }
    GUEST_INSN(0x18);
    g_steps.push_back("handler entered");
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0xAAAA0000u + r;
    bus_write_u16(0x04000202, 0xFFFF);
    bus_write_u8(0x04000301, 0);
    g_cpu.R[15] = 0x1C;
    runtime_tick(3);
after_halt:
    GUEST_INSN(0x1C);
    g_steps.push_back("handler finished");
    bus_write_u16(0x04000202, 0xFFFF);
    runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(Interrupts, AHandlerThatHaltsIsLeftAsItIsAndTheRunSliceResumesIt) {
    install_tables({{0x08000000, 0, 0, user_code}, {0x08000004, 0, 1, user_code}},
                   {{0x18, 0, 0, halting_irq_vector}, {0x1C, 0, 1, halting_irq_vector}});
    g_steps.clear();
    g_cpu.cpsr = kModeUser;
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0x100u + r;
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(1);

    corvane::SliceCounters counters;
    corvane::runtime_run_slice(counters);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"handler entered"}));
    EXPECT_EQ(g_cpu.R[15], 0x1Cu);
    EXPECT_EQ(g_cpu.cpsr, kI | kModeIrq);
    for (int r : {0, 1, 2, 3, 12}) EXPECT_EQ(g_cpu.R[r], 0xAAAA0000u + r) << "r" << r;
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_TRUE(bus().io.halted);
    EXPECT_FALSE(corvane::runtime_unwinding());

    raise_irq(1);  // what the handler waits for
    corvane::runtime_run_slice(counters);
    EXPECT_EQ(counters.halted_slices, 1u);
    EXPECT_FALSE(bus().io.halted);
    EXPECT_EQ(g_cpu.R[15], 0x1Cu);

    corvane::runtime_run_slice(counters);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"handler entered", "handler finished"}));
    EXPECT_EQ(g_cpu.cpsr, kModeUser);
    EXPECT_EQ(g_cpu.R[15], 0x08000004u);

    corvane::runtime_run_slice(counters);
    EXPECT_EQ(g_steps.back(), "user continued");
}

TEST_F(Interrupts, AnInterpretedHandlerReturnLetsOneInstructionRunBeforeTheNextInterrupt) {
    // Everything interpreted: a BIOS whose vector returns at once without
    // acknowledging, so the same request is still pending afterwards.
    gba::GbaBios bios;
    const uint32_t subs_pc_lr_4 = 0xE25EF004;
    std::memcpy(bios.image.data() + 0x18, &subs_pc_lr_4, 4);
    bios.loaded = true;
    bus().bios = &bios;
    put32(0x03000000, {0xE3A0002A, 0xE3A00009});  // mov r0, #42; mov r0, #9
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[15] = 0x03000000;
    g_force_interp = 1;
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(1);
    const uint64_t entries = g_runtime_irq_entries;

    runtime_force_interp_step();
    EXPECT_EQ(g_runtime_irq_entries, entries + 1);
    EXPECT_EQ(g_cpu.R[0], 42u);
    EXPECT_EQ(g_cpu.R[15], 0x03000004u);
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(g_irq_nest_depth, 0u);

    runtime_force_interp_step();
    EXPECT_EQ(g_runtime_irq_entries, entries + 2);
    EXPECT_EQ(g_cpu.R[0], 9u);
    EXPECT_EQ(g_cpu.R[15], 0x03000008u);
    bus().bios = nullptr;
}

uint64_t g_spins = 0;

// A handler that never returns and never stops.
void spinning_irq_vector() {
    ++g_spins;
    g_cpu.R[0] = 0xBEEF;
    g_cpu.R[15] = 0x18;
}

TEST_F(Interrupts, AHandlerThatNeverReturnsIsAbandonedAfter4000000Dispatches) {
    install_tables({}, {{0x18, 0, 0, spinning_irq_vector}});
    g_spins = 0;
    g_cpu.cpsr = kModeUser;
    g_cpu.R[0] = 1;
    testing::internal::CaptureStderr();
    runtime_irq(0x08000200);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_spins, 4000000u);
    EXPECT_NE(err.find("runtime_irq: handler at depth 1 did not iret after 4000000 dispatches "
                       "(R15=0x00000018, cpsr=0x00000092)"),
              std::string::npos)
        << err.substr(0, 300);
    EXPECT_TRUE(corvane::runtime_unwinding());
    EXPECT_EQ(g_cpu.R[0], 0xBEEFu);
    EXPECT_EQ(g_irq_nest_depth, 0u);
}

// ---- Where a handler hands the guest back ----------------------------------

TEST_F(Interrupts, AnInterpretedHandlerStopsAtItsReturnSoTheInterruptedCodeRunsOnce) {
    // The vector has no translation: the bridge interprets SUBS pc, lr, #4.
    gba::GbaBios bios;
    const uint32_t subs_pc_lr_4 = 0xE25EF004;
    std::memcpy(bios.image.data() + 0x18, &subs_pc_lr_4, 4);
    bios.loaded = true;
    bus().bios = &bios;
    // The interrupted code: what follows the return must be left to its
    // own host frame, which goes on at `ret` once runtime_irq returns.
    put32(0x03000100, {0xE3A04007, 0xE3A05008, 0xEAFFFFFE});  // mov r4, #7; mov r5, #8; b .
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[4] = 1;
    g_cpu.R[5] = 2;
    runtime_irq(0x03000100);
    EXPECT_EQ(g_cpu.R[15], 0x03000100u);
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(g_cpu.R[4], 1u);
    EXPECT_EQ(g_cpu.R[5], 2u);
    EXPECT_FALSE(corvane::runtime_unwinding());
    EXPECT_EQ(g_irq_nest_depth, 0u);
    bus().bios = nullptr;
}

// A handler that returns somewhere else than where it was taken.
void redirecting_irq_vector() {
    GUEST_INSN(0x18);
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0xDEAD0000u + r;
    bus_write_u16(0x04000202, 0xFFFF);
    runtime_exception_return(0x08000400);
}

TEST_F(Interrupts, AHandlerThatReturnsElsewhereUnwindsToWhereTheGuestIs) {
    install_tables({}, {{0x18, 0, 0, redirecting_irq_vector}});
    g_cpu.cpsr = kModeUser;
    for (int r : {0, 1, 2, 3, 12}) g_cpu.R[r] = 0x100u + r;
    runtime_irq(0x08000300);
    EXPECT_TRUE(corvane::runtime_unwinding());
    EXPECT_EQ(g_cpu.R[15], 0x08000400u);
    EXPECT_EQ(g_cpu.cpsr, kModeUser);
    // The guest's own registers stand: the interrupted frame will not use them.
    for (int r : {0, 1, 2, 3, 12}) EXPECT_EQ(g_cpu.R[r], 0xDEAD0000u + r) << "r" << r;
    EXPECT_EQ(g_irq_nest_depth, 0u);
}

uint32_t g_nested_entries = 0;

// A handler that lets interrupts in again at once without acknowledging:
// every tick inside it takes the same request once more, one level deeper.
void renesting_irq_vector() {
    GUEST_INSN(0x18);
    ++g_nested_entries;
    runtime_msr_cpsr(kModeSystem, 1u);
    g_cpu.R[15] = 0x1C;
    runtime_tick(1);
    GUEST_INSN(0x1C);
    runtime_exception_return(0x08000500);
}

TEST_F(Interrupts, NestingDeeperThanTheHostAllowsGoesOnFromTheRunSlice) {
    install_tables({}, {{0x18, 0, 0, renesting_irq_vector}});
    g_nested_entries = 0;
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000200;
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(1);
    runtime_tick(1);
    // Sixteen handlers ran in place; the next one is left to the run slice.
    EXPECT_EQ(g_nested_entries, 16u);
    EXPECT_TRUE(corvane::runtime_unwinding());
    EXPECT_EQ(g_irq_nest_depth, 0u);
    EXPECT_EQ(g_cpu.cpsr & 0x1Fu, kModeIrq);
    corvane::SliceCounters counters;
    bus_write_u16(0x04000208, 0);  // no further interrupt
    corvane::runtime_run_slice(counters);  // unwinds, then the handler runs from the vector
    EXPECT_FALSE(corvane::runtime_unwinding());
    EXPECT_EQ(g_cpu.R[15], 0x18u);
    corvane::runtime_run_slice(counters);
    EXPECT_EQ(g_nested_entries, 17u);
    EXPECT_EQ(g_cpu.R[15], 0x08000500u);
}

}  // namespace
}  // namespace runtime_test
