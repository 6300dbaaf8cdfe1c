#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "audio_test_util.h"

using audio_test::power_on_all_routes;
using audio_test::render;
using gba::GbaAudio;

TEST(Mixer, SoundbiasSetsSamplesPerEvent) {
    const struct {
        uint16_t bias;
        uint32_t period, per_event;
    } cases[] = {{0x0200, 512, 2}, {0x4200, 256, 4}, {0x8200, 128, 8}, {0xC200, 64, 16}};
    for (const auto& c : cases) {
        GbaAudio a;
        a.write_io16(0x88, c.bias);
        EXPECT_EQ(a.cycles_per_sample, c.period);
        EXPECT_EQ(a.samples_per_event(), c.per_event);
        a.tick(1024);
        int16_t buf[32];
        EXPECT_EQ(a.drain_samples(buf, 32), c.per_event);
        EXPECT_EQ(a.samples_generated, c.per_event);
    }
}

TEST(Mixer, TickRunsWholeEventsAndKeepsTheRemainder) {
    GbaAudio a;
    EXPECT_EQ(a.cycles_until_next_sample(), 1024u);
    a.tick(3000);
    EXPECT_EQ(a.samples_generated, 4u);
    EXPECT_EQ(a.cycle_accumulator, 952u);
    EXPECT_EQ(a.cycles_until_next_sample(), 72u);
    a.tick(72);
    EXPECT_EQ(a.cycles_until_next_sample(), 1024u);
}

TEST(Mixer, FullRingDropsTheOldestSample) {
    GbaAudio a;
    for (int i = 0; i < 16384; ++i) a.ring_push(static_cast<int16_t>(i));
    std::vector<int16_t> out(20000);
    EXPECT_EQ(a.drain_samples(out.data(), out.size()), 16383u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[16382], 16383);
    EXPECT_EQ(a.drain_samples(out.data(), out.size()), 0u);
}

TEST(Mixer, CaptureClampsToWhatIsKept) {
    GbaAudio a;
    a.tick(1024 * 3);
    GbaAudio::CapSample recs[8];
    uint64_t first = 99;
    EXPECT_EQ(a.query_capture(10, 8, recs, first), 0u);
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(a.query_capture(2, 8, recs, first), 4u);
    EXPECT_EQ(first, 2u);

    GbaAudio b;
    b.tick(1024 * (131072 + 5));  // 10 samples more than the capture ring keeps
    EXPECT_EQ(b.query_capture(0, 8, recs, first), 8u);
    EXPECT_EQ(first, 10u);
}

TEST(Mixer, RegisterWriteMidEventTakesEffectAtTheNextSlot) {
    // The write at cycle 600 falls after slot 0 (due at 512): slot 0 keeps the
    // old level and its capture record carries the real values.
    GbaAudio a;
    audio_test::formula_output(a);
    power_on_all_routes(a);
    a.write_io8(0x63, 0xF0);
    a.write_io16(0x64, 0x8000 | 1792);
    a.tick(600);
    a.write_io8(0x82, 0x00);  // no catch-up for SOUNDCNT_H: takes effect at slot 0 too
    a.write_io8(0x80, 0x00);  // volumes 0 / 0: the PSG falls silent from slot 1
    const uint64_t from = a.samples_generated;
    a.tick(424);
    GbaAudio::CapSample recs[2];
    uint64_t first = 0;
    ASSERT_EQ(a.query_capture(from, 2, recs, first), 2u);
    EXPECT_EQ(std::abs(recs[0].out), 1800);  // ((15 x 14) / 14) / 4 x 600
    EXPECT_EQ(std::abs(recs[0].ch1), 15);
    EXPECT_EQ(recs[1].out, 0);
    EXPECT_EQ(std::abs(recs[1].ch1), 15);
}

namespace {

double mean(const std::vector<int16_t>& s, std::size_t from = 0) {
    double sum = 0;
    for (std::size_t i = from; i < s.size(); ++i) sum += s[i];
    return sum / double(s.size() - from);
}

int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(int(v)));
    return p;
}

}  // namespace

// The output is AC-coupled: a narrow pulse, whose mixer level sits mostly
// below zero, comes out centred on zero at a third of the mixer's level, and
// the offset left when it stops fades within 150 ms.
TEST(OutputStage, CouplingTakesOutTheDcOfALopsidedWave) {
    GbaAudio a;
    power_on_all_routes(a);
    a.write_io8(0x62, 0x00);  // duty 1/8
    a.write_io8(0x63, 0xF0);
    a.write_io16(0x64, 0x8000 | 1792);
    render(a, 16384);  // half a second for the coupling to settle
    const auto s = render(a, 32768);
    EXPECT_LT(std::abs(mean(s)), 30.0);  // the mixer's own mean is -6,750
    // Highs of 9,000 and lows of -9,000 move up by the mean: 15,750 and -2,250.
    EXPECT_NEAR(peak(s), 15750 / 3, 60);

    a.write_io8(0x84, 0x00);  // silence: the kept offset decays
    const auto after = render(a, 4915);
    EXPECT_GT(std::abs(int(after[0])), 500);
    EXPECT_LT(std::abs(int(after.back())), 3);
}

// Everything at once at full level: four tone channels, both FIFOs on every
// route. The mixer's formula alone runs into the 16-bit limit; the output
// keeps the whole mix.
TEST(OutputStage, FullMixDoesNotClip) {
    auto play = [](bool formula_only) {
        GbaAudio a;
        if (formula_only) audio_test::formula_output(a);
        power_on_all_routes(a);
        a.write_io16(0x82, 0x330E);  // tone channels 100%, FIFOs full, all routes
        for (uint32_t ch : {0x62u, 0x68u}) {
            a.write_io8(ch, 0x80);
            a.write_io8(ch + 1, 0xF0);
        }
        a.write_io16(0x64, 0x8000 | 1792);
        a.write_io16(0x6C, 0x8000 | 1920);
        a.write_io8(0x70, 0x40);
        for (uint32_t i = 0; i < 16; ++i) a.write_io8(0x90 + i, i < 8 ? 0xFF : 0x00);
        a.write_io8(0x70, 0x80);
        a.write_io16(0x72, 0x2000);
        a.write_io16(0x74, 0x8000 | 1900);
        a.write_io8(0x79, 0xF0);
        a.write_io8(0x7C, 0x40);
        a.write_io8(0x7D, 0x80);
        std::vector<int16_t> out;
        for (int block = 0; block < 400; ++block) {
            const uint32_t word = block % 2 ? 0x80808080u : 0x7F7F7F7Fu;
            for (int w = 0; w < 4; ++w) {
                a.write_io32(0xA0, word);
                a.write_io32(0xA4, word);
            }
            for (int step = 0; step < 16; ++step) {
                a.timer_overflow(0);
                a.timer_overflow(1);
                const auto s = render(a, 2);
                out.insert(out.end(), s.begin(), s.end());
            }
        }
        return peak(out);
    };
    EXPECT_EQ(play(true), 32767);
    const int heard = play(false);
    EXPECT_GT(heard, 20000);
    EXPECT_LT(heard, 32767);
}

// Each run the player drains was made at one rate; a change of SOUNDBIAS
// starts a new run, also when the ring overflowed in between.
TEST(Mixer, DrainedRunsCarryTheRateTheyWereMadeAt) {
    GbaAudio a;
    a.write_io8(0x84, 0x80);
    a.tick(1024 * 2000);      // 4,000 samples at 32,768 Hz
    a.write_io8(0x89, 0xC2);  // 262,144 Hz
    a.tick(1024 * 500);       // 8,000
    a.write_io8(0x89, 0x82);  // 131,072 Hz, then at once
    a.write_io8(0x89, 0x42);  // 65,536 Hz: no sample between, one run
    a.tick(1024 * 100);       // 400
    std::vector<std::pair<uint64_t, uint32_t>> runs;
    int16_t buf[3000];
    uint32_t rate = 0;
    for (uint64_t n; (n = a.drain_run(buf, 3000, rate)) != 0;) {
        if (!runs.empty() && runs.back().second == rate)
            runs.back().first += n;
        else
            runs.push_back({n, rate});
    }
    const std::vector<std::pair<uint64_t, uint32_t>> want = {{4000, 32768}, {8000, 262144}, {400, 65536}};
    EXPECT_EQ(runs, want);

    // 10,000 more at 262,144 Hz overflow the ring into the 65,536 Hz run.
    a.tick(1024 * 100);
    a.write_io8(0x89, 0xC2);
    a.tick(1024 * 1000);
    EXPECT_EQ(a.drain_run(buf, 3000, rate), 383u);  // 16,383 kept, of 16,400
    EXPECT_EQ(rate, 65536u);
    EXPECT_EQ(a.drain_run(buf, 3000, rate), 3000u);
    EXPECT_EQ(rate, 262144u);
}
