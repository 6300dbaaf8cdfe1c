/*
 * Exercises the SNES side of the launcher: reading and writing config.ini, gamepad button order,
 * per-controller profiles and the recorded relaunch path. The fixture sets up a SNES profile, and
 * the tests compare the settings struct, the model's labels and the text of the file with one
 * another. What a profile offers decides which keys count, so tests switch those flags on before
 * the load or save that needs them. The binding tests call open() first, after any config.ini they
 * want read.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/bindings_dispatch.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/model_capture.h"
#include "launcher/pad_profiles.h"
#include "launcher/snes_settings.h"
#include "model_fixture.h"

namespace {

class SnesSettings : public launcher_test::ModelTest {
  protected:
    SnesSettings() {
        profile.console_name = "SUPER NINTENDO";
        profile.player_count = 2;
        profile.bios_verify = nullptr;
        profile.config_path = nullptr;  // "config.ini" in the working folder
    }
    // The preset values are what a refused or missing key leaves behind: a result of 3 for
    // window_scale means the file's value was not taken.
    LauncherSettings load(const std::string& text) {
        put(path("config.ini"), text);
        LauncherSettings s{};
        s.window_scale = 3;
        s.vsync = 1;
        s.audio_freq = 32000;
        launcher_settings_load(&s, &profile);
        return s;
    }
    void open() {
        init();
        // Capturing and discarding stdout keeps whatever the load prints out of the test log.
        testing::internal::CaptureStdout();
        launcher_binds_load(m, "config.ini", "keybinds.ini");
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(SnesSettings, ReadsItsOwnLayout) {
    // Section and key names match in any case, and a comment after a blank is cut off, so
    // "windowscale = 5 # big" gives 5. A Volume line before any section, or after a header lacking
    // its "]", is ignored and leaves the initial 0.
    struct Case {
        const char* text;
        int32_t (*read)(const LauncherSettings&);
        int32_t expected;
    } const cases[] = {
        {"[Graphics]\nWindowScale = 9\n", [](const LauncherSettings& s) { return s.window_scale; }, 3},
        {"[Graphics]\nWindowScale = 3x\n", [](const LauncherSettings& s) { return s.window_scale; }, 3},
        {"[graphics]\nwindowscale = 5 # big\n", [](const LauncherSettings& s) { return s.window_scale; }, 5},
        {"[Sound]\nAudioFreq = 48000 ; studio\n", [](const LauncherSettings& s) { return s.audio_freq; }, 48000},
        {"[Graphics]\nOutputMethod = sdl-software\n", [](const LauncherSettings& s) { return s.output_method; }, 1},
        {"[Graphics]\nVSync = false\n", [](const LauncherSettings& s) { return s.vsync; }, 1},  // gated
        {"[Controller]\nSourceP2 = 2\n", [](const LauncherSettings& s) { return s.player_source[1]; }, 2},
        {"[General]\nSkipLauncher = TRUE\n", [](const LauncherSettings& s) { return s.skip_launcher; }, 1},
        {"Volume = 5\n[Sound\nVolume = 6\n", [](const LauncherSettings& s) { return s.volume; }, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(load(c.text)), c.expected) << c.text;

    // Set only after the loop, because the VSync case there relies on the option not being
    // offered.
    profile.vsync_offered = 1;
    profile.display_aspect_offered = 1;
    // The stored number is not the file's number: off is kept as 2, since 0 in the struct is not
    // what "false" produces, and "VSync = 2" in the file loads as 1.
    EXPECT_EQ(load("[Graphics]\nVSync = false\n").vsync, 2);
    EXPECT_EQ(load("[Graphics]\nVSync = 2\n").vsync, 1);
    EXPECT_EQ(load("[Graphics]\nDisplayAspect = CRT\n").aspect_index, 0);
    EXPECT_EQ(load("[Graphics]\nDisplayAspect = SquarePixels\n").aspect_index, 1);
    // Aspects are read by name; the number 3 is not one of them and gives index 0.
    EXPECT_EQ(load("[Graphics]\nDisplayAspect = 3\n").aspect_index, 0);

    profile.msu1_offered = 1;
    // A folder name of 600 characters is dropped whole, not cut short to a wrong path. The ";" in
    // "ab;cd" has no blank before it, so it belongs to the value.
    const LauncherSettings s = load("[Sound]\nMsu1Dir = " + std::string(600, 'd') + "\n[Controller]\nGuidP1 = ab;cd\n");
    EXPECT_STREQ(s.msu1_dir, "");
    EXPECT_STREQ(s.pad_guid[0], "ab;cd");

    // Another console's profile reads nothing.
    launcher_profile_apply(&profile);
    EXPECT_EQ(load("[Graphics]\nWindowScale = 5\n").window_scale, 3);
}

TEST_F(SnesSettings, WritesOnlyWhatChanged) {
    put(path("config.ini"), "# mine\n[Graphics]\nVSync = 1\n");
    profile.vsync_offered = 1;
    // Both structs start zeroed, so just the fields set below can differ between them.
    LauncherSettings before{}, now{};
    before.vsync = now.vsync = 1;
    now.vsync = 2;
    now.player_source[0] = 2;
    now.volume = 150;  // out of range: not written
    // A line break inside a value would split the line in the file, so this GUID is not written.
    std::snprintf(now.pad_guid[1], sizeof now.pad_guid[1], "a\nb");
    launcher_settings_save(&now, &before, &profile);
    // VSync is changed in place below the user's comment. Choosing source 2 for the first player
    // adds SourceP1 and also EnableGamepad1, each in a new section at the end.
    EXPECT_EQ(read(path("config.ini")),
              "# mine\n[Graphics]\nVSync = 0\n\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");
    profile.console_name = "GAME BOY ADVANCE";
    // A changed value, 3 against 1, gives the save a reason to write; under another console name
    // no "adaptive" may appear.
    now.vsync = 3;
    launcher_settings_save(&now, &before, &profile);
    EXPECT_EQ(read(path("config.ini")).find("adaptive"), std::string::npos);
}

TEST_F(SnesSettings, GamepadOrderAndButtons) {
    // Names two slots only; the slots after them keep their defaults, so slot 2 is still DpadLeft.
    put(path("config.ini"), "[GamepadMap]\nControls = Y, X\n");
    open();
    // The file's slot order differs from the model's button order. A is button 4 but slot 6, and
    // Start is button 10 but slot 5. This read counts players from 0, while the launcher_binds
    // calls below count from 1.
    char order[kSnesControls][kSnesControlSize];
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[0], "Y");
    EXPECT_STREQ(order[1], "X");
    EXPECT_STREQ(order[2], "DpadLeft");
    EXPECT_STREQ(m->pad_label[0][0], "Y");          // Up shows slot 0
    EXPECT_STREQ(m->pad_label[0][10], "Start");      // Start shows slot 5
    EXPECT_STREQ(m->pad_label[0][9], "R1");          // R shows "Rb"

    launcher_binds_set_pad_button(m, 1, 4, 1, 1, 0);  // A <- controller button B
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[6], "B");
    EXPECT_STREQ(m->pad_label[0][4], "B");
    launcher_binds_set_pad_button(m, 1, 4, 2, 5, 100);  // right trigger
    EXPECT_STREQ(m->pad_label[0][4], "R2");
    launcher_binds_set_pad_button(m, 1, 4, 2, 0, 100);  // another axis: ignored
    EXPECT_STREQ(m->pad_label[0][4], "R2");
    launcher_binds_set_pad_button(m, 2, 11, 0, 0, 0);  // unbind Select of player 2
    EXPECT_STREQ(m->pad_label[1][11], "(unbound)");
    // An unbound button leaves an empty place between the commas, so the entries after it keep
    // their slots: Select is slot 4 and Start stays slot 5.
    EXPECT_NE(read(path("config.ini")).find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, , Start,"),
              std::string::npos);
    launcher_binds_reset_player(m, 1);
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[6], "B");
    EXPECT_STREQ(order[0], "DpadUp");
}

TEST_F(SnesSettings, GamepadProfiles) {
    open();
    launcher_model_set_source(m, 0, 2, 4, "Pad", "GUID1");
    // Above the range on purpose: 140 is saved as 100.
    m->settings.deadzone_pct[0] = 140;
    launcher_binds_save_snes_gamepad(m, 1);
    launcher_binds_rename_snes_gamepad(m, 1, "Blue");
    EXPECT_TRUE(launcher_binds_snes_profile_exists(m, 1));
    const std::string text = read(path("config.ini"));
    EXPECT_NE(text.find("[Controller.GUID1]\nControls = DpadUp,"), std::string::npos) << text;
    EXPECT_NE(text.find("Deadzone = 100\nName = Blue\nNameCustom = 1\n"), std::string::npos) << text;
    // The model's copies are overwritten so that the values checked next must come from the stored
    // profile.
    m->settings.deadzone_pct[0] = 0;
    std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "x");
    launcher_binds_apply_snes_pad_profile(m, 1);
    EXPECT_EQ(m->settings.deadzone_pct[0], 100);
    EXPECT_STREQ(m->pad_name[0], "Blue");
    launcher_binds_delete_snes_gamepad(m, 1);
    EXPECT_FALSE(launcher_binds_snes_profile_exists(m, 1));
    // Deleting leaves a NameCustom = 0 line in the file, yet the profile no longer counts as
    // existing.
    EXPECT_NE(read(path("config.ini")).find("NameCustom = 0"), std::string::npos);

    // A connected pad goes to a gamepad player still without one.
    launcher_model_set_source(m, 1, 2, 0, nullptr, nullptr);
    // GUID1 already belongs to the first player, so the second one, who has no GUID, must get the
    // other pad along with its name and instance id.
    corvane::launcher::LauncherPadState pads[2] = {};
    pads[0].instance_id = 1;
    std::snprintf(pads[0].guid, sizeof pads[0].guid, "GUID1");
    pads[1].instance_id = 2;
    std::snprintf(pads[1].guid, sizeof pads[1].guid, "GUID2");
    std::snprintf(pads[1].name, sizeof pads[1].name, "Red");
    launcher_binds_hydrate_snes_pad_names(m, pads, 2);
    EXPECT_STREQ(m->settings.pad_guid[1], "GUID2");
    EXPECT_STREQ(m->pad_name[1], "Red");
    EXPECT_EQ(m->pad_instance_id[1], 2);
}

TEST(RelaunchPath, CopiesWhatWasRecorded) {
    char buffer[8];
    // The recorded path is a global, so it is cleared here and again at the end to keep other
    // tests unaffected.
    g_last_relaunch_exe[0] = '\0';
    EXPECT_FALSE(quarl_launcher_relaunch_exe(buffer, sizeof buffer));
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "/games/built");
    // Room for the terminator alone still counts as success and gives an empty string. With 8
    // bytes, "/games/built" is cut to its first 7 characters.
    EXPECT_TRUE(quarl_launcher_relaunch_exe(buffer, 1));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(quarl_launcher_relaunch_exe(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/games/");
    EXPECT_FALSE(quarl_launcher_relaunch_exe(nullptr, 8));
    g_last_relaunch_exe[0] = '\0';
}

}  // namespace
