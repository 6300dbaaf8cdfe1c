/*
 * Drives the GBA I/O register block through byte, halfword and word accesses at offsets from
 * 0x04000000, and checks what each register stores, masks, ignores or forwards. Simple cases use a
 * bare GbaIo and poke its regs bytes directly. Others attach a picture unit, a whole GbaBus or a
 * fake serial device, because the same offsets are then answered by that unit. The last cases
 * cover the log of unhandled accesses and the state dump and hash.
 */
#include "gba/io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"

namespace {

using gba::GbaIo;

// The register is active low, so the two sources are combined with AND: a key held in either one
// reads as 0. Here 0x3FE & 0x3F7 gives 0x3F6.
TEST(Io, KeyinputMergesBothSources) {
    GbaIo io;
    EXPECT_EQ(io.read16(0x130), 0x03FFu);
    io.set_keyinput(0x3FE);
    EXPECT_EQ(io.read16(0x130), 0x03FEu);
    io.set_synthesized_keyinput(0xFFF7);  // bits above 9 dropped
    EXPECT_EQ(io.read16(0x130), 0x03F6u);
    io.write16(0x130, 0);  // read-only
    io.write8(0x131, 0);
    EXPECT_EQ(io.read16(0x130), 0x03F6u);
}

// A request sets IF bits whatever IE holds, and irq_pending needs an enabled bit as well as IME.
// Writing a 1 to IF clears that bit, so 0x0301 becomes 0x0300 and then 0x0200. The byte write at
// 0x203 reaches bits 8-15 only. Bit 9 stays requested, but IE is 0x0100, so nothing is pending.
TEST(Io, InterruptFlagsAcknowledgeByWritingOnes) {
    GbaIo io;
    io.request_irq(0x0301);
    EXPECT_FALSE(io.irq_pending());
    io.write16(0x200, 0x0100);
    io.write16(0x208, 0xFFFF);
    EXPECT_EQ(io.ime(), 1u);
    EXPECT_TRUE(io.irq_pending());
    io.write16(0x202, 0x0001);
    EXPECT_EQ(io.if_reg(), 0x0300u);
    io.write8(0x203, 0x01);
    EXPECT_EQ(io.if_reg(), 0x0200u);
    EXPECT_FALSE(io.irq_pending());
    io.write32(0x200, 0x02000000);  // IE = 0, acknowledge bit 9
    EXPECT_EQ(io.if_reg(), 0u);
}

TEST(Io, DisplayStatusComesFromThePictureUnit) {
    GbaIo io;
    io.regs[0x006] = 0x55;
    // Without a picture unit the halfword read gives 0, while the byte read still returns the
    // stored byte.
    EXPECT_EQ(io.read16(0x006), 0u);  // no picture unit
    EXPECT_EQ(io.read8(0x006), 0x55u);

    auto ppu = std::make_unique<gba::GbaPpu>();
    io.ppu = ppu.get();
    ppu->line = 170;
    ppu->dot = 260;
    ppu->vcount = 170;
    io.write16(0x004, 0xFFFF);
    EXPECT_EQ(io.dispstat(), 0xFFF8u);  // written bits 0-2 not kept
    EXPECT_EQ(io.read16(0x004), 0xFFFBu);
    io.write8(0x005, 170);  // VCount target = current line
    EXPECT_EQ(io.read8(0x004), 0xFFu);
    ppu->line = 10;
    ppu->dot = 4;
    ppu->vcount = 10;
    // The word joins two registers: DISPSTAT 0xAAF8 in the low half, with target 0xAA kept and the
    // three status bits now clear, and VCOUNT 10 in the high half.
    EXPECT_EQ(io.read32(0x004), 0x000AAAF8u);
    io.write16(0x006, 0x1234);  // ignored
    EXPECT_EQ(io.read16(0x006), 10u);
}

TEST(Io, HaltPostflagAndSoundControl) {
    GbaIo io;
    io.write16(0x300, 0x0001);
    EXPECT_FALSE(io.halted);
    // The byte write at 0x301 halts, whereas the halfword 0x0001 at 0x300 above left the machine
    // running.
    io.write8(0x301, 0x80);
    EXPECT_TRUE(io.halted);
    io.write8(0x300, 0xFF);
    EXPECT_EQ(io.read8(0x300), 1u);
    io.write16(0x082, 0xFFFF);
    // Bits 11 and 15, the FIFO resets, are dropped: 0xFFFF & ~0x8800 is 0x77FF. With a sound unit
    // attached the same write reads back as 0x770F, as the SoundIo table shows.
    EXPECT_EQ(io.read16(0x082), 0x77FFu);
}

TEST(Io, UnhandledAccessesAreCountedAndAnswerZero) {
    GbaIo io;
    io.regs[0x3FF] = 0x42;
    EXPECT_EQ(io.read8(0x3FF), 0x42u);
    EXPECT_EQ(io.io_unhandled, 0u);
    // The first byte lies inside the 0x400-byte block but the second does not, so the whole access
    // counts as unhandled. The word read at 0x3FE fails in the same way.
    EXPECT_EQ(io.read16(0x3FF), 0u);
    EXPECT_EQ(io.read32(0x3FE), 0u);
    io.write8(0x410, 1);  // accepted quietly
    EXPECT_EQ(io.io_unhandled, 2u);
    io.write16(0x410, 1);
    io.write8(0x400, 1);
    EXPECT_EQ(io.read8(0xFFFFFF), 0u);
    // Two straddling reads, the halfword at 0x410, the byte at 0x400 and the far read make five.
    // Only the byte write at 0x410 is exempt, not a wider one.
    EXPECT_EQ(io.io_unhandled, 5u);
}

// Reading on to end of file also leaves the stream in a state where C allows the next operation to
// be a write, so later reports append after the text already there. The character is held in an
// int so that byte 0xFF differs from EOF.
std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
}

// Counts newline characters, so a last line without one would not be counted.
int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(Io, UnhandledWarningsOncePerKeyAndBounded) {
    gba::UnhandledIoLog log;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    log.report(0x400, 0, false, 1, 0x08000123, 77, out);
    log.report(0x400, 0, false, 1, 0x08000123, 78, out);
    std::string text = read_all(out);
    // The second report has the same key and prints nothing; cycles=77 shows that the line comes
    // from the first.
    EXPECT_EQ(text, "[gba:io] unhandled R1 @ 0x04000400 = 0x0 pc=0x08000123 cycles=77\n");
    log.report(0x400, 5, true, 1, 0, 0, out);  // same offset, a write: new key
    for (std::uint32_t k = 1; k < 70; ++k) log.report(0x400 + k, 0, false, 2, 0, 0, out);
    text = read_all(out);
    // There are 71 distinct keys: the first read, the write, and 69 reads from the loop. The first
    // 64 print a line each, then one notice says that the rest are suppressed, which makes 65.
    EXPECT_EQ(count_lines(text), 65);
    EXPECT_NE(text.find("[gba:io] unhandled W1 @ 0x04000400 = 0x5"), std::string::npos);
    EXPECT_NE(
        text.find("further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter "
                  "remains available\n"),
        std::string::npos);
    std::fclose(out);
}

TEST(Io, AffineReferenceWritesNotifyThePictureUnit) {
    GbaIo io;
    auto ppu = std::make_unique<gba::GbaPpu>();
    io.ppu = ppu.get();
    // Even one byte in the middle of a reference point marks that coordinate as changed. 0x02D
    // belongs to the Y value at 0x02C, so X of the same background must stay untouched.
    io.write8(0x02D, 1);
    EXPECT_TRUE(ppu->affine_ref[0].y_dirty);
    EXPECT_FALSE(ppu->affine_ref[0].x_dirty);
    io.write16(0x038, 0x1234);
    EXPECT_TRUE(ppu->affine_ref[1].x_dirty);
    EXPECT_FALSE(ppu->affine_ref[1].y_dirty);
    io.write32(0x03C, 0x00010002);
    EXPECT_TRUE(ppu->affine_ref[1].y_dirty);
    EXPECT_EQ(io.reg32(0x03C), 0x00010002u);
}

TEST(Io, SoundRegistersReachTheSoundUnit) {
    auto bus = std::make_unique<gba::GbaBus>();
    GbaIo& io = bus->io;
    io.write32(0x080, 0xFFFF1234);
    // reg32 shows the stored bits, not what a guest read would give: the low half keeps 0x1234
    // unmasked and the high half loses bits 11 and 15.
    EXPECT_EQ(io.reg32(0x080), 0x77FF1234u);
    // FIFO A's data register feeds the sound unit rather than plain storage.
    EXPECT_TRUE(bus->audio.fifo_needs_dma(0));
    // Four words put 16 bytes in the FIFO, enough for it to stop asking for DMA.
    for (int i = 0; i < 4; ++i) io.write32(0x0A0, 0x01020304);
    EXPECT_FALSE(bus->audio.fifo_needs_dma(0));
}

// Reads show what the sound hardware shows: lengths, frequencies, trigger bits
// and the FIFO resets are write-only, and SOUNDCNT_X carries which channels
// are sounding.
// A machine with its sound unit switched on.
struct SoundIo : ::testing::Test {
    // The body runs after the member initialisers below, so io is already bound to the new bus
    // here.
    SoundIo() { io.write16(0x084, 0x0080); }
    // Must be declared before io, since members are initialised in declaration order and io refers
    // into this object.
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    GbaIo& io = bus->io;
};

TEST_F(SoundIo, RegistersReadBackOnlyTheirReadableBits) {
    const struct {
        std::uint32_t offset;
        std::uint16_t written, read;
    } cases[] = {
        {0x060, 0xFFFF, 0x007F}, {0x062, 0xF7BF, 0xF780}, {0x064, 0x4700, 0x4000},
        {0x068, 0xA03F, 0xA000}, {0x06C, 0x8721, 0x0000}, {0x070, 0xFFE0, 0x00E0},
        {0x072, 0xFFFF, 0xE000}, {0x074, 0xC7FF, 0x4000}, {0x078, 0x123F, 0x1200},
        {0x07C, 0x40A5, 0x40A5}, {0x080, 0xFFFF, 0xFF77}, {0x082, 0xFFFF, 0x770F},
        {0x088, 0xFFFF, 0xC3FE}, {0x08A, 0xFFFF, 0x0000}, {0x0A8, 0xFFFF, 0x0000},
    };
    // For example 0x062 takes 0xF7BF and shows 0xF780: the envelope byte and the duty bits 6-7
    // survive, the length in bits 0-5 does not.
    for (const auto& c : cases) {
        io.write16(c.offset, c.written);
        EXPECT_EQ(io.read16(c.offset), c.read) << std::hex << c.offset;
        // The odd byte must pass through the same mask as the halfword, so it has to equal the
        // upper half of the expected value.
        EXPECT_EQ(io.read8(c.offset + 1), c.read >> 8) << std::hex << c.offset;
    }
    io.write32(0x0A0, 0x01020304);
    EXPECT_EQ(io.read32(0x0A0), 0u);
}

TEST_F(SoundIo, SoundcntXShowsTheChannelsThatAreSounding) {
    EXPECT_EQ(io.read16(0x084), 0x0080u);
    io.write16(0x068, 0xF03F);  // volume 15, length 1
    io.write16(0x06C, 0xC400);  // trigger, length counted
    io.write16(0x078, 0xF000);
    io.write16(0x07C, 0x8000);  // noise, no length
    // 0x8A is the master bit 0x80 plus 0x02 for channel 2 and 0x08 for channel 4.
    EXPECT_EQ(io.read16(0x084), 0x008Au);
    EXPECT_EQ(io.read8(0x084), 0x8Au);
    // One length step (1/256 s) ends channel 2; the noise goes on.
    for (int i = 0; i < 70; ++i) bus->audio.tick(1024);
    EXPECT_EQ(io.read16(0x084), 0x0088u);
    io.write16(0x084, 0x0000);
    // Switching the unit off also clears the bit of the noise channel, which was still sounding.
    EXPECT_EQ(io.read16(0x084), 0x0000u);
}

// Wave memory reads, like writes, reach the bank that is not playing.
TEST_F(SoundIo, WaveMemoryReadsTheBankNotPlaying) {
    io.write16(0x070, 0x0000);  // bank 0 plays: the other one is written
    io.write16(0x090, 0x1234);
    io.write16(0x070, 0x0040);  // bank 1 plays
    io.write16(0x090, 0xABCD);
    // Bit 6 of 0x070 picks the playing bank. With bank 1 playing, 0xABCD went to bank 0 and is
    // read from there; 0x1234 still sits in bank 1 and shows again once bank 0 plays.
    EXPECT_EQ(io.read16(0x090), 0xABCDu);
    io.write16(0x070, 0x0000);
    EXPECT_EQ(io.read16(0x090), 0x1234u);
    EXPECT_EQ(io.read8(0x091), 0x12u);
}

// Stands in for a link device and records what the register block passes to it, so the tests can
// see offsets, byte lanes and notifications.
struct FakeSerial : gba::GbaSerialDevice {
    std::uint16_t read16(std::uint32_t offset) override {
        // The answer contains the offset, so a result shows which halfword was asked for.
        return static_cast<std::uint16_t>(0xA000 | offset);
    }
    void write16(std::uint32_t offset, std::uint16_t value, std::uint16_t mask) override {
        last_offset = offset, last_value = value, last_mask = mask;
    }
    void tick(std::uint32_t cycles) override { ticked += cycles; }
    std::uint32_t cycles_until_next_event() const override { return 123; }
    void connection_changed() override { ++changes; }
    std::uint32_t last_offset = 0;
    std::uint16_t last_value = 0, last_mask = 0;
    std::uint64_t ticked = 0;
    int changes = 0;
};

// While a device is attached, serial accesses reach it as aligned halfwords. A byte write at 0x12B
// becomes offset 0x12A, value 0x5A00, mask 0xFF00. A byte read at 0x135 takes the upper half of
// 0xA134, and a word read joins two halfword reads, low half first.
TEST(Io, SerialDeviceTakesTheSerialRegisters) {
    GbaIo io;
    FakeSerial dev;
    io.set_serial_device(&dev);
    EXPECT_EQ(dev.owner, &io);
    EXPECT_EQ(dev.changes, 1);
    io.set_serial_device(&dev);  // already attached: nothing
    EXPECT_EQ(dev.changes, 1);

    io.write8(0x12B, 0x5A);
    EXPECT_EQ(dev.last_offset, 0x12Au);
    EXPECT_EQ(dev.last_value, 0x5A00u);
    EXPECT_EQ(dev.last_mask, 0xFF00u);
    EXPECT_EQ(io.regs[0x12B], 0u);  // not stored
    EXPECT_EQ(io.read8(0x135), 0xA1u);
    EXPECT_EQ(io.read32(0x120), 0xA122A120u);
    io.tick_sio(10);
    EXPECT_EQ(dev.ticked, 10u);
    EXPECT_EQ(io.cycles_until_next_sio_event(), 123u);
    dev.request_irq();
    // The device's request arrives as bit 7 of IF, the serial interrupt.
    EXPECT_EQ(io.if_reg(), 0x0080u);

    GbaIo other;
    // The exception is caught by hand so that its text can be compared. The failed attach must
    // change neither side: other stays empty and io keeps the device.
    try {
        other.set_serial_device(&dev);
        ADD_FAILURE() << "attaching a device that belongs elsewhere must throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "serial device already belongs to a GBA");
    }
    EXPECT_EQ(other.serial_device, nullptr);
    EXPECT_EQ(io.serial_device, &dev);

    io.set_serial_device(nullptr);
    EXPECT_EQ(dev.owner, nullptr);
    EXPECT_EQ(dev.changes, 2);
}

TEST(Io, DestroyingEitherSideDetaches) {
    auto dev = std::make_unique<FakeSerial>();
    {
        GbaIo io;
        io.set_serial_device(dev.get());
    }
    EXPECT_EQ(dev->owner, nullptr);
    // One notification came from attaching and one from the destroyed GbaIo letting go.
    EXPECT_EQ(dev->changes, 2);

    GbaIo io;
    io.set_serial_device(dev.get());
    // The destructor has to clear io's pointer, or the write below would go through a dangling
    // one.
    dev.reset();
    EXPECT_EQ(io.serial_device, nullptr);
    io.write16(0x128, 0x0081);  // the port works on its own again
    EXPECT_TRUE(io.sio_active);
}

TEST(Io, CosimDumpAndHash) {
    GbaIo io;
    const std::uint64_t h0 = io.cosim_hash();
    // An accumulator that no register read exposes must still change the hash, or two machines
    // about to diverge would compare equal.
    io.timer_acc[2] = 1;
    EXPECT_NE(io.cosim_hash(), h0);

    char buf[512];
    const int n = io.cosim_dump(buf, sizeof buf);
    ASSERT_GT(n, 0);
    // The returned length leaves out the terminating zero, so buf[n - 1] is the last character.
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    EXPECT_EQ(std::string(buf).rfind(
                  "ie 0000 if 0000 ime 0 dispstat 0000 waitcnt 0000 halted 0 t0_cnt 0000", 0),
              0u);
    EXPECT_NE(std::string(buf).find(" t2_acc 00000001"), std::string::npos);
    EXPECT_EQ(buf[n - 1], '\n');

    char small[16];
    std::memset(small, '#', sizeof small);
    // Works like snprintf: the result is the full length even when the text is cut. Size 10 leaves
    // room for nine characters and the zero, and byte 10 must keep its '#'. A null buffer of size
    // 0 just asks for the length.
    const int m = io.cosim_dump(small, 10);
    EXPECT_GT(m, 10);
    EXPECT_EQ(std::string(small), "ie 0000 i");
    EXPECT_EQ(small[10], '#');
    EXPECT_GT(io.cosim_dump(nullptr, 0), 0);
}

}  // namespace
