#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_test_util.h"

using audio_test::formula_output;
using audio_test::render;
using gba::GbaAudio;

namespace {

// FIFO A on timer 0, left only, full volume: each byte v sounds as 96 v.
void route_a_left_full(GbaAudio& a) {
    formula_output(a);
    a.write_io8(0x84, 0x80);
    a.write_io16(0x82, 0x0204);
}

int8_t step_and_hear(GbaAudio& a) {
    a.timer_overflow(0);
    const auto s = render(a, 2);
    EXPECT_EQ(s[0], s[1]);
    return static_cast<int8_t>(s[0] / 96);
}

}  // namespace

TEST(DirectFifo, LevelsAndClamping) {
    const struct {
        int8_t byte;
        uint16_t soundcnt_h;
        int expected;
    } cases[] = {
        {127, 0x0304, 24384},    // A full, both sides
        {127, 0x0300, 12192},    // A half, both sides
        {-128, 0x330C, -32767},  // A and B full on all four routes: -49,152 clamped
        {127, 0x330C, 32767},    // 48,768 clamped
    };
    for (const auto& c : cases) {
        GbaAudio a;
        formula_output(a);
        a.write_io8(0x84, 0x80);
        a.write_io16(0x82, c.soundcnt_h);
        const uint32_t word = static_cast<uint8_t>(c.byte) * 0x01010101u;
        a.write_io32(0xA0, word);
        a.write_io32(0xA4, word);
        a.timer_overflow(0);
        for (int16_t s : render(a, 4)) ASSERT_EQ(s, c.expected) << "SOUNDCNT_H " << std::hex << c.soundcnt_h;
    }
}

TEST(DirectFifo, WordPlaysLowestByteFirstThenSilence) {
    GbaAudio a;
    route_a_left_full(a);
    a.write_io32(0xA0, 0x04030201);
    for (int8_t want : {1, 2, 3, 4, 0, 0}) EXPECT_EQ(step_and_hear(a), want);
}

TEST(DirectFifo, OverfillDropsTheOldestWord) {
    GbaAudio a;
    route_a_left_full(a);
    for (uint32_t w = 1; w <= 9; ++w) a.write_io32(0xA0, w * 0x01010101u);
    EXPECT_EQ(a.fifo_a.count, 8);
    EXPECT_EQ(step_and_hear(a), 2);  // word 1 is gone
}

TEST(DirectFifo, RefillRequestedOnceThreeWordsOrFewerRemain) {
    GbaAudio a;
    route_a_left_full(a);
    for (int i = 0; i < 8; ++i) a.write_io32(0xA0, 0x11111111);
    int steps = 0;
    while (!a.fifo_needs_dma(0)) {
        a.timer_overflow(0);
        ++steps;
    }
    // The first step loads word 1; every fourth step loads the next one.
    EXPECT_EQ(steps, 17);
    EXPECT_EQ(a.fifo_a.count, 3);
    EXPECT_TRUE(a.fifo_needs_dma(1));  // FIFO B is empty
}

TEST(DirectFifo, StepFillsOnlySlotsNotYetMixed) {
    GbaAudio a;
    route_a_left_full(a);
    a.write_io32(0xA0, 0x05050505);
    a.tick(600);  // slot 0 (due at 512) is past
    a.timer_overflow(0);
    EXPECT_EQ(a.debug_fifo_state(0).samples[0], 0);
    EXPECT_EQ(a.debug_fifo_state(0).samples[1], 5);

    GbaAudio b;
    route_a_left_full(b);
    b.write_io32(0xA0, 0x05050505);
    b.tick(100);
    b.timer_overflow(0);
    EXPECT_EQ(b.debug_fifo_state(0).samples[0], 5);
    EXPECT_EQ(b.debug_fifo_state(0).samples[1], 5);
}

TEST(DirectFifo, QueueResetKeepsTheWordBeingPlayed) {
    GbaAudio a;
    route_a_left_full(a);
    a.write_io32(0xA0, 0x04030201);
    a.write_io32(0xA0, 0x7F7F7F7F);
    EXPECT_EQ(step_and_hear(a), 1);
    a.write_io8(0x83, 0x0A);  // keep routing, reset FIFO A
    EXPECT_EQ(a.fifo_a.count, 0);
    for (int8_t want : {2, 3, 4, 0}) EXPECT_EQ(step_and_hear(a), want);
}

TEST(DirectFifo, TimerSelectionStepsTheRightFifos) {
    GbaAudio a;
    a.write_io16(0x82, 0x4400);  // both FIFOs on timer 1
    a.write_io32(0xA0, 0x01);
    a.write_io32(0xA4, 0x02);
    a.timer_overflow(0);
    EXPECT_EQ(a.fifo_a.bytes_remaining, 0);
    EXPECT_EQ(a.fifo_b.bytes_remaining, 0);
    a.timer_overflow(1);
    EXPECT_EQ(a.debug_fifo_state(0).samples[1], 1);
    EXPECT_EQ(a.debug_fifo_state(1).samples[1], 2);
}

TEST(DirectFifo, OnlyWordWritesPush) {
    GbaAudio a;
    a.write_io16(0xA0, 0x1234);
    a.write_io8(0xA4, 0x12);
    a.write_io32(0xA8, 0x12345678);
    EXPECT_EQ(a.fifo_a.count, 0);
    EXPECT_EQ(a.fifo_b.count, 0);
}

// The trace switch is read once per process, so the check runs in a fresh
// child process with the switch set.
TEST(DirectFifoDeathTest, TraceRecordsEachStepWhenSwitchedOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto traced = [] {
        setenv("CORVANE_AUDIO_FIFO_TRACE", "1", 1);
        GbaAudio a;
        a.write_io32(0xA0, 0x04030201);
        a.tick(600);
        a.timer_overflow(0);
        a.timer_overflow(0);
        // Both FIFOs sit on timer 0: each overflow records A, then B.
        const auto e0 = a.debug_trace_entry(0), b0 = a.debug_trace_entry(1), e1 = a.debug_trace_entry(2);
        const bool good = a.debug_fifo_trace_enabled() && a.trace_count == 4 && e0.fifo == 0 && e0.until == 424 &&
                          e0.start == 1 && e0.slots == 2 && e0.count == 0 && e0.remaining == 4 && e0.sample == 1 &&
                          b0.fifo == 1 && e1.fifo == 0 && e1.remaining == 3 && e1.sample == 2 &&
                          a.debug_trace_entry(4).slots == 0;
        std::exit(good ? 0 : 1);
    };
    EXPECT_EXIT(traced(), ::testing::ExitedWithCode(0), "");
}

TEST(DirectFifoDeathTest, TraceKeepsTheNewest1024StepsAndResetRewindsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto wrapped = [] {
        setenv("CORVANE_AUDIO_FIFO_TRACE", "1", 1);
        GbaAudio a;
        a.write_io8(0x83, 0x40);  // only FIFO A on timer 0: one entry per step
        // One event between steps, so step i is stamped with base 2 i.
        for (int i = 0; i < 1030; ++i) {
            a.timer_overflow(0);
            a.tick(1024);
        }
        bool good = a.trace_count == 1024 && a.trace_head == 6 && a.debug_trace_entry(0).base == 12 &&
                    a.debug_trace_entry(1023).base == 2 * 1029 && a.debug_trace_entry(1024).slots == 0;
        a.reset();
        good = good && a.trace_count == 0 && a.debug_trace_entry(0).slots == 0;
        a.write_io8(0x83, 0x40);
        a.timer_overflow(0);  // the records were kept; the next step lands in slot 0
        good = good && a.trace_count == 1 && a.debug_trace_entry(0).base == 0 && a.fifo_trace[1].base == 2 * 1025;
        std::exit(good ? 0 : 1);
    };
    EXPECT_EXIT(wrapped(), ::testing::ExitedWithCode(0), "");
}
