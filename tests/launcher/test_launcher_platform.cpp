#include <gtest/gtest.h>

#include "launcher/launcher_platform.h"
#include "support/env_guard.h"

namespace {

using namespace corvane::launcher;
using test_support::EnvGuard;

TEST(LauncherWindowFit, PrefitToUsableBounds) {
    struct Case {
        LauncherSize bounds, want;
    };
    const Case cases[] = {
        {{1920, 1040}, {1100, 880}},  // fits as asked
        {{1280, 720}, {820, 656}},    // shrunk by 0.7455
        {{1000, 700}, {820, 636}},    // not below 820 wide where that fits
        {{800, 600}, {670, 536}},     // neither minimum fits
        {{1100, 700}, {820, 636}},
        {{64, 2000}, {1100, 880}},    // no room at all: as asked
        {{0, 0}, {1100, 880}},        // no bounds known
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_platform_prefit({1100, 880}, c.bounds), c.want)
            << c.bounds.width << "x" << c.bounds.height;
    EXPECT_EQ(launcher_platform_prefit({0, 880}, {640, 480}), (LauncherSize{0, 880}));
    // A wide, low request: not below 600 high where that fits.
    EXPECT_EQ(launcher_platform_prefit({2000, 400}, {1920, 1080}), (LauncherSize{1856, 600}));
}

TEST(LauncherWindowFit, PostfitCentresAndMaximisesWhenShrunk) {
    const SDL_Rect bounds{0, 0, 1920, 1040};
    // Fits: centred inside the borders.
    EXPECT_EQ(launcher_platform_postfit({1100, 880}, 1.0f, bounds, 30, 2, 2, 2),
              (LauncherPlacement{410, 94, 1100, 880, false}));
    // Twice the pointer scale does not fit: shrunk to the room, maximised.
    EXPECT_EQ(launcher_platform_postfit({1100, 880}, 2.0f, bounds, 30, 2, 2, 2),
              (LauncherPlacement{34, 62, 1852, 944, true}));
    // A display that is not at the origin.
    EXPECT_EQ(launcher_platform_postfit({100, 100}, 0.0f, SDL_Rect{1920, 100, 400, 300}, 0, 0, 0, 0),
              (LauncherPlacement{2070, 200, 100, 100, false}));
    // No room left at all: the size stays, the corner does not go off the bounds.
    EXPECT_EQ(launcher_platform_postfit({100, 100}, 1.0f, SDL_Rect{0, 0, 20, 20}, 0, 0, 0, 0),
              (LauncherPlacement{0, 0, 100, 100, false}));
}

TEST(LauncherWindowFit, Metrics) {
    struct Case {
        int ww, wh, dw, dh;
        float dpi, forced;
        int lw, lh;
        float ui, pointer;
    };
    const Case cases[] = {
        {1100, 880, 1100, 880, 96, 0, 1100, 880, 1.0f, 1.0f},     // plain
        {1100, 880, 2200, 1760, 96, 0, 1100, 880, 2.0f, 1.0f},    // the system scales the drawable
        {1500, 900, 1500, 900, 144, 0, 1000, 600, 1.5f, 1.5f},    // a 144-DPI display, unscaled window
        {1100, 880, 1100, 880, 72, 0, 1100, 880, 1.0f, 1.0f},     // low DPI never shrinks
        {1100, 880, 1100, 880, 0, 2.0f, 550, 440, 2.0f, 2.0f},    // forced
        {1100, 880, 2200, 1760, 0, 2.0f, 1100, 880, 2.0f, 1.0f},  // forced on a scaled drawable
        {0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 1.0f},                    // no window size yet
    };
    for (const Case& c : cases) {
        LauncherPlatform p;
        launcher_platform_compute_metrics(&p, c.ww, c.wh, c.dw, c.dh, c.dpi, c.forced);
        EXPECT_EQ(p.logical_width, c.lw) << c.ww << " dpi " << c.dpi;
        EXPECT_EQ(p.logical_height, c.lh) << c.ww << " dpi " << c.dpi;
        EXPECT_FLOAT_EQ(p.ui_scale, c.ui) << c.ww << " dpi " << c.dpi;
        EXPECT_FLOAT_EQ(p.pointer_scale, c.pointer) << c.ww << " dpi " << c.dpi;
        EXPECT_EQ(p.drawable_width, c.dw);
    }
}

TEST(LauncherWindowFit, TestSwitches) {
    struct Case {
        const char* value;
        float scale;
    };
    const Case scales[] = {{"2", 2.0f}, {"4", 4.0f}, {"1.25", 1.25f}, {"4.5", 0}, {"1", 0},
                           {"", 0},     {"x", 0},    {"-2", 0}};
    for (const Case& c : scales) {
        EnvGuard g("KRT_FORCE_SCALE", c.value);
        EXPECT_FLOAT_EQ(launcher_forced_scale(), c.scale) << c.value;
    }
    struct Bounds {
        const char* value;
        bool ok;
        LauncherSize size;
    };
    const Bounds bounds[] = {{"1280x720", true, {1280, 720}}, {"1280", false, {}}, {"0x720", false, {}},
                             {"-5x5", false, {}},            {"", false, {}},       {"axb", false, {}}};
    for (const Bounds& b : bounds) {
        EnvGuard g("KRT_FORCE_USABLE_BOUNDS", b.value);
        LauncherSize size;
        EXPECT_EQ(launcher_forced_usable_bounds(&size), b.ok) << b.value;
        if (b.ok) {
            EXPECT_EQ(size, b.size);
        }
    }
}

}  // namespace
