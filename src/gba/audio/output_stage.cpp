/*
 * Scales mixer levels, removes their DC with a one-pole filter and rounds them to 16 bits; the
 * filter's history carries over from call to call.
 */
#include "gba/audio/output_stage.h"

#include <algorithm>
#include <cmath>

namespace gba {

namespace {

int16_t clamp16(double v) {
    return static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
}

}  // namespace

void OutputStage::reset() { last_in_ = last_out_ = 0; }

void OutputStage::set_rate(uint32_t rate) {
    // One-pole high-pass, y[n] = p (y[n-1] + x[n] - x[n-1]), from RC = 1 / (2 pi fc).
    constexpr double kPi = 3.14159265358979323846;
    const double rc = 1.0 / (2 * kPi * kCornerHz);
    const double dt = 1.0 / std::max<uint32_t>(rate, 1);
    pole_ = rc / (rc + dt);
}

int16_t OutputStage::process(int32_t level) {
    if (bypassed) return clamp16(level);
    const double in = static_cast<double>(level) * kGain;
    // This needs the previous input, so last_in_ is updated afterwards. The history stays
    // unrounded.
    last_out_ = pole_ * (last_out_ + in - last_in_);
    last_in_ = in;
    return clamp16(last_out_);
}

}  // namespace gba
