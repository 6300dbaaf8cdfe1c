#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "gba/audio/shadow_verifier.h"

using gba::ShadowVerifier;

namespace {

// A loudness that jumps to a new random level every 300 samples, on an
// alternating carrier: what a level follower sees of real music.
std::vector<float> music(uint32_t seed, std::size_t n) {
    std::vector<float> out(n);
    uint32_t s = seed;
    float level = 0.3f;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 300 == 0) {
            s = s * 1664525u + 1013904223u;
            level = 0.05f + static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 0.55f;
        }
        out[i] = (i & 1) ? level : -level;
    }
    return out;
}

constexpr std::size_t kSpan = 65536;  // samples per verdict

// Feeds one evaluation span; hw(t) and ref(t) pick the streams' samples.
int feed(ShadowVerifier& v, const std::function<float(std::size_t)>& hw,
         const std::function<float(std::size_t)>& ref) {
    int verdict = 0;
    for (std::size_t t = 0; t < kSpan; ++t) {
        const int r = v.judge(hw(t), hw(t), ref(t), ref(t));
        if (t + 1 < kSpan) {
            EXPECT_EQ(r, 0) << "verdict before the span ended, sample " << t;
        }
        verdict = r;
    }
    return verdict;
}

}  // namespace

TEST(ShadowVerifier, IdenticalStreamsAreGoodAndGrantTrust) {
    const auto x = music(1, kSpan);
    ShadowVerifier v;
    EXPECT_EQ(feed(v, [&](std::size_t t) { return x[t]; }, [&](std::size_t t) { return x[t]; }), 1);
    EXPECT_GT(v.last_corr, 0.999f);
    EXPECT_NEAR(v.last_ratio, 1.0f, 1e-4);
    EXPECT_EQ(v.trusted, 1);
}

TEST(ShadowVerifier, DelayedHardwareIsFoundByTheDelaySearch) {
    // The hardware plays the reference 256 samples (4 history entries) late.
    const auto x = music(2, kSpan + 256);
    ShadowVerifier v;
    EXPECT_EQ(feed(v, [&](std::size_t t) { return x[t]; }, [&](std::size_t t) { return x[t + 256]; }), 1);
    EXPECT_GT(v.last_corr, 0.97f);

    // Far beyond the searched delays the same streams no longer match.
    const auto y = music(2, kSpan + 6000);
    ShadowVerifier far;
    feed(far, [&](std::size_t t) { return y[t]; }, [&](std::size_t t) { return y[t + 6000]; });
    EXPECT_LT(far.last_corr, 0.5f);
}

TEST(ShadowVerifier, UnrelatedStreamsAreBadAndSuspect) {
    const auto x = music(3, kSpan), y = music(4, kSpan);
    ShadowVerifier v;
    EXPECT_EQ(feed(v, [&](std::size_t t) { return x[t]; }, [&](std::size_t t) { return y[t]; }), 2);
    EXPECT_LT(v.last_corr, 0.5f);
    EXPECT_EQ(v.suspect, 1);
    EXPECT_EQ(v.trusted, 0);
}

TEST(ShadowVerifier, SilenceGivesNoVerdictAndFlatLevelCountsAsCorrelated) {
    ShadowVerifier quiet;
    EXPECT_EQ(feed(quiet, [](std::size_t) { return 0.0f; }, [](std::size_t) { return 0.0f; }), 0);
    EXPECT_EQ(quiet.good_count, 0u);

    // Once the followers have settled, a steady level has no variance at all:
    // no delay could be scored, yet it counts as a perfect match.
    ShadowVerifier flat;
    auto steady = [](std::size_t t) { return (t & 1) ? 0.25f : -0.25f; };
    feed(flat, steady, steady);
    EXPECT_EQ(feed(flat, steady, steady), 1);
    EXPECT_EQ(flat.last_corr, 1.0f);
}

TEST(ShadowVerifier, CalibrationAdjustsGainOnce) {
    ShadowVerifier v;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.verdict(0.9f, 2.0f), 0);
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_FLOAT_EQ(v.gain, 0.5f);
    EXPECT_EQ(v.verdict(0.9f, 2.0f), 2);  // calibrated: 2.0 is out of 0.55 .. 1.6

    // Inconsistent ratios spend the six calibration verdicts without effect.
    ShadowVerifier w;
    for (float g : {2.0f, 3.0f, 4.0f, 2.0f, 3.0f, 4.0f}) EXPECT_EQ(w.verdict(0.9f, g), 0);
    EXPECT_EQ(w.calibrated, 0);
    EXPECT_FLOAT_EQ(w.gain, 1.0f);
    EXPECT_EQ(w.verdict(0.9f, 1.3f), 1);
    EXPECT_EQ(w.verdict(0.9f, 1.7f), 2);
}

TEST(ShadowVerifier, TrustIsWithdrawnOnTheThirdNetBadVerdict) {
    ShadowVerifier v;
    ASSERT_EQ(v.verdict(1.0f, 1.0f), 1);
    ASSERT_EQ(v.trusted, 1);
    const struct {
        float r;
        uint32_t streak;
    } steps[] = {{0.1f, 1}, {1.0f, 0}, {0.1f, 1}, {0.1f, 2}};
    for (const auto& s : steps) {
        v.verdict(s.r, 1.0f);
        EXPECT_EQ(v.streak, s.streak);
        EXPECT_EQ(v.trusted, 1);
    }
    EXPECT_EQ(v.verdict(0.1f, 1.0f), 2);
    EXPECT_EQ(v.trusted, 0);
    EXPECT_EQ(v.required, 2u);
    EXPECT_EQ(v.pauses, 1u);
    EXPECT_EQ(v.message,
              "shadow/canon correlation 0.10, level ratio 1.00 (driver variant or unsupported feature)");
    // Regaining trust now takes two good verdicts in a row.
    v.verdict(1.0f, 1.0f);
    EXPECT_EQ(v.trusted, 0);
    v.verdict(1.0f, 1.0f);
    EXPECT_EQ(v.trusted, 1);
}

TEST(ShadowVerifier, SuspectOnlyWhenTheLevelIsPlausible) {
    ShadowVerifier v;
    EXPECT_EQ(v.verdict(0.3f, 1.0f), 2);
    EXPECT_EQ(v.suspect, 1);
    EXPECT_EQ(v.verdict(0.3f, 0.4f), 2);
    EXPECT_EQ(v.suspect, 0);
}
