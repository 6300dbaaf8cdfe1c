// The bus entry points and the inline access paths of the contract header:
// what disturbs an idle loop, behaviour without a bus, read tracing, and
// agreement of every inline path with the full entry point.
#include <cstring>
#include <string>
#include <vector>

#include "gba/stamp_source.h"
#include "runtime/trace.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

using BusEntry = RuntimeCore;

TEST_F(BusEntry, OnlyAccessesThatCanDisturbAnIdleLoopMoveTheEpoch) {
    struct Case {
        bool write;
        uint32_t width, address;
        bool moves;
    };
    // The first two rows of reads bracket the port area in the cartridge: a byte at 0x080000CB
    // counts, those at 0x080000BF and 0x080000CC do not, and 0x0C0000C8 shows that a mirror counts
    // too. Plain RAM and BIOS reads leave the epoch alone, while each write row moves it, even one
    // aimed at ROM.
    const Case cases[] = {
        {false, 2, 0x080000C4, true},  {false, 1, 0x080000CB, true},  {false, 4, 0x0C0000C8, true},
        {false, 1, 0x080000BF, false}, {false, 1, 0x080000CC, false}, {false, 4, 0x08000100, false},
        {false, 4, 0x02000000, false}, {false, 2, 0x03007FFC, false}, {false, 4, 0x00000100, false},
        {false, 4, 0x00004000, true},  {false, 2, 0x05000000, true},  {false, 2, 0x06000000, true},
        {false, 2, 0x07000000, true},  {false, 1, 0x0E000000, true},  {false, 2, 0x04000006, true},
        {true, 4, 0x08000100, true},   {true, 2, 0x02000000, true},   {true, 1, 0x03000000, true},
        {true, 2, 0x05000000, true},   {true, 2, 0x04000200, true},
    };
    for (const Case& c : cases) {
        // Sampled anew for each row and compared for inequality, so a row passes however far a
        // single access moves the epoch.
        const uint64_t before = g_idle_disturb_epoch;
        if (c.write) {
            if (c.width == 1) bus_write_u8(c.address, 0);
            if (c.width == 2) bus_write_u16(c.address, 0);
            if (c.width == 4) bus_write_u32(c.address, 0);
        } else {
            if (c.width == 1) bus_read_u8(c.address);
            if (c.width == 2) bus_read_u16(c.address);
            if (c.width == 4) bus_read_u32(c.address);
        }
        EXPECT_EQ(g_idle_disturb_epoch != before, c.moves)
            << (c.write ? "write" : "read") << c.width << " at 0x" << std::hex << c.address;
    }
}

TEST_F(BusEntry, WithoutABusReadsAreZeroAndWritesDroppedButTheEpochMoves) {
    bus_write_u32(0x02000010, 0x11223344);
    corvane::set_active_bus(nullptr);
    EXPECT_EQ(bus_read_u32(0x02000010), 0u);
    // The bus object is still alive and holds 0x11223344, so zero here shows that detaching it
    // also closed the inline read window.
    EXPECT_EQ(rt_read_u32(0x02000010), 0u);
    EXPECT_EQ(bus_read_u16(0x04000006), 0u);
    uint64_t before = g_idle_disturb_epoch;
    bus_write_u32(0x02000010, 0x55667788);
    rt_write_u8(0x02000010, 0x99);
    // One step for each write, whether it came through the full entry point or the inline one,
    // although neither has a bus to store to.
    EXPECT_EQ(g_idle_disturb_epoch, before + 2);
    before = g_idle_disturb_epoch;
    bus_read_u16(0x05000000);
    EXPECT_EQ(g_idle_disturb_epoch, before + 1);
    corvane::set_active_bus(bus_.get());
    // The value from before the detach is still there, so neither 0x55667788 nor the byte 0x99
    // reached memory.
    EXPECT_EQ(bus_read_u32(0x02000010), 0x11223344u);
}

// The machine's devices stamp warnings and capture records with what the
// runtime is executing, read live, once the runtime has been given the bus.
TEST_F(BusEntry, TheMachineStampsWithTheRuntimesPcAndGuestTime) {
    corvane::set_active_bus(bus_.get());
    g_cpu.R[15] = 0x08001234;
    g_runtime_cycles = 777;
    EXPECT_EQ(gba::stamp_pc(), 0x08001234u);
    EXPECT_EQ(gba::stamp_cycles(), 777u);
    // A second pair of values tells a live read from one captured when the bus was attached.
    g_cpu.R[15] = 0x03000010;
    g_runtime_cycles = 778;
    EXPECT_EQ(gba::stamp_pc(), 0x03000010u);
    EXPECT_EQ(gba::stamp_cycles(), 778u);
}

TEST_F(BusEntry, SaveMemoryReadsAreTracedWithTheirWidth) {
    g_runtime_trace_enabled = 1;
    g_cpu.R[15] = 0x08000222;
    RuntimeTraceEntry events[4] = {};
    // The copied count serves as the baseline. It is capped at the four slots, so the comparison
    // below relies on the trace reset in SetUp leaving room for new events.
    const uint32_t held = runtime_trace_copy_recent(events, 4);
    // This is the last byte below save memory; together with the RAM read it shows that
    // neighbouring and ordinary reads add no event.
    bus_read_u8(0x0DFFFFFF);
    bus_read_u16(0x02000000);
    EXPECT_EQ(runtime_trace_copy_recent(events, 4), held);

    const uint32_t value = bus_read_u16(0x0E000000);
    // Asking for a single entry fetches the newest one, which must be the halfword read just made;
    // its aux field holds the width in bytes.
    ASSERT_EQ(runtime_trace_copy_recent(events, 1), 1u);
    EXPECT_EQ(events[0].kind, 8u);
    EXPECT_EQ(events[0].pc, 0x08000222u);
    EXPECT_EQ(events[0].addr, 0x0E000000u);
    EXPECT_EQ(events[0].value, value);
    EXPECT_EQ(events[0].aux, 2u);
}

// ---- Inline paths against the full entry points --------------------------

std::vector<uint8_t> memory_image(const gba::GbaBus& b) {
    std::vector<uint8_t> out;
    // Lays the five regions end to end. restore_memory walks them in the same order, so the two
    // lists must be changed together. The first element spells out the pair type that the braced
    // ones after it take on.
    for (const auto& [p, n] : {std::pair<const uint8_t*, size_t>{b.ewram, sizeof b.ewram},
                               {b.iwram, sizeof b.iwram},
                               {b.palette, sizeof b.palette},
                               {b.vram, sizeof b.vram},
                               {b.oam, sizeof b.oam}})
        out.insert(out.end(), p, p + n);
    return out;
}

// Copies straight into the arrays, so no bus entry point runs. The image must be as long as one
// from memory_image, since its size is not checked.
void restore_memory(gba::GbaBus& b, const std::vector<uint8_t>& image) {
    size_t at = 0;
    for (const auto& [p, n] : {std::pair<uint8_t*, size_t>{b.ewram, sizeof b.ewram},
                               {b.iwram, sizeof b.iwram},
                               {b.palette, sizeof b.palette},
                               {b.vram, sizeof b.vram},
                               {b.oam, sizeof b.oam}}) {
        std::memcpy(p, image.data() + at, n);
        at += n;
    }
}

// Callers pass 1, 2 or 4; any other width would be read as a word here and in full_read, whereas
// the write helpers would do nothing.
uint32_t inline_read(uint32_t w, uint32_t a) {
    return w == 1 ? rt_read_u8(a) : w == 2 ? rt_read_u16(a) : rt_read_u32(a);
}
uint32_t full_read(uint32_t w, uint32_t a) {
    return w == 1 ? bus_read_u8(a) : w == 2 ? bus_read_u16(a) : bus_read_u32(a);
}
void inline_write(uint32_t w, uint32_t a, uint32_t v) {
    if (w == 1) rt_write_u8(a, v);
    if (w == 2) rt_write_u16(a, v);
    if (w == 4) rt_write_u32(a, v);
}
void full_write(uint32_t w, uint32_t a, uint32_t v) {
    if (w == 1) bus_write_u8(a, v);
    if (w == 2) bus_write_u16(a, v);
    if (w == 4) bus_write_u32(a, v);
}

// Widths (1, 2, 4 as a bit set) that the inline path serves itself.
constexpr uint32_t k1 = 1, k2 = 2, k4 = 4, kAll = 7, kNone = 0;

class FastPaths : public RuntimeCore {
  protected:
    void SetUp() override {
        // The base setup has to come first, because bus() dereferences the machine it creates.
        RuntimeCore::SetUp();
        std::vector<uint8_t> pattern(memory_image(bus()).size());
        // Makes the data depend on position, so a window pointing at the wrong place shows up as a
        // wrong value. Index 0 holds 1 and index 512 holds 2, because the product wraps to zero
        // there and the shifted term adds one.
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 13 + (i >> 9) + 1);
        restore_memory(bus(), pattern);
    }

    struct Case {
        uint32_t address;
        uint32_t fast;  // widths served inline
    };

    void check_reads(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            for (uint32_t w : {1u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message() << "read" << w << " at 0x" << std::hex << c.address);
                // Each width is also its own bit, so a case of k1 | k2 is 3: widths 1 and 2 expect
                // a host pointer, and 3 & 4 = 0 expects null for a word.
                EXPECT_EQ(rt_window_host(g_runtime_read_window, c.address, w) != nullptr,
                          (c.fast & w) != 0);
                // Values are compared for the kNone rows as well, where the inline function has to
                // fall back and still give the same answer.
                EXPECT_EQ(inline_read(w, c.address), full_read(w, c.address));
            }
        }
    }

    // Performs each write twice from the same starting memory, once inline and once in full, and
    // compares all five regions afterwards. That also catches a stray change outside the addressed
    // bytes, such as the second half of a palette halfword, which a byte write fills on this
    // hardware.
    void check_writes(const std::vector<Case>& cases) {
        const std::vector<uint8_t> start = memory_image(bus());
        for (const Case& c : cases) {
            for (uint32_t w : {1u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message() << "write" << w << " at 0x" << std::hex << c.address);
                EXPECT_EQ(rt_window_host(g_runtime_write_window, c.address, w) != nullptr,
                          (c.fast & w) != 0);
                const uint64_t epoch = g_idle_disturb_epoch;
                inline_write(w, c.address, 0xA1B2C3D4u);
                // An inline write skips the full entry point, so it has to move the epoch itself
                // or an idle loop could miss the change.
                EXPECT_GT(g_idle_disturb_epoch, epoch);
                const std::vector<uint8_t> by_inline = memory_image(bus());
                // Without this the full write would start from memory that already holds the
                // result, and a full path that stored nothing would still match.
                restore_memory(bus(), start);
                full_write(w, c.address, 0xA1B2C3D4u);
                EXPECT_TRUE(memory_image(bus()) == by_inline);
                restore_memory(bus(), start);
            }
        }
    }
};

TEST_F(FastPaths, ReadsAgreeWithTheFullPathInEveryRegion) {
    const uint32_t rom_end = 0x08000000u + kRomSize;
    // Rows at a region's end test the access length: a word at 0x0203FFFD would run one byte past
    // EWRAM, so just bytes and halfwords are inline. The first 256 cartridge bytes, which contain
    // the port, take the full path. With a 2 MiB image, 0x0D000100 is offset 0x1000100, past its
    // end, and so has no window.
    check_reads({
        {0x00000100, kNone},          {0x02000000, kAll},           {0x02000001, kAll},
        {0x0203FFFC, kAll},           {0x0203FFFD, k1 | k2},        {0x0203FFFF, k1},
        {0x02FFFFF0, kAll},           {0x03000000, kAll},           {0x03007FFE, k1 | k2},
        {0x03FFFFFF, k1},             {0x04000006, kNone},          {0x05000010, kNone},
        {0x06000010, kNone},          {0x06017FFE, kNone},          {0x06018000, kNone},
        {0x07000010, kNone},          {0x08000000, kNone},          {0x080000C4, kNone},
        {0x080000FF, kNone},          {0x08000100, kAll},           {0x08000101, kAll},
        {rom_end - 4, kAll},          {rom_end - 3, k1 | k2},       {rom_end - 1, k1},
        {rom_end, kNone},             {0x0A000100, kAll},           {0x0C000200, kAll},
        {0x0D000100, kNone},          {0x0E000000, kNone},          {0x10000000, kNone},
        {0xFFFFFFFC, kNone},
    });
}

TEST_F(FastPaths, TheEepromMirrorLeavesTheInlinePath) {
    // The top mirror reaches past 16 MiB, so the image must too.
    std::vector<uint8_t> image(0x1000200);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 5 + (i >> 12));
    bus().rom = image.data();
    bus().rom_size = image.size();
    bus().matrix.configure(image.data(), image.size());
    // The windows are cached host pointers, so changing the bus's image has no effect on them
    // until this call.
    corvane::runtime_refresh_fast_paths();
    // The second address is offset 0x10001FC, whose word ends exactly at the image size of
    // 0x1000200.
    check_reads({{0x0D000100, kAll}, {0x0D0001FC, kAll}});

    bus().save.configure_eeprom(8192);
    corvane::runtime_refresh_fast_paths();
    // Only the 0x0D mirror is given up; the same image stays inline through 0x0C000100.
    check_reads({{0x0D000100, kNone}, {0x0D0001FC, kNone}, {0x0C000100, kAll}});
    EXPECT_EQ(rt_read_u16(0x0D000100), 1u);  // the chip answers "ready"

    // The image is a local vector that is freed when the test returns, while TearDown still works
    // with the bus, so the fixture's own image goes back first.
    bus().rom = rom_.data();
    bus().rom_size = rom_.size();
    bus().matrix.configure(rom_.data(), rom_.size());
}

// A game polls the clock through the GPIO port all the time: those writes
// keep the windows and the interpreter's decodes. A page mapper write that
// maps other pages rebuilds them; one that only sets a register does not.
TEST_F(FastPaths, OnlyANewPageMappingRebuildsThem) {
    const uint64_t start = corvane::g_fast_path_epoch;
    // Direction, data and control writes to the port, plus a word write to plain ROM, repeated
    // with the data cycling through all eight values of three pins.
    for (uint32_t i = 0; i < 100; ++i) {
        rt_write_u16(0x080000C6, 7);
        rt_write_u16(0x080000C4, i & 7);
        rt_write_u8(0x080000C8, 1);
        rt_write_u32(0x08000100, i);
    }
    EXPECT_EQ(corvane::g_fast_path_epoch, start);
    EXPECT_NE(rt_window_host(g_runtime_read_window, 0x08000100, 4), nullptr);

    // An image past the 32 MiB window, marked for the page mapper.
    std::vector<uint8_t> image(0x2000200);
    image[0xAC] = 'M';
    bus().rom = image.data();
    bus().rom_size = image.size();
    bus().matrix.configure(image.data(), image.size());
    corvane::runtime_refresh_fast_paths();
    // Taken after the explicit refresh, so that the differences below count just what the mapper
    // writes cause.
    const uint64_t mapped = corvane::g_fast_path_epoch;
    rt_write_u32(0x08800104, 0x00400000);  // source
    rt_write_u32(0x08800108, 0x00000000);  // destination
    rt_write_u32(0x0880010C, 2);           // two pages
    EXPECT_EQ(corvane::g_fast_path_epoch, mapped);
    // This write carries out the request set up above: page 0 now comes from offset 0x00400000,
    // and the epoch moves by exactly one.
    rt_write_u32(0x08800100, 0x01);  // map them
    EXPECT_EQ(bus().matrix.pages[0], 0x00400000u);
    EXPECT_EQ(corvane::g_fast_path_epoch, mapped + 1);
    rt_write_u32(0x08800100, 0x01);  // the same pages again
    // The rebuild depends on the mapping having changed and not on the command being issued, so
    // repeating it costs nothing.
    EXPECT_EQ(corvane::g_fast_path_epoch, mapped + 1);

    bus().rom = rom_.data();
    bus().rom_size = rom_.size();
    bus().matrix.configure(rom_.data(), rom_.size());
}

TEST_F(FastPaths, WritesAgreeWithTheFullPathInEveryRegion) {
    // Unlike reads, writes to palette, VRAM and OAM are served inline. VRAM's window ends at
    // 0x06018000, so a word at 0x06017FFD would cross it, and the addresses above go through the
    // full path.
    check_writes({
        {0x02000000, kAll},   {0x0203FFFE, k1 | k2}, {0x0203FFFF, k1},   {0x03007FFC, kAll},
        {0x03FFFFFF, k1},     {0x05000000, kAll},    {0x050003FF, k1},   {0x05FFFFFE, k1 | k2},
        {0x06000000, kAll},   {0x06017FFC, kAll},    {0x06017FFD, k1 | k2},
        {0x06018000, kNone},  {0x0601FFFE, kNone},   {0x07000000, kAll}, {0x070003FE, k1 | k2},
        {0x08000100, kNone},  {0x00000010, kNone},   {0x0E000000, kNone},
    });
}

// Keeps the address of each reported write in arrival order, so the test can check both that the
// writes were seen and that none was seen twice.
class ReadLog final : public gba::BusWriteObserver {
  public:
    bool on_bus_write(uint8_t, uint32_t, uint32_t address, uint8_t, uint32_t, uint32_t) override {
        writes.push_back(address);
        return false;
    }
    std::vector<uint32_t> writes;
};

TEST_F(FastPaths, AWriteObserverOrAReadOverrideTakesAccessesOffTheInlinePath) {
    ReadLog observer;
    bus().write_observer = &observer;
    // The observer is a plain field on the bus, so the windows stay open until they are rebuilt.
    // With it set, both reads and writes must leave the inline path.
    corvane::runtime_refresh_fast_paths();
    EXPECT_EQ(rt_window_host(g_runtime_write_window, 0x02000000, 4), nullptr);
    EXPECT_EQ(rt_window_host(g_runtime_read_window, 0x02000000, 4), nullptr);
    rt_write_u32(0x02000000, 1);
    rt_write_u16(0x06000000, 1);
    EXPECT_EQ(observer.writes, (std::vector<uint32_t>{0x02000000, 0x06000000}));
    bus().write_observer = nullptr;

    g_runtime_bus_read_override = [](uint32_t, uint32_t address, uint32_t, uint32_t,
                                     uint32_t* result) {
        // Returning false hands the read back to the bus, which is why 0x02000020 below still
        // matches load32.
        if (address != 0x02000010 && address != 0x08000100) return false;
        *result = 0x5A5A5A5A;
        return true;
    };
    corvane::runtime_refresh_fast_paths();
    EXPECT_EQ(rt_read_u32(0x02000010), 0x5A5A5A5Au);
    EXPECT_EQ(rt_read_u32(0x08000100), 0x5A5A5A5Au);
    EXPECT_EQ(rt_read_u32(0x02000020), bus().load32(0x02000020));
    // A read override closes no write window; RAM writes stay inline.
    EXPECT_NE(rt_window_host(g_runtime_write_window, 0x02000000, 4), nullptr);
    g_runtime_bus_read_override = nullptr;

    gba::g_rom_read32_override = [](uint32_t, uint32_t, uint32_t* result) {
        *result = 0x12345678;
        return 1;
    };
    corvane::runtime_refresh_fast_paths();
    // The cartridge has an override of its own, separate from the runtime's, and it too must keep
    // ROM words off the inline path.
    EXPECT_EQ(rt_read_u32(0x08000100), 0x12345678u);
    gba::g_rom_read32_override = nullptr;
    corvane::runtime_refresh_fast_paths();
    // Once the override is cleared and the windows are rebuilt, ROM reads become inline again, so
    // the slow path is not permanent.
    EXPECT_NE(rt_window_host(g_runtime_read_window, 0x08000100, 4), nullptr);
}

}  // namespace
}  // namespace runtime_test
