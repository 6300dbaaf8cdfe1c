/*
 * Checks that a binding change made through the launcher reaches the right store with the right
 * numbers, and that the labels in the model follow. BindingsGba works on real ini files in the
 * scratch folder, while BindingsSibling installs the recording stores and compares their call
 * lines. Launcher calls count players from 1, but labels and stores count from 0, so player 2
 * appears as 1 in the expectations. The model must be initialised with its profile before
 * launcher_binds_load, and the load comes before any change because it supplies the file names.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "fake_console_stores.h"
#include "launcher/bindings_dispatch.h"
#include "launcher/keybinds_store.h"
#include "launcher/model_capture.h"
#include "model_fixture.h"

namespace {

using launcher_test::fake;
using Calls = std::vector<std::string>;

class BindingsGba : public launcher_test::ModelTest {
  protected:
    BindingsGba() {
        // The key bindings are reset by player number and are not held in the model, so both
        // players are put back to their defaults before the test starts.
        for (int p = 1; p <= 2; ++p) quarlui_keybinds_reset_player(p);
        init();
        config = path("prog/config.ini");
        keybinds = path("prog/keybinds.ini");
    }
    // Swallows whatever the load prints, to keep the test output readable. The files must be
    // written before this call if the test wants them read.
    void load() {
        testing::internal::CaptureStdout();
        launcher_binds_load(m, config.c_str(), keybinds.c_str());
        testing::internal::GetCapturedStdout();
    }
    std::string config, keybinds;
};

TEST_F(BindingsGba, LoadShowsKeysAndHotkeys) {
    // Section and key names match whatever their case, a trailing # comment is cut off, and both
    // "none" and "(unbound)" clear a hotkey. Turbo under [Other] must not count, so hotkey 4 keeps
    // its default, Tab.
    put(config,
        "[keymap]\nfullscreen = none\nReset = Ctrl+T # was Ctrl+R\nPAUSE = (unbound)\n"
        "[Other]\nTurbo = X\n");
    // Just one key per player is given; the others keep their defaults, such as X for A and Right
    // Shift for Select.
    put(keybinds, "[player1]\nup = W\n[player2]\na = None\n");
    load();
    EXPECT_STREQ(m->key_label[0][0], "W");            // Up
    EXPECT_STREQ(m->key_label[0][4], "X");            // A
    EXPECT_STREQ(m->key_label[0][9], "Right Shift");  // Select
    EXPECT_STREQ(m->key_label[1][4], "(unbound)");
    EXPECT_STREQ(m->key_label[2][0], "");  // this store has two players
    EXPECT_STREQ(m->hotkey_label[0], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[1], "Ctrl+T");
    EXPECT_STREQ(m->hotkey_label[2], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[4], "Tab");  // [Other] is not the hotkeys
    EXPECT_STREQ(m->hotkey_label[5], "");
}

TEST_F(BindingsGba, KeysGoToKeybindsBesideTheProgram) {
    load();
    // A missing file reads as empty text, so the comparison below holds whether or not the load
    // wrote one.
    const std::string before = read(keybinds);
    launcher_binds_set_button(m, 3, 0, 4);   // third player: none here
    launcher_binds_set_button(m, 1, 10, 4);  // the GBA has ten buttons
    EXPECT_EQ(read(keybinds), before);
    launcher_binds_set_button(m, 2, 4, SDL_SCANCODE_K);
    // The search includes the section header and the padding, so it also proves that A is the
    // first line of player 2 and that player 1 was not changed instead.
    EXPECT_NE(read(keybinds).find("[player2]\na       = K\n"), std::string::npos);
    EXPECT_STREQ(m->key_label[1][4], "K");
    EXPECT_FALSE(std::filesystem::exists(path("keybinds.ini")));  // not the working folder

    // A reset writes the default key back to the file; it does not just change the label.
    launcher_binds_reset_player(m, 2);
    EXPECT_NE(read(keybinds).find("[player2]\na       = X\n"), std::string::npos);
    EXPECT_STREQ(m->key_label[1][4], "X");
}

TEST_F(BindingsGba, HotkeysAreWrittenOneKeyAtATime) {
    put(config, "[Launcher]\nscale = 3\n\n[KeyMap]\n# Reset = Ctrl+R\nPause = P\n");
    load();
    // Left and right modifiers are folded together: left Ctrl with right Shift becomes
    // "Ctrl+Shift".
    launcher_binds_set_hotkey(m, 1, SDLK_k, KMOD_LCTRL | KMOD_RSHIFT);
    // Key 0 unbinds, and the modifier passed with it is ignored: the file gets "None" and the
    // label "(unbound)".
    launcher_binds_set_hotkey(m, 2, 0, KMOD_CTRL);
    launcher_binds_set_hotkey(m, 3, SDLK_p, KMOD_ALT);
    // An index past the known hotkeys must write nothing.
    launcher_binds_set_hotkey(m, 18, SDLK_a, 0);
    // The commented-out Reset line is replaced where it stands, Pause is rewritten in place and
    // the absent PauseDimmed is added at the end of its section. [Launcher] and the blank line
    // stay as they were.
    EXPECT_EQ(read(config), "[Launcher]\nscale = 3\n\n[KeyMap]\nReset = Ctrl+Shift+K\nPause = None\n"
                            "PauseDimmed = Alt+P\n");
    EXPECT_STREQ(m->hotkey_label[1], "Ctrl+Shift+K");
    EXPECT_STREQ(m->hotkey_label[2], "(unbound)");
}

class BindingsSibling : public launcher_test::ModelTest {
  protected:
    // The order matters: installing empties the recorded state, and the profile must be complete
    // before init reads it. Eight players are allowed, so a refusal for a lower player number
    // comes from the console's own limit. Values filled in before this call are lost.
    void open(const char* console) {
        launcher_test::install_fake_stores();
        profile.console_name = console;
        profile.player_count = 8;
        profile.bios_verify = nullptr;
        init();
        launcher_binds_load(m, "cfg.ini", "keys.ini");
        // Drops the lines recorded while loading, so a test sees just its own operation.
        fake().calls.clear();
    }
    // Takes the player from 1, like the binding calls, while launcher_model_set_source wants an
    // index from 0.
    void gamepad(int player, const char* guid) {
        launcher_model_set_source(m, player - 1, 2, 5, "Pad", guid);
    }
};

TEST_F(BindingsSibling, EachConsoleReachesItsStore) {
    // The actions capture nothing, which lets them be plain function pointers and is why the model
    // is passed in. An empty list means the call must be refused: button 18 on the N64, button 8
    // or camera entry 12 on the NES, player 3 on the Genesis, player 2 on the Game Boy. N64
    // players without a gamepad share device 0, so player 3 writes to 0.
    struct Case {
        const char* console;
        void (*act)(LauncherModel*);
        Calls calls;
    } const cases[] = {
        {"PLAYSTATION", [](LauncherModel* m) { launcher_binds_set_button(m, 2, 5, 4); }, {"psx_set keys.ini 1 5 0 4"}},
        {"PLAYSTATION", [](LauncherModel* m) { launcher_binds_set_button_slot(m, 8, 23, 1, 513); },
         {"psx_set keys.ini 7 23 1 513"}},
        {"PLAYSTATION", [](LauncherModel* m) { launcher_binds_set_button(m, 9, 0, 4); }, {}},
        {"PLAYSTATION", [](LauncherModel* m) { launcher_binds_reset_player(m, 3); }, {"psx_reset keys.ini 2"}},
        {"NINTENDO 64", [](LauncherModel* m) { launcher_binds_set_button(m, 3, 17, 4); },
         {"n64_set keys.ini 0 17 0 1 4"}},
        {"NINTENDO 64", [](LauncherModel* m) { launcher_binds_set_button(m, 3, 18, 4); }, {}},
        {"NINTENDO 64", [](LauncherModel* m) { launcher_binds_set_field(m, 2, 4, 1, 1, 9); },
         {"n64_set keys.ini 0 4 1 1 9"}},
        {"NINTENDO 64", [](LauncherModel* m) { launcher_binds_set_field(m, 2, 4, 1, 3, 9); },
         {"n64_set keys.ini 0 4 1 3 9"}},
        {"NINTENDO 64", [](LauncherModel* m) { launcher_binds_reset_player(m, 1); }, {"n64_reset keys.ini 0"}},
        {"NINTENDO", [](LauncherModel* m) { launcher_binds_set_button(m, 4, 7, 9); }, {"nes_set keys.ini 3 7 9"}},
        {"NINTENDO", [](LauncherModel* m) { launcher_binds_set_button(m, 4, 8, 9); }, {}},
        {"NINTENDO", [](LauncherModel* m) { launcher_binds_set_camera(m, 11, 7); }, {"nes_camera_set keys.ini 11 7"}},
        {"NINTENDO", [](LauncherModel* m) { launcher_binds_set_camera(m, 12, 7); }, {}},
        {"NINTENDO", [](LauncherModel* m) { launcher_binds_reset_camera(m); }, {"nes_camera_reset keys.ini"}},
        {"NINTENDO", [](LauncherModel* m) { launcher_binds_reset_player(m, 8); }, {"nes_reset keys.ini 7"}},
        {"SEGA GENESIS", [](LauncherModel* m) { launcher_binds_set_button(m, 2, 11, 9); },
         {"genesis_set_key keys.ini 1 11 9"}},
        {"GENESIS", [](LauncherModel* m) { launcher_binds_set_button(m, 3, 0, 9); }, {}},
        {"GENESIS", [](LauncherModel* m) { launcher_binds_set_pad_button(m, 1, 3, 2, 1, -5); },
         {"genesis_set_pad keys.ini 0 3 2 1 -5"}},
        {"GAME BOY", [](LauncherModel* m) { launcher_binds_set_button(m, 1, 7, 9); }, {"gb_set keys.ini 7 0 9"}},
        {"GAME BOY COLOR", [](LauncherModel* m) { launcher_binds_set_button_slot(m, 2, 0, 1, 9); }, {}},
        {"GAME BOY COLOR", [](LauncherModel* m) { launcher_binds_reset_player(m, 1); }, {"gb_reset keys.ini"}},
        {"SUPER NINTENDO", [](LauncherModel* m) { launcher_binds_set_camera(m, 0, 7); }, {}},
    };
    for (const Case& c : cases) {
        // Opening anew for each row starts with an empty call list, so rows cannot affect one
        // another.
        open(c.console);
        c.act(m);
        // The first expected call tells rows of the same console apart; the empty check guards the
        // index, as a refused row has no first element.
        EXPECT_EQ(fake().calls, c.calls) << c.console << " " << (c.calls.empty() ? "" : c.calls[0]);
    }
    // The light gun switches go to the NES file whatever the console.
    open("GAME BOY");
    // No model is passed, so the file name "keys.ini" has to come from the preceding load.
    launcher_binds_set_zapper(1, 0);
    EXPECT_EQ(fake().calls, Calls{"nes_zapper_set keys.ini 1 0"});
}

TEST_F(BindingsSibling, GamepadBindingsNeedAGuidAndMirrorN64Fields) {
    open("NINTENDO 64");
    launcher_binds_set_pad_button(m, 2, 6, 2, 1, 0);  // no GUID yet
    // Without a GUID there is no profile to write to, and the N64 field is not mirrored either.
    EXPECT_TRUE(fake().calls.empty());
    gamepad(2, "abc");
    launcher_binds_set_pad_button(m, 2, 6, 2, 1, -300);
    // One change makes three writes in this order: the pad profile, the remembered pad name, and
    // the N64 field for device 1. The triple 2 1 -300 is mirrored as the pair 4 1, without the
    // value.
    EXPECT_EQ(fake().calls, (Calls{"n64_pad_set keys.ini|input.ini abc 6 2 1 -300",
                                   "n64_pad_remember keys.ini|input.ini abc Pad -1",
                                   "n64_set keys.ini 1 6 0 4 1"}));
    EXPECT_STREQ(m->pad_label[1][6], "src abc 6");
    fake().calls.clear();
    // Player 2 now has a gamepad, so the same call that went to device 0 in the table above goes
    // to device 1.
    launcher_binds_set_field(m, 2, 4, 0, 2, 3);  // a gamepad field for a gamepad player
    launcher_binds_reset_player(m, 2);
    EXPECT_EQ(fake().calls, (Calls{"n64_set keys.ini 1 4 0 2 3", "n64_pad_reset keys.ini|input.ini abc",
                                   "n64_reset keys.ini 1"}));

    open("PLAYSTATION");
    gamepad(3, "g3");
    launcher_binds_set_pad_button(m, 3, 23, 1, 4, 0);
    // With a gamepad chosen, the PlayStation reset reaches just the pad profile. Without one, the
    // same call gives "psx_reset keys.ini 2".
    launcher_binds_reset_player(m, 3);
    EXPECT_EQ(fake().calls, (Calls{"psx_pad_set keys.ini|input.ini g3 23 1 4 0",
                                   "psx_pad_remember keys.ini|input.ini g3 Pad -1",
                                   "psx_pad_reset keys.ini|input.ini g3"}));
}

TEST_F(BindingsSibling, DisplayTextsComeFromTheStores) {
    // The steps of open() are done by hand here, because it would install the stores again and
    // wipe the values set next.
    launcher_test::install_fake_stores();
    // Slot 0 fills the main label and slot 1 the alternative one. Code 517 lies above SDL's 512
    // scan codes and is shown as a mouse button.
    fake().values = {{"psx 1 2 0", SDL_SCANCODE_Q}, {"psx 1 2 1", 517}, {"camera 3", SDL_SCANCODE_L},
                     {"zapper mouse", 1}, {"nes 0 1", SDL_SCANCODE_Z}};
    profile.console_name = "PLAYSTATION";
    profile.player_count = 4;
    init();
    // Null file names fall back to "keybinds.ini", as the recorded calls show.
    launcher_binds_load(m, nullptr, nullptr);
    EXPECT_EQ(fake().calls, (Calls{"psx_init keybinds.ini", "psx_pad_init keybinds.ini|input.ini"}));
    EXPECT_STREQ(m->key_label[1][2], "Q");
    EXPECT_STREQ(m->key_label_alt[1][2], "Mouse5");
    EXPECT_STREQ(m->key_label[0][0], "(unbound)");
    // No gamepad was chosen, so the GUID is empty and two spaces remain.
    EXPECT_STREQ(m->pad_label[1][2], "pad  2");

    // The stores stay installed, so the values set above still answer. A new console name takes
    // effect through another init and load.
    profile.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    init();
    launcher_binds_load(m, nullptr, nullptr);
    EXPECT_STREQ(m->camera_label[3], "L");
    EXPECT_STREQ(m->key_label[0][1], "Z");
    EXPECT_EQ(m->zapper_mouse, 1);
    EXPECT_EQ(m->zapper_crosshair, 0);

    profile.console_name = "GENESIS";
    init();
    launcher_binds_load(m, nullptr, nullptr);
    // These follow from the fake's formula: (0, 0, -1) is unbound, (1, 0, -1) is SDL button 0,
    // "a", and (2, 4, -1) is SDL axis 4, the left trigger, with a minus for the negative value.
    EXPECT_STREQ(m->pad_label[0][0], "(unbound)");
    EXPECT_STREQ(m->pad_label[0][1], "a");
    EXPECT_STREQ(m->pad_label[0][2], "lefttrigger-");
}

// Load, set and reset must each return quietly when no store table is present. An unchanged label
// shows that the load did not even write "(unbound)".
TEST_F(BindingsSibling, WithoutInstalledStoresNothingHappens) {
    launcher_console_stores_install(nullptr);
    profile.console_name = "PLAYSTATION";
    init();
    launcher_binds_load(m, "cfg.ini", "keys.ini");
    launcher_binds_set_button(m, 1, 0, 4);
    launcher_binds_set_pad_button(m, 1, 0, 1, 1, 0);
    launcher_binds_reset_player(m, 1);
    EXPECT_STREQ(m->key_label[0][0], "Up");  // the start-up placeholder stays
}

}  // namespace
