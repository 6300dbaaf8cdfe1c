/*
 * Turns the timestamps of each presented frame into microsecond spans and keeps them in a fixed
 * ring for a CSV at the end. Enabling sets the path, the storage and the compile-time baseline,
 * and without it recording does nothing. Each record also needs the end time and compile total
 * left by the one before, so records must come in frame order.
 */
#include "app/frame_phase.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "heal/overlay_loader.h"

namespace corvane {

namespace {

// Yields 0 instead of a huge unsigned value when the end is not after the start.
uint32_t span_us(uint64_t from, uint64_t to) {
    return to > from ? uint32_t((to - from) / 1000) : 0;
}

}  // namespace

void FramePhaseRing::enable(const std::string& csv_path) {
    path_ = csv_path;
    ring_.assign(path_.empty() ? 0 : kCapacity, FramePhaseRecord{});
    count_ = 0;
    prev_end_ = 0;
    // Taking the baseline here keeps compile time spent before enabling out of the first record.
    prev_compile_ns_ = overlay_game_thread_compile_ns();
}

uint64_t FramePhaseRing::now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void FramePhaseRing::record(uint64_t frame, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3,
                            uint64_t t4, uint64_t t5) {
    if (ring_.empty()) return;
    FramePhaseRecord r;
    r.frame = frame;
    // The first record has no earlier end time to measure from, so its guest time is 0.
    r.guest_us = prev_end_ != 0 ? span_us(prev_end_, t0) : 0;
    r.render_us = span_us(t0, t1);
    r.present_us = span_us(t1, t2);
    r.audio_us = span_us(t2, t3);
    r.pump_us = span_us(t3, t4);
    r.pacer_us = span_us(t4, t5);
    const uint64_t compile_ns = overlay_game_thread_compile_ns();
    r.compile_us = uint32_t((compile_ns - prev_compile_ns_) / 1000);
    prev_end_ = t5;
    prev_compile_ns_ = compile_ns;
    ring_[count_ % kCapacity] = r;
    ++count_;
}

std::vector<FramePhaseRecord> FramePhaseRing::records_oldest_first() const {
    std::vector<FramePhaseRecord> out;
    if (ring_.empty()) return out;
    const uint64_t n = count_ < kCapacity ? count_ : kCapacity;
    out.reserve(n);
    // After 16,386 records this runs from 2 to 16,385, reading slots 2 to 16,383 and then 0 and 1,
    // which hold the newest two.
    for (uint64_t i = count_ - n; i < count_; ++i) out.push_back(ring_[i % kCapacity]);
    return out;
}

void FramePhaseRing::dump() const {
    if (path_.empty() || count_ == 0) return;
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return;
    std::fputs("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n", f);
    const std::vector<FramePhaseRecord> rows = records_oldest_first();
    for (const FramePhaseRecord& r : rows)
        std::fprintf(f, "%" PRIu64 ",%u,%u,%u,%u,%u,%u,%u\n", r.frame, r.guest_us, r.render_us,
                     r.present_us, r.audio_us, r.pump_us, r.pacer_us, r.compile_us);
    std::fclose(f);
    std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n",
                 static_cast<unsigned long long>(rows.size()), path_.c_str());
    std::fflush(stderr);
}

}  // namespace corvane
