// The light sensor of solar cartridges: a pulse counter whose output rises
// after fewer clock pulses the brighter the light. Also the host's light
// level that the run loop feeds it.
#pragma once

#include <cstdint>

#include "gba/gpio.h"

namespace gba {

using BrightnessSource = std::uint8_t (*)();

// The host light level, 0 (dark) to 255: the player's manual override when
// one is set, else the registered provider's value, else 0.
std::uint8_t solar_host_brightness();
// -1 removes the override; other values are clamped to 0..255.
void set_solar_host_override(int level);
// Null removes the provider.
void set_solar_host_provider(BrightnessSource provider);

class GbaSolarSensor : public GpioDevice {
  public:
    void configure(bool enable);
    std::uint8_t sample_threshold() const;

    bool gpio_active() const override { return active; }
    void gpio_write(std::uint8_t pins) override;
    int gpio_drive(std::uint8_t pin) const override;

    bool active = false;
    BrightnessSource brightness_source = nullptr;
    std::uint16_t counter = 0;
    std::uint8_t threshold = 0xFF;
    bool armed = false;
    bool selected = false;
    bool pinned = false;
    std::uint8_t pinned_level = 0;
};

}  // namespace gba
