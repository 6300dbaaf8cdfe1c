#include "app/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

using corvane::FramePacer;

// A clock that only moves when the pacer sleeps or spins: a sleep ends
// `oversleep` after its deadline (or `undersleep` before it), a yield takes
// 1 microsecond.
class FakeClock : public corvane::PacerClock {
  public:
    int64_t now_ns() override { return now; }
    void sleep_until_ns(int64_t deadline) override {
        ++sleeps;
        if (deadline > now) now = deadline + oversleep - undersleep;
    }
    void yield() override {
        ++yields;
        now += 1000;
    }
    int64_t now = 1000000000;
    int64_t oversleep = 0;
    int64_t undersleep = 0;
    int sleeps = 0;
    int yields = 0;
};

TEST(FramePacer, PeriodFromTheRate) {
    FakeClock clock;
    EXPECT_EQ(FramePacer(FramePacer::kConsoleFramesPerSecond, clock).period_ns(), 16742706);
    EXPECT_EQ(FramePacer(0.0, clock).period_ns(), 16742706);
    EXPECT_EQ(FramePacer(-5.0, clock).period_ns(), 16742706);
    EXPECT_EQ(FramePacer(60.0, clock).period_ns(), 16666667);  // rounded to nearest
    // The console rate is its clock over the cycles of one frame.
    EXPECT_DOUBLE_EQ(FramePacer::kConsoleFramesPerSecond, 16777216.0 / 280896.0);
}

TEST(FramePacer, OnTimeFramesKeepTheCadence) {
    FakeClock clock;
    const int64_t start = clock.now;
    FramePacer pacer(FramePacer::kConsoleFramesPerSecond, clock);
    const int64_t period = pacer.period_ns();
    for (int frame = 1; frame <= 600; ++frame) {
        clock.now += 5000000;  // the frame's own work
        pacer.wait_for_next_frame();
        ASSERT_EQ(clock.now, start + frame * period) << frame;
    }
    EXPECT_EQ(clock.sleeps, 600);
    EXPECT_EQ(clock.yields, 0);
    // Ten seconds of frames at the console's rate, without drift.
    EXPECT_EQ(clock.now - start, 600 * 16742706LL);
}

TEST(FramePacer, EarlyWakeUpIsSpunAway) {
    FakeClock clock;
    FramePacer pacer(60.0, clock);
    const int64_t deadline = pacer.deadline_ns();
    clock.undersleep = 10000;
    pacer.wait_for_next_frame();
    EXPECT_GE(clock.now, deadline);
    EXPECT_EQ(clock.yields, 10);
    EXPECT_EQ(pacer.deadline_ns(), deadline + pacer.period_ns());
}

TEST(FramePacer, LateFrames) {
    FakeClock clock;
    FramePacer pacer(60.0, clock);
    const int64_t period = pacer.period_ns();

    // Up to 1.5 ms late after the wait: the cadence holds.
    int64_t deadline = pacer.deadline_ns();
    clock.oversleep = FramePacer::kRebaseLatenessNs;
    pacer.wait_for_next_frame();
    EXPECT_EQ(pacer.deadline_ns(), deadline + period);

    // More than 1.5 ms late: a new cadence from now.
    clock.oversleep = FramePacer::kRebaseLatenessNs + 1;
    pacer.wait_for_next_frame();
    EXPECT_EQ(pacer.deadline_ns(), clock.now + period);

    // Called more than a whole period after the deadline: no wait at all.
    clock.oversleep = 0;
    clock.now = pacer.deadline_ns() + period + 1;
    const int sleeps = clock.sleeps;
    pacer.wait_for_next_frame();
    EXPECT_EQ(clock.sleeps, sleeps);
    EXPECT_EQ(pacer.deadline_ns(), clock.now + period);

    // Late, but less than a period: returns at once and keeps the cadence.
    deadline = pacer.deadline_ns();
    clock.now = deadline + period / 2;
    pacer.wait_for_next_frame();
    EXPECT_EQ(clock.sleeps, sleeps);
    EXPECT_EQ(pacer.deadline_ns(), clock.now + period);  // over 1.5 ms late: rebased
}

TEST(FramePacer, ResetStartsAFullPeriodFromNow) {
    FakeClock clock;
    FramePacer pacer(60.0, clock);
    clock.now += 123456789;
    pacer.reset();
    const int64_t from = clock.now;
    pacer.wait_for_next_frame();
    EXPECT_EQ(clock.now - from, pacer.period_ns());
}

TEST(FramePacer, RealClockWaitsAboutOnePeriod) {
    corvane::PacerClock& clock = corvane::monotonic_pacer_clock();
    const int64_t start = clock.now_ns();
    FramePacer pacer(200.0, clock);  // 5 ms
    pacer.wait_for_next_frame();
    pacer.wait_for_next_frame();
    const int64_t took = clock.now_ns() - start;
    EXPECT_GE(took, 2 * pacer.period_ns());
    EXPECT_LT(took, 2 * pacer.period_ns() + 200000000);  // generous for loaded machines
}

}  // namespace
