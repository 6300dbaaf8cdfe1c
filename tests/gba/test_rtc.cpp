/*
 * Talks to the cartridge clock chip as a game would, by toggling three GPIO pins, and checks the
 * BCD bytes that come back. RtcLink turns a command and its data into pin writes, and FakeClock
 * replaces host time so that tests can move it by hand. The time shown is a base, either a fixed
 * epoch or the host's local time advanced by its monotonic clock, plus an offset that changes when
 * the game sets the clock. The remaining cases cover environment switches, tracing, calendar
 * arithmetic and snapshots.
 */
#include "gba/rtc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/gpio.h"
#include "support/env_guard.h"
#include "support/snapshot_check.h"

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;

namespace {

// The two times move separately: local gives the date at seeding, and mono decides how far the
// clock has run since.
class FakeClock : public gba::RtcHostClock {
  public:
    std::int64_t local_seconds() const override { return local; }
    std::int64_t monotonic_seconds() const override { return mono; }
    std::int64_t local = 0;
    std::int64_t mono = 1000;
};

using test_support::EnvGuard;

std::vector<std::uint8_t> rtc_cart() {
    std::vector<std::uint8_t> img(0x400, 0);
    std::memcpy(&img[0x333], "SIIRTC_V001", 11);  // any byte offset counts
    return img;
}

constexpr std::int64_t kDay = 86400;

// A game's view of the chip: pin 0 SCK, pin 1 SIO, pin 2 CS.
class RtcLink {
  public:
    explicit RtcLink(gba::GbaRtc& rtc) : rtc_(rtc) {}

    // Dropping CS and raising it again with SCK low starts a new transfer, even if the previous
    // one was never ended. The eight command bits follow: from bit 7 down when msb_first,
    // otherwise from bit 0 up.
    void begin(std::uint8_t command, bool msb_first = true) {
        rtc_.gpio_write(0b000);
        rtc_.gpio_write(0b100);
        for (int i = 0; i < 8; ++i) clock((command >> (msb_first ? 7 - i : i)) & 1);
    }
    void end() { rtc_.gpio_write(0b000); }
    // Puts the bit on SIO while SCK is low, then raises SCK with the bit unchanged, since the chip
    // takes it on the rising edge. CS stays high in both writes.
    void clock(int bit) {
        rtc_.gpio_write(static_cast<std::uint8_t>(0b100 | (bit << 1)));
        rtc_.gpio_write(static_cast<std::uint8_t>(0b101 | (bit << 1)));
    }
    // Data bytes travel least significant bit first after an MSB-first command.
    std::vector<std::uint8_t> read(std::uint8_t command, int count) {
        begin(command);
        std::vector<std::uint8_t> out;
        for (int b = 0; b < count; ++b) {
            std::uint8_t v = 0;
            for (int i = 0; i < 8; ++i) {
                clock(0);
                // The chip's output is sampled after the rising edge. Bit i of the byte arrives in
                // turn i, so the pin level, 0 or 1, is shifted into place.
                v = static_cast<std::uint8_t>(v | (rtc_.gpio_drive(1) << i));
            }
            out.push_back(v);
        }
        end();
        return out;
    }
    // An empty list sends the command alone, which is all that a reset needs.
    void write(std::uint8_t command, const std::vector<std::uint8_t>& bytes) {
        begin(command);
        for (std::uint8_t v : bytes)
            for (int i = 0; i < 8; ++i) clock((v >> i) & 1);
        end();
    }

  private:
    gba::GbaRtc& rtc_;
};

// A command is 0110, three register bits and a read bit. 0x65 is 0110 010 1: register 2, read.
// 0x64 writes the same register, 0x67 reads register 3, and 0x62 and 0x60 write registers 1 and 0.
constexpr std::uint8_t kReadDateTime = 0x65, kWriteDateTime = 0x64, kReadTime = 0x67,
                       kWriteControl = 0x62, kReset = 0x60;

struct RtcFixture : ::testing::Test {
    RtcFixture() {
        // The fake clock goes in before configure, which seeds the time, so that the seed does not
        // come from the real host.
        rtc.set_host_clock(&host);
        const auto img = rtc_cart();
        rtc.configure(img.data(), img.size());
    }
    // Declared before rtc, which keeps a pointer to it, so it is destroyed after rtc. link
    // likewise follows the rtc it refers to.
    FakeClock host;
    gba::GbaRtc rtc;
    RtcLink link{rtc};
};

}  // namespace

TEST(Rtc, PresenceAndSwitches) {
    EnvGuard off_unset("QUARL_RTC_OFF", nullptr);
    gba::GbaRtc rtc;
    std::vector<std::uint8_t> plain(0x400, 0);
    rtc.configure(plain.data(), plain.size());
    EXPECT_FALSE(rtc.active);
    EXPECT_FALSE(rtc.seeded);
    gba::GpioPort port;
    port.attach(&rtc);
    EXPECT_FALSE(port.active());

    const auto img = rtc_cart();
    rtc.configure(img.data(), img.size());
    EXPECT_TRUE(rtc.active);
    EXPECT_TRUE(rtc.seeded);

    // Setting the variable at all switches the clock off, even to "0".
    EnvGuard off("QUARL_RTC_OFF", "0");
    rtc.configure(img.data(), img.size());
    EXPECT_FALSE(rtc.active);

    // The leading number counts and the rest is ignored, while "x1" has no leading number and sets
    // nothing. Each check builds a new GbaRtc because the variable is read during construction.
    EnvGuard epoch("QUARL_RTC_EPOCH", "-86400x");
    EXPECT_TRUE(gba::GbaRtc{}.epoch_set);
    EXPECT_EQ(gba::GbaRtc{}.epoch, -86400);
    EnvGuard bad_epoch("QUARL_RTC_EPOCH", "x1");
    EXPECT_FALSE(gba::GbaRtc{}.epoch_set);
}

TEST(Rtc, FixedEpochStandsStillUntilSetAndRollsOverInvalidDates) {
    EnvGuard epoch("QUARL_RTC_EPOCH", "0");
    EnvGuard trace("QUARL_TRACE_RTC", nullptr);
    gba::GbaRtc rtc;
    FakeClock host;
    host.local = 1700000000;
    rtc.set_host_clock(&host);
    const auto img = rtc_cart();
    rtc.configure(img.data(), img.size());
    RtcLink link(rtc);

    link.write(kWriteControl, {0x40});  // 24-hour mode
    // The bytes are year, month, day, weekday, hour, minute and second. Epoch 0 is 1 January 1970,
    // a Thursday, hence 0x70 and 0x04; the host's local time is ignored.
    EXPECT_EQ(link.read(kReadDateTime, 7),
              (std::vector<std::uint8_t>{0x70, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}));
    host.mono += 5000;
    EXPECT_EQ(link.read(kReadDateTime, 7)[6], 0x00);

    // 30 February 2024 is one day past the 29th, so it reads back as 1 March, a Friday. The time
    // then stands still at 10:00:00 although mono moves on.
    link.write(kWriteDateTime, {0x24, 0x02, 0x30, 0x05, 0x10, 0x00, 0x00});
    EXPECT_EQ(link.read(kReadDateTime, 7),
              (std::vector<std::uint8_t>{0x24, 0x03, 0x01, 0x05, 0x10, 0x00, 0x00}));
    host.mono += 5000;
    EXPECT_EQ(link.read(kReadTime, 3), (std::vector<std::uint8_t>{0x10, 0x00, 0x00}));

    link.write(kReset, {});
    EXPECT_EQ(rtc.offset, 0);
    EXPECT_EQ(link.read(kReadDateTime, 7)[0], 0x70);
}

TEST_F(RtcFixture, HostTimeRunsOnTheMonotonicClock) {
    EnvGuard epoch("QUARL_RTC_EPOCH", nullptr);
    // Built after the guard, because the fixture's own rtc was constructed before the variable was
    // cleared.
    gba::GbaRtc fresh;
    fresh.set_host_clock(&host);
    host.local = 19782 * kDay + 30 * 60;  // 2024-02-29 00:30:00 (a Thursday)
    const auto img = rtc_cart();
    fresh.configure(img.data(), img.size());
    RtcLink l(fresh);
    // In 12-hour mode midnight reads as 12. Bit 7 marks the afternoon, so half past noon gives
    // hour 0x92 and 13:30 gives 0x81.
    EXPECT_EQ(l.read(kReadTime, 3), (std::vector<std::uint8_t>{0x12, 0x30, 0x00}));  // 12-hour mode
    host.mono += 12 * 3600;
    EXPECT_EQ(l.read(kReadTime, 3), (std::vector<std::uint8_t>{0x92, 0x30, 0x00}));
    host.mono += 3600;
    EXPECT_EQ(l.read(kReadDateTime, 7),
              (std::vector<std::uint8_t>{0x24, 0x02, 0x29, 0x04, 0x81, 0x30, 0x00}));

    // Setting the time keeps today's date and the clock keeps running from it.
    l.write(kWriteControl, {0x40});
    // Command 0x66 writes register 3, the time alone. Three seconds after 23:59:58 the leap day
    // ends and 1 March begins at 00:00:01.
    l.write(0x66, {0x23, 0x59, 0x58});
    host.mono += 3;
    EXPECT_EQ(l.read(kReadDateTime, 7),
              (std::vector<std::uint8_t>{0x24, 0x03, 0x01, 0x05, 0x00, 0x00, 0x01}));
}

TEST_F(RtcFixture, CommandBitOrderAndTrace) {
    rtc.trace = true;
    ::testing::internal::CaptureStderr();
    link.begin(kReadDateTime, true);
    EXPECT_TRUE(rtc.command_msb_first);
    EXPECT_EQ(rtc.reg, 2);
    EXPECT_EQ(rtc.state, gba::GbaRtc::kRead);
    link.begin(kReadDateTime, false);
    // Sent in reverse, 0x65 is collected as 0xA6. The 0110 pattern now sits in the low half, which
    // tells the chip the order, and the register still decodes as 2.
    EXPECT_EQ(rtc.command, 0xA6);
    EXPECT_FALSE(rtc.command_msb_first);
    EXPECT_EQ(rtc.reg, 2);
    link.end();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rtc: cmd reg=2 read len=7 msb\nrtc: cmd reg=2 read len=7 lsb\n");

    // A clock set names the date as the game wrote it, before any rollover.
    ::testing::internal::CaptureStderr();
    link.write(kWriteControl, {0x40});
    // The trace shows the 30th as written, but the offset counts to 1 March 10:00: 19783 * 86400 +
    // 36000 = 1709287200, with a host base of 0.
    link.write(kWriteDateTime, {0x24, 0x02, 0x30, 0x05, 0x10, 0x00, 0x00});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "rtc: cmd reg=1 write len=1 msb\n"
              "rtc: cmd reg=2 write len=7 msb\n"
              "rtc: clock set to 2024-02-30 10:00:00 (offset 1709287200 s)\n");
}

TEST_F(RtcFixture, CivilConversions) {
    // One second before the epoch must round down to the previous day, 23:59:59 on a Wednesday;
    // division toward zero would stay on day 0.
    const auto c = rtc.civil_from_seconds(-1);
    EXPECT_EQ(c.year, 1969);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.weekday, 3);
    EXPECT_EQ(c.second, 59);
    // The weekday passed in is a wrong 0 and has no effect. 19782 is a multiple of 7, so the day
    // is a Thursday like the epoch, which the conversion back yields as 4.
    gba::GbaRtc::Civil feb29{2024, 2, 29, 0, 12, 0, 0};
    EXPECT_EQ(rtc.linear_seconds(feb29), 19782 * kDay + 12 * 3600);
    EXPECT_EQ(rtc.civil_from_seconds(rtc.linear_seconds(feb29)).weekday, 4);
}

TEST_F(RtcFixture, SnapshotRoundTripAndBounds) {
    rtc.offset = 1000 * kDay;  // as if the game had set its clock
    link.begin(kReadDateTime);
    // Two bits into the first data byte, so the snapshot is taken in the middle of a transfer and
    // bit_count must come back as 2.
    link.clock(0);
    link.clock(0);
    SnapshotWriter w;
    rtc.serialize(w);
    const auto good = w.take();
    ASSERT_EQ(good.size(), 4u + 3 + 16 + 7 + 3 + 8 + 1);

    host.mono += 100;
    gba::GbaRtc loaded;
    loaded.set_host_clock(&host);
    SnapshotReader r(good);
    loaded.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(loaded.bit_count, 2);
    EXPECT_EQ(loaded.buffer, rtc.buffer);
    // mono moved on by 100 seconds between saving and loading, and that gap must not be added.
    EXPECT_EQ(loaded.current_seconds(), 1000 * kDay) << "shows the saved time, not the time since";

    // Refusals keep the clock as it was: a length that is not the register's,
    // a bit count past a byte, and every cut.
    gba::GbaRtc kept;
    kept.set_host_clock(&host);
    kept.control = 0x40;
    EXPECT_TRUE(snapshot_test::refused_unchanged(kept, snapshot_test::patched(good, 4 + 3 + 8, 200, 8),
                                                 "length 200 is not register 2's 7"));
    EXPECT_TRUE(snapshot_test::refused_unchanged(kept, snapshot_test::patched(good, 6, 200, 1),
                                                 "bit count 200"));
    // Tries each shorter length, including 0, so a cut inside a field is refused as well as one
    // between fields.
    for (std::size_t n = 0; n < good.size(); ++n)
        ASSERT_TRUE(snapshot_test::refused_unchanged(kept, snapshot_test::cut(good, n), "cut short"))
            << n;
    EXPECT_EQ(kept.control, 0x40);
}
