#include <gtest/gtest.h>

#include <cstdlib>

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
