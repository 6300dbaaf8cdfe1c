/*
 * Loads BIOS images from real temporary files and checks what is refused, with which error text,
 * and what reads return afterwards. The fixture writes a patterned file and returns its SHA-1 as
 * hex, so a test calls write() before it loads path_. TearDown() removes the file after each test.
 */
#include "gba/bios.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gba/digest.h"

namespace {

class BiosFile : public ::testing::Test {
  protected:
    std::string write(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        // Neighbouring bytes differ, so a read at a wrong offset shows: bytes 1 and 2 are 10 and
        // 17, which makes the halfword at 1 0x110A.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return gba::sha1(bytes.data(), bytes.size()).hex();
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // The running test's name is in the path, so tests of this fixture in parallel processes don't
    // overwrite each other's file.
    std::string path_ =
        (std::filesystem::temp_directory_path() /
         ("bios_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
            .string();
    gba::GbaBios bios;
    std::string error;
};

TEST_F(BiosFile, WrongSizeAndMissingFileAreRefused) {
    write(16383);
    EXPECT_FALSE(bios.load_from_file(path_, "", &error));
    EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got 16383");
    EXPECT_EQ(bios.read8(0), 0);

    EXPECT_FALSE(bios.load_from_file(path_ + ".missing", "", &error));
    EXPECT_EQ(error, "open failed: " + path_ + ".missing");
    EXPECT_FALSE(bios.load_from_file(path_ + ".missing", "", nullptr));
}

TEST_F(BiosFile, DigestCheckIgnoresLetterCase) {
    const std::string digest = write(16384);
    ASSERT_TRUE(bios.load_from_file(path_, "", &error));
    EXPECT_EQ(bios.sha1_hex, digest);

    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A digest without letters would make the upper-case check below prove nothing.
    ASSERT_NE(upper, digest);
    EXPECT_TRUE(bios.load_from_file(path_, upper, &error));
    EXPECT_EQ(bios.sha1_hex, digest);  // printed text stays lower case

    const std::string wrong(40, '0');
    EXPECT_FALSE(bios.load_from_file(path_, wrong, &error));
    EXPECT_EQ(error, "BIOS SHA-1 mismatch: got " + digest + " expected " + wrong);
    EXPECT_FALSE(bios.loaded);
    EXPECT_EQ(bios.sha1_hex, digest);
    // The file starts with bytes 3, 10, 17, 24, so a zero word shows that the refused image can't
    // be read.
    EXPECT_EQ(bios.read32(0), 0u);
}

TEST_F(BiosFile, ReadsStayInsideTheImage) {
    write(16384);
    ASSERT_TRUE(bios.load_from_file(path_, "", nullptr));
    EXPECT_EQ(bios.read8(0x3FFF), static_cast<std::uint8_t>(0x3FFF * 7 + 3));
    EXPECT_EQ(bios.read16(1),
              static_cast<std::uint16_t>(10 | (17 << 8)));  // unaligned, little-endian
    EXPECT_EQ(bios.read32(0x3FFC),
              bios.read16(0x3FFC) | (std::uint32_t{bios.read16(0x3FFE)} << 16));
    EXPECT_EQ(bios.read8(0x4000), 0);
    EXPECT_EQ(bios.read16(0x3FFF), 0);
    // Bytes 0x3FFD to 0x4000 are needed; one outside makes the whole read zero.
    EXPECT_EQ(bios.read32(0x3FFD), 0u);
    // Address plus width wraps to 2 in 32 bits, so a bound check on that sum would let this
    // through.
    EXPECT_EQ(bios.read32(0xFFFFFFFE), 0u);
    EXPECT_EQ(bios.read16(0xFFFFFFFF), 0);
}

}  // namespace
