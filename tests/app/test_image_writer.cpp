/*
 * Checks the BMP and PNG encoders at worked-out offsets, the file writers when a write fails, and
 * the choice of frames to dump. The pictures come from frame, at three bytes per pixel, so the
 * expected file sizes follow from width and height. PNG output is also decoded by a Python script
 * and compared with the raw pixels, which guards against a mistake shared by encoder and offsets.
 * The dumper takes its settings from environment variables, so the guards that set them must come
 * before from_environment.
 */
#include "app/image_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_dump.h"
#include "common/env_switch.h"
#include "platform/child_process.h"
#include "support/env_guard.h"
#include "temp_dir.h"

namespace {

using app_test::read_text;
using app_test::TempDir;

std::vector<uint8_t> frame(uint32_t width, uint32_t height) {
    // Widening the first factor keeps the product from wrapping at 32 bits.
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so misplaced
    // blocks or rows show up.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return rgb;
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    // The bytes promote to int, where a top byte of 128 or more shifted by 24 would reach the sign
    // bit, so that one is cast first.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(Bmp, HeaderAndBottomUpPaddedRows) {
    const std::vector<uint8_t> rgb = frame(240, 160);
    const std::vector<uint8_t> bmp = corvane::encode_bmp(rgb.data(), 240, 160);
    // 54 bytes of headers plus 160 rows of 720 bytes; 720 divides by 4, so no padding is added.
    ASSERT_EQ(bmp.size(), 115254u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), 115254u);
    EXPECT_EQ(le32(bmp, 10), 54u);
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), 240u);
    EXPECT_EQ(le32(bmp, 22), 160u);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(le32(bmp, 34), 720u * 160);
    EXPECT_EQ(le32(bmp, 38), 2835u);
    // First stored row is the bottom one, as blue, green, red.
    const std::size_t bottom = 159 * 240 * 3;
    EXPECT_EQ(bmp[54], rgb[bottom + 2]);
    EXPECT_EQ(bmp[55], rgb[bottom + 1]);
    EXPECT_EQ(bmp[56], rgb[bottom + 0]);

    // A width of 1 pads each row from 3 to 4 bytes with zeros.
    const uint8_t two_rows[6] = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> thin = corvane::encode_bmp(two_rows, 1, 2);
    ASSERT_EQ(thin.size(), 54u + 8);
    // The second row, 4 5 6, comes first as 6 5 4 and a zero, then the first row as 3 2 1 and a
    // zero.
    EXPECT_EQ(std::vector<uint8_t>(thin.begin() + 54, thin.end()),
              (std::vector<uint8_t>{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(Png, StoredBlocksOfTheFrame) {
    const std::vector<uint8_t> rgb = frame(240, 160);
    const std::vector<uint8_t> png = corvane::encode_png(rgb.data(), 240, 160);
    // Signature 8, IHDR 25, IDAT 115,388 and IEND 12. The IDAT holds 12 bytes of framing, 2 of
    // zlib header, two block headers of 5, 115,360 of scanlines and 4 of checksum. Each scanline
    // is 720 bytes plus a filter byte.
    EXPECT_EQ(png.size(), 115433u);
    // IDAT: zlib header, then a full stored block of 65,535 bytes and a last
    // one of 49,825 (115,360 bytes of scanlines in all).
    const std::size_t idat = 8 + 25;
    EXPECT_EQ(std::memcmp(&png[idat + 4], "IDAT", 4), 0);
    const std::size_t z = idat + 8;
    EXPECT_EQ(png[z], 0x78);
    EXPECT_EQ(png[z + 1], 0x01);
    EXPECT_EQ(png[z + 2], 0);  // not last
    EXPECT_EQ(png[z + 3] | png[z + 4] << 8, 65535);
    // A stored block repeats its length with all bits inverted, and 65,535 inverted is 0.
    EXPECT_EQ(png[z + 5] | png[z + 6] << 8, 0);
    // Skips the zlib header (2), the first block's header (5) and its data.
    const std::size_t second = z + 2 + 5 + 65535;
    EXPECT_EQ(png[second], 1);
    EXPECT_EQ(png[second + 1] | png[second + 2] << 8, 49825);
    EXPECT_EQ(png[second + 3] | png[second + 4] << 8, 0xFFFF ^ 49825);

    // No rows: one empty last block and the Adler-32 of nothing, 1.
    const std::vector<uint8_t> empty = corvane::encode_png(nullptr, 4, 0);
    const std::size_t ez = 8 + 25 + 8;
    EXPECT_EQ(std::vector<uint8_t>(empty.begin() + ez, empty.begin() + ez + 11),
              (std::vector<uint8_t>{0x78, 0x01, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1}));
}

// An independent reader, Python's zlib, must give back the exact pixels.
TEST(Png, DecodesBitExactInPython) {
    TempDir dir;
    // 300 by 219 gives 219 scanlines of 901 bytes, 197,319 in all: three full blocks and a last
    // one of 714. The others cover two blocks, a single pixel and a picture without rows.
    const struct { uint32_t w, h; } sizes[] = {{240, 160}, {1, 1}, {300, 219}, {17, 0}};
    for (const auto& s : sizes) {
        const std::vector<uint8_t> rgb = frame(s.w, s.h);
        const std::string png = dir / ("f.png");
        const std::string raw = dir.write("f.rgb", rgb);
        ASSERT_TRUE(corvane::write_png(png, rgb.data(), s.w, s.h));
        const corvane::platform::ChildResult r = corvane::platform::run_and_capture(
            {"python3", CORVANE_SOURCE_DIR "/tests/app/png_check.py", png, raw, std::to_string(s.w),
             std::to_string(s.h)});
        // Failing to start is reported apart from a bad decode, so a machine without python3 fails
        // here with a clear reason.
        ASSERT_TRUE(r.started) << "python3 is needed for this check: " << r.error;
        EXPECT_EQ(r.exit_status, 0) << s.w << "x" << s.h << ": " << r.output;
    }
}

TEST(ImageFiles, AFailedWriteReportsItAndKeepsTheOldFile) {
    TempDir dir;
    const std::vector<uint8_t> rgb = frame(8, 8);
    const std::string bmp = dir.write("shot.bmp", std::string("old"));
    std::filesystem::create_directory(bmp + ".tmp");  // blocks the new file
    EXPECT_FALSE(corvane::write_bmp(bmp, rgb.data(), 8, 8));
    EXPECT_EQ(read_text(bmp), "old");
    // Missing folders are not created; the write just fails.
    EXPECT_FALSE(corvane::write_png(dir / "no/such/folder/shot.png", rgb.data(), 8, 8));
    ASSERT_TRUE(corvane::write_bmp(dir / "fresh.bmp", rgb.data(), 8, 8));
    // Rows of 8 pixels take 24 bytes, already a multiple of 4.
    EXPECT_EQ(read_text(dir / "fresh.bmp").size(), 54u + 8 * 24);
}

TEST(FrameDumps, NumberedFilesUpToTheCountAndFailuresDoNotCount) {
    TempDir dir;
    const std::vector<uint8_t> rgb = frame(240, 160);
    test_support::EnvGuard folder("CORVANE_FRAMEDUMP_DIR", dir.path().c_str());
    // 0x64 is 100, so the start is read as hex and frame 99 is still refused.
    test_support::EnvGuard start("CORVANE_FRAMEDUMP_START", "0x64");
    test_support::EnvGuard count("CORVANE_FRAMEDUMP_COUNT", "3");
    corvane::FrameDumper dumper = corvane::FrameDumper::from_environment();
    ASSERT_TRUE(dumper.enabled());
    EXPECT_FALSE(dumper.wants(99));
    EXPECT_TRUE(dumper.wants(100));

    // The name of frame 101 is taken by a folder: reported, not counted.
    std::filesystem::create_directory(dir / "f_000101.png.tmp");
    EXPECT_TRUE(dumper.dump(100, rgb.data(), 240, 160));
    testing::internal::CaptureStderr();
    // The count stays at 1 here. Frame 102 makes it 2 and frame 103 makes it 3, which finishes the
    // dump one frame later than without the failure.
    EXPECT_FALSE(dumper.dump(101, rgb.data(), 240, 160));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[corvane:runtime] failed to write " + (dir / "f_000101.png") + "\n");
    EXPECT_TRUE(dumper.dump(102, rgb.data(), 240, 160));
    EXPECT_FALSE(dumper.finished());
    EXPECT_TRUE(dumper.dump(103, rgb.data(), 240, 160));
    EXPECT_TRUE(dumper.finished());
    EXPECT_FALSE(dumper.wants(104));
    EXPECT_EQ(dumper.written(), 3);
    for (const char* name : {"f_000100.png", "f_000102.png", "f_000103.png"})
        EXPECT_EQ(read_text(dir / name).size(), 115433u) << name;

    folder.set(nullptr);
    // Without a folder the dumper is off, even though start and count are still set.
    EXPECT_FALSE(corvane::FrameDumper::from_environment().enabled());
}

TEST(FrameDumps, LongFolderNamesAreKeptWhole) {
    const std::string folder(600, 'd');
    // Numbers are padded to six digits but not cut to them: 7 becomes 000007, while 12345678 keeps
    // all eight.
    EXPECT_EQ(corvane::FrameDumper::file_name(folder, 7), folder + "/f_000007.png");
    EXPECT_EQ(corvane::FrameDumper::file_name("x", 12345678), "x/f_12345678.png");
}

}  // namespace
