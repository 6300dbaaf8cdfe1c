/*
 * Measures how evenly frames are presented. record turns raw counter ticks into a sample, stores
 * it in a ring and, at each 360th present, returns a line that summary_line computes from the
 * latest 360 samples. write_csv dumps what the ring still holds, oldest first. Both readers
 * address samples by their running number, which sample maps to a ring slot, so `count_` decides
 * what is valid.
 */
#include "host/present_cadence.h"

#include <algorithm>
#include <cstdio>

namespace corvane {
namespace {

// Multiplies in 128 bits, since ticks * 1000000 can overflow 64. At 10 MHz, 166667 ticks give
// 16666. Results beyond 32 bits, about 71 minutes, are capped, and a zero frequency gives 0.
uint32_t micros(uint64_t ticks, uint64_t frequency) {
    if (frequency == 0) return 0;
    const unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / frequency;
    return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

}  // namespace

PresentCadence::PresentCadence(uint64_t counter_frequency)
    : frequency_(counter_frequency), ring_(std::make_unique<CadenceSample[]>(kRing)) {}

// Takes the vector by value because nth_element reorders it. `q` must lie in 0 to 1: with 360
// values, 0.95 picks index 341. An empty list gives 0.
uint32_t PresentCadence::summarize(std::vector<uint32_t> values, double q) {
    if (values.empty()) return 0;
    const auto at = static_cast<size_t>(static_cast<double>(values.size() - 1) * q);
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(at), values.end());
    return values[at];
}

std::optional<std::string> PresentCadence::record(uint64_t start, uint64_t end, uint64_t refresh,
                                                  bool fullscreen, double refresh_rate_hz) {
    CadenceSample s;
    s.start = start;
    s.refresh = refresh;
    s.block_us = micros(end - start, frequency_);
    // A previous start of 0 means no present has been recorded yet.
    s.gap_us = previous_start_ ? micros(start - previous_start_, frequency_) : 0;
    s.fullscreen = fullscreen ? 1 : 0;
    previous_start_ = start;
    ring_[count_ % kRing] = s;
    // Counted after the sample is stored, because summary_line reads the 360 entries just below
    // `count_`.
    ++count_;
    if (count_ % kSummaryEvery != 0) return std::nullopt;
    return summary_line(refresh_rate_hz);
}

// Needs at least 360 recorded samples, or the loop's start would wrap below zero; record calls it
// at multiples of 360.
std::string PresentCadence::summary_line(double refresh_rate_hz) const {
    std::vector<uint32_t> blocks, gaps;
    blocks.reserve(kSummaryEvery);
    gaps.reserve(kSummaryEvery);
    uint64_t gap_sum = 0;
    int fullscreen = 0;
    int bins[6] = {0, 0, 0, 0, 0, 0};
    int na = 0;
    uint64_t previous = 0;
    for (uint64_t n = count_ - kSummaryEvery; n < count_; ++n) {
        const CadenceSample& s = sample(n);
        blocks.push_back(s.block_us);
        // A gap of 0 stands for "none", so it is kept out of both the median and the frame rate.
        if (s.gap_us) {
            gaps.push_back(s.gap_us);
            gap_sum += s.gap_us;
        }
        fullscreen += s.fullscreen;
        if (s.refresh == 0) {
            ++na;
            previous = 0;
        } else {
            // Counts refreshes passed between presents: 100, 101, 101, 103 fill bins 1, 0 and 2.
            // An unknown refresh breaks the chain, so the next known one is not binned.
            if (previous) ++bins[std::min<uint64_t>(s.refresh - previous, 5)];
            previous = s.refresh;
        }
    }
    // Gaps divided by their total in seconds: gaps of 20000 us give 50.00.
    const double fps = gap_sum ? static_cast<double>(gaps.size()) * 1e6 / static_cast<double>(gap_sum) : 0.0;
    char line[512];
    std::snprintf(line, sizeof line,
                  "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
                  "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                  static_cast<unsigned long long>(count_), fps, summarize(blocks, 0.5),
                  summarize(blocks, 0.95), *std::max_element(blocks.begin(), blocks.end()),
                  summarize(gaps, 0.5), bins[0], bins[1], bins[2], bins[3], bins[4], bins[5], na,
                  refresh_rate_hz, fullscreen, static_cast<int>(kSummaryEvery));
    return line;
}

bool PresentCadence::write_csv(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "[present-cadence] cannot write %s\n", path.c_str());
        return false;
    }
    std::fputs("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", f);
    const uint64_t n = std::min<uint64_t>(count_, kRing);
    // After 20000 presents the ring holds 16384, so rows start at number 3616 and `t_ms` counts
    // from that row.
    const uint64_t first = count_ - n;
    const uint64_t first_start = n ? sample(first).start : 0;
    uint64_t previous = 0;
    for (uint64_t i = first; i < count_; ++i) {
        const CadenceSample& s = sample(i);
        const double t_ms = frequency_ ? static_cast<double>(s.start - first_start) * 1000.0 /
                                             static_cast<double>(frequency_)
                                       : 0.0;
        // -1 marks a row without a delta. Unlike in the summary, unknown rows do not reset
        // `previous`: 100, 0, 103 gives -1, -1, 3.
        long long delta = -1;
        if (s.refresh != 0) {
            if (previous) delta = static_cast<long long>(s.refresh - previous);
            previous = s.refresh;
        }
        std::fprintf(f, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<unsigned long long>(i), t_ms,
                     s.gap_us, s.block_us, static_cast<unsigned long long>(s.refresh), delta,
                     static_cast<unsigned>(s.fullscreen));
    }
    // Buffered data may not reach the disk until fclose, so its result decides the return value.
    const bool ok = std::fclose(f) == 0;
    std::fprintf(stderr, "[present-cadence] dumped %llu presents -> %s\n",
                 static_cast<unsigned long long>(n), path.c_str());
    return ok;
}

}  // namespace corvane
