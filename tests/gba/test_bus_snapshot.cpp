#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gba/bus.h"
#include "gba/snapshot.h"
#include "support/snapshot_check.h"

namespace {

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;
using gba::GbaBus;
using gba::GbaIo;
using snapshot_test::body_of;
using snapshot_test::cut;
using snapshot_test::field_cuts;
using snapshot_test::patched;
using snapshot_test::refused_unchanged;
using snapshot_test::reloads_identically;

// A clock that stands still, so the clock's part of BUS0 is reproducible.
struct FrozenClock : gba::RtcHostClock {
    std::int64_t local_seconds() const override { return 1700000000; }
    std::int64_t monotonic_seconds() const override { return 5000; }
};
const FrozenClock s_frozen;

void fill_pattern(GbaBus& bus, std::uint32_t seed) {
    std::uint32_t x = seed;
    auto next = [&] { return static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24); };
    for (auto& b : bus.ewram) b = next();
    for (auto& b : bus.iwram) b = next();
    for (auto& b : bus.palette) b = next();
    for (auto& b : bus.vram) b = next();
    for (auto& b : bus.oam) b = next();
    bus.bios_last_read = 0xE129F000;
    bus.bios_readable = false;
    bus.unmapped_count = 0x123456789ull;
    bus.matrix.configure(nullptr, 0);  // as a run's set-up leaves it
    bus.rtc.set_host_clock(&s_frozen);
    bus.rtc.seed_boot_time();
    bus.rtc.offset = -3600;
}

TEST(BusSnapshot, RoundTripsBitForBit) {
    auto a = std::make_unique<GbaBus>();
    fill_pattern(*a, 1);
    const auto body = body_of(*a);
    SnapshotWriter mapper;
    a->matrix.serialize(mapper);
    EXPECT_EQ(GbaBus::kSnapshotMemorySize, 395277u);
    EXPECT_EQ(mapper.data().size(), 97u);
    EXPECT_GT(body.size(), GbaBus::kSnapshotMemorySize + 97);

    auto b = std::make_unique<GbaBus>();
    b->rtc.set_host_clock(&s_frozen);
    SnapshotReader r(body);
    b->deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.remaining(), 0u);
    const auto again = body_of(*b);
    ASSERT_EQ(again.size(), body.size());
    std::size_t first_diff = body.size();
    for (std::size_t i = 0; i < body.size(); ++i)
        if (again[i] != body[i]) {
            first_diff = i;
            break;
        }
    EXPECT_EQ(first_diff, body.size());
    EXPECT_FALSE(b->bios_readable);
    EXPECT_EQ(b->rtc.current_seconds(), 1700000000 - 3600);
}

TEST(BusSnapshot, BodyEndingAfterMemoryLeavesClockAndMapper) {
    auto a = std::make_unique<GbaBus>();
    fill_pattern(*a, 2);
    auto body = body_of(*a);
    body.resize(GbaBus::kSnapshotMemorySize);

    auto b = std::make_unique<GbaBus>();
    b->rtc.set_host_clock(&s_frozen);
    b->rtc.offset = 42;
    b->matrix.remap_count = 9;
    SnapshotReader r(body);
    b->deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(b->unmapped_count, a->unmapped_count);
    EXPECT_EQ(b->oam[1023], a->oam[1023]);
    EXPECT_EQ(b->rtc.offset, 42);
    EXPECT_EQ(b->matrix.remap_count, 9u);
}

// Where the trailing parts begin, and their fields.
constexpr std::size_t kClockAt = GbaBus::kSnapshotMemorySize;
constexpr std::size_t kMapperAt = kClockAt + gba::GbaRtc::kSnapshotPartSize;
constexpr std::size_t kBusBodySize = kMapperAt + gba::GbaMatrixMemory::kSnapshotPartSize;

std::unique_ptr<GbaBus> patterned_bus(std::uint32_t seed) {
    auto bus = std::make_unique<GbaBus>();
    fill_pattern(*bus, seed);
    return bus;
}

TEST(BusSnapshot, ShortBodiesAreRefusedUnchanged) {
    const auto body = body_of(*patterned_bus(4));
    ASSERT_EQ(body.size(), kBusBodySize);
    auto cuts = field_cuts(0, {GbaBus::kEwramSize, GbaBus::kIwramSize, GbaBus::kPaletteSize,
                               GbaBus::kVramSize, GbaBus::kOamSize, 4, 1, 8});
    // Inside the trailing parts every length is a cut, except where a part ends.
    for (std::size_t n = kClockAt + 1; n < kBusBodySize; ++n)
        if (n != kMapperAt) cuts.push_back(n);

    auto bus = patterned_bus(5);
    for (std::size_t n : cuts) {
        const char* part = n < kClockAt ? "memory" : n < kMapperAt ? "clock" : "page-mapper";
        EXPECT_TRUE(refused_unchanged(*bus, cut(body, n), part)) << "cut at " << n;
    }
    auto fresh = std::make_unique<GbaBus>();
    for (std::size_t n : {kClockAt, kMapperAt, kBusBodySize})
        EXPECT_TRUE(reloads_identically(*bus, *fresh, cut(body, n))) << "length " << n;
}

// A bad trailing part refuses the whole section: memory, bus state, clock and
// mapper all stay as they were.
TEST(BusSnapshot, ImpossibleClockOrMapperPartsRefuseTheWholeSection) {
    const auto body = body_of(*patterned_bus(6));
    const struct {
        std::size_t at;
        std::uint64_t value;
        int width;
        const char* reason;
    } cases[] = {
        {kClockAt + 4, 4, 1, "clock transfer state 4"},
        {kClockAt + 6, 8, 1, "clock bit count 8"},
        {kClockAt + 30, 8, 1, "clock register 8"},
        {kClockAt + 15, 200, 8, "clock transfer length 200 is not register 0's 0"},
        {kClockAt + 30, 2, 1, "clock transfer length 0 is not register 2's 7"},
        {kClockAt + 7, 1, 8, "clock byte index 1 past the transfer length 0"},
        {kMapperAt + 13, 0x4000000, 4, "page-mapper source"},
        {kMapperAt + 17, 0x800000, 4, "page-mapper destination"},
        {kMapperAt + 21, 0x1001, 4, "page-mapper size"},
        {kMapperAt + 33 + 4 * 15, 0x4002000, 4, "page-mapper page 15"},
        {kMapperAt + 29, 0x4002001, 4, "page-mapper mapped end"},
    };
    auto bus = patterned_bus(7);
    bus->matrix.remap_count = 3;
    bus->rtc.control = 0x40;
    for (const auto& c : cases)
        EXPECT_TRUE(refused_unchanged(*bus, patched(body, c.at, c.value, c.width), c.reason))
            << c.reason;
    EXPECT_EQ(bus->matrix.remap_count, 3u);
    EXPECT_EQ(bus->rtc.control, 0x40);
}

TEST(IoSnapshot, RoundTripsBitForBit) {
    GbaIo a;
    a.write16(0x200, 0x3FFF);
    a.write16(0x100, 0xFF00);
    a.write16(0x102, 0x00C1);
    a.tick_timers(12345);
    a.halted = true;
    a.io_unhandled = 77;
    a.dma_runs[3] = 5;
    a.dma_units[1] = 6;
    a.dma_src[2] = 0x08001234;
    a.dma_dst[0] = 0x02000100;
    const auto body = body_of(a);
    EXPECT_EQ(body.size(), GbaIo::kSnapshotBaseSize + 5);

    GbaIo b;
    SnapshotReader r(body);
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(body_of(b), body);
    EXPECT_EQ(b.cosim_hash(), a.cosim_hash());
}

TEST(IoSnapshot, ShortBodiesAreRefusedUnchanged) {
    GbaIo a;
    a.write16(0x102, 0x0080);
    a.dma_src[1] = 0x1234;
    const auto body = body_of(a);
    ASSERT_EQ(body.size(), GbaIo::kSnapshotBaseSize + 5);

    GbaIo b;
    b.write16(0x106, 0x0081);
    b.tick_timers(100);
    b.dma_dst[3] = 0x99;
    for (std::size_t n = 0; n < body.size(); ++n) {
        if (n == GbaIo::kSnapshotBaseSize) continue;
        const char* reason = n < GbaIo::kSnapshotBaseSize ? "IO_0: body ends" : "serial part";
        ASSERT_TRUE(refused_unchanged(b, cut(body, n), reason)) << "cut at " << n;
    }
}

// A serial transfer running when the state was saved must still finish
// after loading it, or a game polling SIOCNT's busy bit waits forever.
TEST(IoSnapshot, SerialTransferSurvivesALoad) {
    GbaIo a;
    a.write16(0x128, 0x4081);
    a.tick_sio(100);
    const auto body = body_of(a);

    GbaIo b;
    SnapshotReader r(body);
    b.deserialize(r);
    EXPECT_TRUE(b.sio_active);
    EXPECT_EQ(b.cycles_until_next_sio_event(), 412u);
    b.tick_sio(412);
    EXPECT_EQ(b.read16(0x128) & 0x80, 0);
    EXPECT_EQ(b.if_reg(), 0x0080u);

    // A body without the serial part restarts the transfer the image shows.
    GbaIo c;
    SnapshotReader old_format(body.data(), GbaIo::kSnapshotBaseSize);
    c.deserialize(old_format);
    EXPECT_TRUE(old_format.ok);
    EXPECT_EQ(c.cycles_until_next_sio_event(), 512u);
    c.tick_sio(512);
    EXPECT_EQ(c.read16(0x128) & 0x80, 0);
}

// The field offsets of IO_0 after the register image.
constexpr std::size_t kTimerAccAt = GbaIo::kRegsSize + 1 + 8 + 64 + 24;
constexpr std::size_t kSerialAt = GbaIo::kSnapshotBaseSize;

TEST(IoSnapshot, ImpossibleTimerAndSerialStatesAreRefusedUnchanged) {
    GbaIo a;
    a.write16(0x128, 0x0081);  // a transfer in flight, 512 cycles long
    a.tick_sio(10);
    const auto body = body_of(a);
    const struct {
        std::size_t at;
        std::uint64_t value;
        int width;
        const char* reason;
    } cases[] = {
        // With a timer that feeds a sound FIFO, this one would first run
        // billions of FIFO steps.
        {kTimerAccAt, 0xFFFFFFF0u, 4, "timer 0 holds 4294967280 cycles"},
        {kTimerAccAt + 12, 1024, 4, "timer 3 holds 1024 cycles"},
        {kSerialAt + 1, 0, 4, "serial transfer running with 0 cycles left"},
        {kSerialAt + 1, 2049, 4, "serial transfer running with 2049 cycles left"},
        {kSerialAt, 0, 1, "serial transfer idle with 502 cycles left"},
    };
    GbaIo b;
    b.write16(0x102, 0x0083);
    b.tick_timers(5000);
    for (const auto& c : cases)
        EXPECT_TRUE(refused_unchanged(b, patched(body, c.at, c.value, c.width), c.reason))
            << c.reason;
}

// A running timer whose prescaler the game shortens keeps the cycles it had
// gathered, so an accumulator past the new prescaler's period is a state the
// machine reaches, and it loads.
TEST(IoSnapshot, ReachableTimerAndSerialStatesLoad) {
    GbaIo a;
    a.write16(0x102, 0x0083);  // enabled, 1024 cycles a tick
    a.tick_timers(1000);
    a.write16(0x102, 0x0080);  // still enabled, now every cycle
    ASSERT_EQ(a.timer_acc[0], 1000u);
    a.write16(0x128, 0x5083);  // 32-bit transfer at 2 MHz (256 cycles)...
    a.write16(0x128, 0x5081);  // ...slowed to 2048 while it runs
    GbaIo b, fresh;
    EXPECT_TRUE(reloads_identically(b, fresh, body_of(a)));
    EXPECT_EQ(b.timer_acc[0], 1000u);
    b.tick_timers(24);
    EXPECT_EQ(b.timer_counter[0], 1024u) << "gathered cycles count at the new rate";
}

}  // namespace