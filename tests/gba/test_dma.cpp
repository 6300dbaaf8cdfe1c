#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gba/bus.h"
#include "gba/dma.h"
#include "support/env_guard.h"

namespace {

using gba::GbaBus;
using test_support::EnvGuard;

// A machine with a 64 KiB cartridge whose halfword at o is o / 2, and DMA
// wired to its own bus.
struct DmaMachine {
    DmaMachine() : rom(1 << 16), bus(std::make_unique<GbaBus>()) {
        for (std::size_t o = 0; o < rom.size(); o += 2) {
            rom[o] = static_cast<std::uint8_t>(o / 2);
            rom[o + 1] = static_cast<std::uint8_t>((o / 2) >> 8);
        }
        bus->rom = rom.data();
        bus->rom_size = rom.size();
        bus->matrix.configure(rom.data(), rom.size());
        bus->io.dma_bus = bus.get();
    }
    void program(int ch, std::uint32_t sad, std::uint32_t dad, std::uint16_t cnt_l,
                 std::uint16_t cnt_h) {
        const std::uint32_t base = 0x040000B0 + 12u * ch;
        bus->write32(base, sad);
        bus->write32(base + 4, dad);
        bus->write16(base + 8, cnt_l);
        bus->write16(base + 10, cnt_h);
    }
    std::uint16_t cnt_h(int ch) { return bus->read16(0x040000BA + 12u * ch); }

    std::vector<std::uint8_t> rom;
    std::unique_ptr<GbaBus> bus;
};

struct DmaFixture : ::testing::Test, DmaMachine {};

TEST_F(DmaFixture, RomToEwramCostsOneHundredCycles) {
    program(3, 0x08000020, 0x02000000, 16, 0x8000);
    EXPECT_EQ(bus->read16(0x02000000), 0x10u);
    EXPECT_EQ(bus->read16(0x0200001E), 0x1Fu);
    EXPECT_EQ(bus->read16(0x02000020), 0u);
    EXPECT_EQ(bus->io.dma_stall_cycles, 100u);
    EXPECT_EQ(cnt_h(3), 0x0000u);  // no repeat: disabled
    EXPECT_EQ(bus->io.dma_runs[3], 1u);
    EXPECT_EQ(bus->io.dma_units[3], 16u);
}

TEST_F(DmaFixture, WordWriteStoresCountBeforeStarting) {
    bus->write32(0x040000B0, 0x08000000);
    bus->write32(0x040000B4, 0x03000000);
    bus->write32(0x040000B8, 0xC0000010);  // CNT_L 16, then CNT_H enable + IRQ
    EXPECT_EQ(bus->io.dma_units[0], 16u);
    EXPECT_EQ(bus->read16(0x0300001E), 0x0Fu);
    EXPECT_EQ(bus->io.if_reg(), 0x0100u);
}

TEST_F(DmaFixture, ZeroCountMeansTheChannelMaximum) {
    program(3, 0x03000000, 0x02000000, 0, 0x8000);
    EXPECT_EQ(bus->io.dma_units[3], 0x10000u);
    program(0, 0x03000000, 0x02000000, 0, 0x8000);
    EXPECT_EQ(bus->io.dma_units[0], 0x4000u);
}

TEST_F(DmaFixture, EnabledChannelIsNotRestartedByRewriting) {
    program(1, 0x03000000, 0x02000000, 1, 0x8000);
    bus->write16(0x040000C6, 0x8000);
    EXPECT_EQ(bus->io.dma_runs[1], 2u);  // each run cleared the enable bit
    program(2, 0x03000000, 0x02000000, 1, 0x8200);
    bus->write16(0x040000D2, 0x8200);
    EXPECT_EQ(bus->io.dma_runs[2], 1u);  // repeat keeps it enabled
    EXPECT_EQ(cnt_h(2), 0x8200u);
}

TEST_F(DmaFixture, UnalignedSourceIsAlignedDown) {
    program(3, 0x08000001, 0x02000000, 1, 0x8000);
    EXPECT_EQ(bus->read16(0x02000000), 0u);
    program(3, 0x08000007, 0x02000002, 1, 0x8400);  // words
    EXPECT_EQ(bus->read32(0x02000000), 0x00030002u);
}

TEST_F(DmaFixture, ReservedSourceControlIncrementsOnlyWhenImmediate) {
    for (std::uint32_t i = 0; i < 4; ++i) bus->write16(0x03000000 + 2 * i, 0x70 + i);
    program(3, 0x03000000, 0x02000000, 4, 0x8000 | (3 << 7));
    EXPECT_EQ(bus->read16(0x02000006), 0x73u);
    program(3, 0x03000000, 0x02000100, 4, 0x8000 | (3 << 7) | (2 << 12));  // HBlank
    bus->io.run_timed_dma(2);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus->read16(0x02000100 + 2 * i), 0x70u);
}

// The cartridge bus cannot hold or step back its address: whatever the source
// control says, a cartridge source moves forward, in every kind of transfer.
// The same controls from RAM still hold or step back.
TEST_F(DmaFixture, CartridgeSourceAlwaysIncrements) {
    for (std::uint32_t i = 0; i < 8; ++i) bus->write16(0x03000100 + 2 * i, 0x50 + i);
    struct Case {
        const char* what;
        std::uint32_t sad;
        std::uint16_t control;
        std::uint16_t first, last;  // the first and fourth unit written
    };
    const Case cases[] = {
        {"ROM, fixed", 0x08000010, 2, 8, 11},
        {"ROM, decrement", 0x08000010, 1, 8, 11},
        {"ROM mirror, fixed", 0x0A000010, 2, 8, 11},
        {"IWRAM, fixed", 0x03000104, 2, 0x52, 0x52},
        {"IWRAM, decrement", 0x03000106, 1, 0x53, 0x50},
    };
    for (const Case& c : cases) {
        for (const std::uint16_t timing : {0, 1}) {  // immediate, VBlank
            SCOPED_TRACE(std::string(c.what) + (timing ? ", VBlank" : ", immediate"));
            program(3, c.sad, 0x02000200, 4, 0x8000 | (c.control << 7) | (timing << 12));
            if (timing) bus->io.run_timed_dma(1);
            EXPECT_EQ(bus->read16(0x02000200), c.first);
            EXPECT_EQ(bus->read16(0x02000206), c.last);
        }
    }

    // A sound FIFO refilled from ROM with a fixed source takes four
    // consecutive words and moves its latch past them.
    program(1, 0x08000040, 0x040000A0, 0, 0xB640 | (2 << 7));
    bus->io.run_sound_fifo_dma(1);
    EXPECT_EQ(bus->io.dma_src[1], 0x08000050u);
}

TEST_F(DmaFixture, HBlankRepeatWithReloadRestartsDestination) {
    // Destination control 3: increment, reload DAD on each repeat.
    program(0, 0x08000000, 0x06000000, 2, 0x8000 | 0x0200 | (3 << 5) | (2 << 12));
    bus->io.run_timed_dma(1);  // wrong timing: nothing
    EXPECT_EQ(bus->io.dma_runs[0], 0u);
    bus->io.run_timed_dma(2);
    bus->io.run_timed_dma(2);
    EXPECT_EQ(bus->read32(0x06000000), 0x00030002u);  // second line's data
    EXPECT_EQ(bus->read16(0x06000004), 0u);
    EXPECT_EQ(bus->io.dma_src[0], 0x08000008u);
    EXPECT_EQ(bus->io.dma_dst[0], 0x06000000u);
    EXPECT_EQ(cnt_h(0) & 0x8000, 0x8000);
}

TEST_F(DmaFixture, VBlankWithoutRepeatRunsOnce) {
    program(1, 0x08000000, 0x02000000, 4, 0x8000 | 0x4000 | (1 << 12));
    EXPECT_EQ(bus->io.dma_runs[1], 0u);  // waits for VBlank
    bus->io.run_timed_dma(1);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->io.dma_runs[1], 1u);
    EXPECT_EQ(bus->io.dma_dst[1], 0x02000008u);
    EXPECT_EQ(cnt_h(1), 0x4000u | (1 << 12));
    EXPECT_EQ(bus->io.if_reg(), 0x0200u);
}

// Both kinds of transfer drive 28 address lines: a destination with junk in
// its top nibble lands where the immediate transfer would put it.
TEST_F(DmaFixture, TimedDestinationIsMaskedLikeImmediate) {
    program(2, 0x08000010, 0xF3000100, 1, 0x8000 | (1 << 12));
    EXPECT_EQ(bus->io.dma_dst[2], 0x03000100u);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->read16(0x03000100), 8u);
    program(3, 0x08000012, 0xF3000102, 1, 0x8000);
    EXPECT_EQ(bus->read16(0x03000102), 9u);
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(DmaFixture, SoundFifoRefillsFourWords) {
    for (std::uint32_t i = 0; i < 8; ++i) bus->write32(0x02000000 + 4 * i, 0x11111111u * (i + 1));
    program(1, 0x02000000, 0x040000A0, 0, 0xB240);  // halfword units: not a FIFO refill
    bus->io.run_sound_fifo_dma(1);
    EXPECT_EQ(bus->io.dma_runs[1], 0u);

    program(2, 0x02000000, 0x040000A4, 0, 0xF640);
    bus->io.run_sound_fifo_dma(2);
    bus->io.run_sound_fifo_dma(0);  // not a FIFO channel
    EXPECT_EQ(bus->io.dma_units[2], 4u);
    EXPECT_EQ(bus->io.dma_src[2], 0x02000010u);
    EXPECT_EQ(bus->io.dma_dst[2], 0x040000A4u);
    EXPECT_EQ(bus->io.if_reg(), 0x0400u);
    EXPECT_EQ(cnt_h(2), 0xF640u);
    EXPECT_FALSE(bus->audio.fifo_needs_dma(1));
    bus->io.run_sound_fifo_dma(2);
    EXPECT_EQ(bus->io.dma_units[2], 8u);
    EXPECT_EQ(bus->io.dma_src[2], 0x02000020u);
}

struct FlatBus : armv4t::Bus {
    std::uint8_t read8(std::uint32_t) override { return 0; }
    std::uint16_t read16(std::uint32_t) override { return 0; }
    std::uint32_t read32(std::uint32_t) override { return 0; }
    void write8(std::uint32_t, std::uint8_t) override {}
    void write16(std::uint32_t, std::uint16_t) override {}
    void write32(std::uint32_t, std::uint32_t) override {}
};

TEST(Dma, CostWithoutWaitStatesAndWithoutBus) {
    gba::GbaIo io;
    EXPECT_EQ(io.dma_transfer_cost(0x08000000, 0x02000000, false, 16), 0u);
    FlatBus flat;
    io.dma_bus = &flat;
    EXPECT_EQ(io.dma_transfer_cost(0x08000000, 0x02000000, false, 16), 34u);
    EXPECT_EQ(io.dma_transfer_cost(0x08000000, 0x02000000, true, 0), 0u);
}

// The watch address is read once per process, so the lines are checked in a
// fresh child process that has the variable from the start.
TEST(DmaWatch, LinesForUnitsWrittenToTheWatchedAddress) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        setenv("CORVANE_DMA_WATCH_ADDR", "0x02000002", 1);
        DmaMachine m;
        m.program(3, 0x08000020, 0x02000000, 2, 0x8000);
        m.program(1, 0x08000041, 0x02000002, 1, 0x9000);
        m.bus->io.run_timed_dma(1);
        m.program(2, 0x08000000, 0x02000010, 1, 0x8000);  // misses the watch
        std::exit(0);
    };
    const std::string lines =
        "^\\[dma-watch\\] ch=3 dad=0x02000000 \\(hit 0x02000002\\) src=0x08000022 "
        "val=0x00000011 size=2 word=1/2 cnt_h=0x8000\n"
        "\\[dma-watch:timed\\] mode=1 ch=1 dad=0x02000002 src=0x08000040 val=0x00000020 "
        "size=2 word=0/1 cnt_h=0x9000\n$";
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), lines);
}

TEST(Dma, WatchAddressParsesAnyBase) {
    EnvGuard watch("CORVANE_DMA_WATCH_ADDR");
    struct Case {
        const char* text;
        std::optional<std::uint32_t> addr;
    };
    const Case cases[] = {{nullptr, std::nullopt},   {"", std::nullopt},
                          {"zz", std::nullopt},      {"0x040000A0", 0x040000A0u},
                          {"33554432", 0x02000000u}, {"010", 8u}};
    for (const Case& c : cases) {
        watch.set(c.text);
        EXPECT_EQ(gba::dma_watch_addr_from_env(), c.addr) << (c.text ? c.text : "unset");
    }
}

}  // namespace
