// The launcher model's binding dispatch and media operations reaching the
// sibling consoles' stores through the installed table, down to the files.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/bindings_dispatch.h"
#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/console_store_table.h"
#include "launcher/model_capture.h"
#include "launcher/model_fixture.h"
#include "launcher/model_media.h"
#include "launcher/pad_profiles.h"

namespace {

// Given to launcher_model_set_source and then expected unchanged as the key of the [gamepads]
// line, so input and check share one string.
constexpr char kGuid[] = "030000005e0400008e02000010010000";

// Each test changes bindings through the launcher calls and then checks two results: the text in
// the scratch folder's files and the label the model shows. The binding calls count players from 1
// while the label arrays count from 0, so player 2 is key_label[1].
class StoreRoutes : public launcher_test::ModelTest {
  protected:
    StoreRoutes() { quarlui_binds_take_write_status(nullptr, 0); }

    // The profile has to be filled in before init() builds the model from it, and the bindings are
    // loaded last because they need that model. A test may call this again to move to another
    // console. Whatever loading prints to stderr is captured and dropped.
    void open(const char* console, const char* keys) {
        install_sibling_console_stores();
        profile.console_name = console;
        profile.player_count = 4;
        profile.zapper_offered = 1;
        profile.bios_verify = nullptr;
        init();
        testing::internal::CaptureStderr();
        launcher_binds_load(m, "config.ini", keys);
        testing::internal::GetCapturedStderr();
    }
    // Reads the file afresh on each call, so it sees what is on disk and not what the model
    // remembers. The line breaks inside the expected texts pin down line ends and the order of
    // neighbouring lines.
    bool has(const std::string& file, const std::string& text) { return read(path(file)).find(text) != std::string::npos; }
};

TEST_F(StoreRoutes, PlayStationKeysAndGamepadsReachTheirFiles) {
    open("PLAYSTATION", "keybinds.ini");
    // No binding has been changed yet, so loading alone must have written both files. The fifth
    // player's section is expected although open() sets a player count of 4.
    EXPECT_TRUE(has("keybinds.ini", "[player5]\nup        = Up\n"));
    EXPECT_TRUE(has("input.ini", "[controller]\nenabled = true\n"));
    EXPECT_STREQ(m->key_label[0][6], "X");

    // Slot 1 is the alternate key: the first key X stays, K is added after it on the same line,
    // and the label appears in key_label_alt.
    launcher_binds_set_button_slot(m, 2, 6, 1, SDL_SCANCODE_K);
    EXPECT_TRUE(has("keybinds.ini", "[player2]\nup        = Up\n"));
    EXPECT_TRUE(has("keybinds.ini", "cross     = X, K\n"));
    EXPECT_STREQ(m->key_label_alt[1][6], "K");

    // The source call takes the player as 0 where the binding calls below take 1; both mean the
    // first player.
    launcher_model_set_source(m, 0, 2, 5, "Pad One", kGuid);
    launcher_binds_set_pad_button(m, 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_TRUE(has("input.ini", std::string("[gamepads]\n") + kGuid + " = Pad One\n"));
    EXPECT_TRUE(has("input.ini", "cross     = y\n"));
    EXPECT_STREQ(m->pad_label[0][6], "y");

    // The GUID stays the key of the line and just the name behind it changes.
    launcher_binds_rename_psx_gamepad(m, 1, "My Pad");
    EXPECT_TRUE(has("input.ini", std::string(kGuid) + " = My Pad\n"));
    launcher_binds_reset_player(m, 1);  // a gamepad player: the gamepad's mapping
    EXPECT_STREQ(m->pad_label[0][6], "a");
}

TEST_F(StoreRoutes, N64CapturesAreMirroredIntoTheRunnersFile) {
    open("NINTENDO 64", nullptr);
    launcher_model_set_source(m, 0, 2, 5, "Pad", kGuid);
    // One capture must land in two files in two notations: the axis number 5 with its sign in
    // input.cfg, and SDL's axis name in input.ini.
    launcher_binds_set_pad_button(m, 1, 2, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    EXPECT_TRUE(has("input.cfg", "pad.Z.0=axis+:5\n"));
    EXPECT_TRUE(has("input.ini", "z           = righttrigger+\n"));
    EXPECT_STREQ(m->pad_label[0][2], "righttrigger+");

    // The file holds the SDL scancode as a number, and SDL_SCANCODE_K is 14.
    launcher_binds_set_button(m, 2, 0, SDL_SCANCODE_K);
    EXPECT_TRUE(has("input.cfg", "kb.A.0=key:14\n"));
    EXPECT_STREQ(m->key_label[1][0], "K");
    launcher_binds_set_field(m, 1, 0, 0, 0, -1);  // unbound
    EXPECT_TRUE(has("input.cfg", "pad.A.0=none\n"));
}

TEST_F(StoreRoutes, NesGenesisAndGameBoyReachTheirFiles) {
    open("NINTENDO", "nes.ini");
    // The leading line break in the expected text makes sure the header starts a line, and the
    // line after it shows that button 4 is written as a.
    launcher_binds_set_button(m, 3, 4, SDL_SCANCODE_J);
    launcher_binds_set_camera(m, 0, SDL_SCANCODE_I);
    launcher_model_toggle_zapper_crosshair(m);
    EXPECT_TRUE(has("nes.ini", "\n[player3]\na = J\n"));
    EXPECT_TRUE(has("nes.ini", "[camera]\n# Optional Rodaz/3D camera keys. Gamepad look defaults to the right "
                               "stick.\nlook_up = I\n"));
    EXPECT_TRUE(has("nes.ini", "crosshair = false\n"));

    open("GENESIS", "genesis.ini");
    launcher_binds_set_button(m, 2, 11, SDL_SCANCODE_TAB);
    // Kind 2 is an axis, here number 1, and of the value -9 just the sign is kept: the file gets
    // axis:1:- and the label lefty-.
    launcher_binds_set_pad_button(m, 2, 0, 2, 1, -9);
    EXPECT_TRUE(has("genesis.ini", "[input.p2]\nkey.Up = 12\n"));
    EXPECT_TRUE(has("genesis.ini", "key.Mode = 43\n"));
    EXPECT_TRUE(has("genesis.ini", "pad.Up = axis:1:-\n"));
    EXPECT_STREQ(m->pad_label[1][0], "lefty-");

    open("GAME BOY", "prefs.ini");
    // Filling the second slot of select must leave the second slot of up empty, which the file
    // spells none and the label (unbound).
    launcher_binds_set_button_slot(m, 1, 7, 1, SDL_SCANCODE_W);
    EXPECT_TRUE(has("prefs.ini", "keyboard.up.1=none\n"));
    EXPECT_TRUE(has("prefs.ini", "keyboard.select.1=key:26\n"));
    EXPECT_STREQ(m->key_label_alt[0][7], "W");
    EXPECT_STREQ(m->key_label_alt[0][0], "(unbound)");
}

TEST_F(StoreRoutes, ANewMemoryCardIsFormattedAndAssigned) {
    open("PLAYSTATION", "keybinds.ini");
    launcher_model_new_memcard(m, 1, "card2.mcd");
    // 131072 bytes are 128 KiB, the size of a PlayStation memory card image.
    EXPECT_EQ(std::filesystem::file_size(path("card2.mcd")), 131072u);
    EXPECT_STREQ(m->settings.memcard_path[1], "card2.mcd");

    // A copy, so the comparison below still has the old path if the call overwrites the array. The
    // folder "missing" does not exist, so the card can't be created and slot 0 must keep its path.
    const std::string before = m->settings.memcard_path[0];
    testing::internal::CaptureStderr();
    launcher_model_new_memcard(m, 0, "missing/card1.mcd");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m->settings.memcard_path[0], before);
}

TEST_F(StoreRoutes, AFailedWriteShowsOnTheErrorLineUntilAWriteSucceeds) {
    open("GENESIS", "gone/genesis.ini");
    testing::internal::CaptureStderr();
    launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_W);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->error_text, "Could not save gone/genesis.ini.");
    EXPECT_STREQ(m->key_label[0][0], "W");  // the change is kept for this session

    std::filesystem::create_directories(path("gone"));
    // This write must carry the earlier failed change as well: W is scancode 26 and S is 22, and
    // both lines are expected in the file.
    launcher_binds_set_button(m, 1, 1, SDL_SCANCODE_S);
    EXPECT_STREQ(m->error_text, "");
    EXPECT_TRUE(has("gone/genesis.ini", "key.Up = 26\nkey.Down = 22\n"));

    // Another operation's error is not the store's to clear.
    std::snprintf(m->error_text, sizeof m->error_text, "%s", "BIOS file not found.");
    launcher_binds_set_button(m, 1, 2, SDL_SCANCODE_A);
    EXPECT_STREQ(m->error_text, "BIOS file not found.");
}

}  // namespace
