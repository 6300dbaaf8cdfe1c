// The clock's part of BUS0 on its own, followed by a transfer the game might
// clock through the loaded state.
#include "gba/rtc.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

void make_clock(gba::GbaRtc& rtc) {
    rtc.set_host_clock(&kFrozenHostClock);
    rtc.seed_boot_time();
}

// CS high, then `bits` rising clock edges carrying the command's bits, most
// significant first, and zeros after them.
void transfer(gba::GbaRtc& rtc, std::uint8_t command, int bits, bool end) {
    rtc.gpio_write(0b000);
    rtc.gpio_write(0b100);
    for (int i = 0; i < bits; ++i) {
        const int bit = i < 8 ? (command >> (7 - i)) & 1 : 0;
        rtc.gpio_write(static_cast<std::uint8_t>(0b100 | bit << 1));
        rtc.gpio_write(static_cast<std::uint8_t>(0b101 | bit << 1));
    }
    if (end) rtc.gpio_write(0b000);
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    // Reads and writes of every register, stopped at different bits.
    const std::uint8_t commands[] = {0x61, 0x60, 0x63, 0x62, 0x65, 0x64, 0x67, 0x66, 0x6F, 0xA6};
    for (std::uint8_t command : commands) {
        for (int bits : {3, 8, 13, 8 + 24, 8 + 56, 8 + 70}) {
            gba::GbaRtc rtc;
            make_clock(rtc);
            transfer(rtc, command, bits, bits > 60);
            seeds.push_back(body_of(rtc));
        }
    }
    gba::GbaRtc unseeded;
    unseeded.set_host_clock(&kFrozenHostClock);
    seeds.push_back(body_of(unseeded));
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    gba::GbaRtc unit, twin;
    make_clock(unit);
    make_clock(twin);
    if (!check_section(unit, twin, data, size)) return;
    require(unit.byte_index <= unit.length && unit.length <= gba::GbaRtc::kBufferSize,
            "the transfer runs past its buffer");
    // Go on with whatever transfer was loaded, then run a full one.
    for (int i = 0; i < 60; ++i) {
        unit.gpio_write(static_cast<std::uint8_t>(0b100 | (i & 2)));
        unit.gpio_write(static_cast<std::uint8_t>(0b101 | (i & 2)));
    }
    transfer(unit, 0x65, 8 + 56, true);
    unit.now();
}

}  // namespace corvane::fuzz
