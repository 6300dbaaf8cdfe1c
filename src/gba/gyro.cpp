#include "gba/gyro.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/env_switch.h"

namespace gba {

namespace {

// Game codes (header offset 0xAC) of the cartridges whose gyro sensor this
// build drives. The game this build is made for carries none; the project's
// own gyro fixtures use these codes.
constexpr const char* kGyroGameCodes[] = {"ZGYE", "ZGYJ", "ZGYP"};

std::int32_t clamp_offset(long long v) {
    return static_cast<std::int32_t>(
        std::clamp<long long>(v, GbaGyro::kMinOffset, GbaGyro::kMaxOffset));
}

}  // namespace

void GbaGyro::configure(const std::uint8_t* image, std::uint64_t length) {
    *this = GbaGyro{};
    if (!image || length < 176) return;
    for (const char* code : kGyroGameCodes)
        if (std::memcmp(image + 0xAC, code, 4) == 0) active = true;
    if (!active) return;

    const char* test = corvane::env::value("CORVANE_GYRO_TEST");
    if (!test || test[0] == '\0') return;
    if (std::strcmp(test, "sweep") == 0) {
        sweep = true;
        return;
    }
    sample_offset = clamp_offset(std::strtoll(test, nullptr, 0));
}

void GbaGyro::set_sample_offset(std::int32_t offset) {
    sample_offset = clamp_offset(offset);
}

std::int32_t GbaGyro::next_sample() {
    if (!sweep) return sample_offset;
    // A triangle from -1280 up to +1280 and back over 240 samples.
    const std::uint32_t m = sweep_count % 240;
    const std::int32_t t = static_cast<std::int32_t>(m < 120 ? m : 239 - m);
    ++sweep_count;
    return t * 2560 / 119 - 1280;
}

void GbaGyro::capture_sample() {
    shift = static_cast<std::uint16_t>(next_sample() + kRest);
}

void GbaGyro::gpio_write(std::uint8_t pins) {
    const bool latch = pins & 1;
    const bool clock = (pins >> 1) & 1;
    if (latch) {
        const auto v = static_cast<std::uint16_t>(next_sample() + kRest);
        out_bit = static_cast<std::uint8_t>(v >> 15);
        shift = static_cast<std::uint16_t>(v << 1);
        ready = true;
    } else if (prev_clock && !clock) {
        out_bit = static_cast<std::uint8_t>(shift >> 15);
        shift = static_cast<std::uint16_t>(shift << 1);
        ready = true;
    }
    prev_clock = clock;
}

int GbaGyro::gpio_drive(std::uint8_t pin) const {
    return pin == 2 && ready ? out_bit : -1;
}

}  // namespace gba
