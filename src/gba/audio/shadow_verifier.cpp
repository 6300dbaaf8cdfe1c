/*
 * Judges how closely a reference mix follows the real FIFO output. judge passes each sample to the
 * self-check, which smooths the absolute levels, keeps every 64th value and, after 1,024 of them,
 * yields one correlation and one level ratio. verdict turns that pair into good, bad or a
 * calibration step and updates trust. The caller must apply gain to its reference for calibration
 * to have an effect, and must collect and clear message after a pause.
 */
#include "gba/audio/shadow_verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gba {

namespace {

constexpr float kFollow = 0.0075f;
constexpr std::size_t kMaxLag = 56;
constexpr std::size_t kWindow = ShadowSelfCheck::kHistory - kMaxLag;  // 968

double mean(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += x;
    return s / static_cast<double>(v.size());
}

// Pearson correlation of hw[56..1023] with ref[56-lag..1023-lag]; false when
// either window is flat.
bool window_corr(const std::vector<float>& hw, const std::vector<float>& ref, std::size_t lag, double& out) {
    const float* h = hw.data() + kMaxLag;
    const float* r = ref.data() + kMaxLag - lag;
    double sh = 0, sr = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        sh += h[i];
        sr += r[i];
    }
    const double mh = sh / kWindow, mr = sr / kWindow;
    double hh = 0, rr = 0, hr = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        const double dh = h[i] - mh, dr = r[i] - mr;
        hh += dh * dh;
        rr += dr * dr;
        hr += dh * dr;
    }
    if (hh <= 1e-12 || rr <= 1e-12) return false;
    out = hr / std::sqrt(hh * rr);
    return true;
}

}  // namespace

ShadowSelfCheck::ShadowSelfCheck() {
    for (auto* v : {&hw_a, &hw_b, &ref_r, &ref_l}) v->reserve(kHistory);
}

bool ShadowSelfCheck::push(float a, float b, float rr, float rl, float& corr, float& ratio) {
    const float in[4] = {a, b, rr, rl};
    for (int i = 0; i < 4; ++i) env[i] += (std::fabs(in[i]) - env[i]) * kFollow;
    // Values are stored on every 64th call, so a full history spans 65,536 samples. It is then
    // cleared even if the evaluation gives no result, and successive evaluations share no entries.
    if (count + 1 <= kStride - 1) {
        ++count;
        return false;
    }
    count = 0;
    hw_a.push_back(env[0]);
    hw_b.push_back(env[1]);
    ref_r.push_back(env[2]);
    ref_l.push_back(env[3]);
    if (hw_a.size() < kHistory) return false;
    const bool verdict = evaluate(corr, ratio);
    hw_a.clear();
    hw_b.clear();
    ref_r.clear();
    ref_l.clear();
    return verdict;
}

bool ShadowSelfCheck::evaluate(float& corr, float& ratio) {
    const double m0 = mean(hw_a), m1 = mean(hw_b), m2 = mean(ref_r), m3 = mean(ref_l);
    const double level = (m0 + m1) / 2;
    // Near silence says nothing about the match, and the level is a divisor below.
    if (level < 0.002) return false;

    double var = 0;
    for (std::size_t i = 0; i < kHistory; ++i) {
        const double da = hw_a[i] - m0, db = hw_b[i] - m1;
        var += da * da + db * db;
    }
    var /= static_cast<double>(kHistory);

    double best = 0;
    // A steady level has no shape to correlate, so it counts as a full match and the ratio alone
    // decides.
    if (var <= 1e-10) {
        best = 1;
    } else {
        bool scored = false;
        // The reference is taken up to 56 entries earlier than the hardware signal, or 3,584
        // samples. The best lag wins; if no lag can be scored because the reference is flat, the
        // result is 0.
        for (std::size_t lag = 0; lag <= kMaxLag; lag += 2) {
            double ca = 0, cb = 0;
            const bool has_a = window_corr(hw_a, ref_r, lag, ca);
            const bool has_b = window_corr(hw_b, ref_l, lag, cb);
            if (!has_a && !has_b) continue;
            const double score = has_a && has_b ? (ca + cb) / 2 : (has_a ? ca : cb);
            if (!scored || score > best) best = score;
            scored = true;
        }
        if (!scored) best = 0;
    }
    corr = static_cast<float>(best);
    ratio = static_cast<float>(((m2 + m3) / 2) / level);
    return true;
}

int ShadowVerifier::judge(float a, float b, float rr, float rl) {
    float corr = 0, ratio = 0;
    if (!check.push(a, b, rr, rl, corr, ratio)) return kNone;
    return verdict(corr, ratio);
}

int ShadowVerifier::verdict(float r, float g) {
    last_corr = r;
    last_ratio = g;
    enum { Good, Bad, BadSuspect, Calibrate } cls;
    // Up to six measurements with a good correlation but a wrong level go to calibration. After
    // that the wider range of 0.55 to 1.6 is accepted as it stands.
    const bool may_calibrate = calib_count < 6;
    if (!calibrated && r >= 0.7f) {
        if (g >= 0.85f && g <= 1.15f) {
            cls = Good;
        } else if (g > 1.15f && g <= 5.0f) {
            cls = may_calibrate ? Calibrate : (g <= 1.6f ? Good : Bad);
        } else if (g >= 0.2f && g < 0.85f) {
            cls = may_calibrate ? Calibrate : (g >= 0.55f ? Good : Bad);
        } else {
            cls = Bad;
        }
    } else if (g >= 0.55f && g <= 1.6f) {
        // A fitting level with a poor correlation is marked suspect, which render takes as a hint
        // that notes start at the wrong position.
        cls = r >= 0.5f ? Good : BadSuspect;
    } else {
        cls = Bad;
    }

    switch (cls) {
    case Good:
        if (trusted) {
            // Good verdicts work off bad ones one for one. Bad, bad, good, bad, bad takes streak
            // through 1, 2, 1, 2, 3, and the last one pauses.
            if (streak > 0) --streak;
        } else if (++good_count >= required) {
            trusted = 1;
            streak = 0;
        }
        suspect = 0;
        return kGood;
    case Bad:
    case BadSuspect:
        if (!trusted) {
            good_count = 0;
        } else if (++streak > 2) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                          static_cast<double>(r), static_cast<double>(g));
            pause(text);
        }
        suspect = cls == BadSuspect ? 1 : 0;
        return kBad;
    case Calibrate:
        ratios[calib_count % 3] = g;
        ++calib_count;
        // The latest three ratios must lie within 10% of their mean. Ratios of 1.9, 2.0 and 2.1
        // have mean 2.0, so a gain of 1 becomes 0.5. Scattered ratios leave the gain alone, and
        // the next measurement replaces the oldest.
        if (calib_count >= 3) {
            const float m = (ratios[0] + ratios[1] + ratios[2]) / 3.0f;
            const bool consistent = std::all_of(std::begin(ratios), std::end(ratios),
                                                [m](float x) { return std::fabs(x / m - 1.0f) < 0.1f; });
            if (consistent) {
                gain = std::clamp(gain / m, 0.25f, 4.0f);
                calibrated = 1;
                streak = 0;
            }
        }
        return kNone;
    }
    return kNone;
}

void ShadowVerifier::pause(const std::string& text) {
    // Each pause doubles the good verdicts needed to regain trust, from 1 to 2, 4, 8 and at most
    // 16.
    required = std::min<uint32_t>(2 * required, 16);
    trusted = 0;
    streak = 0;
    good_count = 0;
    ++pauses;
    message = text;
}

}  // namespace gba
