/*
 * Paces frames against an absolute deadline that moves on by one period per wait. Time comes
 * through the clock interface, with a shared monotonic clock as the default. Small delays are
 * absorbed by the next wait, while large ones restart the cadence from the current time.
 */
#include "app/frame_pacer.h"

#include <sched.h>
#include <time.h>

namespace corvane {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

class MonotonicClock final : public PacerClock {
  public:
    int64_t now_ns() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
    }
    void sleep_until_ns(int64_t deadline_ns) override {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(deadline_ns / kNsPerSecond);
        ts.tv_nsec = static_cast<long>(deadline_ns % kNsPerSecond);
        // An interrupted sleep ends early; the spin covers the rest.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
    void yield() override { sched_yield(); }
};

}  // namespace

PacerClock& monotonic_pacer_clock() {
    static MonotonicClock clock;
    return clock;
}

// Adding 0.5 rounds to the nearest nanosecond: 60 frames a second gives 16,666,667. The deadline
// uses the clock and the period, so both must be declared before it.
FramePacer::FramePacer(double frames_per_second, PacerClock& clock)
    : clock_(clock),
      period_ns_(frames_per_second <= 0.0 ? kDefaultPeriodNs
                                          : static_cast<int64_t>(1e9 / frames_per_second + 0.5)),
      deadline_ns_(clock.now_ns() + period_ns_) {}

void FramePacer::reset() {
    deadline_ns_ = clock_.now_ns() + period_ns_;
}

void FramePacer::wait_for_next_frame() {
    int64_t now = clock_.now_ns();
    // More than a whole period behind, the frame goes out without waiting and the missed deadlines
    // are dropped.
    if (deadline_ns_ + period_ns_ < now) {
        deadline_ns_ = now + period_ns_;
        return;
    }
    if (now < deadline_ns_) clock_.sleep_until_ns(deadline_ns_);
    while (clock_.now_ns() < deadline_ns_) clock_.yield();
    now = clock_.now_ns();
    // Stepping from the old deadline keeps small lateness from adding up; stepping from now would
    // stretch every frame.
    deadline_ns_ =
        now - deadline_ns_ > kRebaseLatenessNs ? now + period_ns_ : deadline_ns_ + period_ns_;
}

}  // namespace corvane
