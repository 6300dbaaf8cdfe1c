// Idle-loop elision at marked back edges: identical passes of equal length
// are skipped up to the next device event, anything that disturbs the loop
// prevents it, and a loop that spins on VCOUNT is elided too.
#include "runtime/runtime_internal.h"
#include "support/env_guard.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

class IdleElision : public RuntimeCore {
  protected:
    void SetUp() override {
        RuntimeCore::SetUp();
        corvane::runtime_set_idle_elision(true);
        runtime_tick(1);  // a real budget
        g_cpu.cpsr = kModeSystem;
        g_cpu.R[0] = 0x1234;
    }

    // One pass of a loop at `site` that takes 12 cycles; `body` runs at the
    // loop head before its cycles are ticked.
    template <typename Body>
    static void pass(uint32_t site, Body body) {
        g_cpu.R[15] = site;
        body();
        runtime_tick(9);
        runtime_tick(3);  // the back edge
        runtime_idle_backedge(site);
    }
    static void pass(uint32_t site) {
        pass(site, [] {});
    }
};

TEST_F(IdleElision, TheThirdIdenticalPassSkipsWholePassesUpToTheNextEvent) {
    struct Case {
        int64_t budget;
        uint64_t skipped;
        int64_t budget_after;
    };
    uint32_t site = 0x08000500;
    for (const Case c : {Case{1000, 996, 4}, Case{13, 12, 1}, Case{12, 0, 12}, Case{5, 0, 5}}) {
        site += 0x10;
        corvane::rt::set_event_budget(100000);  // no device event inside the measured passes
        pass(site);
        pass(site);
        g_cpu.R[15] = site;
        runtime_tick(12);
        const uint64_t before = g_runtime_cycles;
        corvane::rt::set_event_budget(c.budget);
        runtime_idle_backedge(site);
        EXPECT_EQ(g_runtime_cycles - before, c.skipped) << "budget " << c.budget;
        EXPECT_EQ(corvane::rt::event_budget(), c.budget_after) << "budget " << c.budget;
        corvane::runtime_catch_up();
        corvane::runtime_recompute_budget();
    }
}

// A branch to itself (its loop head passed with bit 0 set) reads nothing:
// once one clean pass measured its time, every later pass skips at once,
// a disturbed one included; after the access windows are rebuilt it
// measures again.
TEST_F(IdleElision, ABranchToItselfSkipsAtEveryPassOnceItsTimeIsKnown) {
    const uint32_t site = 0x08000701;
    const auto branch = [&] {
        g_cpu.R[15] = site & ~1u;
        runtime_tick(3);
        runtime_idle_backedge(site);
    };
    corvane::rt::set_event_budget(100000);
    branch();  // first pass: nothing to measure against
    uint64_t before = g_runtime_cycles;
    corvane::rt::set_event_budget(100);
    branch();  // measured: 3 cycles a pass, 32 more passes fit before the event
    EXPECT_EQ(g_runtime_cycles - before, 3u + 96u);
    EXPECT_EQ(corvane::rt::event_budget(), 1);

    // An interrupt handler ran in between (it wrote memory): the loop goes on
    // from its head, and its very next pass skips.
    corvane::rt::set_event_budget(50);
    bus_write_u32(0x02000000, 7);
    before = g_runtime_cycles;
    branch();
    EXPECT_EQ(g_runtime_cycles - before, 3u + 45u);

    // The access windows were rebuilt (a state load, a new cartridge
    // mapping): the time is no longer trusted, so a disturbed pass does not
    // skip and the next clean one measures again.
    corvane::runtime_refresh_fast_paths();
    corvane::rt::set_event_budget(100);
    bus_write_u32(0x02000000, 8);
    before = g_runtime_cycles;
    branch();
    EXPECT_EQ(g_runtime_cycles - before, 3u);
    corvane::rt::set_event_budget(50);
    branch();
    EXPECT_EQ(g_runtime_cycles - before, 3u + 3u + 45u);
}

// After a disturbance (an interrupt handler wrote memory, say) a loop whose
// time was measured needs one clean pass of that time, not three.
TEST_F(IdleElision, AMeasuredLoopSkipsAgainAfterOneCleanPass) {
    const uint32_t site = 0x08000780;
    corvane::rt::set_event_budget(100000);
    pass(site);
    pass(site);
    pass(site);  // measured and skipped
    corvane::rt::set_event_budget(100000);
    pass(site, [] { bus_write_u32(0x02000000, 9); });
    corvane::rt::set_event_budget(1000);
    const uint64_t before = g_runtime_cycles;
    pass(site);
    EXPECT_EQ(g_runtime_cycles - before, 12u + 984u);
}

// The devices disturb a waiting loop only where it could see them: a new
// line (VCOUNT), a display event, a DMA moving memory. Sound samples and
// timer counts do not, so a loop waiting on memory goes on skipping across
// them.
TEST_F(IdleElision, OnlyWhatALoopCouldSeeOfTheDevicesDisturbsIt) {
    bus_write_u16(0x04000102, 0x0080);  // a timer running
    corvane::runtime_catch_up();
    uint64_t epoch = g_idle_disturb_epoch;
    runtime_tick(400);  // sound samples, timer counts, no new line
    corvane::runtime_catch_up();
    EXPECT_EQ(g_idle_disturb_epoch, epoch);
    runtime_tick(1232);  // the next line
    corvane::runtime_catch_up();
    EXPECT_GT(g_idle_disturb_epoch, epoch);
}

TEST_F(IdleElision, ALoopThatIsDisturbedIsNeverSkipped) {
    struct Case {
        const char* name;
        void (*body)();
    };
    const Case cases[] = {
        {"writes the same value", [] { bus_write_u32(0x02000000, 0); }},
        {"changes a register", [] { ++g_cpu.R[1]; }},
        {"reads the palette", [] { bus_read_u16(0x05000000); }},
        {"reads KEYINPUT", [] { g_cpu.R[0] = bus_read_u16(0x04000130); }},
    };
    uint32_t site = 0x08000600;
    for (const Case& c : cases) {
        site += 0x10;
        corvane::rt::set_event_budget(100000);
        const uint64_t start = g_runtime_cycles;
        for (int i = 0; i < 6; ++i) pass(site, c.body);
        EXPECT_EQ(g_runtime_cycles - start, 6u * 12u) << c.name;
    }
}

TEST_F(IdleElision, AVcountSpinIsSkippedAndCountsItsProgress) {
    const uint32_t site = 0x08000700;
    const uint64_t progress = corvane::rt::g_vcount_spin_progress;
    static uint64_t read_at = 0;
    const auto read_vcount = [] {
        g_cpu.R[0] = bus_read_u16(0x04000006);
        read_at = g_runtime_cycles;
    };
    pass(site, read_vcount);
    pass(site, read_vcount);
    const int64_t budget = corvane::rt::event_budget();
    const uint64_t before = g_runtime_cycles;
    pass(site, read_vcount);
    const uint64_t passes = uint64_t(budget - 12 - 1) / 12;
    ASSERT_GT(passes, 0u);
    EXPECT_EQ(g_runtime_cycles - before, 12 + passes * 12);
    EXPECT_EQ(corvane::rt::g_vcount_spin_progress, progress + 1);
    EXPECT_GE(corvane::rt::event_budget(), 1);
    EXPECT_LE(corvane::rt::event_budget(), 12);

    // The spin still sees the next line within one pass of its start.
    const uint32_t line = ppu().line;
    for (int i = 0; i < 1000 && g_cpu.R[0] == line; ++i) pass(site, read_vcount);
    ASSERT_EQ(g_cpu.R[0], line + 1);
    EXPECT_GE(read_at, uint64_t(line + 1) * 1232);
    EXPECT_LT(read_at, uint64_t(line + 1) * 1232 + 12);
    EXPECT_GT(corvane::rt::g_vcount_spin_progress, progress + 1);
}

using IdleSwitch = RuntimeCore;

TEST_F(IdleSwitch, TheSwitchIsOffOnlyForExactlyZero) {
    fresh_process_death_tests();
    test_support::EnvGuard guard("CORVANE_IDLE_ELISION");
    struct Case {
        const char* value;
        const char* expected;
    };
    for (const Case c : {Case{"00", "elision=1\n"}, Case{"0", "elision=0\n"},
                         Case{"", "elision=1\n"}}) {
        guard.set(c.value);
        EXPECT_EXIT(exit_reporting(std::string("elision=") +
                                   (corvane::rt::idle_elision_on() ? "1" : "0") + "\n"),
                    testing::ExitedWithCode(0), c.expected)
            << '"' << c.value << '"';
    }
}

}  // namespace
}  // namespace runtime_test
