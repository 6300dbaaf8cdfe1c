/*
 * Drives a gba::GbaSave the way a cartridge program would: single bits for EEPROM, command writes
 * for Flash, plain byte accesses for SRAM. Helpers build those sequences, and the chip tests use
 * them to check addressing, dirty tracking, erases and image import. The table kChips then
 * supplies prepared chips to the snapshot tests, which serialize one chip, cut or patch the bytes,
 * and load them into another. Offsets in those tests are summed by hand from field widths, so a
 * change to the serialized layout must be followed in the constants and field lists here.
 */
#include "gba/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/snapshot_check.h"

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;

namespace {

// Sends the low count bits of value, highest first, so value 2 with count 6 goes out as 0 0 0 0 1
// 0. The shift limits count to 32.
void send_bits(gba::GbaSave& s, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
        s.eeprom_write_bit(static_cast<std::uint16_t>((value >> i) & 1));
}

// A read request is the code 11, the block number and a closing 0. With 6 address bits that makes
// 9 bits, with 14 it makes 17. The chip must be configured first, because the address width is
// taken from it.
void eeprom_request_read(gba::GbaSave& s, std::uint32_t block) {
    send_bits(s, 0b11, 2);
    send_bits(s, block, static_cast<int>(s.eeprom_address_bits));
    send_bits(s, 0, 1);
}

// A write request puts 64 data bits between the address and the closing 0, giving 73 bits for a
// 6-bit address and 81 for a 14-bit one. The array reference makes the compiler reject anything
// but exactly 8 bytes.
void eeprom_request_write(gba::GbaSave& s, std::uint32_t block, const std::uint8_t (&bytes)[8]) {
    send_bits(s, 0b10, 2);
    send_bits(s, block, static_cast<int>(s.eeprom_address_bits));
    for (std::uint8_t b : bytes) send_bits(s, b, 8);
    send_bits(s, 0, 1);
}

// Takes 68 bits: 4 leading zeros and the 64 bits of one block. Data bit i therefore sits at index
// 4 + i of the result.
std::vector<std::uint8_t> read_answer(gba::GbaSave& s) {
    std::vector<std::uint8_t> bits;
    for (int i = 0; i < 68; ++i) bits.push_back(static_cast<std::uint8_t>(s.eeprom_read_bit()));
    return bits;
}

// The two unlock writes have to come first and in this order; only then is the third write taken
// as a command. Erases need the whole sequence twice, the first time with 0x80.
void flash_cmd(gba::GbaSave& s, std::uint8_t cmd) {
    s.flash_write(0x5555, 0xAA);
    s.flash_write(0x2AAA, 0x55);
    s.flash_write(0x5555, cmd);
}

// Serializes a chip into a bare byte vector, so that states can be compared, cut and patched as
// plain bytes.
std::vector<std::uint8_t> body(const gba::GbaSave& s) {
    SnapshotWriter w;
    s.serialize(w);
    return w.take();
}

}  // namespace

TEST(SaveSram, SizesMirroringAndDirty) {
    gba::GbaSave s;
    EXPECT_EQ(s.sram_read(0), 0xFF);
    s.sram_write(0, 1);  // not present: ignored
    EXPECT_FALSE(s.dirty);

    s.configure_sram(65536);
    EXPECT_EQ(s.sram_size, 65536u);
    // 40000 is no SRAM size, so the chip falls back to 32768 bytes. Address 0x8000 is then one
    // past the end and wraps to 0, which the next write and read rely on.
    s.configure_sram(40000);
    EXPECT_EQ(s.sram_size, 32768u);
    s.sram_write(0x8000, 0x5A);
    EXPECT_EQ(s.sram_read(0), 0x5A);
    EXPECT_TRUE(s.dirty);
    s.dirty = false;
    s.sram_write(0, 0x5A);  // same value
    EXPECT_FALSE(s.dirty);
}

TEST(SaveEeprom, ConfigureSizes) {
    struct Case {
        std::uint64_t asked, size;
        std::uint32_t bits, mask;
    };
    // The mask is the number of 8-byte blocks less one: 512 / 8 - 1 = 63 and 8192 / 8 - 1 = 0x3FF.
    // Sizes 0 and 10000 become 8192. A size of 4 holds no full block, so its mask is 0 and every
    // request lands on block 0.
    for (const Case c :
         {Case{512, 512, 6, 63}, Case{8192, 8192, 14, 0x3FF}, Case{0, 8192, 14, 0x3FF},
          Case{10000, 8192, 14, 0x3FF}, Case{4, 4, 6, 0}}) {
        gba::GbaSave s;
        s.configure_eeprom(c.asked);
        EXPECT_EQ(s.eeprom_size, c.size) << c.asked;
        EXPECT_EQ(s.eeprom_address_bits, c.bits) << c.asked;
        EXPECT_EQ(s.eeprom_address_mask, c.mask) << c.asked;
    }
}

TEST(SaveEeprom, ReadAnswerIsFourZerosThenBlockBitsMsbFirst) {
    gba::GbaSave s;
    s.configure_eeprom(512);
    std::vector<std::uint8_t> image(512);
    // The factor 37 makes neighbouring blocks differ, so an answer taken from the block before or
    // after would not match.
    for (int i = 0; i < 512; ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    ASSERT_TRUE(s.load_eeprom_bytes(image.data(), image.size()));

    const std::uint8_t request[] = {1, 1, 0, 0, 0, 0, 1, 0, 0};  // block 2
    for (std::uint8_t b : request) s.eeprom_write_bit(b);
    EXPECT_TRUE(s.eeprom_read_pending);
    const auto bits = read_answer(s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits[i], 0);
    // Block 2 starts at byte 2 * 8 = 16. That byte is (16 * 37 + 11) mod 256 = 0x5B, so the data
    // bits begin 0 1 0 1 1 0 1 1.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bits[4 + i], (image[16 + i / 8] >> (7 - i % 8)) & 1) << i;
    // Once the 68 bits are used up the line idles at 1.
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

TEST(SaveEeprom, WriteThenReadBackAndDirtyOnlyOnChange) {
    gba::GbaSave s;
    s.configure_eeprom(8192);
    const std::uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // A blank chip holds 0xFF throughout, so storing 0xFF changes no byte and must not mark the
    // save dirty.
    eeprom_request_write(s, 1000, ff);
    EXPECT_FALSE(s.dirty);

    const std::uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    eeprom_request_write(s, 1000, data);
    EXPECT_TRUE(s.dirty);
    // Block 1000 covers bytes 8000 to 8007, in the order the bytes were sent.
    EXPECT_EQ(s.eeprom_bytes()[8000], 0x01);
    EXPECT_EQ(s.eeprom_bytes()[8007], 0xEF);

    // 1000 is 0x3E8 and 0x3C00 sets the four address bits above the 10-bit mask. 0x3FE8 & 0x3FF
    // gives 0x3E8 again, so the block just written is read.
    eeprom_request_read(s, 1000 | 0x3C00);  // high address bits are masked off
    const auto bits = read_answer(s);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bits[4 + i], (data[i / 8] >> (7 - i % 8)) & 1);
}

TEST(SaveEeprom, RequestStartingWithZeroIsDroppedAndCancelsRead) {
    gba::GbaSave s;
    s.configure_eeprom(512);
    eeprom_request_read(s, 0);
    ASSERT_TRUE(s.eeprom_read_pending);
    s.eeprom_write_bit(0);
    // The code is judged as a pair: 0 then 1 is neither a read nor a write, and both bits go. Had
    // the 0 been dropped alone, the 1 would have stayed behind as the start of a new request.
    s.eeprom_write_bit(1);
    EXPECT_TRUE(s.eeprom_bits.empty());
    EXPECT_FALSE(s.eeprom_read_pending);
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

TEST(SaveFlash, IdentificationOnBothSizes) {
    for (std::uint64_t size : {65536u, 131072u}) {
        gba::GbaSave s;
        s.configure_flash(size);
        flash_cmd(s, 0x90);
        EXPECT_EQ(s.flash_read(0), 0xC2);
        EXPECT_EQ(s.flash_read(1), 0x09);
        EXPECT_EQ(s.flash_read(2), 0xFF);
        // The programmed byte can't be checked yet, since reads in id mode may return the
        // identity. It is read back once 0xF0, written to an arbitrary address, has ended that
        // mode.
        flash_cmd(s, 0xA0);  // commands still run; id mode stays on
        s.flash_write(0x10, 0x42);
        EXPECT_TRUE(s.flash_id_mode);
        s.flash_write(0x1234, 0xF0);
        EXPECT_FALSE(s.flash_id_mode);
        EXPECT_EQ(s.flash_read(0x10), 0x42);
    }
}

TEST(SaveFlash, ProgramStoresValueAsWrittenIncludingF0) {
    gba::GbaSave s;
    s.configure_flash(65536);
    flash_cmd(s, 0xA0);
    // 0xF0 also ends id mode, but right after the program command it is data and has to be stored
    // like any other byte.
    s.flash_write(0x100, 0xF0);
    EXPECT_EQ(s.flash_read(0x100), 0xF0);
    EXPECT_TRUE(s.dirty);
    flash_cmd(s, 0xA0);
    // ANDing would leave 0xF0 & 0x3C = 0x30, so reading 0x3C shows a plain overwrite. The command
    // covers one byte only, which is why the following write to 0x101 has no effect.
    s.flash_write(0x100, 0x3C);  // not ANDed into the old byte
    EXPECT_EQ(s.flash_read(0x100), 0x3C);
    s.flash_write(0x101, 0x00);  // no command: ignored
    EXPECT_EQ(s.flash_read(0x101), 0xFF);
}

TEST(SaveFlash, BankSelectAndErases) {
    gba::GbaSave small;
    small.configure_flash(65536);
    // A 64 KiB chip has a single bank, so asking for bank 1 leaves bank 0 selected.
    flash_cmd(small, 0xB0);
    small.flash_write(0, 1);
    EXPECT_EQ(small.flash_bank, 0);

    gba::GbaSave s;
    s.configure_flash(131072);
    // Erased bytes read 0xFF, as does a blank chip, so the image starts as zeros to make the
    // extent of each erase visible.
    std::vector<std::uint8_t> zeros(131072, 0);
    ASSERT_TRUE(s.load_flash_bytes(zeros.data(), zeros.size()));
    flash_cmd(s, 0xB0);
    // Only the lowest bit counts on a chip with two banks: 3 selects bank 1.
    s.flash_write(0, 0x03);
    EXPECT_EQ(s.flash_bank, 1);

    flash_cmd(s, 0x80);
    s.flash_write(0x5555, 0xAA);
    s.flash_write(0x2AAA, 0x55);
    // A sector erase ends with 0x30 written into the sector itself rather than to 0x5555. Address
    // 0x1234 lies in sector 0x1000 of bank 1, so bytes 0x10000 + 0x1000 up to 0x12000 are cleared.
    s.flash_write(0x1234, 0x30);
    const auto img = s.flash_bytes();
    for (std::size_t i = 0; i < img.size(); ++i)
        ASSERT_EQ(img[i], (i >= 0x11000 && i < 0x12000) ? 0xFF : 0x00) << std::hex << i;
    EXPECT_TRUE(s.dirty);

    // With 0x10 as the second command the erase takes both banks, although bank 1 is the selected
    // one.
    flash_cmd(s, 0x80);
    flash_cmd(s, 0x10);
    for (std::uint8_t b : s.flash_bytes()) ASSERT_EQ(b, 0xFF);
}

TEST(SaveImage, ImportExportRules) {
    gba::GbaSave none;
    EXPECT_FALSE(none.load_sram_bytes(nullptr, 0));
    EXPECT_TRUE(none.flash_bytes().empty());

    gba::GbaSave s;
    s.configure_flash(65536);
    std::vector<std::uint8_t> too_long(65537, 1);
    EXPECT_FALSE(s.load_flash_bytes(too_long.data(), too_long.size()));
    // A null pointer is accepted only together with length 0, which stands for an empty image and
    // leaves the chip filled with 0xFF.
    EXPECT_FALSE(s.load_flash_bytes(nullptr, 4));
    s.flash_write(0x5555, 0xAA);  // a command in progress is dropped by an import
    ASSERT_TRUE(s.load_flash_bytes(nullptr, 0));
    EXPECT_EQ(s.flash_state, 0);
    for (std::uint8_t b : s.flash_bytes()) ASSERT_EQ(b, 0xFF);

    std::vector<std::uint8_t> img(65536);
    // Mixing in the high address byte gives each 256-byte page its own order of values, so
    // misplaced pages would show in the comparison.
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    ASSERT_TRUE(s.load_flash_bytes(img.data(), img.size()));
    EXPECT_EQ(s.flash_bytes(), img);
    // Imports don't count as changes made by the game, even though this one replaced the whole
    // contents.
    EXPECT_FALSE(s.dirty);

    gba::GbaSave e;
    e.configure_eeprom(512);
    const std::uint8_t part[3] = {1, 2, 3};
    // An image shorter than the chip is accepted: it fills the start and the rest reads 0xFF.
    ASSERT_TRUE(e.load_eeprom_bytes(part, 3));
    const auto out = e.eeprom_bytes();
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0xFF);
}

// The chips a cartridge can carry, each with some state of its own.
struct Chip {
    // Used only to label failed expectations.
    const char* name;
    void (*make)(gba::GbaSave&);
};
// Tests pick entries by index, for example 1 for 32 KiB SRAM, 3 for 512-byte EEPROM and 6 for 128
// KiB Flash. Inserting or reordering entries means updating those indices.
const Chip kChips[] = {
    {"no chip", [](gba::GbaSave&) {}},
    {"32 KiB SRAM",
     [](gba::GbaSave& s) {
         s.configure_sram(32768);
         s.sram_write(5, 9);
     }},
    {"64 KiB SRAM", [](gba::GbaSave& s) { s.configure_sram(65536); }},
    {"512-byte EEPROM",
     [](gba::GbaSave& s) {
         s.configure_eeprom(512);
         // Leaves a read pending with one answer bit taken, so the snapshot carries an answer
         // index of 1.
         eeprom_request_read(s, 2);
         s.eeprom_read_bit();
         // The 12 bits are the code 10, address 101100 and the first four data bits. A full
         // request here needs 73, so they stay in the buffer.
         send_bits(s, 0b101011001010, 12);  // a write request under way
     }},
    {"8 KiB EEPROM", [](gba::GbaSave& s) { s.configure_eeprom(8192); }},
    {"64 KiB Flash", [](gba::GbaSave& s) { s.configure_flash(65536); }},
    {"128 KiB Flash",
     [](gba::GbaSave& s) {
         s.configure_flash(131072);
         flash_cmd(s, 0xA0);
         // Programmed before bank 1 is selected, so the byte and the bank number are separate
         // pieces of state.
         s.flash_write(0x777, 0x12);
         flash_cmd(s, 0xB0);
         s.flash_write(0, 1);
         s.flash_write(0x5555, 0xAA);  // leave a command half-entered
     }},
};

// Every call builds an independent chip, so two calls with the same entry give equal states that
// can be changed separately.
gba::GbaSave made(const Chip& chip) {
    gba::GbaSave s;
    chip.make(s);
    return s;
}

// Bytes of the EEPROM group without request bits, and the Flash group's
// fields before its data.
constexpr std::size_t kEepromGroup = 2 + 8 + 4 + 4 + 8192 + 4 + 1 + 4 + 4;
// Adds up to 18 bytes. A 4-byte data count follows, so the SRAM group starts 22 bytes after the
// Flash group even when there is no Flash.
constexpr std::size_t kFlashHead = 1 + 8 + 4 + 1 + 1 + 1 + 1 + 1;

TEST(SaveSnapshot, EveryChipRoundTripsIntoTheSameChip) {
    for (const Chip& chip : kChips) {
        const gba::GbaSave src = made(chip);
        gba::GbaSave dst = made(chip), fresh = made(chip);
        EXPECT_TRUE(snapshot_test::reloads_identically(dst, fresh, body(src))) << chip.name;
        EXPECT_EQ(body(dst), body(src)) << chip.name;
    }
    // Confirms that the entry really holds a half-entered command and a nonzero bank; otherwise
    // the round trip above would say little about either field.
    gba::GbaSave flash = made(kChips[6]);
    EXPECT_EQ(flash.flash_state, 1);
    EXPECT_EQ(flash.flash_bank, 1);
}

// Bodies written before the Flash or the SRAM group existed end exactly
// where a group would begin; the groups they lack keep the chip's values.
TEST(SaveSnapshot, BodiesEndingBeforeAnOptionalGroupLoad) {
    gba::GbaSave src = made(kChips[3]);
    src.dirty = true;
    const auto eeprom_body = body(src);
    gba::GbaSave dst = made(kChips[3]);
    // The 12 held request bits lengthen the EEPROM group, so its end lies 12 bytes beyond the
    // constant.
    ASSERT_TRUE(snapshot_test::load(dst, snapshot_test::cut(eeprom_body, kEepromGroup + 12)));
    EXPECT_TRUE(dst.dirty);
    EXPECT_EQ(dst.eeprom_bits.size(), 12u);

    gba::GbaSave flash_src = made(kChips[6]);
    // The destination holds 0xFF at this byte. Cut before the Flash group, the load must keep
    // 0xFF; cut after the Flash data, it must bring in 0x44.
    flash_src.flash_data[3] = 0x44;
    const auto flash_body = body(flash_src);
    const std::size_t flash_end = kEepromGroup + kFlashHead + 4 + 131072;
    for (std::size_t n : {kEepromGroup, flash_end}) {
        gba::GbaSave flash = made(kChips[6]);
        ASSERT_TRUE(snapshot_test::load(flash, snapshot_test::cut(flash_body, n))) << n;
        EXPECT_EQ(flash.flash_data[3], n == kEepromGroup ? 0xFF : 0x44);
    }
}

TEST(SaveSnapshot, ShortBodiesAreRefusedUnchanged) {
    // An EEPROM chip with a request under way, and a 32 KiB SRAM chip, so
    // that every group has a block with bytes in it.
    const auto eeprom_body = body(made(kChips[3]));
    const auto sram_body = body(made(kChips[1]));
    // The widths follow the serialized order; the 12 is the block of held request bits, one byte
    // each. The EEPROM data takes 8192 bytes even for the 512-byte chip.
    auto eeprom_cuts = snapshot_test::field_cuts(0, {1, 1, 8, 4, 4, 8192, 4, 12, 1, 4, 4});
    const std::size_t sram_at = kEepromGroup + kFlashHead + 4;
    auto sram_cuts = snapshot_test::field_cuts(kEepromGroup, {1, 8, 4, 1, 1, 1, 1, 1, 4});
    for (std::size_t n : snapshot_test::field_cuts(sram_at, {1, 8, 4, 32768})) sram_cuts.push_back(n);
    // A body ending exactly at either group start is a valid older body and would load, so both
    // lengths leave the list. Each must be present in it, since erasing the end iterator is
    // undefined.
    sram_cuts.erase(std::find(sram_cuts.begin(), sram_cuts.end(), kEepromGroup));
    sram_cuts.erase(std::find(sram_cuts.begin(), sram_cuts.end(), sram_at));

    gba::GbaSave eeprom = made(kChips[3]);
    // Makes the destination differ from the body, so that a load which copied data before refusing
    // would be noticed.
    eeprom.eeprom_data[0] = 0x5A;
    for (std::size_t n : eeprom_cuts)
        EXPECT_TRUE(snapshot_test::refused_unchanged(eeprom, snapshot_test::cut(eeprom_body, n),
                                                     "inside its EEPROM group"))
            << n;
    gba::GbaSave sram = made(kChips[1]);
    sram.sram_write(1, 0x66);
    for (std::size_t n : sram_cuts) {
        const char* group = n < sram_at ? "inside its Flash group" : "inside its SRAM group";
        EXPECT_TRUE(snapshot_test::refused_unchanged(sram, snapshot_test::cut(sram_body, n), group))
            << n;
    }
}

TEST(SaveSnapshot, ImpossibleChipStatesAreRefusedUnchanged) {
    const auto eeprom_body = body(made(kChips[3]));  // 512 bytes, 12 request bits held
    const auto flash_body = body(made(kChips[5]));   // 64 KiB
    const auto sram_body = body(made(kChips[1]));
    // Offsets from the start of the body. With 12 request bits held, the read state starts at 2 +
    // 8 + 4 + 4 + 8192 + 4 + 12 = 8226. The Flash and SRAM offsets assume no held bits, which is
    // true of the bodies they are used with.
    const std::size_t size_at = 2;
    const std::size_t address_bits_at = 2 + 8;
    const std::size_t mask_at = 2 + 8 + 4;
    const std::size_t bits_count_at = 2 + 8 + 4 + 4 + 8192;
    const std::size_t bits_at = bits_count_at + 4;
    const std::size_t read_at = bits_at + 12;  // pending, base, index
    const std::size_t flash_at = kEepromGroup;
    const std::size_t flash_count_at = flash_at + kFlashHead;
    const std::size_t sram_at = flash_count_at + 4;
    const std::size_t sram_size_at = sram_at + 1;

    struct Case {
        const std::vector<std::uint8_t>* body;
        // Index in kChips of the chip that receives the body; the later cases deliberately name
        // another chip than the body's.
        int chip;
        std::size_t at;
        std::uint64_t value;
        // Width in bytes of the patched field. The mismatch cases at the end use 0, as there the
        // chip alone is the reason for refusal.
        int width;
        const char* reason;
    };
    // Each patch breaks one rule between fields. Setting the second request bit, for instance,
    // turns code 10 into 11, and a read on this chip is only 9 bits long, so 12 held bits are
    // impossible. Byte 512 is the first position past the chip, whose last block starts at 504.
    const Case cases[] = {
        // EEPROM geometry and request state.
        {&eeprom_body, 3, size_at, 8193, 8, "EEPROM size 8193 outside"},
        {&eeprom_body, 3, address_bits_at, 14, 4, "512 bytes with 14 address bits"},
        {&eeprom_body, 3, mask_at, 0x3FF, 4, "mask 0x3FF; its size has 6 and 0x3F"},
        {&eeprom_body, 3, bits_count_at, 0x40000000, 4, "EEPROM request of 1073741824 bytes"},
        {&eeprom_body, 3, bits_at + 3, 2, 1, "request bit of value 2"},
        {&eeprom_body, 3, bits_at, 0, 1, "kept with code 0"},
        {&eeprom_body, 3, bits_at + 1, 1, 1, "read request of 12 bits"},
        {&eeprom_body, 3, read_at, 0, 1, "answer bit 1 with a read not pending"},
        {&eeprom_body, 3, read_at + 5, 68, 4, "answer bit 68"},
        {&eeprom_body, 3, read_at + 1, 0x204, 4, "read at byte 516"},
        {&eeprom_body, 3, read_at + 1, 0x200, 4, "read at byte 512"},
        // Flash.
        {&flash_body, 5, flash_at + 1 + 8 + 4, 0xBF, 1, "identity 0xBF/0x09"},
        {&flash_body, 5, flash_at + 1 + 8 + 4 + 1, 0xD4, 1, "identity 0xC2/0xD4"},
        {&flash_body, 5, flash_at + 1, 0x30000, 8, "Flash size 196608 of no chip"},
        {&flash_body, 5, flash_at + 1 + 8, 2, 4, "2 Flash banks for 64 KiB"},
        {&flash_body, 5, flash_at + 1 + 8 + 4 + 4, 1, 1, "Flash bank 1 selected of 1"},
        {&flash_body, 5, flash_at + 1 + 8 + 4 + 2, 8, 1, "Flash command state 8"},
        {&flash_body, 5, flash_count_at, 0xFFFFFFFF, 4, "Flash data of 4294967295 bytes"},
        {&flash_body, 5, flash_count_at, 0x8000, 4, "32768 bytes of Flash data"},
        {&flash_body, 5, flash_at, 0, 1, "absent Flash with a size"},
        // SRAM.
        {&sram_body, 1, sram_size_at, 0x20000, 8, "SRAM size 131072 of no chip"},
        {&sram_body, 1, sram_size_at + 8, 0x4000, 4, "16384 bytes of SRAM data"},
        // Other chips than the cartridge's, or several.
        {&flash_body, 1, 0, 0, 0, "the state's 64 KiB Flash differs from this cartridge's 32 KiB SRAM"},
        {&eeprom_body, 4, 0, 0, 0, "512-byte EEPROM differs from this cartridge's 8 KiB EEPROM"},
        {&sram_body, 0, 0, 0, 0, "32 KiB SRAM differs from this cartridge's no save chip"},
        {&eeprom_body, 6, 0, 0, 0, "differs from this cartridge's 128 KiB Flash"},
    };
    for (const Case& c : cases) {
        gba::GbaSave dst = made(kChips[c.chip]);
        // Set so that a refused load which had already overwritten the flag could be noticed.
        dst.dirty = true;
        EXPECT_TRUE(snapshot_test::refused_unchanged(
            dst, snapshot_test::patched(*c.body, c.at, c.value, c.width), c.reason))
            << c.reason;
    }

    // A body of the EEPROM group alone, from an EEPROM chip, into a Flash
    // chip: the Flash the body does not mention would stay beside it.
    gba::GbaSave flash = made(kChips[5]);
    EXPECT_TRUE(snapshot_test::refused_unchanged(
        flash, snapshot_test::cut(eeprom_body, kEepromGroup + 12),
        "several save chips (512-byte EEPROM + 64 KiB Flash)"));
}
