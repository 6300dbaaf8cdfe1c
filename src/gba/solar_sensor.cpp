/*
 * Models the sensor as a counter clocked through the cartridge pins and compared with a threshold.
 * A reset pulse samples the light once and stores its complement as the threshold, so light that
 * changes during a count has no effect until the next reset. The host level is held in atomics
 * apart from any sensor, which reads light through its own brightness_source.
 */
#include "gba/solar_sensor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/env_switch.h"

namespace gba {

namespace {
// Set from the host side, read on the guest thread when the game resets the sensor.
std::atomic<int> g_override{-1};
std::atomic<BrightnessSource> g_provider{nullptr};
}  // namespace

std::uint8_t solar_host_brightness() {
    const int level = g_override.load(std::memory_order_relaxed);
    if (level >= 0) return static_cast<std::uint8_t>(level);
    if (BrightnessSource p = g_provider.load(std::memory_order_relaxed)) return p();
    return 0;
}

void set_solar_host_override(int level) {
    g_override.store(level < 0 ? -1 : (level > 255 ? 255 : level), std::memory_order_relaxed);
}

void set_solar_host_provider(BrightnessSource provider) {
    g_provider.store(provider, std::memory_order_relaxed);
}

void GbaSolarSensor::configure(bool enable) {
    active = enable && !corvane::env::on_when_set("QUARL_SOLAR_OFF");
    counter = 0;
    threshold = 0xFF;
    armed = false;
    selected = false;
    pinned = false;
    pinned_level = 0;
    if (const char* fixed = corvane::env::value("QUARL_SOLAR_FIXED")) {
        char* end = nullptr;
        const long long v = std::strtoll(fixed, &end, 0);
        if (end != fixed && v >= 0 && v <= 255) {
            pinned = true;
            pinned_level = static_cast<std::uint8_t>(v);
        }
    }
    if (active)
        std::printf("solar_sensor=ENABLED%s\n", pinned ? " (QUARL_SOLAR_FIXED pinned)" : "");
}

std::uint8_t GbaSolarSensor::sample_threshold() const {
    // The complement makes bright light trip sooner: level 0xE0 gives threshold 0x1F, reached
    // after 31 pulses, while level 0 needs 255.
    if (pinned) return static_cast<std::uint8_t>(~pinned_level);
    if (brightness_source) return static_cast<std::uint8_t>(~brightness_source());
    return 0xFF;
}

void GbaSolarSensor::gpio_write(std::uint8_t pins) {
    selected = (pins & 4) == 0;
    if (!selected) return;
    if (pins & 2) {
        armed = true;
        counter = 0;
        threshold = sample_threshold();
    }
    // A pulse counts only if pin 0 was low on the previous selected write, or if this write also
    // resets: pins 3 leaves the counter at 1.
    if ((pins & 1) && armed) counter = (counter + 1) & 0xFFF;
    armed = (pins & 1) == 0;
}

int GbaSolarSensor::gpio_drive(std::uint8_t pin) const {
    // -1 means this device does not drive the pin.
    if (pin != 3 || !selected) return -1;
    return counter >= threshold ? 1 : 0;
}

}  // namespace gba
