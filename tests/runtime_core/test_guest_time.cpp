// Guest time: counting cycles, the event budget and lazy device catch-up,
// halt wake, interrupt entry after a tick, and the host-service cadence.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/diag_logs.h"
#include "runtime/runtime_internal.h"
#include "support/env_guard.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

using GuestTime = RuntimeCore;

TEST_F(GuestTime, TickOfZeroCyclesCountsNothingAndTakesNoInterrupt) {
    install_tables({}, {kAckingIrqRow});
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(1);
    const uint64_t before = g_runtime_cycles;
    runtime_tick(0);
    EXPECT_EQ(g_runtime_cycles, before);
    EXPECT_TRUE(g_irq_entries.empty());
    runtime_tick(1);
    ASSERT_EQ(g_irq_entries.size(), 1u);
    EXPECT_EQ(g_irq_entries[0].cycles, before + 1);
}

TEST_F(GuestTime, WithoutABusOrAPictureUnitNothingIsCounted) {
    corvane::set_active_bus(nullptr);
    for (int i = 0; i < 3; ++i) runtime_tick(100);
    EXPECT_EQ(g_runtime_cycles, 0u);
    corvane::set_active_bus(bus_.get());
    corvane::set_active_ppu(nullptr);
    runtime_tick(100);
    EXPECT_EQ(g_runtime_cycles, 0u);
    corvane::set_active_ppu(ppu_.get());
    runtime_tick(100);
    runtime_tick(20);
    EXPECT_EQ(g_runtime_cycles, 120u);
}

TEST_F(GuestTime, DevicesCatchUpWhenTheBudgetIsSpentAndNotBefore) {
    runtime_tick(1);  // the first tick sets a real budget
    EXPECT_EQ(corvane::runtime_pending_cycles(), 0u);
    const uint32_t next = std::min({ppu().cycles_until_next_event(),
                                    bus().io.cycles_until_next_timer_event(),
                                    bus().audio.cycles_until_next_sample(),
                                    bus().io.cycles_until_next_sio_event()});
    ASSERT_EQ(corvane::rt::event_budget(), int64_t(std::max<uint32_t>(1, next)));
    ASSERT_GT(next, 2u);

    runtime_tick(next - 2);
    runtime_tick(1);
    EXPECT_EQ(corvane::runtime_pending_cycles(), uint64_t(next - 1));
    EXPECT_EQ(ppu_cycles(), 1u);
    runtime_tick(1);
    EXPECT_EQ(corvane::runtime_pending_cycles(), 0u);
    EXPECT_EQ(ppu_cycles(), g_runtime_cycles);
    EXPECT_EQ(g_runtime_cycles, uint64_t(next) + 1);
    EXPECT_GT(corvane::rt::event_budget(), 0);
}

TEST_F(GuestTime, AnIoReadSeesTheDevicesCaughtUp) {
    runtime_tick(1);
    ASSERT_GT(corvane::rt::event_budget(), 1000);
    bus_write_u16(0x04000100, 0);       // timer 0 reload
    bus_write_u16(0x04000102, 0x0080);  // start, one cycle per count
    ASSERT_EQ(bus_read_u16(0x04000100), 0u);
    runtime_tick(600);
    runtime_tick(400);
    ASSERT_EQ(corvane::runtime_pending_cycles(), 1000u);
    // VCOUNT moves only at a line's events, and none is due yet: the read is
    // right without stepping the devices.
    EXPECT_EQ(bus_read_u16(0x04000006), 0u);
    EXPECT_EQ(corvane::runtime_pending_cycles(), 1000u);
    // A timer counts every cycle: its read brings every device up to date.
    EXPECT_EQ(bus_read_u16(0x04000100), 1000u);
    EXPECT_EQ(corvane::runtime_pending_cycles(), 0u);
    EXPECT_EQ(ppu().dot, (1u + 1000u) / 4);
}

// Counts the lines the picture unit is asked to render.
class LineLog final : public gba::PpuObserver {
  public:
    void on_scanline(const gba::GbaPpu&, uint32_t line, uint16_t, const uint8_t*, const uint8_t*,
                     const uint8_t*, const uint8_t*) override {
        lines.push_back(line);
    }
    void on_frame_latched() override {}
    std::vector<uint32_t> lines;
};

TEST_F(GuestTime, HBlankOutsideTheVisibleLinesRequestsItsInterruptOnly) {
    bus_write_u16(0x04000004, 0x0010);  // HBlank interrupt request on
    LineLog log;
    struct Case {
        uint32_t line;
        bool visible;
    };
    for (const Case c : {Case{100, true}, Case{161, false}}) {
        corvane::runtime_catch_up();
        runtime_tick(uint32_t(c.line * 1232 - ppu_cycles()));
        corvane::runtime_catch_up();
        ASSERT_EQ(ppu().line, c.line);
        ASSERT_EQ(ppu().dot, 0u);
        bus_write_u16(0x04000202, 0xFFFF);
        bus_write_u32(0x02000000, 0xDEADBEEF);
        bus_write_u32(0x02000100, 0);
        bus_write_u32(0x040000B0, 0x02000000);  // DMA0 source
        bus_write_u32(0x040000B4, 0x02000100);  // destination
        bus_write_u16(0x040000B8, 1);
        bus_write_u16(0x040000BA, 0xA400);  // enabled, 32-bit, at HBlank
        log.lines.clear();
        ppu().observer = &log;
        runtime_tick(1232);
        corvane::runtime_catch_up();
        ppu().observer = nullptr;
        EXPECT_EQ(bus().io.if_reg() & 2, 2) << "line " << c.line;
        EXPECT_EQ(log.lines, c.visible ? std::vector<uint32_t>{c.line} : std::vector<uint32_t>{})
            << "line " << c.line;
        EXPECT_EQ(bus_read_u32(0x02000100), c.visible ? 0xDEADBEEFu : 0u) << "line " << c.line;
        bus_write_u16(0x040000BA, 0);
    }
}

TEST_F(GuestTime, FrameHooksRunBeforeTheVBlankInterruptIsRequested) {
    bus_write_u16(0x04000004, 0x0008);  // VBlank interrupt request on
    std::vector<std::string> seen;
    corvane::runtime_set_vblank_input_hook([&] {
        seen.push_back("vblank line " + std::to_string(ppu().line) + " IF " +
                       std::to_string(bus().io.if_reg() & 1));
    });
    corvane::runtime_set_frame_start_hook([&] {
        seen.push_back("frame");
        bus().io.set_reg16(0x202, 0);
    });
    runtime_tick(2 * corvane::kFrameCycles - 1000);
    corvane::runtime_catch_up();
    EXPECT_EQ(seen, (std::vector<std::string>{"vblank line 160 IF 0", "frame",
                                              "vblank line 160 IF 0"}));
    EXPECT_EQ(bus().io.if_reg() & 1, 1);
    EXPECT_EQ(g_runtime_vblank_starts, 2u);
}

TEST_F(GuestTime, AHaltedCpuWakesOnARequestedInterruptForSevenCycles) {
    struct Case {
        bool ime;
        bool irqs_masked;
        bool handler_runs;
    };
    for (const Case c : {Case{true, false, true}, Case{false, false, false},
                         Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "IME " << c.ime << " CPSR.I " << c.irqs_masked);
        install_tables({}, {kAckingIrqRow});
        g_irq_entries.clear();
        g_cpu.cpsr = kModeSystem | (c.irqs_masked ? 0x80u : 0u);
        g_cpu.R[15] = 0x08000200;
        runtime_tick(1);
        enable_irqs(1, c.ime);
        bus_write_u8(0x04000301, 0);  // HALTCNT
        ASSERT_TRUE(bus().io.halted);
        runtime_tick(5);
        EXPECT_TRUE(bus().io.halted);

        const uint64_t before = g_runtime_cycles;
        raise_irq(1);
        runtime_tick(2);
        EXPECT_FALSE(bus().io.halted);
        if (c.handler_runs) {
            ASSERT_EQ(g_irq_entries.size(), 1u);
            EXPECT_EQ(g_irq_entries[0].cycles, before + 2 + corvane::kHaltWakeCycles);
            EXPECT_EQ(g_irq_entries[0].pending, 0u);
            EXPECT_EQ(g_irq_entries[0].irq_from_halt, 1u);
            RuntimeIrqLogEntry last{};
            ASSERT_EQ(runtime_irq_log_copy_recent(&last, 1), 1u);
            EXPECT_EQ(last.from_halt, 1u);
            EXPECT_EQ(last.ret, 0x08000200u);
        } else {
            EXPECT_TRUE(g_irq_entries.empty());
            EXPECT_EQ(g_runtime_cycles, before + 2 + corvane::kHaltWakeCycles);
            EXPECT_EQ(corvane::runtime_pending_cycles(), 0u);
            bus_write_u16(0x04000202, 0xFFFF);
        }
    }
}

TEST_F(GuestTime, AnInterruptBecomesTakeableWhenIeOrCpsrIChangeWithoutADeviceEvent) {
    install_tables({}, {kAckingIrqRow});
    g_cpu.cpsr = kModeSystem | 0x80;
    runtime_tick(1);
    bus_write_u16(0x04000208, 1);
    bus().io.request_irq(1);  // requested, not yet enabled
    runtime_tick(1);
    EXPECT_TRUE(g_irq_entries.empty());
    bus_write_u16(0x04000200, 1);
    runtime_tick(1);
    EXPECT_TRUE(g_irq_entries.empty());  // still masked by CPSR.I
    runtime_msr_cpsr(kModeSystem, 0x1);
    runtime_tick(1);
    EXPECT_EQ(g_irq_entries.size(), 1u);
}

TEST_F(GuestTime, TheTickOfAnInterpretedExceptionReturnTakesNoInterrupt) {
    install_tables({}, {kAckingIrqRow});
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(1);
    const uint64_t before = g_runtime_cycles;
    corvane::runtime_tick_after_exception_return(3);
    EXPECT_EQ(g_runtime_cycles, before + 3);
    EXPECT_TRUE(g_irq_entries.empty());
    runtime_tick(1);
    EXPECT_EQ(g_irq_entries.size(), 1u);
}

TEST_F(GuestTime, ThePhaseProfilerTimesRenderedLinesWhenSwitchedOn) {
    fresh_process_death_tests();
    test_support::EnvGuard prof("CORVANE_PHASE_PROF");
    const auto run_lines = [] {
        runtime_tick(10 * 1232);
        corvane::runtime_catch_up();
        std::fprintf(stderr, "on=%d lines=%llu\n", corvane::rt::g_phase_prof ? 1 : 0,
                     static_cast<unsigned long long>(corvane::rt::g_prof_scanline_count));
        std::exit(0);  // the report is an exit handler
    };
    prof.set("00");
    EXPECT_EXIT(run_lines(), testing::ExitedWithCode(0),
                "on=1 lines=10\n\\[phase\\] render_scanline: [0-9]+ ns over 10 calls \\(avg ");
    prof.set("0");
    EXPECT_EXIT(run_lines(), testing::ExitedWithCode(0), "on=0 lines=0\n$");
}

TEST_F(GuestTime, TheHostServiceHookRunsAtMostEvery8MsOnFullPathTicks) {
    int calls = 0;
    corvane::runtime_set_host_service_hook([&] { ++calls; });
    const auto full_ticks = [](int n) {
        for (int i = 0; i < n; ++i) {
            corvane::runtime_request_irq_check();
            runtime_tick(1);
        }
    };
    full_ticks(64);  // the clock is running after this
    calls = 0;
    full_ticks(64);
    EXPECT_EQ(calls, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    full_ticks(64);
    EXPECT_EQ(calls, 1);
    full_ticks(64);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace runtime_test
