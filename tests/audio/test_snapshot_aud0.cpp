/*
 * Tests saving and loading the audio unit's state as one flat body of bytes. A unit is driven into
 * a busy state, serialized, and the body is loaded into a second unit, either intact or with
 * chosen bytes changed or cut off. Serializing again and comparing the bytes serves as the
 * equality check for the whole state, so a refused load can be shown to have changed nothing.
 * Offsets are written as plain numbers, so a change to the layout must be followed in the
 * constants, the case table and the field widths.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio_test_util.h"
#include "gba/snapshot.h"
#include "support/snapshot_check.h"

using audio_test::power_on_all_routes;
using audio_test::render;
using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;
using gba::GbaAudio;

namespace {

// The body has three parts in a row: the base, channels 3 and 4 from 33,042, and the output stage
// from 33,122, for 33,138 bytes in total.
constexpr std::size_t kBaseBody = 33042;
constexpr std::size_t kTail = 80;
constexpr std::size_t kStage = 16;

// Every channel and both FIFOs sounding, mid-event, with a part-full ring.
void make_busy(GbaAudio& a) {
    power_on_all_routes(a);
    a.write_io16(0x82, 0x330E);
    a.write_io8(0x60, 0x2B);
    a.write_io16(0x62, 0xF3A5);
    a.write_io16(0x64, 0x8600);
    a.write_io16(0x68, 0xA781);
    a.write_io16(0x6C, 0x8123);
    // Wave RAM writes go to the bank that is not selected. Selecting bank 1 here sends the pattern
    // to bank 0, and 0xA0 below then starts playback from bank 0.
    a.write_io8(0x70, 0x40);
    for (int i = 0; i < 16; ++i) a.write_io8(0x90 + i, static_cast<uint8_t>(i * 37 + 5));
    a.write_io8(0x70, 0xA0);
    a.write_io8(0x73, 0x20);
    a.write_io16(0x74, 0x8700);
    a.write_io16(0x78, 0xF200);
    a.write_io16(0x7C, 0x8031);
    for (uint32_t i = 0; i < 6; ++i) {
        a.write_io32(0xA0, 0x80FF017F + i);
        a.write_io32(0xA4, 0x10203040 * (i + 1));
    }
    for (int i = 0; i < 3; ++i) a.timer_overflow(0);
    render(a, 3000);
    // At the default rate slots fall due at 512 and 1,024 cycles, so 700 cycles leave the event
    // open with one slot passed. The saved state then has a nonzero accumulator and event
    // position.
    a.tick(700);
    a.write_io8(0x80, 0x66);  // catch-up mixes slot 0 of the open event
}

std::vector<uint8_t> save(const GbaAudio& a) {
    SnapshotWriter w;
    a.serialize(w);
    return w.take();
}

}  // namespace

TEST(AudioSnapshot, RoundTripsBitForBitAndKeepsSounding) {
    GbaAudio a;
    audio_test::formula_output(a);
    make_busy(a);
    const auto body = save(a);
    // The 33,042-byte body, then channels 3 and 4, their enables and wave RAM.
    ASSERT_EQ(body.size(), kBaseBody + kTail + kStage);

    GbaAudio b;
    audio_test::formula_output(b);
    SnapshotReader r(body);
    std::string error;
    ASSERT_TRUE(b.deserialize(r, &error)) << error;
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(save(b), body);
    EXPECT_EQ(std::memcmp(&a.ch1, &b.ch1, sizeof a.ch1), 0);
    EXPECT_EQ(std::memcmp(&a.fifo_a, &b.fifo_a, sizeof a.fifo_a), 0);
    EXPECT_EQ(std::memcmp(&a.fifo_b, &b.fifo_b, sizeof a.fifo_b), 0);
    EXPECT_EQ(std::memcmp(a.ch3.wave_ram, b.ch3.wave_ram, 32), 0);

    // Both units go on to produce the same sound, wave and noise included.
    for (int i = 0; i < 5; ++i) {
        // Each overflow takes another byte from the FIFOs, so their saved queues and read
        // positions are put to use and not just compared.
        a.timer_overflow(0);
        b.timer_overflow(0);
        const auto sa = render(a, 2000), sb = render(b, 2000);
        ASSERT_EQ(sa, sb);
    }
    EXPECT_EQ(b.ch3.enabled, 1);
    EXPECT_EQ(b.ch4.enabled, 1);
}

TEST(AudioSnapshot, BaseBodyAloneLoadsWithChannelsThreeAndFourSilenced) {
    GbaAudio a;
    make_busy(a);
    auto body = save(a);
    body.resize(kBaseBody);  // a state written before the tail existed

    GbaAudio b;
    // These bits route channels 3 and 4 to both sides. The base body does not carry them, so b
    // must keep its own, while the channels themselves go back to their starting values.
    b.write_io16(0x80, 0xCC00);  // channel 3/4 enables survive a load
    SnapshotReader r(body);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(b.ch3.enabled, 0);
    EXPECT_EQ(b.ch3.length, 256);
    EXPECT_EQ(b.ch4.lfsr, 0x7FFF);
    for (uint8_t byte : b.ch3.wave_ram) ASSERT_EQ(byte, 0);
    EXPECT_EQ(b.ch3_left, 1);
    EXPECT_EQ(b.ch4_left, 1);
    EXPECT_EQ(std::memcmp(&a.ch1, &b.ch1, sizeof a.ch1), 0);
    EXPECT_EQ(b.ring, a.ring);
}

TEST(AudioSnapshot, FlagBytesLoadAsOne) {
    GbaAudio a;
    auto body = save(a);
    // Loading turns a nonzero flag byte into 1 instead of keeping 0xFF or 0x80.
    body[64] = 0xFF;   // master_enable
    body[192] = 0x80;  // a_left
    GbaAudio b;
    SnapshotReader r(body);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_EQ(b.master_enable, 1);
    EXPECT_EQ(b.a_left, 1);
}

TEST(AudioSnapshot, OutOfRangeBodiesAreRejectedAndChangeNothing) {
    GbaAudio src;
    make_busy(src);
    const auto good = save(src);
    auto put32 = [](std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    // Most values lie just past the allowed range: duty is 0 to 3, frequency ends at 2047, ring
    // indices at 16383. Channel 1 starts at 0, channel 2 at 36, the single-byte fields at 64, the
    // FIFOs at 72 and 132, and the ring samples at 214. width is the number of bytes overwritten,
    // low byte first.
    const struct {
        const char* what;
        std::size_t at;
        uint32_t value;
        int width;
    } cases[] = {
        {"duty", 1, 4, 1},
        {"frequency 2048", 8, 2048, 2},
        {"sweep shift", 28, 32, 1},
        {"duty_pos", 16, 8, 1},
        {"psg_volume", 71, 4, 1},
        {"FIFO write", 72 + 32, 8, 1},
        {"FIFO count", 72 + 34, 9, 1},
        {"FIFO bytes_remaining", 72 + 40, 5, 1},
        {"cycles per sample 0", 202, 0, 4},
        {"cycle accumulator", 206, 1024, 4},
        {"ring length", 210, 16385, 4},
        {"ring_write", 32982, 16384, 4},
        {"ring_read", 32990, 20000, 4},
        {"event_pos", 33038, 17, 4},
        {"wave position", 33057, 64, 1},
        {"noise shift", 33103, 16, 1},
        {"noise divisor", 33101, 8, 1},
        {"output stage history NaN", 33126, 0x7FF80000, 4},
    };
    for (const auto& c : cases) {
        auto body = good;
        if (c.width == 1) body[c.at] = static_cast<uint8_t>(c.value);
        if (c.width == 2) body[c.at] = static_cast<uint8_t>(c.value), body[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
        if (c.width == 4) put32(body, c.at, c.value);
        GbaAudio b;
        // Moves b away from its starting state, so a load that reset the unit before refusing the
        // body would show up in the comparison.
        b.write_io16(0x80, 0x1234);
        const auto before = save(b);
        SnapshotReader r(body);
        std::string error;
        EXPECT_FALSE(b.deserialize(r, &error)) << c.what;
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(save(b), before) << c.what;
    }

    // Cut before the ring length: the length reads as 0.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 210);
    GbaAudio b;
    SnapshotReader r(cut);
    EXPECT_FALSE(b.deserialize(r));
}

TEST(AudioSnapshot, ShortBodiesAreRefusedUnchanged) {
    GbaAudio src;
    make_busy(src);
    const auto good = save(src);
    ASSERT_EQ(good.size(), kBaseBody + kTail + kStage);
    // These are the widths of the base body's fields in order; they add up to 33,042, and the cuts
    // are derived from them.
    auto base_cuts = snapshot_test::field_cuts(
        0, {36, 28, 1, 1, 1, 1, 1, 1, 1, 1, 60, 60, 8, 2, 4, 4, 4, 2 * 16384, 8, 8, 8, 32, 4});
    GbaAudio b;
    make_busy(b);
    // Makes b differ from the saved state, otherwise a partial load of the same values would go
    // unseen.
    b.tick(5000);
    for (std::size_t n : base_cuts)
        EXPECT_TRUE(snapshot_test::refused_unchanged(b, snapshot_test::cut(good, n),
                                                     "AUD0: body ends before its 33042 bytes"))
            << n;
    // Starts one byte past the base, because a body that ends exactly there is valid and loads.
    for (std::size_t n = kBaseBody + 1; n < kBaseBody + kTail; ++n)
        EXPECT_TRUE(snapshot_test::refused_unchanged(b, snapshot_test::cut(good, n),
                                                     "channel 3 and 4 part cut short"))
            << n;
    for (std::size_t n = kBaseBody + kTail + 1; n < good.size(); ++n)
        EXPECT_TRUE(snapshot_test::refused_unchanged(b, snapshot_test::cut(good, n),
                                                     "output stage part cut short"))
            << n;
}

// Switching a sounding noise channel to 7-bit width while the low seven bits
// of its shift register are clear locks the register at 0 until the next
// trigger. A state the unit reaches loads like any other.
TEST(AudioSnapshot, NoiseLockedAtZeroIsAReachableState) {
    GbaAudio a;
    power_on_all_routes(a);
    a.write_io8(0x79, 0xF0);
    a.write_io8(0x7C, 0x31);  // one shift-register step per output sample
    a.write_io8(0x7D, 0x80);
    // A 15-bit register repeats after at most 32,767 steps, so 40,000 single steps are enough to
    // meet a value with its low seven bits clear.
    for (int i = 0; i < 40000 && (a.ch4.lfsr & 0x7F) != 0; ++i) render(a, 1);
    ASSERT_EQ(a.ch4.lfsr & 0x7F, 0);
    // Differs from 0x31 only in bit 3, which selects the 7-bit width. From here the feedback
    // brings in only zeros, and the 16 steps below shift out the ones left in the upper bits.
    a.write_io8(0x7C, 0x39);
    render(a, 16);
    ASSERT_EQ(a.ch4.lfsr, 0);
    ASSERT_EQ(a.ch4.enabled, 1);

    GbaAudio b, fresh;
    EXPECT_TRUE(snapshot_test::reloads_identically(b, fresh, save(a)));
    EXPECT_EQ(b.ch4.lfsr, 0);
}

TEST(AudioSnapshot, CorruptBodiesNeverBreakTheUnit) {
    // Random single-byte damage and truncation: every body either loads into
    // a unit that keeps running, or is rejected.
    GbaAudio src;
    make_busy(src);
    const auto good = save(src);
    GbaAudio b;
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i) {
        auto body = good;
        // The ring samples fill 32,768 of the 33,138 bytes, so an even spread would seldom hit a
        // field with a limited range. Every third pass aims at the first 400 bytes, which include
        // all fields ahead of the ring.
        const std::size_t at = (i % 3 == 0) ? next() % 400 : next() % body.size();
        body[at] = static_cast<uint8_t>(next() >> 16);
        if (i % 7 == 0) body.resize(next() % body.size());
        SnapshotReader r(body);
        // The same b goes through all passes, so damage that slipped in with one body would meet
        // the ticks and loads that follow.
        if (b.deserialize(r)) {
            b.timer_overflow(0);
            b.tick(4096);
        }
    }
    // An intact body must still load and save back unchanged, which shows that nothing from the
    // 3,000 passes was left behind.
    SnapshotReader r(good);
    ASSERT_TRUE(b.deserialize(r));
    EXPECT_EQ(save(b), good);
}
