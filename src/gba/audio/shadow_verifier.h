// Trust in the sound-engine shadow mix: a slow level follower that compares
// the game's own FIFO output with the shadow's imitation of it (best
// correlation over a range of delays, relative level), and the verdict logic
// that calibrates a gain once, grants trust after enough good verdicts and
// withdraws it, with a message, after repeated bad ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {

class ShadowSelfCheck {
public:
    static constexpr std::size_t kHistory = 1024;
    static constexpr uint32_t kStride = 64;

    ShadowSelfCheck();
    // a, b: FIFO A and B values; rr, rl: reference right and left. True when
    // an evaluation produced corr and ratio.
    bool push(float a, float b, float rr, float rl, float& corr, float& ratio);

    float env[4] = {0, 0, 0, 0};
    std::vector<float> hw_a, hw_b, ref_r, ref_l;
    uint32_t count = 0;

private:
    bool evaluate(float& corr, float& ratio);
};

class ShadowVerifier {
public:
    enum Verdict : int { kNone = 0, kGood = 1, kBad = 2 };

    int judge(float a, float b, float rr, float rl);
    // Applies one measurement as judge does after a completed evaluation.
    int verdict(float corr, float ratio);
    void pause(const std::string& text);

    ShadowSelfCheck check;
    uint32_t streak = 0;
    float gain = 1.0f;
    uint8_t calibrated = 0;
    float ratios[3] = {0, 0, 0};
    uint32_t calib_count = 0;
    uint8_t trusted = 0;
    uint32_t required = 1;
    uint32_t good_count = 0;
    uint64_t pauses = 0;
    std::string message;
    float last_corr = 0;
    float last_ratio = 0;
    uint8_t suspect = 0;
};

}  // namespace gba
