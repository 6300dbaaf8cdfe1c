#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "host/audio_bridge.h"

using namespace corvane;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Bridge {
    rab_bridge b{};
    explicit Bridge(const rab_config& c) { EXPECT_EQ(rab_init(&b, &c), 0); }
    ~Bridge() { rab_free(&b); }
};

rab_config host_config(double device_rate, double game_rate = 65536) {
    rab_config c;
    rab_config_host_window(&c, game_rate, device_rate);
    return c;
}

// A producer and a consumer with their own clocks, stepped through simulated
// time: the game pushes a frame's worth of samples every 1/59.7275 s, the
// device pulls 1024 frames per period.
struct Feed {
    double in_rate = 65536.0;  // the producer's true rate (mismatch goes here)
    double fps = 59.7275;
    double freq = 1000.0;
    double amplitude = 0.5;
    int pull_frames = 1024;
    double phase = 0;
    double owed = 0;
    bool producing = true;

    void push_frame(rab_bridge* b, double nominal_rate) {
        owed += in_rate / fps;
        const int n = static_cast<int>(owed);
        owed -= n;
        std::vector<int16_t> block(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            block[static_cast<size_t>(i)] =
                static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
            phase += 2 * kPi * freq / nominal_rate;
        }
        if (producing) rab_push(b, block.data(), n);
    }

    // Runs `seconds`; `on_pull` sees every pulled block.
    void run(rab_bridge* b, double seconds, const std::function<void(const std::vector<int16_t>&)>& on_pull) {
        const double out_rate = b->config.out_rate;
        double t_push = 0, t_pull = 0;
        std::vector<int16_t> out(static_cast<size_t>(pull_frames) * b->config.channels);
        while (t_push < seconds || t_pull < seconds) {
            if (t_push <= t_pull) {
                push_frame(b, 65536.0);
                t_push += 1 / fps;
            } else {
                rab_pull(b, out.data(), pull_frames);
                on_pull(out);
                t_pull += pull_frames / out_rate;
            }
        }
    }
};

// Frequency from interpolated upward zero crossings.
double measure_frequency(const std::vector<double>& x, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// Signal-to-residual ratio in dB after a least-squares sine fit at `freq`.
double sine_snr_db(const std::vector<double>& x, double rate, double freq) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * kPi * freq * static_cast<double>(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * kPi * freq * static_cast<double>(i) / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

}  // namespace

TEST(AudioBridge, InitRejectsBadConfigurationsWithTheirCodes) {
    const struct {
        const char* what;
        void (*change)(rab_config&);
        int code;
    } cases[] = {
        {"channels 0", [](rab_config& c) { c.channels = 0; }, 2},
        {"channels 3", [](rab_config& c) { c.channels = 3; }, 2},
        {"taps 3", [](rab_config& c) { c.taps = 3; }, 3},
        {"taps 5", [](rab_config& c) { c.taps = 5; }, 3},
        {"phases 15", [](rab_config& c) { c.phases = 15; }, 4},
        {"out_rate 0", [](rab_config& c) { c.out_rate = 0; }, 5},
        {"in_rate NaN", [](rab_config& c) { c.in_rate = std::nan(""); }, 5},
    };
    for (const auto& c : cases) {
        rab_config config;
        rab_config_defaults(&config);
        c.change(config);
        rab_bridge b{};
        EXPECT_EQ(rab_init(&b, &config), c.code) << c.what;
        EXPECT_EQ(b.table, nullptr) << c.what;
    }
    rab_config config;
    rab_config_defaults(&config);
    EXPECT_EQ(rab_init(nullptr, &config), 1);
    rab_bridge b{};
    EXPECT_EQ(rab_init(&b, nullptr), 1);
    rab_free(nullptr);
}

TEST(AudioBridge, FilterRowsSumToOneAndRingsAreSized) {
    rab_config d;
    rab_config_defaults(&d);
    Bridge def(d);
    EXPECT_EQ(def.b.ring_frames, 7234);  // trunc(150 x 48) + 34
    for (int j = 0; j < d.phases; ++j) {
        double sum = 0;
        for (int k = 0; k < d.taps; ++k) sum += def.b.table[j * d.taps + k];
        ASSERT_NEAR(sum, 1.0, 1e-5) << j;
    }
    // Phase 0 is a symmetric kernel centred on the tap at half_taps - 1.
    EXPECT_FLOAT_EQ(def.b.table[def.b.half_taps - 2], def.b.table[def.b.half_taps]);

    // Room for 290 ms at the sound unit's fastest rate, of which the ring
    // uses the same 290 ms at any rate (FullRingDropsItsOldestFrame).
    Bridge host(host_config(48000));
    EXPECT_EQ(host.b.ring_frames, 76055);  // trunc(290 x 262.144) + 34
    EXPECT_DOUBLE_EQ(host.b.start_threshold_ms, 250.0);
}

TEST(AudioBridge, SilentUntilTheStartThreshold) {
    Bridge br(host_config(48000));
    std::vector<int16_t> block(16383, 1000);  // just under 250 ms
    rab_push(&br.b, block.data(), static_cast<int>(block.size()));
    std::vector<int16_t> out(512, 7);
    rab_pull(&br.b, out.data(), 512);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    EXPECT_DOUBLE_EQ(br.b.read_pos, 15.0);
    EXPECT_EQ(br.b.started, 0u);
    EXPECT_EQ(br.b.stats.underrun_frames, 0u);

    rab_push(&br.b, block.data(), 20);
    rab_pull(&br.b, out.data(), 512);
    EXPECT_EQ(br.b.started, 1u);
    EXPECT_GT(br.b.read_pos, 15.0);
    // The gain rises from silence over 3 ms instead of jumping.
    EXPECT_EQ(out[0], 0);
    EXPECT_LT(out[10], out[200]);
    EXPECT_NEAR(out[400], 1000, 2);
}

TEST(AudioBridge, FullRingDropsItsOldestFrame) {
    Bridge br(host_config(48000));
    std::vector<int16_t> block(19053, 5);
    rab_push(&br.b, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(br.b.stats.overflow_drops, 0u);
    EXPECT_DOUBLE_EQ(br.b.read_pos, 15.0);
    rab_push(&br.b, block.data(), 1);
    EXPECT_EQ(br.b.stats.overflow_drops, 1u);
    EXPECT_DOUBLE_EQ(br.b.read_pos, 16.0);
    rab_push(&br.b, block.data(), 0);
    rab_push(&br.b, block.data(), -4);
    EXPECT_EQ(br.b.write_pos, 19054u);
}

TEST(AudioBridge, RatioControlFiltersAndSlewsTheCorrection) {
    Bridge br(host_config(48000));
    std::vector<int16_t> block(6554, 0);  // 100.006 ms
    rab_push(&br.b, block.data(), static_cast<int>(block.size()));
    br.b.read_pos = static_cast<double>(br.b.write_pos) - 6553.6;  // exactly 100 ms buffered
    rab_pull(&br.b, nullptr, 0);
    EXPECT_NEAR(br.b.error_filtered, 12.0 / 87.0 * (2.0 / 3.0), 1e-12);
    EXPECT_NEAR(br.b.correction, 0.00009, 1e-12);  // the desired 0.00184 is slew-limited
    EXPECT_NEAR(br.b.step, 65536.0 / 48000.0 * 1.00009, 1e-12);

    // Within 1 ms of the target the error is 0 and the filter decays by 75/87
    // per pull.
    const struct {
        double fill_ms;
        double error;
    } cases[] = {{60.0, 0.0}, {60.5, 0.0}, {59.5, 0.0}, {58.5, -1.5 / 60}, {61.5, 1.5 / 60}, {0.0, -1.0}};
    for (const auto& c : cases) {
        br.b.error_filtered = 0.5;
        br.b.read_pos = static_cast<double>(br.b.write_pos) - c.fill_ms * 65.536;
        rab_pull(&br.b, nullptr, 0);
        EXPECT_NEAR(br.b.error_filtered, 0.5 + 12.0 / 87.0 * (c.error - 0.5), 1e-9) << c.fill_ms;
    }

    // However large the error, the correction stays within 0.5 % and moves at
    // most 0.00009 per pull.
    double previous = br.b.correction;
    for (int i = 0; i < 300; ++i) {
        br.b.read_pos = static_cast<double>(br.b.write_pos) - (i < 100 ? 250.0 : 0.0) * 65.536;
        rab_pull(&br.b, nullptr, 0);
        ASSERT_LE(std::fabs(br.b.correction), 0.005 + 1e-15);
        ASSERT_LE(std::fabs(br.b.correction - previous), 0.00009 + 1e-15);
        previous = br.b.correction;
    }
    EXPECT_NEAR(br.b.correction, -0.005, 1e-12);
}

TEST(AudioBridge, SineKeepsItsFrequencyAndStaysClean) {
    for (const double freq : {440.0, 1000.0, 5000.0}) {
        for (const double out_rate : {48000.0, 44100.0, 96000.0}) {
            rab_config c = host_config(out_rate);
            c.max_correction = 0;  // the converter alone
            Bridge br(c);
            Feed feed;
            feed.freq = freq;
            std::vector<double> x;
            feed.run(&br.b, 3.0, [&](const std::vector<int16_t>& out) {
                if (br.b.stats.pulled_frames > out_rate)  // skip the start and fade-in
                    for (const int16_t s : out) x.push_back(s / 32768.0);
            });
            ASSERT_GT(x.size(), static_cast<size_t>(out_rate));
            EXPECT_EQ(br.b.stats.underrun_frames, 0u);
            EXPECT_EQ(br.b.stats.stretch_events, 0u);
            EXPECT_NEAR(measure_frequency(x, out_rate), freq, freq * 1e-4) << freq << " -> " << out_rate;
            EXPECT_GT(sine_snr_db(x, out_rate, freq), 70.0) << freq << " -> " << out_rate;
        }
    }
}

TEST(AudioBridge, ToneAboveTheOutputNyquistIsFilteredOut) {
    Bridge br(host_config(44100));
    Feed feed;
    feed.freq = 26000.0;  // would fold down to 18.1 kHz
    double energy = 0;
    size_t n = 0;
    feed.run(&br.b, 2.0, [&](const std::vector<int16_t>& out) {
        if (br.b.stats.pulled_frames <= 44100) return;
        for (const int16_t s : out) energy += (s / 32768.0) * (s / 32768.0);
        n += out.size();
    });
    const double rms = std::sqrt(energy / static_cast<double>(n));
    EXPECT_LT(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), -40.0);
}

TEST(AudioBridge, SteeringHoldsTheFillInsideItsBandUnderARateMismatch) {
    for (const double mismatch : {-0.003, 0.003}) {
        rab_config c = host_config(48000);
        c.start_ms = 0;  // start at the target so the test sees steady state sooner
        Bridge br(c);
        Feed feed;
        feed.in_rate = 65536.0 * (1 + mismatch);
        double low = 1e9, high = 0;
        feed.run(&br.b, 90.0, [&](const std::vector<int16_t>&) {
            if (br.b.stats.pulled_frames < 30 * 48000) return;
            low = std::min(low, br.b.stats.fill_ms);
            high = std::max(high, br.b.stats.fill_ms);
        });
        EXPECT_GT(low, 40.0) << mismatch;
        EXPECT_LT(high, 80.0) << mismatch;
        EXPECT_EQ(br.b.stats.underrun_frames, 0u) << mismatch;
        EXPECT_EQ(br.b.stats.overflow_drops, 0u) << mismatch;
        EXPECT_NEAR(br.b.correction, mismatch, 0.001) << mismatch;
    }

    // Without steering the same mismatch drains the queue.
    rab_config c = host_config(48000);
    c.start_ms = 0;
    c.max_correction = 0;
    Bridge br(c);
    Feed feed;
    feed.in_rate = 65536.0 * (1 - 0.003);
    feed.run(&br.b, 90.0, [](const std::vector<int16_t>&) {});
    EXPECT_GT(br.b.stats.underrun_frames + br.b.stats.stretch_frames, 0u);
}

TEST(AudioBridge, StarvationRepeatsThePitchPeriodThenFadesOut) {
    Bridge br(host_config(48000));
    Feed feed;
    feed.freq = 100.0;  // a period of 655.36 input frames
    feed.run(&br.b, 2.0, [](const std::vector<int16_t>&) {});
    ASSERT_EQ(br.b.stats.stretch_events, 0u);

    feed.producing = false;
    std::vector<int16_t> out(1024);
    std::vector<double> tail;
    for (int i = 0; i < 30; ++i) {
        rab_pull(&br.b, out.data(), 1024);
        for (const int16_t s : out) tail.push_back(s / 32768.0);
    }
    EXPECT_EQ(br.b.stats.stretch_events, 1u);
    const double period = br.b.loop_period;
    const double cycles = period / 655.36;
    EXPECT_NEAR(cycles, std::round(cycles), 0.01) << period;
    // 80 ms of stretch at 48 kHz, then a hold that fades within 3 ms.
    EXPECT_EQ(br.b.stats.stretch_frames, 3840u);
    EXPECT_GT(br.b.stats.underrun_frames, 0u);
    EXPECT_EQ(tail.back(), 0.0);

    // The stretched sound keeps the tone: the 80 ms before the first held
    // frame were stretched.
    std::vector<double> stretched;
    const size_t first_hold = tail.size() - static_cast<size_t>(br.b.stats.underrun_frames);
    stretched.assign(tail.begin() + static_cast<ptrdiff_t>(first_hold - 3840),
                     tail.begin() + static_cast<ptrdiff_t>(first_hold - 960));
    EXPECT_NEAR(measure_frequency(stretched, 48000), 100.0, 1.0);
    double max_step = 0;
    for (size_t i = 1; i < stretched.size(); ++i)
        max_step = std::max(max_step, std::fabs(stretched[i] - stretched[i - 1]));
    EXPECT_LT(max_step, 0.02);  // no click at the loop seams (a full-scale sine moves < 0.007)

    // Data returning ends the stretch and plays normally again.
    feed.producing = true;
    feed.run(&br.b, 1.0, [](const std::vector<int16_t>&) {});
    EXPECT_EQ(br.b.stretching, 0);
}

TEST(AudioBridge, SilentHistoryStretchesByTheShortestPeriod) {
    Bridge br(host_config(48000));
    std::vector<int16_t> zeros(20000, 0);
    rab_push(&br.b, zeros.data(), static_cast<int>(zeros.size()));
    std::vector<int16_t> out(48000);
    rab_pull(&br.b, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(br.b.stats.stretch_events, 1u);
    EXPECT_DOUBLE_EQ(br.b.loop_period, 327.0);
}

TEST(AudioBridge, TooLittleHistoryHoldsInsteadOfStretching) {
    rab_config c;
    rab_config_defaults(&c);
    c.target_ms = 0.1;  // start five frames past the read position (15)
    Bridge br(c);
    std::vector<int16_t> frames(40, 3000);  // stereo: 20 frames, fewer than taps + 5
    rab_push(&br.b, frames.data(), 20);
    std::vector<int16_t> out(64);
    rab_pull(&br.b, out.data(), 32);
    EXPECT_EQ(br.b.started, 1u);
    EXPECT_EQ(br.b.stats.stretch_events, 0u);
    EXPECT_EQ(br.b.stats.underrun_frames, 32u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST(AudioBridge, StereoChannelsStaySeparate) {
    rab_config c;
    rab_config_defaults(&c);
    c.start_ms = 0;
    c.target_ms = 20;
    Bridge br(c);
    std::vector<int16_t> in(2 * 4800);
    for (size_t i = 0; i < 4800; ++i) {
        in[2 * i] = static_cast<int16_t>(12000 * std::sin(2 * kPi * 1000 * static_cast<double>(i) / 48000));
        in[2 * i + 1] = -5000;
    }
    rab_push(&br.b, in.data(), 4800);
    std::vector<int16_t> out(2 * 2400);
    EXPECT_EQ(rab_pull(&br.b, out.data(), 2400), 2400);
    std::vector<double> left;
    for (size_t i = 500; i < 2400; ++i) {
        left.push_back(out[2 * i] / 32768.0);
        ASSERT_NEAR(out[2 * i + 1], -5000, 2) << i;
    }
    EXPECT_NEAR(measure_frequency(left, 48000), 1000.0, 0.5);
    rab_stats st{};
    rab_get_stats(&br.b, &st);
    EXPECT_EQ(st.pushed_frames, 4800u);
    EXPECT_EQ(st.pulled_frames, 2400u);
}

TEST(AudioBridge, PushedRateChangesAreCheckedAndQueued) {
    Bridge br(host_config(48000, 32768));
    for (const double bad : {0.0, -32768.0, 524288.0, std::nan("")})
        EXPECT_EQ(rab_set_in_rate(&br.b, bad), 5) << bad;
    EXPECT_DOUBLE_EQ(br.b.push_rate, 32768.0);

    // Before anything was pushed the bridge simply starts at the new rate.
    EXPECT_EQ(rab_set_in_rate(&br.b, 65536), 0);
    EXPECT_DOUBLE_EQ(br.b.config.in_rate, 65536.0);
    EXPECT_EQ(br.b.mark_count, 0);

    // Afterwards each change waits for the read position; two changes with no
    // frame between them make one.
    std::vector<int16_t> block(6554, 100);  // 100 ms at 65,536 Hz
    rab_push(&br.b, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(rab_set_in_rate(&br.b, 65536), 0);
    EXPECT_EQ(br.b.mark_count, 0);
    EXPECT_EQ(rab_set_in_rate(&br.b, 131072), 0);
    EXPECT_EQ(rab_set_in_rate(&br.b, 262144), 0);
    ASSERT_EQ(br.b.mark_count, 1);
    EXPECT_EQ(br.b.marks[0].frame, 6554u);
    EXPECT_DOUBLE_EQ(br.b.marks[0].rate, 262144.0);
    EXPECT_DOUBLE_EQ(br.b.config.in_rate, 65536.0);

    // Buffered time counts each part at its own rate.
    std::vector<int16_t> fast(26214, 100);  // 100 ms at 262,144 Hz
    rab_push(&br.b, fast.data(), static_cast<int>(fast.size()));
    EXPECT_NEAR(rab_fill_ms(&br.b), 200.0 - 15 / 65.536, 0.01);
}

// The game switches its sound rate mid-run, through all four rates and back:
// every part keeps its pitch, the buffered time does not jump, and the device
// never starves.
TEST(AudioBridge, RateChangesKeepPitchAndTime) {
    rab_config c = host_config(48000, 32768);
    c.max_correction = 0;  // the converter alone: both clocks here are exact
    c.start_ms = 0;
    Bridge br(c);
    const double rates[] = {32768, 262144, 65536, 131072, 32768};
    const double freq = 1000, out_rate = 48000, fps = 59.7275, part_s = 1.5;
    std::vector<double> out;
    std::vector<double> fills;
    double t_push = 0, t_pull = 0, phase = 0, owed = 0;
    std::vector<int16_t> pulled(1024);
    while (t_pull < part_s * 5) {
        if (t_push <= t_pull && t_push < part_s * 5) {
            const double rate = rates[static_cast<int>(t_push / part_s)];
            ASSERT_EQ(rab_set_in_rate(&br.b, rate), 0);
            owed += rate / fps;
            const int n = static_cast<int>(owed);
            owed -= n;
            std::vector<int16_t> block(static_cast<size_t>(n));
            for (int16_t& v : block) {
                v = static_cast<int16_t>(std::lround(16000 * std::sin(phase)));
                phase += 2 * kPi * freq / rate;
            }
            rab_push(&br.b, block.data(), n);
            t_push += 1 / fps;
        } else {
            rab_pull(&br.b, pulled.data(), 1024);
            for (const int16_t v : pulled) out.push_back(v / 32768.0);
            fills.push_back(br.b.stats.fill_ms);
            t_pull += 1024 / out_rate;
        }
    }
    EXPECT_EQ(br.b.stats.underrun_frames, 0u);
    EXPECT_EQ(br.b.stats.stretch_events, 0u);
    EXPECT_EQ(br.b.stats.overflow_drops, 0u);
    EXPECT_EQ(br.b.mark_count, 0);
    EXPECT_DOUBLE_EQ(br.b.config.in_rate, 32768.0);
    // The latency the start left stays put across the changes: each part's
    // mean fill is that of the first.
    const double pulls_per_part = part_s * out_rate / 1024;
    double first_mean = 0;
    for (int part = 0; part < 5; ++part) {
        const auto from = static_cast<size_t>((part + 0.2) * pulls_per_part);
        const auto to = static_cast<size_t>((part + 1) * pulls_per_part);
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += fills[i];
        const double mean = sum / static_cast<double>(to - from);
        if (part == 0) first_mean = mean;
        EXPECT_NEAR(mean, first_mean, 4.0) << "part " << part;
    }
    // Each part, away from its edges (the latency shifts them by ~60 ms).
    for (int part = 0; part < 5; ++part) {
        const auto from = static_cast<size_t>((part * part_s + 0.3) * out_rate);
        const auto to = static_cast<size_t>(((part + 1) * part_s - 0.1) * out_rate);
        const std::vector<double> x(out.begin() + static_cast<long>(from), out.begin() + static_cast<long>(to));
        EXPECT_NEAR(measure_frequency(x, out_rate), freq, freq * 5e-5) << "part " << part;
        EXPECT_GT(sine_snr_db(x, out_rate, freq), 60.0) << "part " << part;
    }
}
