#include <gtest/gtest.h>

#include <memory>

#include "gba/bus.h"
#include "gba/io.h"

namespace {

using gba::GbaIo;

void start_timer(GbaIo& io, int n, std::uint16_t reload, std::uint16_t control) {
    io.write16(0x100 + 4u * n, reload);
    io.write16(0x102 + 4u * n, control);
}

TEST(Timers, OverflowsReloadAndCascade) {
    GbaIo io;
    start_timer(io, 0, 0xFFFF, 0x00C0);  // prescale 1, IRQ
    start_timer(io, 1, 0x0010, 0x0084);  // count-up
    io.tick_timers(3);
    EXPECT_EQ(io.timer_counter[0], 0xFFFFu);
    EXPECT_EQ(io.timer_counter[1], 0x0013u);
    EXPECT_EQ(io.if_reg(), 0x0008u);
    io.tick_timers(0);
    EXPECT_EQ(io.timer_counter[1], 0x0013u);
}

TEST(Timers, PrescalerKeepsTheRemainder) {
    GbaIo io;
    start_timer(io, 2, 0x1000, 0x0083);  // prescale 1024
    io.tick_timers(1023);
    EXPECT_EQ(io.timer_counter[2], 0x1000u);
    EXPECT_EQ(io.timer_acc[2], 1023u);
    io.tick_timers(1);
    EXPECT_EQ(io.timer_counter[2], 0x1001u);
    EXPECT_EQ(io.timer_acc[2], 0u);
}

TEST(Timers, EnableLoadsReloadButRewriteDoesNot) {
    GbaIo io;
    start_timer(io, 0, 0x8000, 0x0080);
    io.tick_timers(5);
    io.write16(0x100, 0x1234);  // new reload only
    io.write16(0x102, 0x0080);  // still enabled: no reload
    EXPECT_EQ(io.read16(0x100), 0x8005u);
    io.write16(0x102, 0x0000);
    io.write16(0x102, 0x0080);
    EXPECT_EQ(io.read16(0x100), 0x1234u);
    // An 8-bit write only stores the byte.
    io.write8(0x103, 0x00);
    EXPECT_EQ(io.timer_control[0], 0x0080u);
}

TEST(Timers, WordReadSeesLiveCounterByteReadSeesImage) {
    GbaIo io;
    start_timer(io, 0, 0x0000, 0x0080);
    io.write16(0x100, 0xABCD);  // reload; the image holds the written value
    EXPECT_EQ(io.read16(0x100), 0x0000u);
    EXPECT_EQ(io.read8(0x100), 0xCDu);
    EXPECT_EQ(io.read32(0x100), 0x00800000u);
    io.tick_timers(2);
    EXPECT_EQ(io.read8(0x100), 0x02u);
}

// One long catch-up must land exactly where many short ones do, overflow
// counts and the cascade included.
TEST(Timers, LongCatchUpMatchesSmallSteps) {
    GbaIo a, b;
    for (GbaIo* io : {&a, &b}) {
        start_timer(*io, 0, 0xFF00, 0x0041 | 0x80);  // prescale 64, IRQ
        start_timer(*io, 1, 0xFFF0, 0x0084);         // counts timer 0
        start_timer(*io, 2, 0xFFFE, 0x00C4);         // counts timer 1, IRQ
    }
    a.tick_timers(1000003);
    for (int i = 0; i < 1000003 / 7; ++i) b.tick_timers(7);
    b.tick_timers(1000003 % 7);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(a.timer_counter[n], b.timer_counter[n]) << n;
        EXPECT_EQ(a.timer_acc[n], b.timer_acc[n]) << n;
    }
    EXPECT_EQ(a.if_reg(), b.if_reg());
    EXPECT_EQ(a.if_reg(), 0x0028u);
}

TEST(Timers, CyclesUntilNextEvent) {
    GbaIo io;
    EXPECT_EQ(io.cycles_until_next_timer_event(), 0xFFFFFFFFu);
    start_timer(io, 1, 0xFFFF, 0x0084);  // count-up: no event of its own
    EXPECT_EQ(io.cycles_until_next_timer_event(), 0xFFFFFFFFu);
    start_timer(io, 3, 0xFFF0, 0x0081);  // 16 ticks of 64
    io.tick_timers(10);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 16u * 64 - 10);
    io.tick_timers(16 * 64 - 11);
    EXPECT_EQ(io.cycles_until_next_timer_event(), 1u);
    io.tick_timers(1);
    EXPECT_EQ(io.timer_counter[3], 0xFFF0u);
}

TEST(Timers, FifoTimerRefillsALowFifo) {
    auto bus = std::make_unique<gba::GbaBus>();
    GbaIo& io = bus->io;
    io.dma_bus = bus.get();
    io.write16(0x082, 0x0300);  // FIFO A to both sides, timer 0
    bus->write32(0x040000BC, 0x02000000);
    bus->write32(0x040000C0, 0x040000A0);
    bus->write16(0x040000C6, 0xB600);  // enabled, special timing, words, repeat
    for (int i = 0; i < 4; ++i) io.write32(0x0A0, 0);
    start_timer(io, 0, 0xFFFF, 0x0080);
    io.tick_timers(1);  // four queued words: no refill
    EXPECT_EQ(io.dma_runs[1], 0u);
    for (int i = 0; i < 4; ++i) io.tick_timers(1);  // drains a word
    EXPECT_EQ(io.dma_runs[1], 1u);
    EXPECT_EQ(io.dma_units[1], 4u);
}

TEST(SerialPort, BuiltInTransferCompletesWithNoPartner) {
    GbaIo io;
    io.write16(0x120, 0x1234);
    io.write16(0x128, 0x0081);  // internal clock, start
    EXPECT_EQ(io.cycles_until_next_sio_event(), 512u);
    io.tick_sio(511);
    EXPECT_EQ(io.read16(0x128), 0x0081u);
    io.tick_sio(1);
    EXPECT_EQ(io.read16(0x128), 0x0001u);
    EXPECT_EQ(io.read16(0x120), 0xFFFFu);
    EXPECT_EQ(io.if_reg(), 0u);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 0xFFFFFFFFu);

    io.write16(0x128, 0x5083);  // 32-bit at 2 MHz, IRQ
    EXPECT_EQ(io.cycles_until_next_sio_event(), 256u);
    io.tick_sio(1000);
    EXPECT_EQ(io.if_reg(), 0x0080u);

    io.write16(0x128, 0x0080);  // external clock: never completes
    io.tick_sio(100000);
    EXPECT_EQ(io.read16(0x128), 0x0080u);
}

}  // namespace
