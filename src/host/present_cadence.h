// Present-timing statistics of the window: one sample per present in a ring,
// a summary line every 360 presents and a CSV of the ring when the window
// closes. Switched on by CORVANE_PRESENT_CADENCE.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct CadenceSample {
    uint64_t start = 0;    // performance counter at present start
    uint64_t refresh = 0;  // compositor refresh count, 0 = unknown
    uint32_t block_us = 0;
    uint32_t gap_us = 0;   // since the previous present, 0 for the first
    uint8_t fullscreen = 0;
};

class PresentCadence {
  public:
    static constexpr size_t kRing = 16384;
    static constexpr uint64_t kSummaryEvery = 360;

    explicit PresentCadence(uint64_t counter_frequency);

    // Records one present; returns the summary line when one is due.
    // `refresh_rate_hz` is the compositor's rate for the summary (0 unknown).
    std::optional<std::string> record(uint64_t start, uint64_t end, uint64_t refresh, bool fullscreen,
                                      double refresh_rate_hz);
    uint64_t count() const { return count_; }
    const CadenceSample& sample(uint64_t n) const { return ring_[n % kRing]; }

    // The element that would stand at floor((n - 1) q) in sorted order.
    static uint32_t summarize(std::vector<uint32_t> values, double q);

    // Writes the last min(count, ring) samples; false (with a message on
    // standard error) when the file cannot be written.
    bool write_csv(const std::string& path) const;

  private:
    std::string summary_line(double refresh_rate_hz) const;

    uint64_t frequency_;
    std::unique_ptr<CadenceSample[]> ring_;
    uint64_t count_ = 0;
    uint64_t previous_start_ = 0;
};

}  // namespace corvane
