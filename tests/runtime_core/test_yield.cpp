// The yield decision before every guest instruction: frames presented at
// the first User or System instruction after a VBlank start, the in-place
// depth limit, the latched quit, halts and break points.
#include "support/env_guard.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

class Yield : public RuntimeCore {
  protected:
    // Runs the machine to the start of the next VBlank.
    void next_vblank() {
        const uint64_t starts = g_runtime_vblank_starts;
        corvane::runtime_catch_up();
        const uint64_t frame_pos = ppu_cycles() % corvane::kFrameCycles;
        const uint64_t to_line_160 = (160 * 1232 + corvane::kFrameCycles - frame_pos) %
                                     corvane::kFrameCycles;
        runtime_tick(uint32_t(to_line_160 == 0 ? corvane::kFrameCycles : to_line_160));
        corvane::runtime_catch_up();
        ASSERT_EQ(g_runtime_vblank_starts, starts + 1);
    }
    static uint32_t ask() { return runtime_should_yield() & 0xFFu; }
};

TEST_F(Yield, WithoutAHookTheFirstUserOrSystemInstructionAfterEachVBlankYieldsOnce) {
    g_cpu.cpsr = kModeUser;
    EXPECT_EQ(ask(), 0u);
    next_vblank();
    EXPECT_EQ(ask(), 1u);
    EXPECT_EQ(ask(), 0u);

    next_vblank();
    g_cpu.cpsr = kModeSvc;
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(ask(), 0u);
    g_cpu.cpsr = kModeSystem;
    EXPECT_EQ(ask(), 1u);
    EXPECT_EQ(ask(), 0u);
}

TEST_F(Yield, AHookThatDeclinesPresentsInPlaceBelowTheDepthLimit) {
    ASSERT_EQ(corvane::present_in_place_call_depth_limit(), 512u);
    int presented = 0;
    corvane::runtime_set_frame_present_hook([&] {
        ++presented;
        return false;
    });
    g_cpu.cpsr = kModeUser;
    for (uint32_t i = 0; i < 511; ++i) runtime_call_push_return(0x08100000u + 4 * i);
    next_vblank();
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(presented, 1);

    runtime_call_push_return(0x08200000);
    next_vblank();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ask(), 1u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(presented, 2);

    // In place, a halted CPU still stops.
    runtime_call_cancel_return(0x08200000);
    bus_write_u8(0x04000301, 0);
    next_vblank();
    EXPECT_EQ(ask(), 1u);
    EXPECT_EQ(presented, 3);
}

TEST_F(Yield, AQuitFromTheHookLatchesUntilANewHookIsSet) {
    corvane::runtime_set_frame_present_hook([] { return true; });
    g_cpu.cpsr = kModeUser;
    next_vblank();
    EXPECT_EQ(ask(), 1u);
    EXPECT_EQ(g_frame_present_quit, 1);
    g_cpu.cpsr = kModeIrq | 0x80;
    g_cpu.R[15] = 0x00000180;
    EXPECT_EQ(ask(), 1u);
    g_cpu.R[15] = 0x08000000;
    EXPECT_EQ(ask(), 1u);

    corvane::runtime_set_frame_present_hook([] { return false; });
    EXPECT_EQ(g_frame_present_quit, 0);
    EXPECT_EQ(ask(), 0u);
}

uint32_t g_asked_inside_handler = 99;

// An interrupt handler that runs past a VBlank start and asks in System
// mode, as the BIOS does while it calls the game's handler.
void slow_irq_vector() {
    GUEST_INSN(0x18);
    runtime_tick(corvane::kFrameCycles);
    runtime_msr_cpsr(0x80 | kModeSystem, 0x1);
    g_asked_inside_handler = runtime_should_yield() & 0xFFu;
    runtime_msr_cpsr(0x80 | kModeIrq, 0x1);
    bus_write_u16(0x04000202, 0xFFFF);
    runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(Yield, AVBlankStartInsideAHandlerIsPresentedAfterIt) {
    install_tables({}, {{0x18, 0, 0, slow_irq_vector}});
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000040;
    runtime_tick(1);
    const uint64_t starts = g_runtime_vblank_starts;
    enable_irqs(1);
    raise_irq(1);
    runtime_tick(1);
    ASSERT_EQ(g_runtime_vblank_starts, starts + 1);
    EXPECT_EQ(g_asked_inside_handler, 0u);
    EXPECT_EQ(g_cpu.cpsr & 0x1F, kModeUser);
    EXPECT_EQ(ask(), 1u);
    EXPECT_EQ(ask(), 0u);
}

// A guest that never gets back to where a frame is handed over (stuck in an
// exception mode or a handler) keeps running, but the host gets its frames
// and input: after eight frames the chain unwinds to the run loop, which
// presents and polls, and the guest resumes at r15. Frames that came while
// the guest was away briefly are not cause to unwind.
TEST_F(Yield, AGuestHeldAwayFromFramesUnwindsToTheRunLoopEveryEightFrames) {
    int presented = 0;
    corvane::runtime_set_frame_present_hook([&] {
        ++presented;
        return false;
    });
    g_cpu.cpsr = kModeUser;
    next_vblank();
    ASSERT_EQ(ask(), 0u);
    ASSERT_EQ(presented, 1);

    for (const uint32_t mode : {kModeSvc | 0x80u, 0x1Bu | 0x80u, kModeIrq | 0x80u}) {
        SCOPED_TRACE(mode);
        g_cpu.cpsr = mode;
        g_cpu.R[15] = 0x00000004;
        for (int frame = 1; frame < 8; ++frame) {
            next_vblank();
            EXPECT_EQ(ask(), 0u) << frame;
        }
        next_vblank();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ask(), 1u);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(corvane::runtime_unwinding());
        corvane::SliceCounters counters;
        corvane::runtime_run_slice(counters);
        EXPECT_FALSE(corvane::runtime_unwinding());
        EXPECT_EQ(g_cpu.R[15], 0x00000004u);
        EXPECT_EQ(ask(), 0u);
    }
    EXPECT_EQ(presented, 1);

    // A handler taken in place that never returns: its instructions skip the
    // full path while a frame waits, until it has waited eight frames.
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[15] = 0x08000100;
    ++g_irq_nest_depth;
    for (int frame = 1; frame < 8; ++frame) {
        next_vblank();
        EXPECT_EQ(ask(), 0u) << frame;
        EXPECT_EQ(g_runtime_attention, 0u) << frame;
    }
    next_vblank();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ask(), 1u);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(corvane::runtime_unwinding());
    --g_irq_nest_depth;
    EXPECT_EQ(presented, 1);
}

TEST_F(Yield, AHaltAndABreakPointShareTheLowBit) {
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000100;
    corvane::runtime_set_break_pc(0x08000100);
    EXPECT_EQ(ask(), 1u);
    g_cpu.R[15] = 0x08000104;
    EXPECT_EQ(ask(), 0u);
    bus_write_u8(0x04000301, 0);
    EXPECT_EQ(ask(), 1u);
    g_cpu.R[15] = 0x08000100;
    EXPECT_EQ(runtime_should_yield(), 1u);
    corvane::runtime_set_break_pc(0);
    EXPECT_EQ(ask(), 1u);
}

TEST_F(Yield, TheInPlaceDepthLimitComesFromTheEnvironment) {
    fresh_process_death_tests();
    test_support::EnvGuard depth("CORVANE_PRESENT_IN_PLACE_CALL_DEPTH");
    struct Case {
        const char* value;
        const char* expected;
    };
    for (const Case c : {Case{"0x40", "limit=64\n"}, Case{"2000", "limit=512\n"},
                         Case{"0", "limit=512\n"}, Case{"12x", "limit=512\n"}}) {
        depth.set(c.value);
        EXPECT_EXIT(exit_reporting("limit=" +
                                   std::to_string(corvane::present_in_place_call_depth_limit()) +
                                   "\n"),
                    testing::ExitedWithCode(0), c.expected)
            << c.value;
    }
}

}  // namespace
}  // namespace runtime_test
