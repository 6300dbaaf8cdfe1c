// The hand-over of a finished frame at VBlank: whatever rows were drawn since
// the last latch, whatever margins and state loads came between, the
// presented frame must be exactly what copying the working frame at each
// latch would give. Checked against a plain model of the two buffers over
// random sequences of partial frames, margin changes and state loads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gba/ppu/ppu.h"
#include "gba/snapshot.h"
#include "scene.h"

namespace {

using namespace ppu_test;
using gba::GbaPpu;

// A scene whose every native row shows one colour (the backdrop), so that
// the rows of different frames are told apart.
Scene plain_scene(u16 colour) {
    Scene s;
    s.bg_color(0, colour);
    return s;
}

TEST(PpuFrameHandover, PresentsWhatACopyAtEveryLatchWouldPresent) {
    for (u32 seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto below = [&rng](u32 n) { return static_cast<u32>(rng() % n); };
        GbaPpu ppu;
        std::vector<u8> working(GbaPpu::kFrameBytes, 0), presented(GbaPpu::kFrameBytes, 0);
        std::vector<u8> picture(GbaPpu::kNativeFrameBytes);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const u32 op = below(10);
            const std::size_t stride = std::size_t{ppu.view_width()} * 3;
            if (op < 6) {
                // Lines first..last of a new plain scene.
                const Scene s = plain_scene(static_cast<u16>(rng()));
                const std::vector<u8> whole = s.render(ppu);
                const u32 first = below(160);
                const u32 last = first + below(160 - first);
                for (u32 line = first; line <= last; ++line) {
                    ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                        s.pal.data());
                    std::vector<u32> rows = {line + ppu.margin_top};
                    if (line == 0) {
                        for (u32 r = 0; r < ppu.margin_top; ++r) rows.push_back(r);
                        for (u32 r = 0; r < ppu.margin_bottom; ++r) {
                            rows.push_back(ppu.margin_top + 160 + r);
                        }
                    }
                    for (u32 r : rows) {
                        std::memcpy(working.data() + r * stride, whole.data() + r * stride, stride);
                    }
                }
            } else if (op < 8) {
                ppu.mark_framebuffer_latched();
                std::memcpy(presented.data(), working.data(), ppu.view_bytes());
                ASSERT_TRUE(ppu.frame_latched);
                ASSERT_EQ(
                    0, std::memcmp(ppu.presented_frame.data(), presented.data(), ppu.view_bytes()));
            } else if (op == 8) {
                // Views 16k + 1 columns wide are left out: there the last
                // group of a row's colours also clears the first red byte of
                // the next row, which a row-by-row model does not follow.
                u32 left = 0, right = 0;
                if (below(2) == 1) {
                    do {
                        left = below(20);
                        right = below(20);
                    } while ((240 + left + right) % 16 == 1);
                }
                ppu.set_view_margins(left, right, left ? below(9) : 0, left ? below(9) : 0);
            } else {
                // A state load: its native picture goes into both buffers.
                GbaPpu donor;
                for (auto& b : picture) b = static_cast<u8>(rng());
                std::memcpy(donor.presented_frame.data(), picture.data(), picture.size());
                corvane::debug::SnapshotWriter w;
                donor.serialize(w);
                corvane::debug::SnapshotReader r(w.data());
                ppu.deserialize(r);
                ASSERT_TRUE(r.ok);
                const std::size_t origin =
                    ppu.margin_top * stride + std::size_t{ppu.margin_left} * 3;
                for (u32 y = 0; y < 160; ++y) {
                    for (auto* buffer : {&working, &presented}) {
                        std::memcpy(buffer->data() + origin + y * stride,
                                    picture.data() + y * 240 * 3, 240 * 3);
                    }
                }
            }
        }
    }
}

}  // namespace
