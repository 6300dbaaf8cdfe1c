// The gyro sensor of tilt cartridges: a 12-bit reading latched and shifted
// out serially over the GPIO port.
#pragma once

#include <cstdint>

#include "gba/gpio.h"

namespace gba {

class GbaGyro : public GpioDevice {
  public:
    static constexpr std::int32_t kRest = 1792;
    static constexpr std::int32_t kMinOffset = -1792;
    static constexpr std::int32_t kMaxOffset = 2303;

    void configure(const std::uint8_t* image, std::uint64_t length);
    void set_sample_offset(std::int32_t offset);
    void capture_sample();

    bool gpio_active() const override { return active; }
    void gpio_write(std::uint8_t pins) override;
    int gpio_drive(std::uint8_t pin) const override;

    bool active = false;
    bool prev_clock = false;
    bool ready = false;
    std::uint8_t out_bit = 0;
    bool sweep = false;
    std::int32_t sample_offset = 0;
    std::uint16_t shift = 0;
    std::uint32_t sweep_count = 0;

  private:
    std::int32_t next_sample();
};

}  // namespace gba
