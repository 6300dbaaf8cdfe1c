/*
 * Checks that formatting a memory card file produces a blank 128 KB image and replaces the target
 * as a whole or not at all. A card is 16 blocks of 8192 bytes, and block 0 consists of 64 frames
 * of 128 bytes that describe the rest. The tests read the file back and check single bytes, the
 * checksums and the directory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "launcher/consoles/memcard_format.h"

namespace {

using Card = std::string;

// The cast matters where char is signed: 0xFF would otherwise compare as -1.
uint8_t at(const Card& card, std::size_t i) { return static_cast<uint8_t>(card[i]); }

class MemcardFormat : public consoles_test::ConsoleFiles {};

TEST_F(MemcardFormat, WritesABlankFormattedCard) {
    const std::string file = path("card1.mcd");
    ASSERT_EQ(quarlui_memcard_format_file(file.c_str()), 0);
    const Card card = read(file);
    ASSERT_EQ(card.size(), 131072u);

    // Offsets sit at the edges of areas. Byte 127 is the checksum of frame 0: 'M' is 0x4D and 'C'
    // is 0x43, and their exclusive-or is 0x0E. Byte 8191 has the same value because frame 63
    // repeats frame 0.
    struct Byte {
        std::size_t offset;
        uint8_t value;
    } const bytes[] = {
        {0, 'M'},     {1, 'C'},       {2, 0x00},    {126, 0x00},  {127, 0x0E},  {8191, 0x0E},
        {128, 0xA0},  {255, 0xA0},    {2048, 0xFF}, {2051, 0xFF}, {2052, 0x00}, {2056, 0xFF},
        {2175, 0x00}, {4607, 0x00},   {4608, 0x00}, {8063, 0x00}, {8064, 'M'},  {8192, 0xFF},
        {131071, 0xFF},
    };
    for (const Byte& b : bytes) EXPECT_EQ(at(card, b.offset), b.value) << b.offset;

    // Every frame of block 0 carries the exclusive-or of its first 127 bytes.
    for (std::size_t frame = 0; frame < 64; ++frame) {
        uint8_t x = 0;
        for (std::size_t i = 0; i < 127; ++i) x ^= at(card, frame * 128 + i);
        EXPECT_EQ(at(card, frame * 128 + 127), x) << frame;
    }
    // A reader sees 15 free blocks: state 0xA0, size 0, no next block, no name.
    for (std::size_t block = 1; block <= 15; ++block) {
        // Frame n of block 0 describes block n.
        const std::size_t f = block * 128;
        EXPECT_EQ(at(card, f), 0xA0);
        for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(at(card, f + i), 0x00);
        // The link to the next block is stored low byte first; 0xFFFF means none.
        EXPECT_EQ(at(card, f + 8) | at(card, f + 9) << 8, 0xFFFF);
        for (std::size_t i = 10; i < 127; ++i) EXPECT_EQ(at(card, f + i), 0x00);
    }
    EXPECT_EQ(card.substr(63 * 128, 128), card.substr(0, 128));
    EXPECT_EQ(card.substr(8192), std::string(131072 - 8192, '\xFF'));
    const std::vector<uint8_t> image = memcard_blank_image();
    EXPECT_EQ(Card(image.begin(), image.end()), card);
}

TEST_F(MemcardFormat, ReplacesAnExistingCardWhole) {
    const std::string file = path("card.mcd");
    // Longer than a card, so merely overwriting the start would leave the size at 200000 and old
    // bytes at the end.
    put(file, std::string(200000, 'x'));
    ASSERT_EQ(quarlui_memcard_format_file(file.c_str()), 0);
    const Card card = read(file);
    EXPECT_EQ(card.size(), 131072u);
    EXPECT_EQ(card.find('x'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(MemcardFormat, FailuresLeaveTheOldFile) {
    EXPECT_EQ(quarlui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(quarlui_memcard_format_file(""), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(quarlui_memcard_format_file(path("no/such/card.mcd").c_str()), -1);
    // A folder in the way: the rename cannot replace it.
    std::filesystem::create_directories(path("taken.mcd/keep"));
    EXPECT_EQ(quarlui_memcard_format_file(path("taken.mcd").c_str()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the memory card"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path("taken.mcd/keep")));
}

}  // namespace
