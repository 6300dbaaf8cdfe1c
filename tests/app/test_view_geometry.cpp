// The view's size: the resize-driven choice for a given window, the view
// decision before the window opens, and the update on a real (offscreen)
// window that carries the choice to the picture unit, the window, the
// widened-view globals and the game's callbacks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/game_hooks.h"
#include "app/run_state.h"
#include "app/view_geometry.h"
#include "gba/ppu/widescreen_hooks.h"
#include "support/env_guard.h"

namespace {

using corvane::ResizeViewRequest;
using corvane::ViewSize;
using test_support::EnvGuard;

// Builds a request from whole-window sizes, with the game's width and height limits passed in.
// Fields not set here, such as native, density and view_zoom, keep the struct's defaults; tests
// that need them switch them on afterwards.
ResizeViewRequest window_of(int32_t w, int32_t h, uint16_t max_w, uint16_t max_h) {
    ResizeViewRequest r;
    r.drawable_width = w;
    r.drawable_height = h;
    r.px_per_mm = 3.78f;
    r.max_resize_width = max_w;
    r.max_view_height = max_h;
    return r;
}

// The shorter side of the view stays at native size and the other grows to match the window. For
// 1280 x 640 the view keeps 160 rows and gets 160 * 1280 / 640 = 320 columns, 80 more than 240, so
// 40 on either side. Width 1250 gives 312.5, expected as 313; its 73 extra columns split into 36
// left and 37 right. The limits apply after that: 2560 x 640 asks for 640 columns and gets 400 or
// 576.
TEST(ResizeView, FollowsTheWindowShapeWithinTheGameLimits) {
    struct Case {
        const char* what;
        ResizeViewRequest request;
        ViewSize want;
    };
    // Without the pin this window would get 576 columns, so the expected 240 x 160 can come only
    // from the native flag.
    ResizeViewRequest native = window_of(2560, 640, 576, 864);
    native.native = true;
    const Case cases[] = {
        {"exactly 3:2", window_of(960, 640, 576, 864), {240, 160, 0, 0, 0, 0}},
        {"2:1 gains columns", window_of(1280, 640, 576, 160), {320, 160, 40, 40, 0, 0}},
        {"capped by the game", window_of(2560, 640, 400, 160), {400, 160, 80, 80, 0, 0}},
        {"square gains rows", window_of(960, 960, 576, 240), {240, 240, 0, 0, 40, 40}},
        {"rows capped", window_of(960, 1920, 576, 240), {240, 240, 0, 0, 40, 40}},
        {"odd extra column goes right", window_of(1250, 640, 576, 160), {313, 160, 36, 37, 0, 0}},
        {"maximum below 240 counts as 240", window_of(1280, 640, 200, 160), {240, 160, 0, 0, 0, 0}},
        {"maximum above 576 counts as 576", window_of(2560, 640, 1000, 160), {576, 160, 168, 168, 0, 0}},
        {"height maximum above 864 counts as 864", window_of(240, 2000, 576, 2000), {240, 864, 0, 0, 352, 352}},
        {"empty drawable", window_of(0, 640, 576, 864), {240, 160, 0, 0, 0, 0}},
        {"negative drawable", window_of(1280, -5, 576, 864), {240, 160, 0, 0, 0, 0}},
        {"the game pins the view", native, {240, 160, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(corvane::choose_resize_view(c.request), c.want) << c.what;
}

// Size here comes from millimetres rather than from filling the window: 960 / 3 = 320 columns and
// 640 / 3 = 213 rows, whose 53 extra rows split 26 above and 27 below. With zoom 2 a view pixel
// covers 6, the result falls under 240 x 160, and native size wins. When the width hits the
// maximum, the height follows the window's shape: 576 * 1080 / 1920 = 324.
TEST(ResizeView, DensityModeKeepsAPhysicalPixelSize) {
    struct Case {
        const char* what;
        int32_t w, h;
        float px_per_mm, mm_per_pixel, zoom;
        ViewSize want;
    };
    const Case cases[] = {
        // One view pixel = 0.3 mm x 10 px/mm = 3 drawable pixels.
        {"target size rules", 960, 640, 10.0f, 0.3f, 1.0f, {320, 213, 40, 40, 26, 27}},
        {"zoom doubles the pixel", 960, 640, 10.0f, 0.3f, 2.0f, {240, 160, 0, 0, 0, 0}},
        // A big window at low density fills up to the game's maximum.
        {"widest view", 1920, 1080, 3.78f, 0.3f, 1.0f, {576, 324, 168, 168, 82, 82}},
        {"never below native", 240, 160, 10.0f, 0.3f, 1.0f, {240, 160, 0, 0, 0, 0}},
        // Unusable densities fall back to their floors rather than dividing by zero.
        {"zero density and zoom", 1152, 1728, 0.0f, 0.0f, 0.0f, {576, 864, 168, 168, 352, 352}},
        {"not a number", 1152, 1728, NAN, NAN, NAN, {576, 864, 168, 168, 352, 352}},
        {"empty drawable", 0, 0, 10.0f, 0.3f, 1.0f, {240, 160, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Both limits are at their largest here, so the rows for zero and not-a-number inputs can
        // show the full 576 x 864.
        ResizeViewRequest r = window_of(c.w, c.h, 576, 864);
        r.density = true;
        r.px_per_mm = c.px_per_mm;
        r.mm_per_pixel = c.mm_per_pixel;
        r.view_zoom = c.zoom;
        EXPECT_EQ(corvane::choose_resize_view(r), c.want) << c.what;
    }
}

// ---- The run's view ----------------------------------------------------------

int g_margin_calls = 0;
// Results live in globals because the callbacks are plain function pointers that receive no
// pointer back to the fixture.
uint32_t g_margin_left = 0, g_margin_right = 0;
std::vector<uint32_t> g_frame_widths;
bool g_pin_native = false;

void on_margins(uint32_t left, uint32_t right) {
    ++g_margin_calls;
    g_margin_left = left;
    g_margin_right = right;
}
void on_frame_start(const corvane::GameFrameInfo* info) { g_frame_widths.push_back(info->view_width); }
// The policy is read from the global at the time of the call, so a test can pin the view halfway
// through by flipping g_pin_native.
void on_policy(corvane::ViewPolicy* p) { p->native = g_pin_native; }

// Holds a complete run with a bus, a picture unit and game callbacks, but opens no window by
// itself. A test first adjusts options_ or run_.args, then calls set_up_view, then open_window,
// and after that alternates resize_window with update_resize_view.
class RunView : public ::testing::Test {
  protected:
    // Tests change options_ after this constructor and expect set_up_view to notice, so run_ must
    // keep looking at this same object rather than at a copy.
    RunView() : run_(0, nullptr, options_) {
        options_.max_view_width = 576;
        options_.resize_view_capable = true;
        options_.max_resize_width = 480;
        options_.max_view_height = 320;
        options_.mm_per_pixel = 0.3f;
        options_.view_margin_callback = on_margins;
        options_.frame_start_callback = on_frame_start;
        options_.view_policy_callback = on_policy;
        // The default arguments are made from options_, so the options have to be filled in before
        // this call.
        run_.args = corvane::make_default_args(options_);
        run_.args.window = true;
        run_.args.resize_view = true;
        run_.args.quiet = true;
        run_.bus = std::make_unique<gba::GbaBus>();
        run_.ppu = std::make_unique<gba::GbaPpu>();
        // The bus gets a bare pointer; run_.ppu remains the owner and has to outlive its use
        // through the bus.
        run_.bus->io.ppu = run_.ppu.get();
        // The globals outlast a fixture, so counts from an earlier test are cleared here. The two
        // margin values are not, and mean something only once g_margin_calls shows a call.
        g_margin_calls = 0;
        g_frame_widths.clear();
        g_pin_native = false;
    }
    // Runs even when a failed ASSERT ends the test early, so the window does not stay open into
    // the next test.
    ~RunView() override { run_.window.close(); }

    // Passes on the view size and resize_capable as they stand, which is why set_up_view has to
    // come first.
    bool open_window() {
        return run_.window.open(1, int32_t(run_.view_width()), int32_t(run_.view_height()), "view",
                                nullptr, false, false, run_.resize_capable, false);
    }
    // Looks the window up through SDL by trying ids 1 to 511 and keeps the last match, the one
    // with the highest id. A failed ASSERT leaves this helper but not the test that called it.
    static void resize_window(int w, int h) {
        SDL_Window* found = nullptr;
        for (Uint32 id = 1; id < 512; ++id)
            if (SDL_Window* win = SDL_GetWindowFromID(id)) found = win;
        ASSERT_NE(found, nullptr);
        SDL_SetWindowSize(found, w, h);
    }

    // Members are built in declaration order and destroyed in reverse. The guards therefore cover
    // the whole life of run_, and options_ exists before run_ is constructed from it.
    EnvGuard video_{"SDL_VIDEODRIVER", "offscreen"};
    EnvGuard audio_{"SDL_AUDIODRIVER", "dummy"};
    EnvGuard render_{"SDL_RENDER_DRIVER", "software"};
    EnvGuard width_{"CORVANE_VIEW_WIDTH", nullptr};
    EnvGuard widescreen_{"CORVANE_WIDESCREEN", nullptr};
    EnvGuard drawable_{"CORVANE_FORCE_DRAWABLE", nullptr};
    corvane::RunOptions options_;
    corvane::RunState run_;
};

// Resizing takes a capable game, a maximum above the native 240 and a window; the last three rows
// drop one condition apiece and keep the configured 300 columns.
TEST_F(RunView, TheResizeRequestNeedsTheGameAndAWindow) {
    struct Case {
        bool capable;
        uint16_t max_resize;
        bool window;
        int32_t fullscreen;
        bool want_capable;
        uint32_t want_width;  // from a configured width of 300
    };
    const Case cases[] = {
        {true, 480, true, 0, true, 300},
        {true, 480, true, 1, true, 240},  // fullscreen starts native; the window decides
        {false, 480, true, 0, false, 300},
        {true, 240, true, 0, false, 300},
        {true, 480, false, 0, false, 300},
    };
    for (const Case& c : cases) {
        options_.resize_view_capable = c.capable;
        options_.max_resize_width = c.max_resize;
        run_.args.window = c.window;
        run_.args.fullscreen = c.fullscreen;
        run_.args.view_width = 300;
        // The rows share one run_, so a true left by the row before must not pass for this row's
        // answer.
        run_.resize_capable = false;
        corvane::set_up_view(run_);
        EXPECT_EQ(run_.resize_capable, c.want_capable) << c.capable << c.max_resize << c.window;
        EXPECT_EQ(run_.view_width(), c.want_width) << c.capable << c.max_resize << c.window;
        EXPECT_EQ(uint32_t(g_ws_view_width), c.want_width);
    }
}

TEST_F(RunView, FollowsTheWindowAndTellsTheGame) {
    corvane::set_up_view(run_);
    ASSERT_TRUE(run_.resize_capable);
    ASSERT_TRUE(open_window());

    // The window opened at 3:2: nothing to change.
    EXPECT_FALSE(corvane::update_resize_view(run_));
    EXPECT_EQ(run_.view_width(), 240u);

    // A 2:1 window: 160 rows stay and the width becomes 320, which puts 40 extra columns on either
    // side.
    resize_window(640, 320);
    ASSERT_TRUE(corvane::update_resize_view(run_));
    EXPECT_EQ(run_.view_width(), 320u);
    EXPECT_EQ(run_.view_height(), 160u);
    EXPECT_EQ(run_.ppu->margin_left, 40u);
    EXPECT_EQ(run_.ppu->margin_right, 40u);
    EXPECT_EQ(g_ws_view_width, 320);
    EXPECT_EQ(g_ws_extra, 40u);
    EXPECT_EQ(g_ws_active, 1);
    EXPECT_EQ(run_.args.view_width, 320);
    // Three bytes per pixel, and the buffer is expected to be zeroed as well as resized.
    EXPECT_EQ(run_.frame_buffer, std::vector<uint8_t>(320 * 160 * 3, 0));
    EXPECT_EQ(g_margin_calls, 1);
    EXPECT_EQ(g_margin_left, 40u);
    // Calling back() on an empty vector is undefined, so the test stops here if no frame start was
    // reported.
    ASSERT_FALSE(g_frame_widths.empty());
    EXPECT_EQ(g_frame_widths.back(), 320u);
    run_.window.present(run_.frame_buffer.data());

    // Unchanged size: nothing happens, and the game hears nothing.
    const size_t frame_calls = g_frame_widths.size();
    EXPECT_FALSE(corvane::update_resize_view(run_));
    EXPECT_EQ(g_frame_widths.size(), frame_calls);

    // Taller than 3:2: rows instead of columns; the margin callback ran once per run.
    resize_window(480, 480);
    ASSERT_TRUE(corvane::update_resize_view(run_));
    EXPECT_EQ(run_.view_width(), 240u);
    EXPECT_EQ(run_.view_height(), 240u);
    EXPECT_EQ(run_.ppu->margin_top, 40u);
    EXPECT_EQ(g_ws_view_width, 240);
    // The widened view stays on although the width is back to 240, because the 80 extra rows count
    // too.
    EXPECT_EQ(g_ws_active, 1);
    EXPECT_EQ(g_margin_calls, 1);
    EXPECT_EQ(run_.frame_buffer.size(), size_t(240 * 240 * 3));
    run_.window.present(run_.frame_buffer.data());

    // Back to 3:2 switches the widened view off.
    resize_window(480, 320);
    ASSERT_TRUE(corvane::update_resize_view(run_));
    EXPECT_EQ(run_.view_width(), 240u);
    EXPECT_EQ(run_.view_height(), 160u);
    EXPECT_EQ(g_ws_active, 0);

    // A game that pins its view keeps 240 x 160 whatever the window does.
    g_pin_native = true;
    resize_window(960, 320);
    // Unpinned, a 3:1 window would give 480 columns. The view was already 240 x 160 after the step
    // above, so pinning it changes nothing and the update reports false.
    EXPECT_FALSE(corvane::update_resize_view(run_));
    EXPECT_EQ(run_.view_width(), 240u);
}

TEST_F(RunView, AGameThatHasNotOptedInKeepsItsView) {
    options_.resize_view_capable = false;
    corvane::set_up_view(run_);
    ASSERT_FALSE(run_.resize_capable);
    ASSERT_TRUE(open_window());
    resize_window(960, 320);
    EXPECT_FALSE(corvane::update_resize_view(run_));
    EXPECT_EQ(run_.view_width(), 240u);
    EXPECT_EQ(g_ws_active, 0);
    // The buffer is still empty because no update took effect, even though the window really
    // became 3:1.
    EXPECT_TRUE(run_.frame_buffer.empty());
}

}  // namespace
