// The demo-input driver of windowless runs: a key pattern computed from the
// frame number alone, so that a test run presses the same keys every time.
#include <cstdint>
#include <string>

#include "app/run_state.h"

namespace corvane {

namespace {

constexpr uint16_t kRight = 16;
constexpr uint16_t kLeft = 32;
constexpr uint16_t kUp = 64;
constexpr uint16_t kDown = 128;
constexpr uint16_t kA = 1;
constexpr uint16_t kB = 2;
constexpr uint16_t kStart = 8;

uint16_t walk(uint64_t f) {
    static constexpr uint16_t kDirs[4] = {kRight, kDown, kLeft, kUp};
    uint16_t keys = kDirs[(f / 180) % 4];
    if (f % 60 < 2) keys |= kA;
    return keys;
}

uint16_t default_pattern(uint64_t f) {
    static constexpr uint16_t kButtons[12] = {kStart, kA, kA, kDown, kA, kRight,
                                              kB,     kA, kLeft, kA, kUp, kB};
    if ((f / 6) % 2 == 1) return 0;
    return kButtons[(f / 12) % 12];
}

}  // namespace

uint16_t demo_input_keys(const std::string& scenario, uint64_t f) {
    const uint16_t pressed = scenario == "walk" ? walk(f) : default_pattern(f);
    return static_cast<uint16_t>(~pressed & 0x3FFu);
}

}  // namespace corvane
