// Per-frame timings of the windowed present path (guest time since the last
// present, render, present, audio, host step, pacer wait, game-thread
// compile), kept in a ring of the newest 16,384 frames and written as CSV at
// the end of the run. Switched on by CORVANE_FRAME_PHASE=<path>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct FramePhaseRecord {
    uint64_t frame = 0;
    uint32_t guest_us = 0;
    uint32_t render_us = 0;
    uint32_t present_us = 0;
    uint32_t audio_us = 0;
    uint32_t pump_us = 0;
    uint32_t pacer_us = 0;
    uint32_t compile_us = 0;
};

class FramePhaseRing {
  public:
    static constexpr std::size_t kCapacity = 16384;

    // On with a non-empty CSV path; the ring is allocated only then.
    void enable(const std::string& csv_path);
    bool enabled() const { return !path_.empty(); }

    // Times are steady-clock nanoseconds: present start, after rendering,
    // after presenting, after audio, after the host step, after pacing.
    void record(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4,
                uint64_t t5);

    uint64_t count() const { return count_; }
    // The newest min(count, capacity) records, oldest first.
    std::vector<FramePhaseRecord> records_oldest_first() const;

    // Writes the CSV when a path is set and a frame was recorded; nothing
    // (not even the status line) when the file cannot be created.
    void dump() const;

    static uint64_t now_ns();

  private:
    std::string path_;
    std::vector<FramePhaseRecord> ring_;
    uint64_t count_ = 0;
    uint64_t prev_end_ = 0;
    uint64_t prev_compile_ns_ = 0;
};

}  // namespace corvane
