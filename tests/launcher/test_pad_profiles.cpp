/*
 * Drives the launcher model through assigning, saving, renaming, applying and deleting gamepad
 * profiles, with fake stores in place of the real ones. The fixture's open() picks a console, and
 * each test then sets player sources and calls the launcher_binds functions. Results are read from
 * two places: the model's settings, and the list of calls the fake stores recorded. A player
 * source of 2 is a gamepad and 1 is the keyboard.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_console_stores.h"
#include "launcher/bindings_dispatch.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/model_capture.h"
#include "launcher/model_media.h"
#include "launcher/pad_profiles.h"
#include "model_fixture.h"

namespace {

using corvane::launcher::LauncherPadState;
using launcher_test::fake;
using Calls = std::vector<std::string>;

// Builds the state of one connected pad. snprintf keeps both strings terminated within their fixed
// arrays, cutting a longer one.
LauncherPadState pad(int id, const char* name, const char* guid) {
    LauncherPadState p;
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

class PadProfiles : public launcher_test::ModelTest {
  protected:
    // Prepares a model for the named console, which decides whether the PlayStation or the N64
    // functions act. The call list is cleared last, so a test compares just the store calls it
    // causes itself, even when it opens a second console.
    void open(const char* console) {
        launcher_test::install_fake_stores();
        profile.console_name = console;
        profile.player_count = 4;
        profile.bios_verify = nullptr;
        init();
        launcher_binds_load(m, "cfg.ini", "dir/keys.ini");
        fake().calls.clear();
    }
};

TEST(PadNames, FallbackNames) {
    EXPECT_EQ(launcher_fallback_pad_name(""), "Controller");
    EXPECT_EQ(launcher_fallback_pad_name("abc"), "Controller abc");
    // A long GUID is shortened to an ellipsis and its last eight characters, while the short "abc"
    // above is shown whole.
    EXPECT_EQ(launcher_fallback_pad_name("030000005e040000ea02000000007801"), "Controller \u202600007801");
}

TEST_F(PadProfiles, ConnectedPadsGoToGamepadPlayers) {
    open("PLAYSTATION");
    launcher_model_toggle_multitap(m);
    // Both players are set to gamepad without a name or GUID, which leaves the choice of pad to
    // the sync.
    launcher_model_set_source(m, 0, 2, 0, nullptr, nullptr);
    launcher_model_set_source(m, 1, 2, 0, nullptr, nullptr);
    const LauncherPadState one[] = {pad(3, "Gamepad", "AAAA1111")};
    launcher_binds_sync_psx_pad_sources(m, one, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "AAAA1111");
    // The second player gets the same pad when no other qualifies.
    EXPECT_STREQ(m->settings.pad_guid[1], "AAAA1111");
    EXPECT_EQ(m->pad_instance_id[0], 3);

    // With no pad connected a remembered one is taken; names fall back.
    launcher_model_set_source(m, 2, 2, 0, nullptr, nullptr);
    // Players 0 and 1 already hold the first remembered pad, so player 2 gets the second. Its
    // stored name is the generic "Gamepad", which is why the name built from the GUID is shown
    // instead.
    fake().known = {{"AAAA1111", "Taken"}, {"BBBBBBBB22222222", "Gamepad"}};
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[2], "BBBBBBBB22222222");
    EXPECT_STREQ(m->pad_name[2], "Controller \u202622222222");
    EXPECT_EQ(m->pad_instance_id[0], 0);  // its pad is gone
}

TEST_F(PadProfiles, SaveRenameApplyDelete) {
    open("PLAYSTATION");
    // Both players share the GUID "CAFE". Profiles are keyed by GUID, so deleting the profile
    // through player 1 later affects player 2 as well.
    launcher_model_set_source(m, 0, 2, 7, "Gamepad", "CAFE");
    launcher_model_set_source(m, 1, 2, 8, "Pro", "CAFE");
    // Out of range on purpose: the save recorded below carries 100, not 250.
    m->settings.deadzone_pct[0] = 250;
    launcher_binds_save_psx_gamepad(m, 1);
    launcher_binds_rename_psx_gamepad(m, 1, "");  // nothing
    // Save, rename and delete take a player number counted from 1, so 2 means index 1 here.
    // Applying a profile takes an index counted from 0.
    launcher_binds_rename_psx_gamepad(m, 2, "Mine");
    EXPECT_STREQ(m->pad_name[1], "Mine");
    fake().values["deadzone CAFE"] = 15;
    fake().names["CAFE"] = "Stored";
    launcher_binds_apply_psx_pad_profile(m, 9);  // limited to player index 7: keyboard-less, nothing
    launcher_binds_apply_psx_pad_profile(m, 0);
    EXPECT_EQ(m->settings.deadzone_pct[0], 15);
    EXPECT_STREQ(m->pad_name[0], "Stored");
    launcher_binds_delete_psx_gamepad(m, 1);
    // The empty rename and the two apply calls add nothing to this list. The saved name is
    // "Controller CAFE" because "Gamepad" is generic.
    EXPECT_EQ(fake().calls, (Calls{"psx_pad_save dir/keys.ini|input.ini CAFE Controller CAFE 0 100",
                                   "psx_pad_rename dir/keys.ini|input.ini CAFE Mine",
                                   "psx_pad_delete dir/keys.ini|input.ini CAFE"}));
    // Both players of that pad are keyboard players now.
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.player_source[1], 1);
    EXPECT_STREQ(m->settings.pad_guid[1], "");
}

TEST_F(PadProfiles, LaunchSettlesEveryGamepadPlayer) {
    open("PLAYSTATION");
    launcher_model_set_source(m, 0, 2, 0, nullptr, nullptr);
    launcher_model_set_source(m, 1, 2, 0, nullptr, nullptr);
    // With two pads connected, a pad that no player holds yet is preferred, so the second player
    // gets "G2" and not "G1" again.
    const LauncherPadState pads[] = {pad(1, "First", "G1"), pad(2, "Second", "G2")};
    launcher_binds_prepare_psx_launch(m, pads, 2);
    EXPECT_STREQ(m->settings.pad_guid[0], "G1");
    EXPECT_STREQ(m->settings.pad_guid[1], "G2");
    // Preparing the launch also saves a profile for each assigned pad, in player order.
    EXPECT_EQ(fake().calls, (Calls{"psx_pad_save dir/keys.ini|input.ini G1 First 0 0",
                                   "psx_pad_save dir/keys.ini|input.ini G2 Second 0 0"}));
}

TEST_F(PadProfiles, N64ProfilesAndOtherConsoles) {
    open("NINTENDO 64");
    launcher_model_set_source(m, 3, 2, 1, "Stick", "N64PAD");
    launcher_binds_save_n64_gamepad(m, 4);
    launcher_binds_delete_n64_gamepad(m, 4);
    EXPECT_EQ(fake().calls, (Calls{"n64_pad_save dir/keys.ini|input.ini N64PAD Stick 0 0",
                                   "n64_pad_delete dir/keys.ini|input.ini N64PAD"}));
    // Player number 4 is index 3, and deleting its profile turns it back into a keyboard player.
    EXPECT_EQ(m->settings.player_source[3], 1);

    open("GAME BOY ADVANCE");
    launcher_model_set_source(m, 0, 2, 1, "Stick", "G");
    // A pad with another GUID is offered, so a sync that wrongly ran on this console would show up
    // as "X" in place of "G".
    const LauncherPadState pads[] = {pad(1, "P", "X")};
    launcher_binds_sync_psx_pad_sources(m, pads, 1);
    launcher_binds_prepare_psx_launch(m, pads, 1);
    launcher_binds_save_psx_gamepad(m, 1);
    launcher_binds_save_n64_gamepad(m, 1);
    launcher_binds_delete_psx_gamepad(m, 1);
    EXPECT_TRUE(fake().calls.empty());
    EXPECT_STREQ(m->settings.pad_guid[0], "G");
}

}  // namespace
