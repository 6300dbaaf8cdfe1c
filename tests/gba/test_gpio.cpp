/*
 * Exercises the cartridge GPIO port and two devices that plug into it, a gyro and a solar sensor.
 * Port rules are tested with FakeDevice, which records what it is sent and drives whatever levels
 * the test sets. The real devices are then operated through register writes at 0xC4 (data), 0xC6
 * (direction) and 0xC8 (readable), so port and device are checked together. Environment variables
 * steer both devices and are read by configure, so each test sets them before that call.
 */
#include "gba/gpio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gba/gyro.h"
#include "gba/solar_sensor.h"
#include "support/env_guard.h"

namespace {

// A drive level of -1 means the device leaves that pin alone; 0 and 1 are levels it asserts. The
// pin number indexes the array directly, so it must be 0 to 3.
class FakeDevice : public gba::GpioDevice {
  public:
    bool gpio_active() const override { return active; }
    void gpio_write(std::uint8_t pins) override { writes.push_back(pins); }
    int gpio_drive(std::uint8_t pin) const override { return drive[pin]; }

    bool active = true;
    int drive[4] = {-1, -1, -1, -1};
    std::vector<std::uint8_t> writes;
};

using test_support::EnvGuard;

std::vector<std::uint8_t> cart_with_code(const char* code) {
    std::vector<std::uint8_t> img(0x200, 0);
    std::memcpy(&img[0xAC], code, 4);
    return img;
}

// Drives pins through the port the way a game does and collects the data pin.
std::uint16_t read_gyro(gba::GpioPort& port) {
    port.write(0xC6, 0b0011);  // pins 0, 1 out; pin 2 in
    port.write(0xC4, 0b0001);  // latch
    port.write(0xC4, 0b0000);
    // The first bit is already present once the latch falls, so 15 clock pulses complete the 16
    // bits, highest bit first.
    std::uint16_t v = (port.read(0xC4) >> 2) & 1;
    for (int i = 0; i < 15; ++i) {
        port.write(0xC4, 0b0010);
        port.write(0xC4, 0b0000);  // falling clock edge presents the next bit
        v = static_cast<std::uint16_t>((v << 1) | ((port.read(0xC4) >> 2) & 1));
    }
    return v;
}

}  // namespace

TEST(GpioPort, AttachRules) {
    gba::GpioPort port;
    FakeDevice d[5];
    port.attach(&d[0]);
    port.attach(&d[0]);
    port.attach(nullptr);
    EXPECT_EQ(port.device_count, 1);
    // The first is already attached and is ignored, the next three fill the four slots, and the
    // fifth is turned away.
    for (auto& dev : d) port.attach(&dev);
    EXPECT_EQ(port.device_count, 4);
    EXPECT_EQ(port.devices[3], &d[3]);

    for (auto& dev : d) dev.active = false;
    EXPECT_FALSE(port.active());
    d[2].active = true;
    EXPECT_TRUE(port.active());
}

TEST(GpioPort, PinLevelsDirectionAndPriority) {
    gba::GpioPort port;
    FakeDevice inactive, first, second;
    inactive.active = false;
    // This 0 on pin 1 must lose to the 1 from `second`, because an inactive device is passed over.
    // On pin 3 both active devices drive, and the one attached earlier wins.
    inactive.drive[1] = 0;
    first.drive[3] = 1;
    second.drive[1] = 1;
    second.drive[3] = 0;
    port.attach(&inactive);
    port.attach(&first);
    port.attach(&second);

    port.write(0xC6, 0b0101);
    port.write(0xC4, 0xFF);
    EXPECT_EQ(port.data, 0x0F);
    EXPECT_TRUE(inactive.writes.empty());
    EXPECT_EQ(first.writes, std::vector<std::uint8_t>{0x0F});

    EXPECT_EQ(port.read(0xC4), 0) << "not readable yet";
    EXPECT_EQ(port.read_data(), 0b1111);  // data bits 0, 2; pin 1 from `second`, pin 3 from `first`
    port.write(0xC8, 3);
    EXPECT_EQ(port.readable, 1);
    EXPECT_EQ(port.read(0xC6), 0b0101);
    EXPECT_EQ(port.read(0xC8), 1);
    EXPECT_EQ(port.read(0xCA), 0);

    // Only the output pins 0 and 2 fall; pins 1 and 3 keep the levels the devices drive.
    port.write(0xC4, 0);
    EXPECT_EQ(port.read(0xC4), 0b1010);
    port.write(0xC6, 0x0F);  // all outputs: devices no longer count
    EXPECT_EQ(port.driven, 0);
    EXPECT_EQ(first.writes.size(), 2u) << "direction writes do not reach devices";
}

TEST(Gyro, ConfigureAndOffsetRules) {
    gba::GbaGyro g;
    const auto gyro_cart = cart_with_code("ZGYE");
    const auto other_cart = cart_with_code("ABCE");
    {
        EnvGuard env("CORVANE_GYRO_TEST", "0x100");
        g.configure(other_cart.data(), other_cart.size());
        EXPECT_FALSE(g.active);
        EXPECT_EQ(g.sample_offset, 0);
        g.configure(gyro_cart.data(), gyro_cart.size());
        EXPECT_TRUE(g.active);
        EXPECT_EQ(g.sample_offset, 256);
    }
    {
        EnvGuard env("CORVANE_GYRO_TEST", "-9999");
        g.configure(gyro_cart.data(), gyro_cart.size());
        EXPECT_EQ(g.sample_offset, -1792);
    }
    {
        EnvGuard env("CORVANE_GYRO_TEST", "sweep");
        g.configure(gyro_cart.data(), gyro_cart.size());
        EXPECT_TRUE(g.sweep);
    }
    // The four-byte code at 0xAC ends at byte 176, so 175 bytes cut off its last letter.
    g.configure(gyro_cart.data(), 175);
    EXPECT_FALSE(g.active);

    g.set_sample_offset(5000);
    // The limits keep the sample within 12 bits: the resting value 1792 plus 2303 is 4095, and
    // 1792 minus 1792 is 0.
    EXPECT_EQ(g.sample_offset, 2303);
    g.set_sample_offset(-5000);
    EXPECT_EQ(g.sample_offset, -1792);
}

TEST(Gyro, SerialReadoutThroughThePort) {
    EnvGuard env("CORVANE_GYRO_TEST", nullptr);
    const auto cart = cart_with_code("ZGYJ");
    gba::GbaGyro g;
    g.configure(cart.data(), cart.size());
    gba::GpioPort port;
    port.attach(&g);
    port.write(0xC8, 1);
    EXPECT_EQ(g.gpio_drive(2), -1) << "nothing latched yet";

    EXPECT_EQ(read_gyro(port), 0x0700);
    g.set_sample_offset(2303);
    EXPECT_EQ(read_gyro(port), 0x0FFF);
    g.set_sample_offset(-1792);
    EXPECT_EQ(read_gyro(port), 0x0000);

    g.sweep = true;
    g.sweep_count = 0;
    EXPECT_EQ(read_gyro(port), 1792 - 1280);
    g.sweep_count = 119;
    EXPECT_EQ(read_gyro(port), 1792 + 1280);
    EXPECT_EQ(read_gyro(port), 1792 + 1280) << "the triangle turns over two equal peaks";
}

TEST(SolarSensor, ConfigureSwitches) {
    gba::GbaSolarSensor s;
    {
        EnvGuard off("QUARL_SOLAR_OFF", "0");
        s.configure(true);
        EXPECT_FALSE(s.active) << "presence switches it off, whatever the value";
    }
    struct Case {
        const char* fixed;
        bool pinned;
        std::uint8_t level;
    };
    // Numbers outside 0 to 255 and plain text leave the sensor unpinned, and a leading 0 means
    // octal. "0" is a valid pinned level, which is why `pinned` is a separate flag. One sensor
    // serves all cases, so configure must also clear the level left by the case before: "-1"
    // follows a pinned 8.
    for (const Case c : {Case{"300", false, 0}, Case{"0x80", true, 128}, Case{"010", true, 8},
                         Case{"-1", false, 0}, Case{"abc", false, 0}, Case{"0", true, 0}}) {
        EnvGuard fixed("QUARL_SOLAR_FIXED", c.fixed);
        testing::internal::CaptureStdout();
        s.configure(true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  c.pinned ? "solar_sensor=ENABLED (QUARL_SOLAR_FIXED pinned)\n"
                           : "solar_sensor=ENABLED\n")
            << c.fixed;
        EXPECT_TRUE(s.active);
        EXPECT_EQ(s.pinned, c.pinned) << c.fixed;
        EXPECT_EQ(s.pinned_level, c.level) << c.fixed;
    }
    testing::internal::CaptureStdout();
    s.configure(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an inactive sensor says nothing";
}

TEST(SolarSensor, CountsClockEdgesUpToTheThreshold) {
    EnvGuard fixed("QUARL_SOLAR_FIXED", nullptr);
    gba::GbaSolarSensor s;
    s.configure(true);
    gba::GpioPort port;
    port.attach(&s);
    port.write(0xC6, 0b0111);

    // Counts clock pulses until pin 3 goes high, which takes 255 minus the brightness. It uses
    // read_data because the port was never made readable, so read(0xC4) would give 0. The 5000
    // limit ends the loop if the pin never rises.
    auto pulses_until_high = [&port] {
        port.write(0xC4, 0b0010);  // reset, selected
        port.write(0xC4, 0b0000);
        int n = 0;
        while (!(port.read_data() & 8) && n < 5000) {
            port.write(0xC4, 0b0001);
            port.write(0xC4, 0b0000);
            ++n;
        }
        return n;
    };
    EXPECT_EQ(pulses_until_high(), 255) << "no brightness source";

    s.brightness_source = [] { return std::uint8_t{255}; };
    EXPECT_EQ(pulses_until_high(), 0);

    // The host override and provider live outside the sensor and outlast it, so the test undoes
    // both: -1 lifts the override, and a null provider brings the brightness back to 0.
    gba::set_solar_host_override(200);
    s.brightness_source = gba::solar_host_brightness;
    EXPECT_EQ(pulses_until_high(), 55);
    gba::set_solar_host_override(-1);
    gba::set_solar_host_provider([] { return std::uint8_t{100}; });
    EXPECT_EQ(pulses_until_high(), 155);
    gba::set_solar_host_provider(nullptr);
    EXPECT_EQ(gba::solar_host_brightness(), 0);

    port.write(0xC4, 0b0100);  // deselected: the output pin is released
    EXPECT_EQ(s.gpio_drive(3), -1);

    // Placing the counter at its top value by hand spares 4095 pulses; one more clock edge must
    // wrap it to 0, as a 12-bit counter does.
    s.counter = 0xFFF;
    s.armed = true;
    s.gpio_write(0b0001);
    EXPECT_EQ(s.counter, 0);
}
