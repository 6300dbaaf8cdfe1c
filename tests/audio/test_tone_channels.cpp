#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio_test_util.h"

using audio_test::capture;
using audio_test::power_on_all_routes;
using audio_test::render;
using audio_test::zero_crossings;
using gba::GbaAudio;

namespace {

// Starts channel 1 or 2 with a steady envelope at the given 11-bit frequency.
void start_square(GbaAudio& a, int ch, uint16_t freq, uint8_t envelope = 0xF0, uint8_t duty_len = 0x80) {
    const uint32_t base = ch == 1 ? 0x62 : 0x68;
    const uint32_t ctl = ch == 1 ? 0x64 : 0x6C;
    a.write_io8(base, duty_len);
    a.write_io8(base + 1, envelope);
    a.write_io16(ctl, static_cast<uint16_t>(0x8000 | freq));
}

}  // namespace

TEST(ToneChannels, SquareChannelsPlayTheirFrequency) {
    // Tone frequency is 131,072 / (2048 - value) Hz; one second of output at
    // 32,768 Hz holds two zero crossings per cycle.
    struct Case {
        int ch;
        uint16_t freq;
        int hz;
    } cases[] = {{1, 1792, 512}, {2, 1024, 128}, {2, 2016, 4096}};
    for (const Case& c : cases) {
        GbaAudio a;
        power_on_all_routes(a);
        start_square(a, c.ch, c.freq);
        const auto s = render(a, 32768);
        EXPECT_NEAR(zero_crossings(s), 2 * c.hz, 2) << "channel " << c.ch << " value " << c.freq;
    }
}

TEST(ToneChannels, LevelFollowsPsgVolume) {
    const struct {
        uint8_t psg_volume;
        int level;
    } cases[] = {{0, 1800}, {1, 4200}, {2, 9000}, {3, 0}};
    for (const auto& c : cases) {
        GbaAudio a;
        audio_test::formula_output(a);
        power_on_all_routes(a, c.psg_volume);
        start_square(a, 1, 1792);
        for (int16_t s : render(a, 256)) ASSERT_EQ(std::abs(s), c.level) << "psg_volume " << int(c.psg_volume);
    }
}

TEST(ToneChannels, MasterVolumeAndRoutingScaleTheMix) {
    GbaAudio a;
    audio_test::formula_output(a);
    power_on_all_routes(a);
    a.write_io16(0x80, 0x1073);  // channel 1 left only; left 7, right 3
    start_square(a, 1, 1792);
    for (int16_t s : render(a, 64)) ASSERT_EQ(std::abs(s), (15 * 10) / 14 * 600);
    a.write_io16(0x80, 0x0077);  // no channel routed
    for (int16_t s : render(a, 64)) ASSERT_EQ(s, 0);
}

TEST(ToneChannels, EnvelopeStepsOnTheRightSample) {
    // At 32,768 Hz an envelope step of 1 moves the volume every 512 samples.
    GbaAudio a;
    power_on_all_routes(a);
    start_square(a, 1, 1792, 0xF1);
    const auto rec = capture(a, 1100);
    EXPECT_EQ(std::abs(rec[0].ch1), 15);
    EXPECT_EQ(std::abs(rec[510].ch1), 15);
    EXPECT_EQ(std::abs(rec[511].ch1), 14);
    EXPECT_EQ(std::abs(rec[1022].ch1), 14);
    EXPECT_EQ(std::abs(rec[1023].ch1), 13);

    GbaAudio rising;
    power_on_all_routes(rising);
    start_square(rising, 2, 1792, 0x09);  // volume 0, rising: sounds
    EXPECT_EQ(rising.ch2.enabled, 1);
    const auto up = capture(rising, 600);
    EXPECT_EQ(up[510].ch2, 0);
    EXPECT_EQ(std::abs(up[511].ch2), 1);

    GbaAudio silent;
    power_on_all_routes(silent);
    start_square(silent, 1, 1792, 0x00);  // volume 0, falling: never starts
    EXPECT_EQ(silent.ch1.enabled, 0);
}

TEST(ToneChannels, SweepStepsAndOverflowStopsChannelOne) {
    GbaAudio a;
    power_on_all_routes(a);
    a.write_io8(0x60, 0x11);  // time 1, increase, shift 1: every 256 samples
    start_square(a, 1, 1000);
    render(a, 254);
    EXPECT_EQ(a.ch1.frequency, 1000);
    render(a, 2);  // sample 255 takes the first step
    EXPECT_EQ(a.ch1.frequency, 1500);
    const auto rec = capture(a, 256);  // samples 256 .. 511
    EXPECT_EQ(a.ch1.enabled, 0);       // 1500 + 750 > 2047
    EXPECT_NE(rec[254].ch1, 0);
    EXPECT_EQ(rec[255].ch1, 0);

    GbaAudio down;
    power_on_all_routes(down);
    down.write_io8(0x60, 0x19);
    start_square(down, 1, 1000);
    render(down, 256);
    EXPECT_EQ(down.ch1.frequency, 500);
}

TEST(ToneChannels, LengthCounterStopsTheChannel) {
    // Length ticks every 128 samples; a length of 1 ends on sample 127.
    GbaAudio a;
    power_on_all_routes(a);
    a.write_io8(0x62, 0xBF);
    a.write_io8(0x63, 0xF0);
    a.write_io16(0x64, 0xC000 | 1792);
    const auto rec = capture(a, 200);
    EXPECT_NE(rec[126].ch1, 0);
    EXPECT_EQ(rec[127].ch1, 0);
    EXPECT_EQ(a.ch1.enabled, 0);
}

TEST(ToneChannels, MasterOffStopsChannelsButKeepsTheirSettings) {
    GbaAudio a;
    power_on_all_routes(a);
    start_square(a, 1, 1792);
    a.write_io8(0x84, 0x00);
    EXPECT_EQ(a.ch1.enabled, 0);
    for (int16_t s : render(a, 32)) ASSERT_EQ(s, 0);
    a.write_io8(0x84, 0x80);
    EXPECT_EQ(a.ch1.enabled, 0);  // switching back on restarts nothing
    a.write_io8(0x65, 0x87);      // a trigger restarts with the old settings
    EXPECT_EQ(a.ch1.volume, 15);
    EXPECT_EQ(a.ch1.frequency, 1792);
}

TEST(ToneChannels, WaveChannelPlaysItsRam) {
    GbaAudio a;
    power_on_all_routes(a);
    uint8_t nib[32];
    for (int i = 0; i < 16; ++i) nib[i] = static_cast<uint8_t>(i), nib[16 + i] = static_cast<uint8_t>(15 - i);
    a.write_io8(0x70, 0x40);  // bank 1 selected, so writes fill bank 0
    for (int i = 0; i < 16; ++i) a.write_io8(0x90 + i, static_cast<uint8_t>(nib[2 * i] << 4 | nib[2 * i + 1]));
    EXPECT_EQ(a.ch3.wave_ram[0], 0x01);
    a.write_io8(0x70, 0x80);     // play bank 0
    a.write_io8(0x73, 0x20);     // full volume
    a.write_io16(0x74, 0x8000 | 1984);  // one wave step per sample
    const auto rec = capture(a, 96);
    for (int k = 0; k < 96; ++k) ASSERT_EQ(rec[k].ch3, 2 * nib[(k + 1) % 32] - 15) << "sample " << k;
}

TEST(ToneChannels, WaveVolumeCodesAndDacGate) {
    const struct {
        uint8_t reg73;
        int value;  // for a stored sample of 0
    } cases[] = {{0x00, 0}, {0x20, -15}, {0x40, -7}, {0x60, -3}, {0x80, -11}};
    for (const auto& c : cases) {
        GbaAudio a;
        power_on_all_routes(a);
        a.write_io8(0x70, 0x80);
        a.write_io8(0x73, c.reg73);
        a.write_io16(0x74, 0x8000 | 1984);
        EXPECT_EQ(capture(a, 2)[0].ch3, c.value) << "SOUND3CNT_H high " << int(c.reg73);
    }
    GbaAudio off;
    off.write_io8(0x70, 0x00);
    off.write_io8(0x75, 0x80);
    EXPECT_EQ(off.ch3.enabled, 0);
}

TEST(ToneChannels, NoiseWidthsRepeatAfterTheirRegisterPeriod) {
    // Divisor 8 << 4 << 2 = 512 cycles: the register clocks once per sample.
    for (bool width7 : {true, false}) {
        GbaAudio a;
        power_on_all_routes(a);
        a.write_io8(0x79, 0xF0);
        a.write_io8(0x7C, width7 ? 0x48 : 0x40);
        a.write_io8(0x7D, 0x80);
        const auto rec = capture(a, 32767 + 600);
        for (const auto& r : rec) ASSERT_EQ(std::abs(r.ch4), 15);
        auto repeats_after = [&](int p) {
            for (int k = 0; k < 500; ++k)
                if (rec[k].ch4 != rec[k + p].ch4) return false;
            return true;
        };
        int period = 0;
        for (int p = 1; p <= 200 && !period; ++p)
            if (repeats_after(p)) period = p;
        if (width7) {
            EXPECT_EQ(period, 127);
        } else {
            EXPECT_EQ(period, 0);
            EXPECT_TRUE(repeats_after(32767));
        }
    }
}

// A register clocked faster than the output rate is heard as its average over
// each sample: at 16 clocks a sample its level falls to about a quarter (the
// spread of an average of 16 coin flips), while one clock a sample keeps
// every value at full level.
TEST(ToneChannels, FastNoiseIsAveragedOverEachSample) {
    const struct {
        uint8_t control;  // SOUND4CNT_H low byte
        double low, high;
    } cases[] = {{0x00, 2.5, 5.5}, {0x40, 14.9, 15.1}};
    for (const auto& c : cases) {
        GbaAudio a;
        power_on_all_routes(a);
        a.write_io8(0x79, 0xF0);
        a.write_io8(0x7C, c.control);
        a.write_io8(0x7D, 0x80);
        double sum_squares = 0;
        int peak = 0;
        const auto rec = capture(a, 8192);
        for (const auto& r : rec) {
            sum_squares += double(r.ch4) * r.ch4;
            peak = std::max(peak, std::abs(int(r.ch4)));
        }
        const double rms = std::sqrt(sum_squares / double(rec.size()));
        EXPECT_GE(rms, c.low) << std::hex << int(c.control);
        EXPECT_LE(rms, c.high) << std::hex << int(c.control);
        EXPECT_LE(peak, 15);
    }
}
