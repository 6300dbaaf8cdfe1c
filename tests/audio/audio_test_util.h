// Shared helpers of the sound tests: run the unit for a number of output
// samples and collect what a listener would hear, or what the capture ring
// recorded per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "gba/audio/gba_audio.h"

namespace audio_test {

// Runs whole sample events until at least `samples` more samples were made
// and returns exactly that many, drained from the output ring.
inline std::vector<int16_t> render(gba::GbaAudio& a, uint32_t samples) {
    std::vector<int16_t> out;
    out.reserve(samples + 16);
    int16_t buf[2048];
    while (out.size() < samples) {
        a.tick(a.cycles_until_next_sample());
        uint64_t n;
        while ((n = a.drain_samples(buf, 2048)) != 0) out.insert(out.end(), buf, buf + n);
    }
    out.resize(samples);
    return out;
}

// For tests of the mixer's formula itself: the unit's output is the formula's
// level, clamped, without the console's output stage after it.
inline void formula_output(gba::GbaAudio& a) { a.output.bypassed = true; }

// Capture records of the next `samples` samples.
inline std::vector<gba::GbaAudio::CapSample> capture(gba::GbaAudio& a, uint32_t samples) {
    const uint64_t from = a.samples_generated;
    render(a, samples);
    std::vector<gba::GbaAudio::CapSample> recs(samples);
    uint64_t first = 0;
    a.query_capture(from, samples, recs.data(), first);
    return recs;
}

inline int zero_crossings(const std::vector<int16_t>& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

// Master on, every PSG channel routed to both sides at full master volume.
inline void power_on_all_routes(gba::GbaAudio& a, uint8_t psg_volume = 2) {
    a.write_io8(0x84, 0x80);
    a.write_io16(0x80, 0xFF77);
    a.write_io8(0x82, psg_volume);
}

}  // namespace audio_test
