/*
 * Checks the cartridge header parser and the search for a save-type signature. good_header builds
 * a minimal image that passes every check, and the tests then damage one field at a time to see
 * which faults make the header invalid and which are merely recorded. The signature tests use
 * zero-filled images with library strings placed at chosen offsets.
 */
#include "gba/rom_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// size must be at least 0xBE, as 0xBD is the highest byte written; the 191-byte image used below
// still fits.
std::vector<std::uint8_t> good_header(std::size_t size = 0xC0) {
    std::vector<std::uint8_t> img(size, 0);
    // The branch field 0x2E counts words from the address plus 8: 0x2E * 4 + 8 = 0xC0.
    const std::uint32_t b = 0xEA00002E;  // B to 0x080000C0
    std::memcpy(img.data(), &b, 4);
    for (int i = 0x04; i < 0xA0; ++i) img[i] = static_cast<std::uint8_t>(i);
    std::memcpy(&img[0xA0], "ABC", 3);
    std::memcpy(&img[0xAC], "QXYZ", 4);
    std::memcpy(&img[0xB0], "01", 2);
    img[0xB2] = 0x96;
    // Has to come after the other fields are set, because the sum covers 0xA0 to 0xBC. The check
    // byte brings sum + 0x19 + itself to 0 modulo 256.
    unsigned sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum += img[i];
    img[0xBD] = static_cast<std::uint8_t>(0u - sum - 0x19u);
    return img;
}

// Replaces only the entry word, which lies outside the summed range, so the check byte stays
// right.
void put_word(std::vector<std::uint8_t>& img, std::uint32_t w) {
    std::memcpy(img.data(), &w, 4);
}

}  // namespace

TEST(RomHeader, ParsesAValidHeader) {
    const auto img = good_header();
    const gba::RomHeader h = gba::parse_rom(img.data(), img.size());
    EXPECT_TRUE(h.valid) << h.error;
    EXPECT_TRUE(h.entry_is_branch);
    EXPECT_EQ(h.entry_target, 0x080000C0u);
    EXPECT_EQ(h.title, "ABC");
    EXPECT_EQ(h.game_code, "QXYZ");
    EXPECT_EQ(h.maker_code, "01");
    EXPECT_TRUE(h.complement_ok);
    EXPECT_TRUE(h.logo_plausible);
    EXPECT_EQ(h.save_type, gba::SaveType::None);
}

TEST(RomHeader, VerdictsAndRecordedOnlyFields) {
    // 191 bytes is one short of 0xC0. A null pointer with length 0 must give the same error, not
    // be read.
    const auto short_img = good_header(191);
    const gba::RomHeader s = gba::parse_rom(short_img.data(), short_img.size());
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.error, "rom smaller than header (need at least 0xC0 bytes)");
    EXPECT_EQ(gba::parse_rom(nullptr, 0).error, s.error);

    auto img = good_header();
    // -2 words is -8 bytes, which cancels the 8 added for the ARM pipeline, so the target is the
    // start of the ROM.
    put_word(img, 0xEBFFFFFE);  // BL -2
    EXPECT_EQ(gba::parse_rom(img.data(), img.size()).entry_target, 0x08000000u);
    // Only the condition "always" is accepted, as a conditional branch might not be taken.
    put_word(img, 0x0A00002E);  // B with condition EQ
    EXPECT_EQ(gba::parse_rom(img.data(), img.size()).error, "entry word is not an ARM B/BL");

    img = good_header();
    img[0xB2] = 0x95;
    EXPECT_EQ(gba::parse_rom(img.data(), img.size()).error, "fixed byte 0xB2 != 0x96");
    img = good_header();
    img[0xB3] = 1;
    EXPECT_EQ(gba::parse_rom(img.data(), img.size()).error, "main unit code != 0");

    img = good_header();
    // A logo area of one repeated byte and a wrong check byte are noted in their own flags, yet
    // the header remains valid. The title loses its trailing spaces but keeps the inner one.
    std::memset(&img[0x04], 0xFF, 0x9C);
    img[0xBD] ^= 1;
    std::memcpy(&img[0xA0], "A B       ", 10);
    const gba::RomHeader h = gba::parse_rom(img.data(), img.size());
    EXPECT_TRUE(h.valid);
    EXPECT_FALSE(h.logo_plausible);
    EXPECT_FALSE(h.complement_ok);
    EXPECT_EQ(h.title, "A B");
}

TEST(RomHeader, SaveSignatureSearch) {
    std::vector<std::uint8_t> img(0x4000, 0);
    std::uint32_t off = 0;
    std::string sig;
    // 0x1002 is not a multiple of 4, so the string is skipped; at 0x1004 it is found. The
    // signature returned stops before the version digits.
    std::memcpy(&img[0x1002], "SRAM_V113", 9);
    EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), &off, &sig), gba::SaveType::None);
    EXPECT_TRUE(sig.empty());
    std::memcpy(&img[0x1004], "SRAM_V113", 9);
    EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), &off, &sig), gba::SaveType::Sram);
    EXPECT_EQ(off, 0x1004u);
    EXPECT_EQ(sig, "SRAM_V");

    std::vector<std::uint8_t> two(0x4000, 0);
    std::memcpy(&two[0x2000], "FLASH1M_V103", 12);
    std::memcpy(&two[0x3000], "EEPROM_V124", 11);
    // With two signatures present, the result is the one at the lower offset, 0x2000. Both output
    // pointers may be null.
    EXPECT_EQ(gba::detect_save_type(two.data(), two.size(), nullptr, nullptr),
              gba::SaveType::Flash128K);

    // Within the last 16 bytes nothing is found.
    std::vector<std::uint8_t> tail(32, 0);
    std::memcpy(&tail[16], "FLASH_V1", 8);
    EXPECT_EQ(gba::detect_save_type(tail.data(), tail.size(), nullptr, nullptr),
              gba::SaveType::None);
    // In a 32-byte image offset 12 is still searched, although the string runs on into the last 16
    // bytes.
    std::memcpy(&tail[12], "FLASH_V1", 8);
    EXPECT_EQ(gba::detect_save_type(tail.data(), tail.size(), nullptr, nullptr),
              gba::SaveType::Flash64K);
}

TEST(RomHeader, SaveTypeNames) {
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::None), "unknown");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::Sram), "SRAM");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::Flash64K), "Flash 64KB (512 Kbit)");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::Flash128K), "Flash 128KB (1 Mbit)");
    EXPECT_STREQ(gba::save_type_name(gba::SaveType::Eeprom), "EEPROM");
    // A value outside the enumeration gets a printable "?", distinct from the "unknown" of None.
    EXPECT_STREQ(gba::save_type_name(static_cast<gba::SaveType>(7)), "?");
}
