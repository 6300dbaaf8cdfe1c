// SAV0 on its own. The selector byte picks the chip the cartridge carries,
// since a body is only ever taken by the chip it was written from.
#include "gba/save.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

void make_chip(gba::GbaSave& s, std::uint8_t selector) {
    switch (selector % 7) {
        case 1:
            s.configure_sram(32768);
            break;
        case 2:
            s.configure_sram(65536);
            break;
        case 3:
            s.configure_eeprom(512);
            break;
        case 4:
            s.configure_eeprom(8192);
            break;
        case 5:
            s.configure_flash(65536);
            break;
        case 6:
            s.configure_flash(131072);
            break;
        default:
            break;
    }
}

// The low `count` bits of the value, most significant first; bits above
// the value's 32 are zeros.
void send_bits(gba::GbaSave& s, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
        s.eeprom_write_bit(static_cast<std::uint16_t>(i < 32 ? (value >> i) & 1 : 0));
}

void flash_command(gba::GbaSave& s, std::uint8_t command) {
    s.flash_write(0x5555, 0xAA);
    s.flash_write(0x2AAA, 0x55);
    s.flash_write(0x5555, command);
}

// Guest traffic of every kind; a chip that lacks the kind ignores it.
void exercise(gba::GbaSave& s, std::uint8_t seed) {
    s.sram_write(seed * 131u, seed);
    s.sram_read(seed * 977u);
    flash_command(s, 0xA0);
    s.flash_write(seed * 257u, seed);
    flash_command(s, 0xB0);
    s.flash_write(0, seed);
    flash_command(s, 0x90);
    s.flash_read(1);
    s.flash_write(0, 0xF0);
    send_bits(s, 0b11u << s.eeprom_address_bits | seed, static_cast<int>(s.eeprom_address_bits) + 3);
    for (int i = 0; i < 70; ++i) s.eeprom_read_bit();
    send_bits(s, 0b10, 2);
    send_bits(s, seed, static_cast<int>(s.eeprom_address_bits) + 65);
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    for (std::uint8_t chip = 0; chip < 7; ++chip) {
        gba::GbaSave s;
        make_chip(s, chip);
        seeds.push_back(with_selector(chip, body_of(s)));
        exercise(s, static_cast<std::uint8_t>(chip * 29 + 3));
        seeds.push_back(with_selector(chip, body_of(s)));
        // Mid-request and mid-command states.
        send_bits(s, 0b101101, 6);
        s.flash_write(0x5555, 0xAA);
        flash_command(s, 0x90);
        seeds.push_back(with_selector(chip, body_of(s)));
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t chip = take_selector(data, size);
    gba::GbaSave unit, twin;
    make_chip(unit, chip);
    make_chip(twin, chip);
    if (!check_section(unit, twin, data, size)) return;
    exercise(unit, chip);
    require(unit.sram_bytes().size() == (unit.sram_present ? unit.sram_size : 0), "SRAM image size");
    require(unit.flash_bytes().size() == (unit.flash_present ? unit.flash_size : 0), "Flash image size");
    require(unit.eeprom_bytes().size() == (unit.eeprom_present ? unit.eeprom_size : 0),
            "EEPROM image size");
}

}  // namespace corvane::fuzz
