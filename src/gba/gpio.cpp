/*
 * Connects the port registers to the attached devices and merges the pin levels they answer with.
 * Writes to data or direction refresh the latch `driven`. Reads combine that latch with the game's
 * own output bits without asking the devices, so a level that changes between writes shows only
 * after the next latch_driven call.
 */
#include "gba/gpio.h"

namespace gba {

// Null, repeated and surplus devices are dropped silently. The order of attachment decides who
// wins a pin.
void GpioPort::attach(GpioDevice* device) {
    if (!device || device_count >= kMaxDevices) return;
    for (int i = 0; i < device_count; ++i)
        if (devices[i] == device) return;
    devices[device_count++] = device;
}

bool GpioPort::active() const {
    for (int i = 0; i < device_count; ++i)
        if (devices[i]->gpio_active()) return true;
    return false;
}

std::uint8_t GpioPort::read_data() const {
    // With direction 0b0011, pins 0 and 1 show data and pins 2 and 3 show driven.
    return static_cast<std::uint8_t>(((data & direction) | (driven & ~direction)) & 0x0F);
}

std::uint8_t GpioPort::read(std::uint32_t offset) const {
    if (!readable) return 0;
    switch (offset) {
        case 0xC4:
            return read_data();
        case 0xC6:
            return direction;
        case 0xC8:
            return 1;
        default:
            return 0;
    }
}

void GpioPort::write(std::uint32_t offset, std::uint8_t value) {
    switch (offset) {
        case 0xC4:
            data = value & 0x0F;
            for (int i = 0; i < device_count; ++i)
                if (devices[i]->gpio_active()) devices[i]->gpio_write(data);
            latch_driven();
            break;
        case 0xC6:
            direction = value & 0x0F;
            latch_driven();
            break;
        case 0xC8:
            readable = value & 1;
            break;
        default:
            break;
    }
}

void GpioPort::latch_driven() {
    std::uint8_t levels = 0;
    for (std::uint8_t pin = 0; pin < 4; ++pin) {
        if (direction & (1u << pin)) continue;
        for (int i = 0; i < device_count; ++i) {
            if (!devices[i]->gpio_active()) continue;
            const int level = devices[i]->gpio_drive(pin);
            // The first active device with a level settles the pin; undriven inputs stay 0.
            if (level >= 0) {
                levels |= static_cast<std::uint8_t>((level & 1) << pin);
                break;
            }
        }
    }
    driven = levels;
}

}  // namespace gba
