/*
 * Checks the state in which launcher_model_init leaves the model: stored settings brought into
 * range, captions and labels filled in, the first view chosen and the setup wizard opened where
 * needed. Each test sets up the profile, and where needed a LauncherSettings, before it calls
 * init, since a later change takes effect only with another init. Restoring the defaults sends
 * them through the same range checks, and launcher_model_commit copies the result out to the
 * caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/model_startup.h"
#include "model_fixture.h"

namespace {

class ModelStartup : public launcher_test::ModelTest {};

TEST_F(ModelStartup, StoredSettingsAreSanitised) {
    using Set = void (*)(LauncherSettings&);
    using Get = int32_t (*)(const LauncherSettings&);
    // Each row spoils a stored setting and reads back what init made of it. The lambdas capture
    // nothing, so they convert to plain function pointers. Rows that touch two fields fold them
    // into one number: in the memory card row -1 becomes 0 and 7 becomes 1, which reads as 0 * 10
    // + 1 = 1.
    struct Case {
        const char* name;
        Set stored;
        Get read;
        int32_t expected;
    } const cases[] = {
        {"rewind depth 75", [](LauncherSettings& s) { s.rewind_depth = 75; }, [](const LauncherSettings& s) { return s.rewind_depth; }, 50},
        // 30 is an interval the launcher offers: it survives the next start.
        {"rewind interval 30", [](LauncherSettings& s) { s.rewind_interval = 30; }, [](const LauncherSettings& s) { return s.rewind_interval; }, 30},
        {"rewind interval 13", [](LauncherSettings& s) { s.rewind_interval = 13; }, [](const LauncherSettings& s) { return s.rewind_interval; }, 15},
        {"rewind interval 0", [](LauncherSettings& s) { s.rewind_interval = 0; }, [](const LauncherSettings& s) { return s.rewind_interval; }, 15},
        {"patch without an offer", [](LauncherSettings& s) { s.rom_patch_enabled = 1; s.rom_patch_path[0] = 'p'; },
         [](const LauncherSettings& s) { return s.rom_patch_enabled + s.rom_patch_path[0]; }, 0},
        {"ff multiplier", [](LauncherSettings& s) { s.assist_ff_multiplier = 99; }, [](const LauncherSettings& s) { return s.assist_ff_multiplier; }, 10},
        {"netplay view", [](LauncherSettings& s) { s.netplay_view = 3; }, [](const LauncherSettings& s) { return s.netplay_view; }, 0},
        {"netplay launch zeroed", [](LauncherSettings& s) { s.netplay_launch[100] = 9; }, [](const LauncherSettings& s) { return int32_t(s.netplay_launch[100]); }, 0},
        {"screen kind 9", [](LauncherSettings& s) { s.screen_kind = 9; }, [](const LauncherSettings& s) { return s.screen_kind; }, 4},
        {"memcard slot", [](LauncherSettings& s) { s.memcard_enabled[0] = -1; s.memcard_enabled[1] = 7; },
         [](const LauncherSettings& s) { return s.memcard_enabled[0] * 10 + s.memcard_enabled[1]; }, 1},
        {"adaptive not offered", [](LauncherSettings& s) { s.adaptive_view = 1; }, [](const LauncherSettings& s) { return s.adaptive_view; }, 0},
        {"assist keys take the defaults", [](LauncherSettings& s) { s.assist_key[1] = 0; s.assist_pad[0] = 5; },
         [](const LauncherSettings& s) { return s.assist_key[1] * 1000 + s.assist_pad[0]; }, 31005},
    };
    // An unset assist key takes its default from here: key 1 becomes 31 while the stored pad value
    // 5 stays, so the last row expects 31 * 1000 + 5 = 31005.
    static const int32_t keys[] = {30, 31};
    static const int32_t pads[] = {109, 111};
    static const char* const names[] = {"Rewind", "Fast-forward"};
    profile.assist_count = 2;
    profile.assist_names = names;
    profile.assist_default_keys = keys;
    profile.assist_default_pads = pads;
    profile.assist_ff_min = 2;
    // The upper limit that turns the stored multiplier of 99 into 10.
    profile.assist_ff_max = 10;
    for (const Case& c : cases) {
        // Starts from zero for each row, so no row sees the bad value of the one before.
        LauncherSettings s{};
        c.stored(s);
        init(nullptr, &s);
        EXPECT_EQ(c.read(m->settings), c.expected) << c.name;
    }
}

TEST_F(ModelStartup, CaptionsPlayersAndPlaceholders) {
    // More than the GBA table allows: the player count drops to 1, while the seats stay at their
    // minimum of 2.
    profile.player_count = 4;
    init();
    EXPECT_STREQ(m->title, "Test Game");
    EXPECT_STREQ(m->media_noun, "ROM");
    EXPECT_EQ(m->player_count, 1);
    EXPECT_EQ(m->player_seats, 2);
    EXPECT_EQ(m->view, kViewDashboard);
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    // The settings are left to init here, so these are the keys that the first player gets by
    // default; the second player has none.
    EXPECT_STREQ(m->key_label[0][4], "X");
    EXPECT_STREQ(m->key_label[0][9], "C");
    EXPECT_STREQ(m->key_label[1][0], "(unbound)");
    EXPECT_STREQ(m->pad_label[0][9], "(unbound)");
    EXPECT_STREQ(m->key_label[0][10], "");  // past the GBA's buttons
    EXPECT_STREQ(m->hotkey_label[0], "");
    EXPECT_EQ(m->has_save_path, 0);
    EXPECT_EQ(m->setup_open, 0);  // this build offers no wizard
}

TEST_F(ModelStartup, DefaultsRestoreAndCommitHandsSettingsBack) {
    LauncherSettings defaults{};
    defaults.window_scale = 2;
    defaults.rewind_depth = 10;
    defaults.rewind_interval = 30;
    defaults.run_ahead = 9;
    LauncherSettings stored{};
    stored.window_scale = 5;
    init(nullptr, &stored);
    // Without default settings in the profile there is nothing to restore, and the request does
    // not even open the dialog.
    EXPECT_EQ(launcher_model_can_restore_defaults(m), 0);
    launcher_model_request_restore_defaults(m);
    EXPECT_EQ(m->restore_confirm_open, 0);
    profile.default_settings = &defaults;
    init(nullptr, &stored);
    launcher_model_request_restore_defaults(m);
    EXPECT_EQ(m->restore_confirm_open, 1);
    // The defaults are checked like stored settings: a depth of 10 becomes 50 and a run-ahead of 9
    // becomes 4, while the scale of 2 and the interval of 30 pass unchanged.
    launcher_model_restore_defaults(m);
    EXPECT_EQ(m->settings.window_scale, 2);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.rewind_interval, 30);
    EXPECT_EQ(m->settings.run_ahead, 4);
    EXPECT_EQ(m->restore_confirm_open, 0);

    LauncherSettings out{};
    launcher_model_commit(m, &out);
    EXPECT_EQ(out.window_scale, 2);
    // A null model is accepted and must not crash.
    launcher_model_commit(nullptr, &out);
}

// Plays the part of the netplay code, which fills in the host texts while init runs.
void fill_netplay(LauncherModel* m) {
    std::snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "Ada");
    std::snprintf(m->lobby_url, sizeof m->lobby_url, "lobby.example");
}

TEST_F(ModelStartup, NetplayHostTextsComeThroughTheHook) {
    struct Fake {
        int unused;
    };
    // Only its address counts. The record holds no callbacks, so init may test the pointer but
    // must not call through it.
    static const Fake record{0};
    profile.netplay_enabled = 1;
    profile.netplay_callbacks = reinterpret_cast<const QuarlLauncherCNetplayCallbacks*>(&record);
    profile.open_netplay_at_start = 1;
    // The hook is global and not part of the profile. It has to be set before init, and it is
    // cleared afterwards so that the second init below runs without it.
    launcher_model_set_netplay_init_hook(fill_netplay);
    init();
    launcher_model_set_netplay_init_hook(nullptr);
    EXPECT_EQ(m->netplay_enabled, 1);
    EXPECT_EQ(m->view, kViewNetplayList);
    // Built from the name that the hook wrote, so the hook has to run before the lobby name is
    // made up.
    EXPECT_STREQ(m->lobby_name, "Ada's Lobby");
    EXPECT_STREQ(m->lobby_url, "lobby.example");
    EXPECT_STREQ(m->netplay_port_text, "7777");
    profile.netplay_callbacks = nullptr;  // a switch without a record is no netplay
    init();
    EXPECT_EQ(m->netplay_enabled, 0);
    EXPECT_EQ(m->view, kViewDashboard);
}

// Reports that no build tools are installed, which makes the wizard begin at step 0 and not at
// step 1.
int toolchain_absent() { return 0; }

TEST_F(ModelStartup, SiblingWizardAndPadModes) {
    profile.console_name = "PLAYSTATION";
    profile.player_count = 3;
    profile.setup_wizard_offered = 1;
    profile.toolchain_step = 1;
    profile.toolchain_present = toolchain_absent;
    profile.pad_mode_offered = 1;
    profile.per_player_pad_mode = 1;
    profile.bios_verify = nullptr;
    LauncherSettings s{};
    // Gives the second player another input source than the first, and the two then get different
    // default pad modes, 2 and 1.
    s.player_source[1] = 1;
    init(nullptr, &s);
    EXPECT_EQ(m->setup_open, 1);  // no game file yet
    EXPECT_EQ(m->setup_step, 0);  // and no toolchain
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    EXPECT_EQ(m->player_count, 3);

    profile.console_name = "GENESIS";
    // The Genesis has no pad mode 7, so init falls back to 0.
    s.pad_mode[0] = 7;
    init(nullptr, &s);
    EXPECT_EQ(m->settings.pad_mode[0], 0);  // the first pad type
    EXPECT_EQ(m->settings.ws_cells, 8);
}

}  // namespace
