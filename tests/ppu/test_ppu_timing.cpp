/*
 * Checks GbaPpu's display clock, view margins and frame latch. Four cycles make a dot, 308 dots a
 * line and 228 lines a frame; tick() advances that position and returns a mask of the events
 * passed: bit 0 vblank, bit 8 hblank, bit 16 a line match, bit 24 the frame wrap. Hand-worked
 * cases pin single ticks, a loop then feeds cycles_until_next_event() back into tick() for one
 * frame, and a plain model runs beside the PPU on random ticks.
 */
#include <gtest/gtest.h>

#include <random>

#include "gba/ppu/ppu.h"

namespace {

using gba::GbaPpu;

struct TickCase {
    const char* name;
    std::uint32_t line, dot, remainder, cycles;
    std::uint16_t lyc;
    // An event passed many times in one call still sets its bit once, so a mask tells which events
    // happened, not how often.
    std::uint32_t events, line_after, dot_after, remainder_after;
};

TEST(PpuTiming, TickAdvancesDotsAndReportsEvents) {
    const TickCase cases[] = {
        {"three cycles stay in the remainder", 0, 0, 0, 3, 0xFF, 0, 0, 0, 3},
        {"the fourth cycle makes a dot", 0, 0, 3, 1, 0xFF, 0, 0, 1, 0},
        {"dot 252 starts hblank", 5, 251, 0, 4, 0xFF, 0x100, 5, 252, 0},
        {"dot 307 starts the next line", 5, 307, 0, 4, 0xFF, 0, 6, 0, 0},
        {"line 160 starts vblank with a lyc match", 159, 307, 0, 4, 160, 0x10001, 160, 0, 0},
        {"line 227 wraps with a lyc match", 227, 307, 0, 4, 0, 0x01010000, 0, 0, 0},
        {"a lyc of another line does not match", 10, 307, 0, 4, 12, 0, 11, 0, 0},
        {"hblank and line start in one call", 3, 251, 2, 4 * 57 - 2, 4, 0x10100, 4, 0, 0},
        // 1,073,741,823 dots: 15,290 frames, 54 lines and 231 dots.
        {"the longest tick passes every event", 0, 0, 0, 0xFFFFFFFF, 100, 0x01010101, 54, 231, 3},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        GbaPpu ppu;
        ppu.line = c.line;
        // vcount is seeded along with line because a tick that starts no line is still expected to
        // leave the two equal.
        ppu.vcount = static_cast<std::uint16_t>(c.line);
        ppu.dot = c.dot;
        ppu.cycle_remainder = c.remainder;
        EXPECT_EQ(ppu.tick(c.cycles, c.lyc), c.events);
        EXPECT_EQ(ppu.line, c.line_after);
        EXPECT_EQ(ppu.vcount, c.line_after);
        EXPECT_EQ(ppu.dot, c.dot_after);
        EXPECT_EQ(ppu.cycle_remainder, c.remainder_after);
    }
}

TEST(PpuTiming, CyclesUntilNextEvent) {
    // Before dot 252 the next event is hblank, from there on the line start at 308. Dot 100 with 2
    // cycles held gives (252 - 100) * 4 - 2 = 606; dot 252 gives (308 - 252) * 4 = 224.
    struct {
        std::uint32_t dot, remainder, expect;
    } cases[] = {{0, 0, 1008}, {251, 0, 4}, {251, 3, 1}, {252, 0, 224}, {307, 0, 4}, {100, 2, 606}};
    for (const auto& c : cases) {
        GbaPpu ppu;
        ppu.dot = c.dot;
        ppu.cycle_remainder = c.remainder;
        EXPECT_EQ(ppu.cycles_until_next_event(), c.expect) << "dot " << c.dot;
    }
}

TEST(PpuTiming, StepsOfNextEventCoverOneFrameExactly) {
    GbaPpu ppu;
    std::uint64_t cycles = 0;
    int hblanks = 0, vblanks = 0, wraps = 0, lyc_hits = 0;
    // Steps alternate between 1008 and 224 cycles, 1232 a line, and 228 lines make 280896. Hblank
    // also comes on the vblank lines, hence 228 of them and not 160.
    while (wraps == 0) {
        const std::uint32_t step = ppu.cycles_until_next_event();
        cycles += step;
        const std::uint32_t ev = ppu.tick(step, 100);
        hblanks += (ev >> 8) & 1;
        vblanks += ev & 1;
        lyc_hits += (ev >> 16) & 1;
        wraps += (ev >> 24) & 1;
        if (ev & 1) {
            EXPECT_EQ(ppu.line, 160u);
        }
    }
    EXPECT_EQ(cycles, 280896u);
    EXPECT_EQ(hblanks, 228);
    EXPECT_EQ(vblanks, 1);
    EXPECT_EQ(lyc_hits, 1);
    EXPECT_EQ(ppu.frame_count, 1u);
    EXPECT_EQ(ppu.line, 0u);
    EXPECT_EQ(ppu.dot, 0u);
}

// Display timing walked a dot at a time, as the hardware counts: the model
// the event-stepping tick must agree with, call for call.
struct DotWalk {
    std::uint32_t line = 0, dot = 0, remainder = 0;
    std::uint16_t vcount = 0;
    std::uint64_t frames = 0;

    std::uint32_t tick(std::uint32_t cycles, std::uint16_t lyc) {
        // Summed in 64 bits so that a remainder plus a cycle count near the 32-bit limit cannot
        // wrap.
        std::uint64_t pending = std::uint64_t{remainder} + cycles;
        std::uint32_t events = 0;
        for (; pending >= 4; pending -= 4) {
            // Equality means a dot set past 252 by hand passes no hblank on that line, while the
            // >= below still ends the line: from dot 400 the next dot is 0 of the following line.
            if (++dot == 252) {
                events |= GbaPpu::kEventHblank;
            } else if (dot >= 308) {
                dot = 0;
                if (line >= 227) {
                    line = 0;
                    ++frames;
                    events |= GbaPpu::kEventFrameWrap;
                } else if (++line == 160) {
                    events |= GbaPpu::kEventVblank;
                }
                // Follows both line updates, so lyc is compared with the new line, and only at a
                // line's start.
                vcount = static_cast<std::uint16_t>(line);
                if (line == lyc) events |= GbaPpu::kEventLyc;
            }
        }
        remainder = static_cast<std::uint32_t>(pending);
        return events;
    }
};

TEST(PpuTiming, EventSteppingMatchesTheDotWalk) {
    // Start positions include hand-set ones past the line and the frame.
    const std::uint32_t starts[][3] = {
        {0, 0, 0}, {159, 251, 3}, {227, 307, 2}, {5, 400, 0}, {300, 10, 1}};
    std::mt19937 rng(77);
    for (const auto& start : starts) {
        GbaPpu ppu;
        DotWalk walk;
        ppu.line = walk.line = start[0];
        ppu.vcount = walk.vcount = static_cast<std::uint16_t>(start[0]);
        ppu.dot = walk.dot = start[1];
        ppu.cycle_remainder = walk.remainder = start[2];
        std::uint64_t total = 0;
        for (int call = 0; call < 6000; ++call) {
            std::uint32_t cycles;
            // Mixes ticks too short for a dot, steps landing exactly on an event, spans of several
            // lines, spans of nearly three frames, and whole lines plus 0 to 3 cycles, after which
            // the dot is the same or one further.
            switch (rng() % 6) {
                case 0:
                    cycles = rng() % 8;
                    break;
                case 1:
                    cycles = ppu.cycles_until_next_event();
                    break;
                case 2:
                    cycles = rng() % 5000;
                    break;
                case 3:
                    cycles = rng() % (3 * 280896);
                    break;
                case 4:
                    cycles = rng() % 1300;
                    break;
                default:
                    cycles = 1232 * (rng() % 3) + rng() % 4;
                    break;
            }
            // DISPSTAT's LYC byte: any of 0..255, often a visible or blank line.
            const auto lyc = static_cast<std::uint16_t>(rng() % 4 ? rng() % 228 : rng() % 256);
            const std::uint32_t want = walk.tick(cycles, lyc);
            ASSERT_EQ(ppu.tick(cycles, lyc), want)
                << "call " << call << ", " << cycles << " cycles";
            ASSERT_EQ(ppu.line, walk.line);
            ASSERT_EQ(ppu.dot, walk.dot);
            ASSERT_EQ(ppu.cycle_remainder, walk.remainder);
            ASSERT_EQ(ppu.vcount, walk.vcount);
            ASSERT_EQ(ppu.frame_count, walk.frames);
            total += cycles;
        }
        EXPECT_GT(total / 280896, 500u);
    }
}

TEST(PpuTiming, MarginsAreCappedAndOnlyAChangeUnlatches) {
    GbaPpu ppu;
    // Sides are capped at 168 and top and bottom at 352, so the largest view is 240 + 2 * 168 =
    // 576 by 160 + 2 * 352 = 864. Repeating a request keeps the latched frame; moving one margin
    // from 0 to 1 drops it.
    ppu.set_view_margins(500, 0, 400, 0);
    EXPECT_EQ(ppu.margin_left, 168u);
    EXPECT_EQ(ppu.margin_right, 0u);
    EXPECT_EQ(ppu.margin_top, 352u);
    EXPECT_EQ(ppu.margin_bottom, 0u);
    ppu.mark_framebuffer_latched();
    ppu.set_view_margins(500, 0, 400, 0);
    EXPECT_TRUE(ppu.frame_latched);
    ppu.set_view_margins(168, 1, 352, 0);
    EXPECT_FALSE(ppu.frame_latched);
    ppu.set_view_margins(1000, 1000, 1000, 1000);
    EXPECT_EQ(ppu.view_width(), 576u);
    EXPECT_EQ(ppu.view_height(), 864u);
    EXPECT_EQ(ppu.working_frame.size(), GbaPpu::kFrameBytes);
}

TEST(PpuTiming, LatchCopiesTheViewAndTellsTheObserver) {
    struct Counter : gba::PpuObserver {
        int lines = 0, latches = 0;
        void on_scanline(const GbaPpu&, std::uint32_t, std::uint16_t, const std::uint8_t*,
                         const std::uint8_t*, const std::uint8_t*, const std::uint8_t*) override {
            ++lines;
        }
        void on_frame_latched() override { ++latches; }
    } counter;
    GbaPpu ppu;
    // The PPU keeps a pointer to the counter, which is declared first and so outlives it.
    ppu.observer = &counter;
    std::vector<std::uint8_t> io(0x400), vram(0x18000), oam(0x400), pal(0x400);
    pal[0] = 0x1F;  // red backdrop
    ppu.render_scanline(7, 0, io.data(), vram.data(), oam.data(), pal.data());
    EXPECT_EQ(counter.lines, 1);
    EXPECT_FALSE(ppu.frame_latched);
    ppu.mark_framebuffer_latched();
    EXPECT_TRUE(ppu.frame_latched);
    EXPECT_EQ(counter.latches, 1);
    // Without margins a row is 240 pixels of three bytes, red first; palette red 31 comes out as
    // 255.
    const std::size_t row7 = 7 * 240 * 3;
    EXPECT_EQ(ppu.presented_frame[row7], 255);
    EXPECT_EQ(ppu.presented_frame[row7 + 1], 0);
    EXPECT_EQ(ppu.presented_frame[row7 - 3], 0);  // line 6 was never drawn
}

}  // namespace
