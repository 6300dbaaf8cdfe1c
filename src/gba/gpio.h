// The cartridge's 4-pin general-purpose port and the interface of the devices
// wired behind it (clock, gyro, light sensor).
#pragma once

#include <array>
#include <cstdint>

namespace gba {

// ROM offsets 0xC4 up to the last start at which an access of this width
// still begins inside the port's registers.
inline constexpr bool in_gpio_window(std::uint32_t off, std::uint32_t width) {
    const std::uint32_t last = width == 1 ? 0xC9 : width == 2 ? 0xC8 : 0xC6;
    return off >= 0xC4 && off <= last;
}

class GpioDevice {
  public:
    virtual ~GpioDevice() = default;
    virtual bool gpio_active() const = 0;
    // Bits 0-3: the pin levels the game wrote.
    virtual void gpio_write(std::uint8_t pins) = 0;
    // The level (0 or 1) driven on the pin, or -1 when the device leaves it.
    virtual int gpio_drive(std::uint8_t pin) const = 0;
};

class GpioPort {
  public:
    static constexpr int kMaxDevices = 4;

    void attach(GpioDevice* device);
    bool active() const;
    std::uint8_t read(std::uint32_t offset) const;
    std::uint8_t read_data() const;
    void write(std::uint32_t offset, std::uint8_t value);
    void latch_driven();

    std::uint8_t data = 0;
    std::uint8_t driven = 0;
    std::uint8_t direction = 0;
    std::uint8_t readable = 0;
    std::array<GpioDevice*, kMaxDevices> devices{};
    std::int32_t device_count = 0;
};

}  // namespace gba
