// Shadow mode: guest code run as a look-ahead (the widened view's tilemap
// sidecar draws margin tiles this way) leaves guest time, the devices,
// interrupts, halts and the pending frame exactly as it found them.
#include "runtime/runtime_internal.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

class ShadowMode : public RuntimeCore {
  protected:
    void TearDown() override {
        corvane::runtime_set_shadow_tick(0);
        g_runtime_shadow_cycles = 0;
        RuntimeCore::TearDown();
    }
    static uint32_t ask() { return runtime_should_yield() & 0xFFu; }
};

TEST_F(ShadowMode, TicksCountOnlyIntoTheShadowCounterEvenBelowTheBudget) {
    install_tables({}, {kAckingIrqRow});
    runtime_tick(1);  // sets a real budget
    enable_irqs(1);
    runtime_tick(10);
    bus().io.request_irq(1);  // seen at the next full tick
    ASSERT_GT(corvane::rt::event_budget(), 300);
    const uint64_t cycles = g_runtime_cycles;
    const uint64_t devices = ppu_cycles();
    ASSERT_EQ(corvane::runtime_pending_cycles(), 10u);

    corvane::runtime_set_shadow_tick(1);
    for (int i = 0; i < 3; ++i) runtime_tick(50);  // well inside the budget
    runtime_tick(corvane::kFrameCycles);             // far past it
    (void)bus_read_u16(0x04000006);                  // I/O read: no catch-up
    EXPECT_EQ(g_runtime_cycles, cycles);
    EXPECT_EQ(g_runtime_shadow_cycles, 150u + corvane::kFrameCycles);
    EXPECT_EQ(corvane::runtime_pending_cycles(), 10u);
    EXPECT_EQ(ppu_cycles(), devices);
    EXPECT_TRUE(g_irq_entries.empty());

    corvane::runtime_set_shadow_tick(0);
    runtime_tick(1);
    ASSERT_EQ(g_irq_entries.size(), 1u);
    EXPECT_EQ(g_irq_entries[0].cycles, cycles + 1);
}

TEST_F(ShadowMode, YieldChecksLetTheShadowRunFinishAndLeaveTheFrameAndHaltPending) {
    g_cpu.cpsr = kModeSystem;
    runtime_tick(1);
    corvane::runtime_catch_up();
    // Run to the next VBlank start, then halt the CPU.
    runtime_tick(160 * 1232);
    corvane::runtime_catch_up();
    ASSERT_EQ(g_runtime_vblank_starts, 1u);
    bus_write_u8(0x04000301, 0);
    ASSERT_TRUE(bus().io.halted);

    corvane::runtime_set_shadow_tick(1);
    EXPECT_EQ(ask(), 0u);
    EXPECT_EQ(ask(), 0u);
    corvane::runtime_set_shadow_tick(0);

    EXPECT_EQ(ask(), 1u);  // the real run still sees the frame and the halt
    bus().io.halted = false;
    EXPECT_EQ(ask(), 0u);
}

}  // namespace
}  // namespace runtime_test
