#include "app/image_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gba/digest.h"
#include "temp_dir.h"

namespace {

using app_test::TempDir;
using corvane::ReadFailure;
using corvane::SharedImage;

std::vector<uint8_t> pattern(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i >> 9) * 7 + i + seed);
    return b;
}

SharedImage read(const std::string& path) {
    ReadFailure failure = ReadFailure::Read;
    SharedImage image = corvane::read_image(path, &failure);
    if (image) {
        EXPECT_EQ(failure, ReadFailure::None);
    }
    return image;
}

std::vector<uint8_t> bytes_of(const SharedImage& image) {
    return std::vector<uint8_t>(image->data(), image->data() + image->size());
}

}  // namespace

// The store hands out the bytes it read while the file stays the same, and
// reads again once it changed, even in place with the same size. A file
// written just now may change again without its times showing it, so it is
// not kept until it has been still for a while.
TEST(ImageStore, AnUnchangedFileIsReadOnceAndAChangedOneAgain) {
    TempDir dir;
    const std::size_t size = (std::size_t{2} << 20) + 5;  // past one huge page
    const std::vector<uint8_t> first = pattern(size, 1);
    const std::string path = dir.write("cart.gba", first);

    const SharedImage fresh = read(path);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(bytes_of(fresh), first);
    EXPECT_NE(read(path), fresh);

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const SharedImage kept = read(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(read(path), kept);
    EXPECT_EQ(kept->sha1_hex(), gba::sha1(first.data(), first.size()).hex());
    EXPECT_EQ(kept->crc32(), gba::crc32(first.data(), first.size()));

    const std::vector<uint8_t> second = pattern(size, 2);
    dir.write("cart.gba", second);
    const SharedImage changed = read(path);
    ASSERT_TRUE(changed);
    EXPECT_EQ(bytes_of(changed), second);
    EXPECT_EQ(changed->sha1_hex(), gba::sha1(second.data(), second.size()).hex());
    EXPECT_EQ(changed->crc32(), gba::crc32(second.data(), second.size()));
    // The bytes handed out before stay as they were.
    EXPECT_EQ(bytes_of(kept), first);
}

TEST(ImageStore, FailuresAndEmptyFiles) {
    TempDir dir;
    ReadFailure failure = ReadFailure::None;
    EXPECT_FALSE(corvane::read_image(dir / "missing.gba", &failure));
    EXPECT_EQ(failure, ReadFailure::Open);
    failure = ReadFailure::None;
    EXPECT_FALSE(corvane::read_image(dir.path().string(), &failure));
    EXPECT_EQ(failure, ReadFailure::Open);

    const SharedImage empty = read(dir.write("empty.gba", std::string()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->sha1_hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}
