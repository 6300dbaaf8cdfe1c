#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gba/bus.h"
#include "gba/snapshot.h"

namespace {

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;
using gba::GbaBus;
using gba::GbaIo;

template <typename Device>
std::vector<std::uint8_t> body_of(const Device& device) {
    SnapshotWriter w;
    device.serialize(w);
    return w.take();
}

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

TEST(BusSnapshot, BodyCutInsideVramZeroFillsIt) {
    auto a = std::make_unique<GbaBus>();
    fill_pattern(*a, 3);
    auto body = body_of(*a);
    const std::size_t vram_at = GbaBus::kEwramSize + GbaBus::kIwramSize + GbaBus::kPaletteSize;
    body.resize(vram_at + 5000);

    auto b = std::make_unique<GbaBus>();
    SnapshotReader r(body);
    b->deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(b->palette[1023], a->palette[1023]);
    for (std::uint8_t v : b->vram) ASSERT_EQ(v, 0);
    // The cursor stayed at vram's start, so oam took vram's first bytes.
    EXPECT_EQ(0, std::memcmp(b->oam, a->vram, GbaBus::kOamSize));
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

TEST(IoSnapshot, BodyEndingAfterCountersStopsTimers) {
    GbaIo a;
    a.write16(0x102, 0x0080);
    a.dma_src[1] = 0x1234;
    auto body = body_of(a);
    body.resize(GbaIo::kRegsSize + 1 + 8);

    GbaIo b;
    b.write16(0x106, 0x0080);
    b.dma_dst[3] = 0x99;
    SnapshotReader r(body);
    b.deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(b.reg16(0x102), 0x0080u);                             // the image says enabled...
    for (int n = 0; n < 4; ++n) EXPECT_EQ(b.timer_control[n], 0u);  // ...but nothing runs
    EXPECT_EQ(b.dma_src[1], 0u);
    EXPECT_EQ(b.dma_dst[3], 0u);
    b.tick_timers(100000);
    EXPECT_EQ(b.timer_counter[0], 0u);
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

    // A remaining time longer than any transfer is cut to one transfer.
    auto bad = body;
    bad[bad.size() - 1] = 0xFF;
    GbaIo d;
    SnapshotReader rb(bad);
    d.deserialize(rb);
    EXPECT_EQ(d.cycles_until_next_sio_event(), 512u);
}

}  // namespace
