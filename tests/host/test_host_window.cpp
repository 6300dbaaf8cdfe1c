// The host window on SDL's offscreen video driver, software renderer and
// dummy audio driver: no display, no sound card.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/touch_hub.h"
#include "host/touch_pad.h"
#include "host_test_util.h"
#include "support/env_guard.h"

using namespace corvane;
using host_test::read_file;
using host_test::scratch_dir;
using host_test::write_file;
using test_support::EnvGuard;

namespace {

// Gives each test its own closed HostWindow in a controlled environment. SDL, the TouchHub and the
// environment variables belong to the whole process, so what one test changes there could reach
// the next; SetUp and TearDown limit that.
class HostWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings from the developer's shell, such as a forced drawable size or a screen model,
        // would change the sizes and colours the tests expect.
        for (const char* name : {"CORVANE_SCREEN", "CORVANE_TOUCH_CONTROLS", "CORVANE_AUDIO_DIRECT",
                                 "CORVANE_SAFE_INSETS", "CORVANE_TOUCH_DPI", "CORVANE_FORCE_DRAWABLE",
                                 "CORVANE_PRESENT_CADENCE", "CORVANE_VSYNC", "CORVANE_AUDIO_PROBE",
                                 "CORVANE_AUDIO_DEVICE"})
            guards_.push_back(std::make_unique<EnvGuard>(name, nullptr));
        // The hub is one shared instance, so touches or claims from an earlier test would
        // otherwise show up in this one's drain().
        TouchHub::instance().reset_for_tests();
    }
    // Closes the window while the driver guards still exist. Tests that already closed it are
    // fine, as a second close() does nothing.
    void TearDown() override { window_.close(); }

    // The guard stays in guards_ until the fixture is destroyed, so the value covers the rest of
    // the test. Tests call this before the open() that should see the value.
    void set_env(const char* name, const char* value) {
        guards_.push_back(std::make_unique<EnvGuard>(name, value));
    }

    // The view size given here also fixes the frame size: present() is then handed w * h * 3 bytes
    // of RGB24.
    bool open(int32_t scale, int32_t w, int32_t h, bool sharp = false) {
        return window_.open(scale, w, h, "test", nullptr, false, sharp, false, false);
    }

    // The newest SDL window of the process (ids only grow).
    static SDL_Window* sdl_window() {
        SDL_Window* found = nullptr;
        // There is no call here to ask the HostWindow for its SDL window, so ids are tried in turn
        // and the last hit wins. The scan ends at 511, which bounds how many windows one test
        // process may create.
        for (Uint32 id = 1; id < 512; ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
        // Null when no window exists, so callers need a successful open() first.
        return found;
    }

    // What the window shows, as RGB24 rows of output pixels.
    static std::vector<uint8_t> read_back(int& w, int& h) {
        SDL_Renderer* r = SDL_GetRenderer(sdl_window());
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(r, &lw, &lh);
        // With a logical size set, the renderer scales and letterboxes, and the read would be
        // limited to that area. Switching it off makes the read cover the bars as well, in real
        // output pixels.
        SDL_RenderSetLogicalSize(r, 0, 0);
        SDL_GetRendererOutputSize(r, &w, &h);
        std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        // A null rectangle means the whole target, and the pitch of w * 3 leaves no padding, so
        // pixel (x, y) starts at (y * w + x) * 3.
        EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, px.data(), w * 3), 0)
            << SDL_GetError();
        // A width of 0 means no logical size was in use, so there is nothing to put back.
        if (lw > 0) SDL_RenderSetLogicalSize(r, lw, lh);
        return px;
    }

    // Builds a picture in which neighbouring pixels differ, so a wrong scale or offset shows up.
    // Values wrap at 256: pixel (301, 200) is (45, 88, 229). Columns 256 apart therefore look the
    // same.
    static std::vector<uint8_t> pattern(int w, int h) {
        std::vector<uint8_t> f(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y * 3);
                p[2] = static_cast<uint8_t>(x ^ y);
            }
        return f;
    }

    // Queues a key press without a release. SDL_PushEvent does not change SDL's own keyboard
    // state, so the key does not count as held.
    static void push_key(SDL_Keycode key, Uint16 mod, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        SDL_PushEvent(&e);
    }

    // x and y are fractions of the window from 0 to 1, as SDL defines finger events, not pixels.
    // The finger id comes back as the pointer of the hub's events.
    static void push_finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    }

    // These three guards are built with the fixture, before SetUp() and before any open(), so SDL
    // sees the drivers when its subsystems start.
    EnvGuard video_{"SDL_VIDEODRIVER", "offscreen"};
    EnvGuard audio_{"SDL_AUDIODRIVER", "dummy"};
    EnvGuard render_{"SDL_RENDER_DRIVER", "software"};
    std::vector<std::unique_ptr<EnvGuard>> guards_;
    // Declared last and so destroyed first, while the guards above are still in place.
    HostWindow window_;
};

// Paints an opaque green square in view pixels, so its size on the output follows the window
// scale: 2 x 2 becomes 4 x 4 at scale 2.
void draw_marker(HostOverlay* o) {
    o->fill_rect(0, 0, 2, 2, 0, overlay_rgba(0, 255, 0, 255), kOverlayView);
}

}  // namespace

TEST_F(HostWindowTest, ClosedWindowAnswersDefaults) {
    EXPECT_FALSE(window_.is_open());
    EXPECT_TRUE(HostWindow::is_available());
    EXPECT_TRUE(window_.assist_tools_enabled());
    EXPECT_EQ(window_.fast_forward_multiplier(), 4);
    EXPECT_EQ(window_.volume(), 100);
    // 96 dpi divided by 25.4 mm per inch, the value used when no window can tell the real density.
    EXPECT_FLOAT_EQ(window_.px_per_mm(), 3.7795277f);
    EXPECT_EQ(window_.window_scale(), 1);
    EXPECT_EQ(window_.fullscreen(), 0);
    EXPECT_FALSE(window_.linear_filter());
    EXPECT_FALSE(window_.audio_enabled());
    EXPECT_FALSE(window_.fps_readout());
    EXPECT_FALSE(window_.touch_pad_visible());
    EXPECT_FALSE(window_.wait_for_foreground());
    int32_t w = 0, h = 0;
    EXPECT_FALSE(window_.drawable_size(&w, &h));
    const HostInput in = window_.pump();
    // A closed window asks to quit, so a loop that pumps it ends instead of spinning.
    EXPECT_TRUE(in.quit);
    // The ten key bits are active low: a set bit means released, and 0x3FF means nothing is
    // pressed.
    EXPECT_EQ(in.keys, 0x3FF);
    window_.set_volume(5);  // setters on a closed window do nothing
    window_.present(nullptr);
    window_.close();
    EXPECT_EQ(window_.volume(), 100);
}

TEST_F(HostWindowTest, OpensWithSaneSizesAndReopens) {
    // Scale 0, a width of 0, a negative height and a null title are each replaced by a default: a
    // 240 x 160 view at scale 1, titled "corvane".
    ASSERT_TRUE(window_.open(0, 0, -5, nullptr, nullptr, false, false, false, false));
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window(), &w, &h);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window()), "corvane");
    EXPECT_TRUE(open(3, 320, 160));  // already open: nothing changes
    SDL_GetWindowSize(sdl_window(), &w, &h);
    EXPECT_EQ(w, 240);
    window_.close();
    window_.close();
    EXPECT_FALSE(window_.is_open());
    // After a close the new arguments do count: 240 at scale 2 gives a window 480 wide.
    ASSERT_TRUE(open(2, 240, 160));
    SDL_GetWindowSize(sdl_window(), &w, &h);
    EXPECT_EQ(w, 480);
}

TEST_F(HostWindowTest, PresentsTheFrameItIsGiven) {
    ASSERT_TRUE(open(2, 240, 160));
    const std::vector<uint8_t> frame = pattern(240, 160);
    window_.present(frame.data());
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = read_back(w, h);
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 320);
    // At scale 2 each frame pixel fills a 2 x 2 block, so output (3, 5) must show frame pixel (1,
    // 2). The match is exact, which rules out any blending between neighbours.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(shown[(static_cast<size_t>(y) * w + x) * 3 + c],
                          frame[(static_cast<size_t>(y / 2) * 240 + x / 2) * 3 + c])
                    << x << "," << y;
}

TEST_F(HostWindowTest, ScreenModelCorrectsThePresentedFrame) {
    // The variable says "classic" while open() is passed "raw". White comes out tinted, so the
    // variable wins.
    set_env("CORVANE_SCREEN", "classic");
    ASSERT_TRUE(window_.open(1, 240, 160, "t", "raw", false, false, false, false));
    // Kept const and checked again at the end, because the correction has to work on a copy.
    const std::vector<uint8_t> white(240 * 160 * 3, 0xFF);
    window_.present(white.data());
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = read_back(w, h);
    EXPECT_EQ(shown[0], 252);
    EXPECT_EQ(shown[1], 238);
    EXPECT_EQ(shown[2], 242);
    EXPECT_EQ(white[0], 0xFF);  // the caller's frame is not touched
}

TEST_F(HostWindowTest, CustomViewFitsWholeAspectUnits) {
    ASSERT_TRUE(open(1, 320, 160));
    const std::vector<uint8_t> frame = pattern(320, 160);
    // A 2:1 view in 640 x 400 is limited by the width: 640 x 320, with the remaining 80 rows split
    // into 40 above and 40 below.
    SDL_SetWindowSize(sdl_window(), 640, 400);
    window_.present(frame.data());
    int w = 0, h = 0;
    std::vector<uint8_t> shown = read_back(w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    // Picture at (0, 40) scaled 2x; bars above and below in the clear colour.
    EXPECT_EQ(shown[(10 * 640 + 10) * 3 + 0], 7);
    EXPECT_EQ(shown[(10 * 640 + 10) * 3 + 2], 20);
    // Two opposite corners of the picture and one point inside. Output (301, 200) maps back to
    // frame pixel (150, 80), and (639, 359) to (319, 159).
    for (const auto& [x, y] : {std::pair{0, 40}, {639, 359}, {301, 200}}) {
        const size_t at = (static_cast<size_t>(y) * 640 + x) * 3;
        // Subtracting 40 removes the upper bar before halving; without it the row would be 20 too
        // low in the frame.
        const size_t src = (static_cast<size_t>((y - 40) / 2) * 320 + x / 2) * 3;
        EXPECT_EQ(shown[at], frame[src]) << x << "," << y;
        EXPECT_EQ(shown[at + 1], frame[src + 1]) << x << "," << y;
    }

    // A new view size takes frames of that size.
    EXPECT_TRUE(window_.set_surface_size(320, 160));
    // A zero side is refused and the earlier size stays in force.
    EXPECT_FALSE(window_.set_surface_size(0, 160));
    // From here present() reads 400 x 200 frames, so passing it the old 320 x 160 buffer would
    // read past its end.
    ASSERT_TRUE(window_.set_surface_size(400, 200));
    const std::vector<uint8_t> bigger = pattern(400, 200);
    window_.present(bigger.data());
    shown = read_back(w, h);  // 2:1 again: 640 x 320 from (0, 40), 1.6 output pixels each
    EXPECT_EQ(shown[(40 * 640 + 0) * 3 + 1], bigger[1]);
    // The last output pixel must reach the last frame pixel: 639 / 1.6 is 399 and (359 - 40) / 1.6
    // is 199, both rounded down.
    EXPECT_EQ(shown[(359 * 640 + 639) * 3 + 0], bigger[(199 * 400 + 399) * 3 + 0]);
}

TEST_F(HostWindowTest, SharpScalerStretchesAWholeMultiple) {
    ASSERT_TRUE(open(1, 320, 160, /*sharp=*/true));
    // 1366 / 320 is about 4.27, so no whole factor fills this window. The 2:1 picture becomes 1366
    // x 683, with about 42 rows of bar above and below.
    SDL_SetWindowSize(sdl_window(), 1366, 768);
    std::vector<uint8_t> red(320 * 160 * 3, 0);
    // One flat colour keeps the expected value independent of how neighbouring pixels are blended
    // while stretching.
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 200;
    window_.present(red.data());
    window_.present(red.data());  // the target is reused
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = read_back(w, h);
    ASSERT_EQ(w, 1366);
    const size_t centre = (384 * 1366 + 683) * 3;
    // Scaling in two steps may round, so one level of difference is allowed in red; green is 0 in
    // the source and must stay 0.
    EXPECT_NEAR(shown[centre], 200, 1);
    EXPECT_EQ(shown[centre + 1], 0);
    EXPECT_EQ(shown[(20 * 1366 + 683) * 3], 7);  // above the 683 px tall picture
    // Choosing a filter by hand ends the sharp mode, and switching the filter off again does not
    // bring it back.
    window_.set_linear_filter(true);
    EXPECT_TRUE(window_.linear_filter());
    window_.set_linear_filter(false);
    window_.present(red.data());  // sharp stays off for good: a plain copy
}

TEST_F(HostWindowTest, SettersClampAndFollowTheirRules) {
    ASSERT_TRUE(open(2, 240, 160));
    // Volume is held to 0..100: 150 becomes 100 and -3 becomes 0.
    window_.set_volume(150);
    EXPECT_EQ(window_.volume(), 100);
    window_.set_volume(-3);
    EXPECT_EQ(window_.volume(), 0);
    // 2 + 20 is cut to the largest scale, 8, and the window follows at 240 * 8 = 1920 wide. Going
    // 20 down from there stops at 1.
    window_.adjust_scale(20);
    EXPECT_EQ(window_.window_scale(), 8);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window(), &w, &h);
    EXPECT_EQ(w, 240 * 8);
    window_.adjust_scale(-20);
    EXPECT_EQ(window_.window_scale(), 1);

    // Modes are held to 0..2, so 7 asks for mode 2 and -1 for mode 0.
    window_.set_fullscreen(7);
    if (window_.fullscreen() == 2) {  // the driver may refuse; then nothing changes
        // In fullscreen the scale must not move, or leaving fullscreen would bring back a window
        // of another size.
        window_.adjust_scale(3);
        EXPECT_EQ(window_.window_scale(), 1);
    }
    window_.set_fullscreen(-1);
    EXPECT_EQ(window_.fullscreen(), 0);

    window_.set_title("Corvane");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window()), "Corvane");
    window_.set_fps_readout(true);
    const std::vector<uint8_t> frame(240 * 160 * 3, 0);
    window_.present(frame.data());
    // The rate is measured over time, so the second present has to come late enough for the title
    // to be refreshed.
    SDL_Delay(520);
    window_.present(frame.data());
    // The escaped bytes are the UTF-8 form of the dash that separates the title from the readout.
    EXPECT_NE(std::string(SDL_GetWindowTitle(sdl_window())).find("Corvane \xE2\x80\x94 "), std::string::npos);
    EXPECT_NE(std::string(SDL_GetWindowTitle(sdl_window())).find(" fps"), std::string::npos);
    window_.set_fps_readout(false);
    // Switching the readout off restores the plain title at once, without waiting for another
    // present.
    EXPECT_STREQ(SDL_GetWindowTitle(sdl_window()), "Corvane");

    window_.set_resize_driven_view(true);  // the offscreen driver cannot show resizability
    window_.set_caller_option(7);
    EXPECT_EQ(window_.caller_option(), 7u);
}

TEST_F(HostWindowTest, PumpTurnsKeysIntoSlotsAndHotkeys) {
    ASSERT_TRUE(open(1, 240, 160));
    // Modifiers decide what an F key does: Shift saves to the slot, while Ctrl or no modifier
    // loads from it. Some rows check that nothing happens, such as P without Shift.
    const struct {
        SDL_Keycode key;
        Uint16 mod;
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*check)(const HostInput&);
    } cases[] = {
        {SDLK_F3, KMOD_LSHIFT, "Shift+F3 saves", [](const HostInput& i) { return i.save_slot == 3 && i.load_slot == 0; }},
        {SDLK_F3, KMOD_LCTRL, "Ctrl+F3 loads", [](const HostInput& i) { return i.load_slot == 3 && i.save_slot == 0; }},
        {SDLK_F9, KMOD_NONE, "F9 loads", [](const HostInput& i) { return i.load_slot == 9; }},
        {SDLK_RETURN, KMOD_LALT, "Alt+Return", [](const HostInput& i) { return i.toggle_fullscreen; }},
        {SDLK_RETURN, KMOD_LALT | KMOD_LCTRL, "Ctrl+Alt+Return", [](const HostInput& i) { return !i.toggle_fullscreen; }},
        {SDLK_p, KMOD_RSHIFT, "Shift+P", [](const HostInput& i) { return i.toggle_pause; }},
        {SDLK_p, KMOD_NONE, "P alone", [](const HostInput& i) { return !i.toggle_pause; }},
        {SDLK_f, KMOD_NONE, "F", [](const HostInput& i) { return i.toggle_fps; }},
        {SDLK_ESCAPE, KMOD_NONE, "Escape", [](const HostInput& i) { return i.quit; }},
        {SDLK_TAB, KMOD_NONE, "Turbo has no press action", [](const HostInput& i) { return !i.quit && !i.toggle_fps; }},
    };
    for (const auto& c : cases) {
        push_key(c.key, c.mod);
        // One pump per case: each call reports what arrived since the last one, so an earlier
        // hotkey does not leak into the next row.
        const HostInput in = window_.pump();
        EXPECT_TRUE(c.check(in)) << c.what;
        EXPECT_EQ(in.keys, 0x3FF) << c.what;
    }
    // Holding F makes the system send repeats; if they counted, the readout would flicker on and
    // off.
    push_key(SDLK_f, KMOD_NONE, /*repeat=*/true);
    EXPECT_FALSE(window_.pump().toggle_fps);
    push_key(SDLK_F2, KMOD_NONE);
    push_key(SDLK_F5, KMOD_NONE);
    EXPECT_EQ(window_.pump().load_slot, 5);  // the later F key wins
}

TEST_F(HostWindowTest, PumpReportsQuitAndLifecycle) {
    ASSERT_TRUE(open(1, 240, 160));
    SDL_Event e{};
    e.type = SDL_APP_WILLENTERBACKGROUND;
    SDL_PushEvent(&e);
    // Two equal events in one pump still make one background report.
    SDL_PushEvent(&e);
    HostInput in = window_.pump();
    EXPECT_TRUE(in.background);
    EXPECT_FALSE(in.quit);
    // The "will enter" and "did enter" events describe the same period, so the second of the pair
    // must stay quiet.
    e.type = SDL_APP_DIDENTERBACKGROUND;
    SDL_PushEvent(&e);
    EXPECT_FALSE(window_.pump().background);  // once per background period

    e.type = SDL_APP_DIDENTERFOREGROUND;
    SDL_PushEvent(&e);
    // True means the application came back and may go on. Returning also ends the background
    // period, so the next one is reported again.
    EXPECT_TRUE(window_.wait_for_foreground());
    window_.pump();  // SDL delivers events pushed after a wait from the next pump on
    e.type = SDL_APP_DIDENTERBACKGROUND;
    SDL_PushEvent(&e);
    EXPECT_TRUE(window_.pump().background);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    // A quit that arrives during the wait ends it with false, so the caller must stop and not
    // resume.
    EXPECT_FALSE(window_.wait_for_foreground());
    window_.pump();

    // SDL_Event is a union, so it is cleared before another member is filled in; leftovers of the
    // previous event would be read as window fields.
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    EXPECT_TRUE(window_.pump().quit);
    e = SDL_Event{};
    e.type = SDL_APP_TERMINATING;
    SDL_PushEvent(&e);
    in = window_.pump();
    // Terminating implies quit as well, so a caller that looks only at quit still stops.
    EXPECT_TRUE(in.terminating);
    EXPECT_TRUE(in.quit);
}

TEST_F(HostWindowTest, ControllerDrivesKeysAndAssistsAndMayBeUnplugged) {
    // The offscreen window never has input focus; SDL drops controller input
    // of unfocused applications unless told otherwise.
    set_env("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // The test starts the subsystem itself because the virtual device must exist before open(),
    // which is when the window looks for a controller.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // A second handle on the same device, used to set its buttons and axes from the test.
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    ASSERT_TRUE(open(1, 240, 160));

    // Virtual button states take effect when SDL next updates its joysticks, so the change is seen
    // by the following pump().
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    HostInput in = window_.pump();
    // A clears 0x001, left clears 0x020 and the left shoulder clears 0x200, so 0x3FF becomes
    // 0x1DE.
    EXPECT_EQ(in.keys, 0x3FF & ~(0x001 | 0x020 | 0x200));
    EXPECT_FALSE(in.turbo);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);

    // Right trigger pulled: fast-forward held; left trigger: rewind pulses.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    in = window_.pump();
    EXPECT_EQ(in.keys, 0x3FF);
    EXPECT_TRUE(in.turbo);
    // Turbo is a level that stays true while held, but rewind comes as single pulses: true now,
    // false on the next pump, true again after the 520 ms pause.
    EXPECT_TRUE(in.rewind);
    EXPECT_FALSE(window_.pump().rewind);
    SDL_Delay(520);
    EXPECT_TRUE(window_.pump().rewind);
    // A trigger's raw axis runs from -32768 (released) to 32767.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // The released pump in between matters: it ends the hold, so the next pull counts as a new one
    // and need not wait out the pulse interval.
    EXPECT_FALSE(window_.pump().rewind);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    EXPECT_TRUE(window_.pump().rewind);  // a new hold pulses at once

    // Unplugged mid-game: a message, and the keyboard carries on.
    SDL_JoystickClose(stick);
    // Capture starts before the detach, but the message is printed by the pump() that handles the
    // removal, so it has to stay on until after that call.
    testing::internal::CaptureStderr();
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    in = window_.pump();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("controller id="), std::string::npos) << messages;
    EXPECT_NE(messages.find("keyboard only"), std::string::npos) << messages;
    EXPECT_EQ(in.keys, 0x3FF);
    // The right trigger was still pulled when the device went away, so losing the controller must
    // also release what it held.
    EXPECT_FALSE(in.turbo);
    EXPECT_FALSE(window_.pump().quit);
}

TEST_F(HostWindowTest, NoDisplayFailsCleanly) {
    // SDL keeps a video driver that is already running. Stopping it first forces open() to start
    // one under the new variable.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    set_env("SDL_VIDEODRIVER", "no_such_driver");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open(1, 240, 160));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("host_window: SDL_InitSubSystem(VIDEO) failed: "), std::string::npos) << messages;
    EXPECT_FALSE(window_.is_open());
    // A failed open() leaves the window in the same state as one that was never opened.
    EXPECT_TRUE(window_.pump().quit);
}

TEST_F(HostWindowTest, NoDisplayIsOneClearFailure) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With no driver named, SDL chooses for itself, which is the situation this failure message is
    // about.
    set_env("SDL_VIDEODRIVER", nullptr);
    struct Case {
        const char* display;
        const char* wayland;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, "", "(DISPLAY and WAYLAND_DISPLAY are not set)"},
        // Displays that do not answer: SDL would fall back to a driver that
        // shows nothing and the run would play unseen.
        {":65000", "corvane-no-such-display", "(SDL fell back to its \"offscreen\" video driver)"},
    };
    for (const Case& c : cases) {
        // The first case mixes null and an empty string: both count as not set.
        set_env("DISPLAY", c.display);
        set_env("WAYLAND_DISPLAY", c.wayland);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open(1, 240, 160));
        const std::string messages = testing::internal::GetCapturedStderr();
        // The whole line is matched, from the prefix to the newline, so the reason and the advice
        // have to stay in one message.
        EXPECT_NE(messages.find(std::string("host_window: no display to open a window on ") + c.why +
                                "; set DISPLAY or run with --no-window\n"),
                  std::string::npos)
            << messages;
        EXPECT_FALSE(window_.is_open());
        // A refused open() has to stop video again. If it stayed up, the next case would meet a
        // running driver and SDL would not choose anew.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }

    // Asked for by name, the same driver is fine.
    set_env("SDL_VIDEODRIVER", "offscreen");
    EXPECT_TRUE(open(1, 240, 160));
}

TEST_F(HostWindowTest, NoAudioDeviceMeansASilentRun) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    set_env("SDL_AUDIODRIVER", "no_such_driver");
    testing::internal::CaptureStderr();
    // Sound is optional: open() still succeeds, and the failure is seen in the messages and in
    // audio_enabled().
    ASSERT_TRUE(open(1, 240, 160));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("SDL_InitSubSystem(AUDIO) failed"), std::string::npos) << messages;
    EXPECT_NE(messages.find("running without sound"), std::string::npos) << messages;
    EXPECT_FALSE(window_.audio_enabled());
    const std::vector<int16_t> samples(1024, 100);
    // The game may keep sending samples without checking for a device; they have nowhere to go and
    // must do no harm.
    window_.push_audio_samples(samples.data(), samples.size(), 32768);
    // Enabling needs a device, so the request has no effect here.
    window_.set_audio_enabled(true);
    EXPECT_FALSE(window_.audio_enabled());
}

TEST_F(HostWindowTest, CallbackAudioPlaysFromTheStart) {
    ASSERT_TRUE(open(1, 240, 160));
    // Enabled before any sample has arrived, unlike the direct mode, which waits for its queue to
    // fill.
    EXPECT_TRUE(window_.audio_enabled());
    const std::vector<int16_t> samples(2048, 100);
    // 20 x 2,048 samples are 1.25 s of sound at 32,768 Hz, pushed at once. The call must cope with
    // getting far ahead of playback.
    for (int i = 0; i < 20; ++i) window_.push_audio_samples(samples.data(), samples.size(), 32768);
    window_.set_audio_enabled(false);
    EXPECT_FALSE(window_.audio_enabled());
    window_.set_audio_enabled(true);
    EXPECT_TRUE(window_.audio_enabled());
}

TEST_F(HostWindowTest, DirectAudioStartsOnceEnoughIsQueued) {
    // Direct mode feeds SDL's audio queue and holds the device paused until enough is waiting, so
    // that it does not run dry at the start.
    set_env("CORVANE_AUDIO_DIRECT", "1");
    ASSERT_TRUE(open(1, 240, 160));
    EXPECT_FALSE(window_.audio_enabled());
    // One sample short of the limit: 8,191 samples of 2 bytes. At 65,536 Hz the samples are queued
    // without a change in number, so the byte counts are exact.
    const std::vector<int16_t> samples(8191, 100);
    window_.push_audio_samples(samples.data(), samples.size(), 65536);  // 16,382 bytes
    EXPECT_FALSE(window_.audio_enabled());
    window_.push_audio_samples(samples.data(), 1, 65536);  // 16,384 bytes
    EXPECT_TRUE(window_.audio_enabled());
}

// The queue is fed at the device's rate whatever rate the game runs at: 4,000
// samples take twice the room at 32,768 Hz and half at 131,072 Hz.
TEST_F(HostWindowTest, DirectAudioConvertsTheGamesRate) {
    set_env("CORVANE_AUDIO_DIRECT", "1");
    ASSERT_TRUE(open(1, 240, 160));
    const std::vector<int16_t> samples(4000, 100);
    // The window's device: the open one, paused until enough is queued.
    SDL_AudioDeviceID device = 0;
    // SDL reports unused ids as stopped, so the first paused one is the device just opened. This
    // must run before any push, as enough queued sound would start it.
    for (SDL_AudioDeviceID id = 1; id < 32 && !device; ++id)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PAUSED) device = id;
    ASSERT_NE(device, 0u);
    // Bytes become samples by halving, since each sample is a 16-bit value.
    const auto queued = [device] { return static_cast<double>(SDL_GetQueuedAudioSize(device)) / 2; };
    // A change of rate finishes the previous conversion, so each part is in
    // the queue whole once the next one begins.
    window_.push_audio_samples(samples.data(), samples.size(), 32768);
    // The single sample at another rate is there to finish the first conversion; without it the
    // resampler would still hold back the tail.
    window_.push_audio_samples(samples.data(), 1, 131072);
    // 4,000 samples at half the device's rate become 8,000. That is 16,000 bytes, below the start
    // limit, so playback has not taken any yet. The margin covers the resampler's edges.
    EXPECT_NEAR(queued(), 8000, 40);
    // With the one sample sent before, this makes 4,000 at twice the device's rate. They become
    // 2,000 and bring the total to 10,000.
    window_.push_audio_samples(samples.data(), samples.size() - 1, 131072);
    window_.push_audio_samples(samples.data(), 1, 32768);
    EXPECT_NEAR(queued(), 10000, 40);
}

// Half of -3 is -1.5 and must give -1, not -2. Rounding down, as a shift would, pulls negative
// samples away from zero and adds a small offset to quiet sound.
TEST(HostAudio, VolumeScalesTowardZero) {
    const int16_t in[] = {-3, 3, 32767, -32768, 0};
    int16_t out[5];
    host_detail::scale_volume(in, out, 5, 50);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 16383);
    EXPECT_EQ(out[3], -16384);
    host_detail::scale_volume(in, out, 5, 0);
    for (const int16_t s : out) EXPECT_EQ(s, 0);
}

TEST_F(HostWindowTest, OnScreenPadPressesKeysAndKeepsItsSection) {
    const auto dir = scratch_dir();
    // A foreign section in the same file. Saving the pad's state must write it back byte for byte.
    const std::string launcher = "[Launcher]\nskip_launcher = 1\n\n";
    write_file(dir / "config.ini", launcher + "[Touch]\npad_visible = 1\n");
    set_env("CORVANE_TOUCH_CONTROLS", "1");
    // 127 dpi / 25.4 gives a round density, so the layout computed below matches the window's
    // without depending on the display.
    set_env("CORVANE_TOUCH_DPI", "127");  // 5 px per mm
    ASSERT_TRUE(open(4, 240, 160));
    window_.configure_touch(false, 0, -1, false);
    EXPECT_FALSE(window_.touch_pad_visible());  // the game's default: hidden
    // Naming the directory also reads the file, and its pad_visible = 1 overrides the hidden
    // default set just before.
    window_.set_touch_config_dir(dir.string().c_str());
    EXPECT_TRUE(window_.touch_pad_visible());   // the saved choice wins
    EXPECT_FLOAT_EQ(window_.px_per_mm(), 5.0f);

    const std::vector<uint8_t> frame(240 * 160 * 3, 0);
    // Presenting is what hands the current geometry to the hub; the layout below is built from it.
    window_.present(frame.data());
    const TouchPresentation tp = TouchHub::instance().presentation();
    ASSERT_EQ(tp.drawable_w, 960);
    // The same layout function is given the same geometry as the window's, so the test finds the
    // buttons without fixed coordinates.
    PadGeometry g;
    g.px_per_mm = tp.px_per_mm;
    g.drawable_w = tp.drawable_w;
    g.drawable_h = tp.drawable_h;
    g.game_w = tp.layout_w;
    g.game_h = tp.layout_h;
    const PadLayout pad = compute_pad_layout(g);
    // Layout positions are in drawable pixels, while finger events take fractions, hence the
    // division.
    const auto nx = [&](float x) { return x / static_cast<float>(tp.drawable_w); };
    const auto ny = [&](float y) { return y / static_cast<float>(tp.drawable_h); };

    push_finger(SDL_FINGERDOWN, 11, nx(pad.a_x), ny(pad.a_y));
    EXPECT_EQ(window_.pump().keys, 0x3FF & ~0x001);
    // One finger drives one button at a time: sliding from A to B releases bit 0x001 and presses
    // 0x002 without a lift.
    push_finger(SDL_FINGERMOTION, 11, nx(pad.b_x), ny(pad.b_y));  // sliding to B
    EXPECT_EQ(window_.pump().keys, 0x3FF & ~0x002);
    push_finger(SDL_FINGERDOWN, 12, 0.5f, 0.3f);  // off the pad: goes to the hub
    push_finger(SDL_FINGERUP, 11, nx(pad.b_x), ny(pad.b_y));
    EXPECT_EQ(window_.pump().keys, 0x3FF);
    // Just finger 12 is in the drain. Finger 11 landed on the pad, which keeps its whole track, so
    // the game does not see a button press as a touch.
    const TouchDrain d = TouchHub::instance().drain(1, 0);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].pointer, 12);
    EXPECT_TRUE(d.events[0].in_view);

    testing::internal::CaptureStderr();
    window_.set_touch_pad_visible(false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("touch pad hidden"), std::string::npos);
    EXPECT_FALSE(window_.touch_pad_visible());
    // Changing the visibility rewrites that one value at once; the launcher section and its blank
    // line stay as they were.
    EXPECT_EQ(read_file(dir / "config.ini"), launcher + "[Touch]\npad_visible = 0\n");
    testing::internal::CaptureStderr();
    window_.set_touch_pad_visible(false);  // unchanged and already saved: nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostWindowTest, ToggleButtonFlipsOnTapAndMovesOnDrag) {
    const auto dir = scratch_dir();
    set_env("CORVANE_TOUCH_CONTROLS", "1");
    set_env("CORVANE_TOUCH_DPI", "127");
    ASSERT_TRUE(open(4, 240, 160));
    window_.configure_touch(true, 0, 1, false);
    window_.set_touch_config_dir(dir.string().c_str());
    EXPECT_TRUE(window_.touch_pad_visible());
    const std::vector<uint8_t> frame(240 * 160 * 3, 0);
    window_.present(frame.data());
    PadGeometry g;
    g.px_per_mm = 5;
    g.drawable_w = 960;
    g.drawable_h = 640;
    g.game_w = 960;
    g.game_h = 640;
    const PadLayout pad = compute_pad_layout(g);
    // Centre of the toggle button as fractions of the 960 x 640 drawable.
    const float tx = (pad.toggle.x + pad.toggle.w / 2) / 960, ty = (pad.toggle.y + pad.toggle.h / 2) / 640;

    push_finger(SDL_FINGERDOWN, 1, tx, ty);
    // One pixel of drift is still a tap, so it flips the pad instead of moving the button.
    push_finger(SDL_FINGERUP, 1, tx + 1.0f / 960, ty);
    // Hiding the pad prints a message; the capture keeps it out of the test output.
    testing::internal::CaptureStderr();
    window_.pump();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window_.touch_pad_visible());
    // The directory held no file before, so the first save has to create it with its section.
    EXPECT_EQ(read_file(dir / "config.ini"), "[Touch]\npad_visible = 0\n");

    push_finger(SDL_FINGERDOWN, 2, tx, ty);
    // Half the window is far beyond a tap's drift, so this moves the button. It also shows that
    // the toggle still reacts while the pad is hidden.
    push_finger(SDL_FINGERMOTION, 2, 0.5f, 0.5f);
    push_finger(SDL_FINGERUP, 2, 0.5f, 0.5f);
    window_.pump();
    EXPECT_FALSE(window_.touch_pad_visible());
    // The drop point is saved as fractions, so it suits other window sizes, and the earlier
    // pad_visible line is kept.
    EXPECT_EQ(read_file(dir / "config.ini"), "[Touch]\npad_visible = 0\ntoggle_x = 0.5\ntoggle_y = 0.5\n");
}

TEST_F(HostWindowTest, MouseStandsInForFingersWithTouchEmulation) {
    ASSERT_TRUE(open(4, 240, 160));
    // The last argument switches the emulation on; the mouse and Backspace below then act as touch
    // input.
    window_.configure_touch(false, 0, 0, true);
    const std::vector<uint8_t> frame(240 * 160 * 3, 0);
    window_.present(frame.data());
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = 0;
    // The right button stands for a two-finger tap and needs no release: the press alone yields
    // the finished gesture.
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 480;
    e.button.y = 320;
    SDL_PushEvent(&e);
    push_key(SDLK_BACKSPACE, KMOD_NONE);
    window_.pump();
    const TouchDrain d = TouchHub::instance().drain(1, 0);
    ASSERT_EQ(d.gestures.size(), 2u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::TwoFingerTap);
    EXPECT_EQ(d.gestures[0].fingers, 2);
    EXPECT_EQ(d.gestures[0].source, TouchSource::Mouse);
    // At scale 4 the pointer at (480, 320) is view position (120, 80).
    EXPECT_FLOAT_EQ(d.gestures[0].x, 120);
    EXPECT_FLOAT_EQ(d.gestures[0].y, 80);
    EXPECT_TRUE(d.gestures[0].start_in_view);
    EXPECT_EQ(d.gestures[1].kind, GestureKind::Back);
    // A back is a host action; the pump took it.
    EXPECT_TRUE(TouchHub::instance().take_host_actions().empty());
}

TEST_F(HostWindowTest, OverlayCallbackDrawsOverThePicture) {
    set_env("CORVANE_SAFE_INSETS", "-4,10,0,0");
    ASSERT_TRUE(open(2, 240, 160));
    window_.set_host_overlay(draw_marker);
    window_.set_view_margins(1, 2, 3, 4);
    const std::vector<uint8_t> frame(240 * 160 * 3, 0);
    window_.present(frame.data());
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = read_back(w, h);
    EXPECT_EQ(shown[1], 255);                       // the marker: 4 x 4 output pixels
    // Output (3, 3) is the last pixel of the marker, and (5, 5) lies just outside it.
    EXPECT_EQ(shown[(3 * 480 + 3) * 3 + 1], 255);
    EXPECT_EQ(shown[(5 * 480 + 5) * 3 + 1], 0);
    // The native view is letterboxed by the renderer: the layout is the output.
    window_.set_host_overlay(nullptr);
    // Each present draws the whole picture again, so the marker disappears once the callback is
    // removed.
    window_.present(frame.data());
    EXPECT_EQ(read_back(w, h)[1], 0);
}

TEST_F(HostWindowTest, TouchPresentationCarriesGeometry) {
    set_env("CORVANE_SAFE_INSETS", "-4,10,0,0");
    set_env("CORVANE_TOUCH_DPI", "30");  // below 40: ignored
    ASSERT_TRUE(open(2, 320, 160));
    // The claim bits are passed on to the hub unchanged, where they are read back below as 0x2.
    window_.configure_touch(true, 0x2, 0, false);
    window_.set_view_margins(40, 40, 0, 0);
    const std::vector<uint8_t> frame(320 * 160 * 3, 0);
    window_.present(frame.data());
    const TouchPresentation p = TouchHub::instance().presentation();
    EXPECT_EQ(p.drawable_w, 640);
    EXPECT_EQ(p.layout_w, 640);
    EXPECT_EQ(p.integer_scale, 2);
    EXPECT_EQ(p.view_w, 320);
    EXPECT_EQ(p.margins[0], 40u);
    // The inset of -4 is raised to 0, while the valid 10 beside it is kept.
    EXPECT_EQ(p.insets[0], 0);
    EXPECT_EQ(p.insets[1], 10);
    // With the density of 30 dpi ignored, the hub must hold the same fallback value the window
    // itself reports.
    EXPECT_FLOAT_EQ(p.px_per_mm, window_.px_per_mm());
    EXPECT_EQ(TouchHub::instance().claims(), 0x2u);
    EXPECT_EQ(TouchHub::instance().gesture_config().long_press_ms, 450u);
}

TEST_F(HostWindowTest, ForcedDrawableSizeAndCadenceDump) {
    const auto dir = scratch_dir();
    // The reported size comes from the variable, even though the window itself is opened for a 240
    // x 160 view at scale 1.
    set_env("CORVANE_FORCE_DRAWABLE", "1280x720");
    set_env("CORVANE_PRESENT_CADENCE", "1");
    set_env("CORVANE_PRESENT_CADENCE_DUMP", (dir / "cadence.csv").string().c_str());
    ASSERT_TRUE(open(1, 240, 160));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(window_.drawable_size(&w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // Both output pointers are required; with one missing the call reports failure.
    EXPECT_FALSE(window_.drawable_size(&w, nullptr));
    const std::vector<uint8_t> frame(240 * 160 * 3, 0);
    for (int i = 0; i < 3; ++i) window_.present(frame.data());
    testing::internal::CaptureStderr();
    // The dump is written when the window closes, so the file must not be read before this.
    window_.close();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dumped 3 presents"), std::string::npos);
    const std::string csv = read_file(dir / "cadence.csv");
    // One line per present plus one more: 3 + 1 newlines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
}

TEST_F(HostWindowTest, HapticsAndSettingsRequests) {
    host_haptic_pulse(10, 1.0f);  // no window yet: nothing
    ASSERT_TRUE(open(1, 240, 160));
    testing::internal::CaptureStderr();
    window_.haptic_pulse(0, 1.0f);  // no duration: not even a probe
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // The free function finds the open window by itself and shares its probe result with the
    // member call after it, which is why two pulses give one message.
    host_haptic_pulse(10, 5.0f);
    window_.haptic_pulse(10, 0.5f);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "host_window: haptics unavailable\n");  // probed once

    // The result tells whether a request was already waiting: false for the first, true for the
    // second. The pump takes the request, so the next one counts as new.
    EXPECT_FALSE(host_request_settings_menu());
    EXPECT_TRUE(host_request_settings_menu());
    window_.pump();
    EXPECT_FALSE(host_request_settings_menu());
}
