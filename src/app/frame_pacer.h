// Holds a windowed run to the console's frame rate: after each presented
// frame the present path waits here for the next frame's deadline. The coarse
// wait sleeps until the deadline on the monotonic clock, a short spin covers
// an early wake-up, and backlog is dropped instead of raced through.
#pragma once

#include <cstdint>

namespace corvane {

// The time source of the pacer, replaceable so that tests run on a clock of
// their own.
class PacerClock {
  public:
    virtual ~PacerClock() = default;
    // Nanoseconds on a steady clock.
    virtual int64_t now_ns() = 0;
    // Sleeps until `deadline_ns` or shortly before (a signal may end it early).
    virtual void sleep_until_ns(int64_t deadline_ns) = 0;
    // Gives up the processor briefly while spinning.
    virtual void yield() = 0;
};

// CLOCK_MONOTONIC with an absolute clock_nanosleep.
PacerClock& monotonic_pacer_clock();

class FramePacer {
  public:
    // 16,777,216 Hz over 280,896 cycles a frame.
    static constexpr double kConsoleFramesPerSecond = 59.72750056960583;
    static constexpr int64_t kDefaultPeriodNs = 16742706;
    // A wait that ends later than this past its deadline starts a new cadence.
    static constexpr int64_t kRebaseLatenessNs = 1500000;

    // A rate of 0 or less gives the console's period.
    explicit FramePacer(double frames_per_second, PacerClock& clock = monotonic_pacer_clock());

    // Starts a new cadence one period from now, after anything that broke the
    // rhythm (a state load, a rewind, a pause, a return from the background).
    void reset();
    // Blocks until the deadline and moves it one period on.
    void wait_for_next_frame();

    int64_t period_ns() const { return period_ns_; }
    int64_t deadline_ns() const { return deadline_ns_; }

  private:
    PacerClock& clock_;
    int64_t period_ns_;
    int64_t deadline_ns_;
};

}  // namespace corvane
