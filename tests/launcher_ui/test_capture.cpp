// Binding captures in the frame loop's routing: keys, Escape and Backspace,
// hotkey chords, stick thresholds and assist chords, checked on the files
// the captures write.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/bindings_dispatch.h"
#include "launcher/model_capture.h"
#include "launcher/ui/capture_router.h"
#include "launcher/ui/controller_config.h"
#include "ui_fixture.h"

namespace {

using qui::EventRoute;
using qui::route_event;

SDL_Event key(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event axis(int which, int a, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(a);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

const char* const kShortcuts[2] = {"Rewind", "Fast-forward"};

class Capture : public ui_test::UiTest {
  protected:
    void SetUp() override {
        profile.assist_names = kShortcuts;
        profile.assist_count = 2;
        init(path("game.gba").c_str());
        launcher_binds_load(m, path("config.ini").c_str(), path("keybinds.ini").c_str());
    }
    EventRoute send(const SDL_Event& e) { return route_event(m, e, &armed); }
    std::string keybinds() { return read(path("keybinds.ini")); }
    bool armed = false;
};

TEST_F(Capture, KeyCaptureWritesTheKeybindsFile) {
    ASSERT_EQ(launcher_model_begin_capture(m, 4), 1);  // A
    EXPECT_EQ(send(key(SDLK_k, SDL_SCANCODE_K)), EventRoute::Captured);
    EXPECT_FALSE(m->capture_active);
    EXPECT_NE(keybinds().find("= K\n"), std::string::npos) << keybinds();
    EXPECT_STREQ(m->key_label[0][4], "K");

    // A first Backspace clears; a repeated one binds Backspace itself.
    launcher_model_begin_capture(m, 4);
    send(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(keybinds().find("= K\n"), std::string::npos) << keybinds();
    launcher_model_begin_capture(m, 4);
    send(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, true));
    EXPECT_NE(keybinds().find("= Backspace\n"), std::string::npos) << keybinds();

    // Escape changes nothing and ends the capture; nothing reaches the GUI.
    const std::string before = keybinds();
    launcher_model_begin_capture(m, 4);
    EXPECT_EQ(send(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)), EventRoute::Captured);
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(keybinds(), before);
    EXPECT_EQ(send(key(SDLK_j, SDL_SCANCODE_J)), EventRoute::Gui);
}

TEST_F(Capture, HotkeyCaptureWaitsForAChord) {
    launcher_model_begin_hk_capture(m, 0);
    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_EQ(send(mouse), EventRoute::Dropped);
    SDL_Event shift = key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    send(shift);
    EXPECT_TRUE(m->hotkey_capture_active);
    send(key(SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT));
    EXPECT_FALSE(m->hotkey_capture_active);
    EXPECT_NE(read(path("config.ini")).find("Fullscreen = Shift+F5"), std::string::npos) << read(path("config.ini"));
    EXPECT_STREQ(m->hotkey_label[0], "Shift+F5");

    launcher_model_begin_hk_capture(m, 0);
    send(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    EXPECT_NE(read(path("config.ini")).find("Fullscreen = None"), std::string::npos);
}

// A binding file that cannot be replaced (its temporary name is taken by a
// folder) leaves the old file whole and puts the failure on the error line;
// the next write that lands takes the line away again.
TEST_F(Capture, FailedBindingWritesAreShown) {
    struct Case {
        const char* file;
        void (*begin)(LauncherModel*);
        SDL_Keycode sym;
        SDL_Scancode scancode;
    };
    const Case cases[] = {
        {"keybinds.ini", [](LauncherModel* model) { launcher_model_begin_capture(model, 4); }, SDLK_k, SDL_SCANCODE_K},
        {"config.ini", [](LauncherModel* model) { launcher_model_begin_hk_capture(model, 0); }, SDLK_F6,
         SDL_SCANCODE_F6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = read(path(c.file));
        std::filesystem::create_directory(path(c.file) + ".tmp");
        c.begin(m);
        send(key(c.sym, c.scancode));
        EXPECT_EQ(read(path(c.file)), before);
        EXPECT_NE(std::string(m->error_text).find("Could not save " + path(c.file)), std::string::npos)
            << m->error_text;
        std::filesystem::remove(path(c.file) + ".tmp");
        c.begin(m);
        send(key(c.sym, c.scancode));
        EXPECT_NE(read(path(c.file)), before);
        EXPECT_STREQ(m->error_text, "");
    }
    // Another operation's error is not the binding layer's to clear.
    std::snprintf(m->error_text, sizeof m->error_text, "%s", "bios missing");
    launcher_model_begin_capture(m, 4);
    send(key(SDLK_l, SDL_SCANCODE_L));
    EXPECT_STREQ(m->error_text, "bios missing");
}

TEST_F(Capture, StickNeedsAFirmPushAndAssistTakesChords) {
    // A player pad capture on a console without a known pad: a 19999 push
    // does nothing, 20000 binds with its direction.
    m->settings.player_source[0] = 2;
    launcher_model_begin_pad_capture(m, 4);
    ASSERT_TRUE(m->capture_active);
    send(axis(3, 1, 19999));
    EXPECT_TRUE(m->capture_active);
    send(axis(3, 1, -20000));
    EXPECT_FALSE(m->capture_active);

    // Assist shortcuts the launcher owns take button chords and stick moves.
    m->assist_rebind_offered = 1;
    launcher_model_begin_assist_capture(m, 0, 1);
    ASSERT_TRUE(m->capture_active);
    send(axis(9, 0, 19999));
    EXPECT_TRUE(m->capture_active);
    send(axis(9, 0, 32000));
    EXPECT_EQ(m->settings.assist_pad[0], 101);
    EXPECT_FALSE(m->capture_active);
}

TEST_F(Capture, EscapeStopsTheAutomaticMapping) {
    m->view = kViewController;
    auto view = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("c");
        qui::draw_controller_config_view(m, theme);
        ImGui::End();
    };
    ASSERT_TRUE(click(view, "Auto Map All"));
    frames(view, 2);
    ASSERT_GE(qui::automap_step(), 1);
    ASSERT_TRUE(m->capture_active);
    send(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(qui::automap_step(), -1);
    frames(view, 2);
    EXPECT_FALSE(m->capture_active);

    // Its Cancel button works while a capture waits: the mouse reaches it.
    ASSERT_TRUE(click(view, "Auto Map All"));
    frames(view, 2);
    ASSERT_TRUE(m->capture_active);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_EQ(send(press), EventRoute::Gui);
    ASSERT_TRUE(click(view, "Cancel Auto Map"));
    EXPECT_EQ(qui::automap_step(), -1);
    EXPECT_FALSE(m->capture_active);
}

TEST(PadLabels, CodesReadAsButtonsAxesAndChords) {
    char out[96];
    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{0, "(unbound)"}, Case{-3, "(unbound)"}, Case{1, "a"}, Case{5, "select"},
                          Case{8, "l3"}, Case{10, "l1"}, Case{1000, "(unbound)"}, Case{1005, "a + x"},
                          Case{100, "leftx-"}, Case{101, "leftx+"}, Case{111, "righttrigger+"}}) {
        qui::settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    char small[4];
    qui::settings_pad_label(1005, small, sizeof small);
    EXPECT_STREQ(small, "a +");
}

}  // namespace
