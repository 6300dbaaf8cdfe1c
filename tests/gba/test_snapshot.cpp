/*
 * Checks the byte-level contract of SnapshotWriter and SnapshotReader: values are written in
 * little-endian order and must be read back in the same sequence, since the bytes checked here
 * carry no tags. Running out of input clears ok instead of stopping the reader, and scalar and
 * block reads treat the leftover bytes differently.
 */
#include "gba/snapshot.h"

#include <gtest/gtest.h>

#include <array>

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;

TEST(Snapshot, WriterIsLittleEndianAndRoundTrips) {
    SnapshotWriter w;
    w.u32(0x30535542);
    EXPECT_EQ(w.data(), (std::vector<std::uint8_t>{0x42, 0x55, 0x53, 0x30}));

    w.u8(0xAB);
    w.boolean(true);
    w.u16(0xBEEF);
    w.u64(0x0123456789ABCDEFull);
    const std::uint8_t blk[3] = {7, 8, 9};
    w.bytes(blk, 3);
    const auto data = w.take();
    ASSERT_EQ(data.size(), 4u + 1 + 1 + 2 + 8 + 3);

    SnapshotReader r(data);
    EXPECT_EQ(r.u32(), 0x30535542u);
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
    std::uint8_t out[3] = {};
    r.bytes(out, 3);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(r.ok);
}

TEST(Snapshot, ShortReadsZeroFillAndClearOk) {
    const std::uint8_t two[] = {0x34, 0x12};
    SnapshotReader a(two, 2);
    EXPECT_EQ(a.u16(), 0x1234);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.u8(), 0);
    EXPECT_FALSE(a.ok);

    const std::uint8_t three[] = {0x01, 0x02, 0x03};
    SnapshotReader b(three, 3);
    // The missing top byte counts as zero: 0x01 + 0x02 * 0x100 + 0x03 * 0x10000. A short scalar
    // read still uses up what was left.
    EXPECT_EQ(b.u32(), 0x00030201u);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.cur, b.end);

    // Any bit may make a boolean true, not only the lowest.
    const std::uint8_t nonzero[] = {0x80};
    SnapshotReader c(nonzero, 1);
    EXPECT_TRUE(c.boolean());
}

TEST(Snapshot, ShortBlockLeavesBytesForSmallerRead) {
    const std::uint8_t three[] = {0x11, 0x22, 0x33};
    SnapshotReader r(three, 3);
    std::array<std::uint8_t, 4> four{0xFF, 0xFF, 0xFF, 0xFF};
    // Three bytes can't fill four, so the destination is zeroed as a whole and the position stays
    // put. That lets the smaller read below fetch all three.
    r.bytes(four.data(), 4);
    EXPECT_EQ(four, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.remaining(), 3u);
    std::array<std::uint8_t, 3> got{};
    r.bytes(got.data(), 3);
    EXPECT_EQ(got, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));
}
