/*
 * Drives the memory bus with guest addresses and checks which storage or device answers, what
 * value comes back and whether the access counts as unmapped. Each test builds its own bus, plugs
 * in a ROM, BIOS, save chip or GPIO device where needed, and then reads and writes at 8, 16 and 32
 * bits. unmapped_count runs through many of the tests as a second result: a mirrored or
 * deliberately ignored access must leave it alone, while one that nothing answers must raise it.
 */
#include "gba/bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gba/bios.h"
#include "support/env_guard.h"

namespace {

using gba::GbaBus;
using gba::Region;
using test_support::EnvGuard;

std::unique_ptr<GbaBus> make_bus() {
    return std::make_unique<GbaBus>();
}

// 16 MiB image whose halfword at byte offset o is (o / 2) + 0x4000, so every
// ROM value is distinguishable from the past-the-image pattern.
std::vector<std::uint8_t> make_rom(std::size_t size = 16u << 20) {
    std::vector<std::uint8_t> rom(size);
    for (std::size_t o = 0; o + 1 < size; o += 2) {
        // The sum is cut to 16 bits, so values repeat every 128 KiB, but at a given offset the
        // halfword still differs from the plain halfword index by 0x4000. Offset 0x10 holds
        // 0x4008, where the past-the-image pattern would give 0x0008.
        const std::uint16_t h = static_cast<std::uint16_t>((o / 2) + 0x4000);
        rom[o] = static_cast<std::uint8_t>(h);
        rom[o + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    return rom;
}

// Plugs the image in the way a run's set-up does.
void attach_rom(GbaBus& bus, const std::vector<std::uint8_t>& rom) {
    // The bus gets a bare pointer, so the vector must outlive the bus's ROM reads and must not be
    // resized. The mapper is configured from the same image, since the image decides whether
    // paging is on.
    bus.rom = rom.data();
    bus.rom_size = rom.size();
    bus.matrix.configure(rom.data(), rom.size());
}

TEST(BusRegion, ClassifyAndOffsets) {
    struct Case {
        std::uint32_t addr;
        Region region;
        std::uint32_t offset;
    };
    // RAM offsets fold to the size of one mirror, so 0x0207FFFF becomes 0x3FFFF in EWRAM. VRAM
    // folds at 128 KiB, which is more than its 96 KiB of storage, so 0x1FFFF is a valid result
    // here that has no byte behind it. ROM folds at 32 MiB, while IO and save offsets keep all 24
    // or more low bits, as 0x0F000010 shows.
    const Case cases[] = {
        {0x00000000, Region::BIOS, 0},          {0x00003FFF, Region::BIOS, 0x3FFF},
        {0x00004000, Region::OPENBUS, 0},       {0x01FFFFFF, Region::OPENBUS, 0},
        {0x0207FFFF, Region::EWRAM, 0x3FFFF},   {0x03FF8004, Region::IWRAM, 4},
        {0x04000206, Region::IO, 0x206},        {0x04FFFFFF, Region::IO, 0xFFFFFF},
        {0x05000401, Region::PAL, 1},           {0x0601FFFF, Region::VRAM, 0x1FFFF},
        {0x07000400, Region::OAM, 0},           {0x09001234, Region::ROM, 0x1001234},
        {0x0DFFFFFF, Region::ROM, 0x1FFFFFF},   {0x0E008000, Region::SAVE, 0x8000},
        {0x0F000010, Region::SAVE, 0x01000010}, {0x10000000, Region::OPENBUS, 0},
        {0xFFFFFFFF, Region::OPENBUS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(gba::classify(c.addr), c.region);
        EXPECT_EQ(gba::resolve_offset(c.addr, c.region), c.offset);
    }
    EXPECT_STREQ(gba::region_name(Region::UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(gba::region_name(static_cast<Region>(42)), "??");
}

TEST(Bus, RamRegionsMirror) {
    struct Case {
        std::uint32_t base, mirror;
    };
    const Case cases[] = {
        {0x02000010, 0x02FC0010},  // EWRAM every 256 KiB
        {0x03000010, 0x03FF8010},  // IWRAM every 32 KiB
        {0x05000010, 0x05FFFC10},  // palette every 1 KiB
        {0x07000010, 0x07000410},  // OAM every 1 KiB
        {0x06000010, 0x06FE0010},  // VRAM every 128 KiB
    };
    auto bus = make_bus();
    std::uint32_t v = 0x11223344;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        bus->write32(c.base, v);
        EXPECT_EQ(bus->read32(c.mirror), v);
        // Writing through the mirror and reading at the base proves both directions share storage:
        // 0x11223344 becomes 0xBEEF3344.
        bus->write16(c.mirror + 2, 0xBEEF);
        EXPECT_EQ(bus->read32(c.base), (v & 0xFFFF) | 0xBEEF0000u);
        EXPECT_EQ(bus->read8(c.mirror + 3), 0xBE);
        // A new value for each region keeps a leftover from the previous one from passing as a
        // match.
        v += 0x01010101;
    }
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(Bus, VramTopThirtyTwoKiBHasNoStorage) {
    auto bus = make_bus();
    bus->write32(0x06017FFC, 0xA1B2C3D4);
    EXPECT_EQ(bus->read32(0x06017FFC), 0xA1B2C3D4u);
    // Straddling or beyond the 96 KiB: reads 0, writes dropped.
    EXPECT_EQ(bus->read32(0x06017FFE), 0u);
    EXPECT_EQ(bus->read16(0x06017FFF), 0u);
    bus->write32(0x06018000, 0xFFFFFFFF);
    bus->write8(0x0601FFFF, 0xFF);
    bus->write16(0x06017FFF, 0xFFFF);
    EXPECT_EQ(bus->read8(0x06018000), 0u);
    // 0xA1 is the top byte of the word stored first. It survives because the halfword write at
    // this address reaches past the storage and is dropped whole, not in part.
    EXPECT_EQ(bus->read8(0x06017FFF), 0xA1);
    EXPECT_EQ(bus->read32(0x06038000), 0u);  // top of the next repetition
}

// A misaligned wide access at the last bytes of an array continues at the
// start of the same array (the next guest address mirrors there) and never
// touches the memory next to it.
TEST(Bus, MisalignedAccessAtArrayEndStaysInRegion) {
    struct Case {
        std::uint32_t last;   // address of the region's last byte
        std::uint32_t first;  // address of its first byte
    };
    const Case cases[] = {{0x0203FFFF, 0x02000000},
                          {0x03007FFF, 0x03000000},
                          {0x050003FF, 0x05000000},
                          {0x070003FF, 0x07000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // A new bus for each region starts the memory at zero, which the count of nonzero bytes
        // below relies on.
        auto bus = make_bus();
        bus->write32(c.last - 2, 0xDDCCBBAA);  // bytes last-2 .. last, then first
        EXPECT_EQ(bus->read8(c.last - 2), 0xAA);
        EXPECT_EQ(bus->read8(c.last), 0xCC);
        EXPECT_EQ(bus->read8(c.first), 0xDD);
        EXPECT_EQ(bus->read32(c.last - 2), 0xDDCCBBAAu);
        bus->write16(c.last, 0x2211);
        EXPECT_EQ(bus->read8(c.last), 0x11);
        EXPECT_EQ(bus->read8(c.first), 0x22);
        EXPECT_EQ(bus->read16(c.last), 0x2211u);
        // Nothing spilled into the memory next to the region.
        int nonzero = 0;
        for (std::uint8_t b : bus->vram) nonzero += b != 0;
        for (std::uint8_t b : bus->ewram) nonzero += b != 0;
        for (std::uint8_t b : bus->iwram) nonzero += b != 0;
        for (std::uint8_t b : bus->palette) nonzero += b != 0;
        for (std::uint8_t b : bus->oam) nonzero += b != 0;
        // The halfword write replaced 0xCC and 0xDD, so the four bytes left are 0xAA, 0xBB, 0x11
        // and 0x22. A fifth would be a spill, and fewer would be a lost byte.
        EXPECT_EQ(nonzero, 4);
    }
}

TEST(Bus, BytesToVideoMemoryStoreExactlyOneByte) {
    auto bus = make_bus();
    for (std::uint32_t base : {0x05000000u, 0x06000000u, 0x07000000u}) {
        SCOPED_TRACE(base);
        bus->write16(base, 0x3456);
        bus->write8(base + 1, 0x12);
        // The low byte keeps 0x56, so a byte write is neither doubled across the halfword nor
        // ignored in palette, VRAM or OAM.
        EXPECT_EQ(bus->read16(base), 0x1256u);
    }
}

TEST(Bus, BiosReadableOnlyFromInside) {
    auto bus = make_bus();
    gba::GbaBios bios;
    // The image is filled in directly, so the flag that a successful file load would set has to be
    // set by hand.
    bios.loaded = true;
    for (std::uint32_t i = 0; i < gba::GbaBios::kSize; ++i)
        bios.image[i] = static_cast<std::uint8_t>(i * 7);
    bus->bios = &bios;
    bus->bios_latch = 0xE3A02004;

    bus->bios_readable = true;
    EXPECT_EQ(bus->read8(0x10), bios.image[0x10]);
    const std::uint32_t word = bus->read32(0x20);
    // A word read from inside is remembered in bios_last_read, but the blocked reads below answer
    // from bios_latch, which this read leaves alone.
    EXPECT_EQ(bus->bios_last_read, word);

    bus->bios_readable = false;
    // The low two address bits pick the part of the latched word: byte 0 is 0x04, byte 3 is 0xE3,
    // and the halfword at 2 is 0xE3A0. The address otherwise doesn't matter.
    EXPECT_EQ(bus->read8(0x10), 0x04u);
    EXPECT_EQ(bus->read8(0x13), 0xE3u);
    EXPECT_EQ(bus->read32(0x10), 0xE3A02004u);
    EXPECT_EQ(bus->read16(0x02), 0xE3A0u);
    bus->write32(0x10, 0);  // dropped without a report
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(Bus, OpenBusAnswersThePrefetchAndCounts) {
    auto bus = make_bus();
    const auto rom = make_rom();
    attach_rom(*bus, rom);

    // Thumb code at 0x08000100: both halves are the halfword at 0x08000104.
    bus->open_bus_pc = 0x08000100;
    bus->open_bus_thumb = true;
    // This is 0x4082, so the Thumb word is 0x40824082. The halfword comes from pc + 4, two
    // instructions ahead.
    const std::uint32_t h = 0x4000 + 0x104 / 2;
    EXPECT_EQ(bus->prefetch_word(0x08000100, true), h * 0x00010001u);
    EXPECT_EQ(bus->read32(0x00004000), h * 0x00010001u);
    EXPECT_EQ(bus->read16(0x10000002), h);
    // ARM code: the word at pc + 8.
    bus->open_bus_thumb = false;
    // The halves at 0x108 and 0x10A are 0x4084 and 0x4085, giving 0x40854084. The byte read that
    // follows ends in address bits 11, so it takes the top byte, 0x40.
    EXPECT_EQ(bus->read32(0x01000000), (0x4000u + 0x108 / 2) | ((0x4000u + 0x10A / 2) << 16));
    EXPECT_EQ(bus->read8(0xFFFFFFFF), static_cast<std::uint8_t>((0x4000u + 0x10A / 2) >> 8));
    // Only the four bus reads count; asking prefetch_word() directly reports nothing.
    EXPECT_EQ(bus->unmapped_count, 4u);
    // Code running from RAM leaves nothing on the bus.
    EXPECT_EQ(bus->prefetch_word(0x03000000, false), 0u);
    bus->write32(0x10000000, 1);
    EXPECT_EQ(bus->unmapped_count, 5u);
}

TEST(Bus, UnmappedLogLineWhenSwitchedOn) {
    auto bus = make_bus();
    EnvGuard log("CORVANE_LOG_UNMAPPED", "0");  // any value switches it on
    testing::internal::CaptureStderr();
    bus->write16(0x0E000010, 0xBEEF);
    (void)bus->read8(0x10000001);
    const std::string err = testing::internal::GetCapturedStderr();
    // The switch is looked up again on later accesses, so logging stops for a bus that has already
    // logged. Counting goes on regardless, which is why the total below is three.
    log.set(nullptr);
    EXPECT_EQ(err,
              "[gba:bus] UNMAPPED W2 @ 0x0e000010 = 0xbeef\n"
              "[gba:bus] UNMAPPED R1 @ 0x10000001 = 0x0\n");
    testing::internal::CaptureStderr();
    (void)bus->read8(0x10000001);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bus->unmapped_count, 3u);
}

TEST(Bus, RomPastTheImageAnswersHalfwordIndex) {
    auto bus = make_bus();
    const auto rom = make_rom();
    attach_rom(*bus, rom);
    // The windows at 0x08, 0x0A and 0x0C show the same 32 MiB, so offset 0x10 reads alike through
    // each.
    EXPECT_EQ(bus->read16(0x08000010), 0x4008u);
    EXPECT_EQ(bus->read16(0x0A000010), 0x4008u);
    EXPECT_EQ(bus->read8(0x0C000011), 0x40u);
    EXPECT_EQ(bus->read8(0x08FFFFFF), static_cast<std::uint8_t>((0x4000 + 0xFFFFFE / 2) >> 8));
    // Offset 0x1001234 lies past the 16 MiB image. Half of it is 0x80091A, cut to 0x091A, and a
    // word read puts the next index, 0x091B, in its upper half.
    EXPECT_EQ(bus->read16(0x09001234), 0x091Au);
    EXPECT_EQ(bus->read32(0x09001234), 0x091B091Au);
    EXPECT_EQ(bus->read8(0x09001234), 0x1Au);
    EXPECT_EQ(bus->read8(0x09001235), 0x09u);
    // The last word of the image reads from it; one byte further does not.
    EXPECT_EQ(bus->read16(0x08FFFFFE), static_cast<std::uint16_t>(0x4000 + 0xFFFFFE / 2));
    // The word would end two bytes past the image, so both halves come from the index pattern:
    // 0xFFFF for 0x7FFFFF and 0x0000 for 0x800000. The image's own 0x3FFF is not mixed in.
    EXPECT_EQ(bus->read32(0x08FFFFFE), 0x0000FFFFu);
    EXPECT_EQ(bus->unmapped_count, 0u);
}

// With a page-mapped image, reads of every width take the mapped page, not
// the plain image offset.
TEST(Bus, RomReadsOfEveryWidthFollowThePageMapper) {
    std::vector<std::uint8_t> rom(0x2000000 + 0x200);  // just over 32 MiB
    rom[0xAC] = 'M';
    // Two sets of markers tell the mapped page from the plain offset. Guest offset 0x1004 must
    // reach image offset 0x204 and read 0xA0 upwards; 0x50 upwards would mean the mapper was
    // bypassed.
    for (std::uint32_t i = 0; i < 4; ++i) {
        rom[0x204 + i] = static_cast<std::uint8_t>(0xA0 + i);
        rom[0x1004 + i] = static_cast<std::uint8_t>(0x50 + i);
    }
    auto bus = make_bus();
    attach_rom(*bus, rom);
    // With the mapper off, the reads below would test only plain ROM access.
    ASSERT_TRUE(bus->matrix.enabled);
    EXPECT_EQ(bus->read8(0x08001005), 0xA1u);
    EXPECT_EQ(bus->read16(0x08001004), 0xA1A0u);
    EXPECT_EQ(bus->read32(0x08001004), 0xA3A2A1A0u);
}

struct FakeGpioDevice : gba::GpioDevice {
    bool gpio_active() const override { return true; }
    void gpio_write(std::uint8_t pins) override { last = pins, ++writes; }
    int gpio_drive(std::uint8_t) const override { return -1; }
    // No pin byte can equal -1, so this value means that nothing has been written yet.
    int last = -1;
    int writes = 0;
};

TEST(Bus, GpioWindowTakesOnlyTheLowByte) {
    auto bus = make_bus();
    const auto rom = make_rom();
    attach_rom(*bus, rom);
    FakeGpioDevice dev;
    bus->gpio.attach(&dev);

    bus->write8(0x080000C6, 0x05);         // direction
    // The word spans the data register at 0xC4 and the direction register at 0xC6. Direction keeps
    // 0x05 instead of turning into 0x0F, which shows that the upper bytes are discarded.
    bus->write32(0x080000C4, 0x0F0F0F0A);  // only data = 0x0A lands
    EXPECT_EQ(dev.last, 0x0A);
    EXPECT_EQ(bus->gpio.direction, 0x05);

    // Not readable yet: the image answers.
    EXPECT_EQ(bus->read16(0x080000C6), 0x4000u + 0xC6 / 2);
    // Bit 0 of the control register makes the window readable; before that, reads at these
    // addresses fall through to the ROM image.
    bus->write16(0x080000C8, 1);
    EXPECT_EQ(bus->read16(0x080000C6), 0x0005u);
    EXPECT_EQ(bus->read16(0x080000C8), 0x0001u);  // control
    EXPECT_EQ(bus->read8(0x0C0000C6), 0x05u);
    // 0x09xxxxxx folds to offset 0x10000C6, outside the window.
    EXPECT_EQ(bus->read8(0x090000C6), static_cast<std::uint8_t>((0x10000C6 >> 1) & 0xFF));
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(Bus, SaveRegionByChipKind) {
    auto bus = make_bus();
    bus->save.configure_sram(32768);
    bus->write8(0x0E000005, 0x5A);
    EXPECT_EQ(bus->read8(0x0E008005), 0x5Au);  // 32 KiB chip repeats
    // The save chip delivers one byte, which is repeated across wider reads instead of being
    // joined with its neighbours.
    EXPECT_EQ(bus->read16(0x0E000005), 0x5A5Au);
    EXPECT_EQ(bus->read32(0x0E000005), 0x5A5A5A5Au);
    EXPECT_EQ(bus->unmapped_count, 0u);

    auto eeprom_bus = make_bus();
    eeprom_bus->save.configure_eeprom(512);
    // An EEPROM doesn't answer in the save region, so this reads zero and counts as unmapped. It
    // is reached through the top of the ROM area instead, as the write below shows.
    EXPECT_EQ(eeprom_bus->read16(0x0E000000), 0u);
    EXPECT_EQ(eeprom_bus->unmapped_count, 1u);
    eeprom_bus->write16(0x0DFFFF00, 1);  // a serial bit for the EEPROM
    EXPECT_EQ(eeprom_bus->unmapped_count, 1u);
    bus->write16(0x0DFFFF00, 1);  // no EEPROM: nothing answers
    EXPECT_EQ(bus->unmapped_count, 1u);
}

TEST(Bus, AccessCyclesTable) {
    const auto owner = make_bus();
    const GbaBus& bus = *owner;
    struct Case {
        std::uint32_t addr;
        std::uint8_t width;
        bool seq;
        std::uint32_t cycles;
    };
    // A word on a 16-bit bus costs two halfword accesses, the second one sequential: 5 + 3 = 8 for
    // ROM, or 3 + 3 = 6 when the first is sequential too. The table doesn't follow classify():
    // 0x0F000000 costs 1 although it is in the save region, and 0x12345678 costs 3 although it is
    // open bus.
    const Case cases[] = {
        {0x08000000, 4, false, 8}, {0x08000000, 4, true, 6},  {0x0D000000, 2, false, 5},
        {0x08000000, 2, true, 3},  {0x02000000, 4, false, 6}, {0x12345678, 2, true, 3},
        {0x05000000, 4, true, 2},  {0x06000000, 2, false, 1}, {0x0E000000, 1, true, 5},
        {0x0F000000, 1, false, 1}, {0x03000000, 4, false, 1}, {0x04000000, 4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(bus.access_cycles(c.addr, c.width, c.seq), c.cycles);
    }
}

struct DropIwramObserver : gba::BusWriteObserver {
    bool on_bus_write(std::uint8_t area, std::uint32_t offset, std::uint32_t, std::uint8_t width,
                      std::uint32_t old_value, std::uint32_t new_value) override {
        last_area = area, last_offset = offset, last_width = width, last_old = old_value,
        last_new = new_value;
        // Returning true makes the bus drop the write. Area 1 is IWRAM, so writes elsewhere are
        // recorded and still go through.
        return area == 1;
    }
    void on_bus_read(std::uint32_t address) override { last_read = address; }
    int last_area = -1;
    std::uint32_t last_offset = 0, last_width = 0, last_old = 0, last_new = 0, last_read = 0;
};

TEST(Bus, WriteObserverSeesOldValueAndCanDrop) {
    auto bus = make_bus();
    DropIwramObserver obs;
    bus->write32(0x02000100, 0xCAFEF00D);
    bus->write_observer = &obs;
    // This is a mirror of 0x02000102. The observer gets the folded offset 0x102 and, as old value,
    // just the halfword about to be replaced: 0xCAFE out of 0xCAFEF00D.
    bus->write16(0x02040102, 0x1234);
    EXPECT_EQ(obs.last_area, 0);
    EXPECT_EQ(obs.last_offset, 0x102u);
    EXPECT_EQ(obs.last_old, 0xCAFEu);
    EXPECT_EQ(bus->read32(0x02000100), 0x1234F00Du);
    bus->write8(0x03000000, 0x77);
    EXPECT_EQ(bus->read8(0x03000000), 0u);  // dropped
    // Straddling the end of an array: no old value taken from past it.
    bus->write32(0x0203FFFE, 1);
    EXPECT_EQ(obs.last_old, 0u);
    bus->write16(0x04000200, 3);
    EXPECT_EQ(obs.last_area, 5);
    EXPECT_EQ(bus->io.ie(), 3u);
    (void)bus->read16(0x04000200);
    // Reads are reported with the full guest address, unlike writes, which arrive as an area and
    // an offset.
    EXPECT_EQ(obs.last_read, 0x04000200u);
}

int s_hook_calls = 0;
int add_one_hook(std::uint32_t, std::uint32_t value, std::uint32_t* result) {
    ++s_hook_calls;
    *result = value + 1;
    // A nonzero return tells the bus to use the result in place of the ROM's value, so 0x4008
    // reads as 0x4009.
    return 1;
}

TEST(Bus, RomReadHookReplacesWideReads) {
    auto bus = make_bus();
    const auto rom = make_rom(1 << 16);
    attach_rom(*bus, rom);
    gba::g_rom_read16_override = add_one_hook;
    EXPECT_EQ(bus->read16(0x08000010), 0x4009u);
    EXPECT_EQ(bus->read8(0x08000010), 0x08u);  // bytes are not hooked
    // The hook is global, not part of one bus, so leaving it set would alter ROM reads in later
    // tests.
    gba::g_rom_read16_override = nullptr;
    EXPECT_EQ(bus->read16(0x08000010), 0x4008u);
    // Only the one halfword read made while the hook was set has called it; the byte read and the
    // last read have not.
    EXPECT_EQ(s_hook_calls, 1);
}

// Replaces the bus's own reporting of unmapped accesses and doesn't call the base version, so
// these accesses are counted here and unmapped_count stays at zero.
struct CountingBus : GbaBus {
    void log_unmapped(std::uint32_t addr, std::uint32_t, bool is_write, std::uint8_t) override {
        last = addr, writes += is_write;
        ++calls;
    }
    std::uint32_t last = 0;
    int calls = 0, writes = 0;
};

TEST(Bus, DerivedBusReceivesUnmappedAccesses) {
    auto bus = std::make_unique<CountingBus>();
    (void)bus->read8(0x00005000);
    bus->write16(0x08000000, 1);  // cartridge ROM is not writable
    bus->write8(0x0E000000, 1);   // no save chip
    EXPECT_EQ(bus->calls, 3);
    EXPECT_EQ(bus->writes, 2);
    EXPECT_EQ(bus->last, 0x0E000000u);
    EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(Bus, IoRegionReachesTheRegisterBlock) {
    auto bus = make_bus();
    // The register block must point at this bus's own sound unit, or sound registers would act on
    // something else.
    EXPECT_EQ(bus->io.audio, &bus->audio);
    bus->write16(0x04000208, 1);
    EXPECT_EQ(bus->io.ime(), 1u);
    // Key bits are 1 while released, so ten set bits mean that no button is held.
    EXPECT_EQ(bus->read16(0x04000130), 0x03FFu);
    EXPECT_EQ(bus->read16(0x04000088), 0x0200u);
}

}  // namespace
