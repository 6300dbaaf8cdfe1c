#include "gba/save.h"

#include <gtest/gtest.h>

#include <vector>

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;

namespace {

void send_bits(gba::GbaSave& s, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
        s.eeprom_write_bit(static_cast<std::uint16_t>((value >> i) & 1));
}

void eeprom_request_read(gba::GbaSave& s, std::uint32_t block) {
    send_bits(s, 0b11, 2);
    send_bits(s, block, static_cast<int>(s.eeprom_address_bits));
    send_bits(s, 0, 1);
}

void eeprom_request_write(gba::GbaSave& s, std::uint32_t block, const std::uint8_t (&bytes)[8]) {
    send_bits(s, 0b10, 2);
    send_bits(s, block, static_cast<int>(s.eeprom_address_bits));
    for (std::uint8_t b : bytes) send_bits(s, b, 8);
    send_bits(s, 0, 1);
}

std::vector<std::uint8_t> read_answer(gba::GbaSave& s) {
    std::vector<std::uint8_t> bits;
    for (int i = 0; i < 68; ++i) bits.push_back(static_cast<std::uint8_t>(s.eeprom_read_bit()));
    return bits;
}

void flash_cmd(gba::GbaSave& s, std::uint8_t cmd) {
    s.flash_write(0x5555, 0xAA);
    s.flash_write(0x2AAA, 0x55);
    s.flash_write(0x5555, cmd);
}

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
    for (int i = 0; i < 512; ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    ASSERT_TRUE(s.load_eeprom_bytes(image.data(), image.size()));

    const std::uint8_t request[] = {1, 1, 0, 0, 0, 0, 1, 0, 0};  // block 2
    for (std::uint8_t b : request) s.eeprom_write_bit(b);
    EXPECT_TRUE(s.eeprom_read_pending);
    const auto bits = read_answer(s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits[i], 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(bits[4 + i], (image[16 + i / 8] >> (7 - i % 8)) & 1) << i;
    EXPECT_EQ(s.eeprom_read_bit(), 1);
}

TEST(SaveEeprom, WriteThenReadBackAndDirtyOnlyOnChange) {
    gba::GbaSave s;
    s.configure_eeprom(8192);
    const std::uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    eeprom_request_write(s, 1000, ff);
    EXPECT_FALSE(s.dirty);

    const std::uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    eeprom_request_write(s, 1000, data);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.eeprom_bytes()[8000], 0x01);
    EXPECT_EQ(s.eeprom_bytes()[8007], 0xEF);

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
    s.flash_write(0x100, 0xF0);
    EXPECT_EQ(s.flash_read(0x100), 0xF0);
    EXPECT_TRUE(s.dirty);
    flash_cmd(s, 0xA0);
    s.flash_write(0x100, 0x3C);  // not ANDed into the old byte
    EXPECT_EQ(s.flash_read(0x100), 0x3C);
    s.flash_write(0x101, 0x00);  // no command: ignored
    EXPECT_EQ(s.flash_read(0x101), 0xFF);
}

TEST(SaveFlash, BankSelectAndErases) {
    gba::GbaSave small;
    small.configure_flash(65536);
    flash_cmd(small, 0xB0);
    small.flash_write(0, 1);
    EXPECT_EQ(small.flash_bank, 0);

    gba::GbaSave s;
    s.configure_flash(131072);
    std::vector<std::uint8_t> zeros(131072, 0);
    ASSERT_TRUE(s.load_flash_bytes(zeros.data(), zeros.size()));
    flash_cmd(s, 0xB0);
    s.flash_write(0, 0x03);
    EXPECT_EQ(s.flash_bank, 1);

    flash_cmd(s, 0x80);
    s.flash_write(0x5555, 0xAA);
    s.flash_write(0x2AAA, 0x55);
    s.flash_write(0x1234, 0x30);
    const auto img = s.flash_bytes();
    for (std::size_t i = 0; i < img.size(); ++i)
        ASSERT_EQ(img[i], (i >= 0x11000 && i < 0x12000) ? 0xFF : 0x00) << std::hex << i;
    EXPECT_TRUE(s.dirty);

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
    EXPECT_FALSE(s.load_flash_bytes(nullptr, 4));
    s.flash_write(0x5555, 0xAA);  // a command in progress is dropped by an import
    ASSERT_TRUE(s.load_flash_bytes(nullptr, 0));
    EXPECT_EQ(s.flash_state, 0);
    for (std::uint8_t b : s.flash_bytes()) ASSERT_EQ(b, 0xFF);

    std::vector<std::uint8_t> img(65536);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    ASSERT_TRUE(s.load_flash_bytes(img.data(), img.size()));
    EXPECT_EQ(s.flash_bytes(), img);
    EXPECT_FALSE(s.dirty);

    gba::GbaSave e;
    e.configure_eeprom(512);
    const std::uint8_t part[3] = {1, 2, 3};
    ASSERT_TRUE(e.load_eeprom_bytes(part, 3));
    const auto out = e.eeprom_bytes();
    ASSERT_EQ(out.size(), 512u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0xFF);
}

TEST(SaveSnapshot, RoundTripKeepsEveryByte) {
    gba::GbaSave s;
    s.configure_flash(131072);
    flash_cmd(s, 0xA0);
    s.flash_write(0x777, 0x12);
    flash_cmd(s, 0xB0);
    s.flash_write(0, 1);
    s.flash_write(0x5555, 0xAA);  // leave a command half-entered
    s.configure_eeprom(512);
    send_bits(s, 0b10110, 5);
    s.configure_sram(32768);
    s.sram_write(5, 9);

    const auto first = body(s);
    gba::GbaSave t;
    SnapshotReader r(first);
    t.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(body(t), first);
    EXPECT_EQ(t.flash_state, 1);
    EXPECT_EQ(t.flash_bank, 1);
    EXPECT_EQ(t.sram_read(5), 9);
}

TEST(SaveSnapshot, BodyEndingAfterEepromGroupKeepsFlashAndSram) {
    gba::GbaSave src;
    src.configure_eeprom(512);
    src.dirty = true;
    auto b = body(src);
    // Fields 1-10: 2 bools, u64, 2 u32, 8192 data, counted bits (4 + 0), bool, 2 u32.
    b.resize(2 + 8 + 4 + 4 + 8192 + 4 + 1 + 4 + 4);

    gba::GbaSave dst;
    dst.configure_flash(65536);
    dst.configure_sram(32768);
    dst.sram_write(0, 7);
    SnapshotReader r(b);
    dst.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(dst.eeprom_present);
    EXPECT_TRUE(dst.dirty);
    EXPECT_TRUE(dst.flash_present);
    EXPECT_EQ(dst.sram_read(0), 7);
}

TEST(SaveSnapshot, InconsistentSectionsAreRefusedUnchanged) {
    gba::GbaSave src;
    src.configure_flash(65536);
    const auto good = body(src);
    const std::size_t eeprom_size_at = 2;
    const std::size_t mask_at = 2 + 8 + 4;
    const std::size_t bits_count_at = 2 + 8 + 4 + 4 + 8192;
    const std::size_t flash_at = bits_count_at + 4 + 1 + 4 + 4;
    const std::size_t flash_size_at = flash_at + 1;
    const std::size_t bank_count_at = flash_size_at + 8;
    const std::size_t flash_count_at = bank_count_at + 4 + 5;
    const std::size_t sram_size_at = flash_count_at + 4 + 65536 + 1;

    auto patch32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"eeprom size above the chip", eeprom_size_at, 8193},
        {"address mask reaching past 8 KiB", mask_at, 0x7FF},
        {"gigantic request-bit count", bits_count_at, 0x40000000},
        {"flash size of no chip", flash_size_at, 0x30000},
        {"bank count disagreeing with size", bank_count_at, 2},
        {"gigantic flash data count", flash_count_at, 0xFFFFFFFF},
        {"flash data shorter than its size", flash_count_at, 0x8000},
        {"sram size of no chip", sram_size_at, 0x20000},
    };
    for (const Case& c : cases) {
        auto bad = good;
        patch32(bad, c.at, c.value);
        gba::GbaSave dst;
        dst.configure_sram(32768);
        dst.sram_write(1, 0x66);
        const auto before = body(dst);
        SnapshotReader r(bad);
        dst.deserialize(r);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(body(dst), before) << c.what;
    }

    // SRAM present with a size but no data.
    gba::GbaSave sram_src;
    sram_src.configure_sram(32768);
    auto bad = body(sram_src);
    bad.resize(bad.size() - 32768 - 4);
    bad.insert(bad.end(), {0, 0, 0, 0});
    gba::GbaSave dst;
    SnapshotReader r(bad);
    dst.deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(dst.sram_present);
}
