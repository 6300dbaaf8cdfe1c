/*
 * Checks where a game view lands inside a window, using one table of window size, view size, fit
 * mode and optional top anchor. The view keeps its aspect ratio and is centred, unless a portrait
 * window anchors it below the inset.
 */
#include <gtest/gtest.h>

#include "host/present_layout.h"

using namespace corvane;

TEST(PresentLayout, FitsEachKindOfView) {
    const struct {
        const char* what;
        ViewFit fit;
        int32_t dw, dh, vw, vh;
        bool anchor;
        int32_t top_inset;
        // The order is x, y, width, height, integer scale. A scale of 0 means none is reported:
        // 1366 / 320 is not whole, and Native reports 0 even at an exact 3x. Halves are cut, so
        // (768 - 683) / 2 gives 42. The anchored portrait row starts at 48 instead of the centred
        // 290; with a height of 330 only 10 rows are spare, so y is 5.
        PresentLayout want;
    } cases[] = {
        {"native, wider window", ViewFit::Native, 1000, 600, 240, 160, false, 0, {50, 0, 900, 600, 0}},
        {"native, taller window", ViewFit::Native, 480, 600, 240, 160, false, 0, {0, 140, 480, 320, 0}},
        {"native, exact aspect", ViewFit::Native, 720, 480, 240, 160, false, 0, {0, 0, 720, 480, 0}},
        {"custom, whole units", ViewFit::Custom, 1280, 720, 320, 160, false, 0, {0, 40, 1280, 640, 4}},
        {"custom, no whole scale", ViewFit::Custom, 1366, 768, 320, 160, false, 0, {0, 42, 1366, 683, 0}},
        {"custom, too small", ViewFit::Custom, 1, 1, 320, 160, false, 0, {0, 0, 0, 0, 0}},
        {"resize, wider window", ViewFit::ResizeDriven, 1000, 300, 400, 160, false, 0, {125, 0, 750, 300, 0}},
        {"resize, taller window", ViewFit::ResizeDriven, 480, 600, 240, 160, false, 0, {0, 140, 480, 320, 2}},
        {"resize, whole scale", ViewFit::ResizeDriven, 960, 640, 240, 160, false, 0, {0, 0, 960, 640, 4}},
        {"portrait anchored at the inset", ViewFit::Custom, 480, 900, 240, 160, true, 48, {0, 48, 480, 320, 2}},
        {"anchor limited by the room", ViewFit::ResizeDriven, 480, 330, 240, 160, true, 48, {0, 5, 480, 320, 2}},
        {"landscape ignores the anchor", ViewFit::Custom, 1280, 720, 320, 160, true, 48, {0, 40, 1280, 640, 4}},
        {"native ignores the anchor", ViewFit::Native, 480, 900, 240, 160, true, 48, {0, 290, 480, 320, 0}},
        {"empty drawable", ViewFit::ResizeDriven, 0, 600, 240, 160, false, 0, {0, 0, 0, 0, 0}},
        {"empty view", ViewFit::Native, 800, 600, 240, 0, false, 0, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PresentLayout got = compute_present_layout(c.fit, c.dw, c.dh, c.vw, c.vh, c.anchor, c.top_inset);
        EXPECT_EQ(got, c.want) << c.what << ": got " << got.x << "," << got.y << " " << got.w << "x"
                               << got.h << " scale " << got.integer_scale;
    }
}
