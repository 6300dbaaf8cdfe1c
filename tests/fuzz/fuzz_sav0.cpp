// SAV0 on its own. The selector byte picks the chip the cartridge carries
// (selector % 7), since a body is only ever taken by the chip it was written
// from. With (selector / 7) odd the input is compact: it leaves out the
// contents of the EEPROM, Flash and SRAM blocks, which the target puts back
// as 0xFF, so that the mutations land on the fields between them.
#include <algorithm>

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

constexpr std::size_t kEepromDataAt = 14;
constexpr std::size_t kFlashFields = 18;  // the Flash group before its data count
constexpr std::size_t kSramFields = 9;    // the SRAM group before its data count
constexpr std::size_t kRequestTail = 9;  // read pending, base and index

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// Walks a body's layout and copies it from `in`, leaving out (compact) or
// putting back (expand) the contents of the three data blocks.
Bytes convert(const std::uint8_t* in, std::size_t size, bool expand) {
    Bytes out;
    std::size_t i = 0;
    auto copy = [&](std::size_t n) {
        n = std::min(n, size - i);
        out.insert(out.end(), in + i, in + i + n);
        i += n;
        return n;
    };
    // A block of n bytes: skipped when compacting, filled when expanding.
    auto block = [&](std::size_t n, std::size_t limit) {
        if (expand) {
            if (n <= limit) out.insert(out.end(), n, 0xFF);
        } else {
            i += std::min(n, size - i);
        }
    };
    auto count = [&](std::size_t limit) {
        if (copy(4) < 4) return false;
        block(u32_at(out, out.size() - 4), limit);
        return true;
    };
    if (copy(kEepromDataAt) < kEepromDataAt) return out;
    block(8192, 8192);
    if (copy(4) < 4) return out;
    copy(u32_at(out, out.size() - 4));  // the request bits stay
    copy(kRequestTail);
    if (i == size) return out;
    copy(kFlashFields);
    if (!count(2 * gba::GbaSave::kFlashBankSize) || i == size) return out;
    copy(kSramFields);
    if (!count(0x10000)) return out;
    copy(size - i);
    return out;
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    for (std::uint8_t chip = 0; chip < 7; ++chip) {
        gba::GbaSave s;
        make_chip(s, chip);
        auto add = [&seeds, chip](const Bytes& body) {
            const Bytes compact = convert(body.data(), body.size(), false);
            // The block contents come back as 0xFF, so only the layout must match.
            require(convert(compact.data(), compact.size(), true).size() == body.size(),
                    "a compact seed does not expand to its body's layout");
            seeds.push_back(with_selector(chip, body));
            seeds.push_back(with_selector(static_cast<std::uint8_t>(chip + 7), compact));
        };
        add(body_of(s));
        exercise(s, static_cast<std::uint8_t>(chip * 29 + 3));
        add(body_of(s));
        // Mid-request and mid-command states.
        send_bits(s, 0b101101, 6);
        s.flash_write(0x5555, 0xAA);
        flash_command(s, 0x90);
        add(body_of(s));
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t chip = take_selector(data, size);
    gba::GbaSave unit, twin;
    make_chip(unit, chip);
    make_chip(twin, chip);
    const Bytes body = (chip / 7) & 1 ? convert(data, size, true) : Bytes(data, data + size);
    if (!check_section(unit, twin, body.data(), body.size())) return;
    exercise(unit, chip);
    require(unit.sram_bytes().size() == (unit.sram_present ? unit.sram_size : 0), "SRAM image size");
    require(unit.flash_bytes().size() == (unit.flash_present ? unit.flash_size : 0), "Flash image size");
    require(unit.eeprom_bytes().size() == (unit.eeprom_present ? unit.eeprom_size : 0),
            "EEPROM image size");
}

}  // namespace corvane::fuzz
