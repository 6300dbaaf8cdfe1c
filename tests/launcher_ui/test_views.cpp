// The launcher frame in memory: header buttons and Back route to the right
// views, every view and modal of every console draws, the footer starts,
// resumes or quits, and the disabled PLAY button explains itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/mod_records.h"
#include "launcher/model_capture.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_views.h"
#include "ui_fixture.h"

namespace {

class LauncherViews : public ui_test::UiTest {
  protected:
    // The callable holds `this` and reads `m` and `theme` anew at each frame, so a test may change
    // the view or theme between frames. The width equals the fixture's DisplaySize.x.
    std::function<void()> ui() {
        return [this] { qui::draw_ui(m, theme, 1100.0f); };
    }
};

TEST_F(LauncherViews, HeaderButtonsAndBackSwitchViews) {
    init(path("game.gba").c_str());
    // drawn() sees only the latest frame, because frame() clears the item log first.
    frames(ui());
    EXPECT_TRUE(drawn("Settings"));
    EXPECT_FALSE(drawn("Mods"));
    EXPECT_FALSE(drawn("Credits"));
    // Alone, "Settings" sits at the right edge.
    EXPECT_NEAR(ui_test::item_log()["Settings"].max.x, 1100.0f - ImGui::GetStyle().WindowPadding.x, 1.0f);
    ASSERT_TRUE(click(ui(), "Settings"));
    EXPECT_EQ(m->view, kViewSettings);
    ASSERT_TRUE(click(ui(), "< Back"));
    EXPECT_EQ(m->view, kViewDashboard);

    // Each pair is a view and the one its Back button leads to. Sign-in and the netplay list go
    // back to the netplay mode view, not straight to the dashboard.
    for (const auto& [from, to] : {std::pair{kViewSignIn, kViewNetplayMode}, std::pair{kViewNetplayList, kViewNetplayMode},
                                   std::pair{kViewNetplayMode, kViewDashboard}, std::pair{kViewCredits, kViewDashboard}}) {
        // The view is set directly, so Back has to work from the current view alone, without a
        // record of how the user got there.
        m->view = from;
        ASSERT_TRUE(click(ui(), "< Back")) << from;
        EXPECT_EQ(m->view, to) << from;
    }
}

// Most of the checking happens in frame(), which fails when a screen leaves a window, style, ID or
// popup scope open. A new view or modal is therefore covered as soon as it is drawn here.
TEST_F(LauncherViews, EveryViewOfEveryConsoleDraws) {
    struct Console {
        const char* name;
        const char* code;
    };
    for (const Console& c : {Console{"GAME BOY ADVANCE", "gba"}, Console{"PLAYSTATION", "psx"},
                             Console{"NINTENDO 64", "n64"}, Console{"SUPER NINTENDO", "snes"},
                             Console{"NINTENDO ENTERTAINMENT SYSTEM", "nes"}, Console{"SEGA GENESIS", "genesis"},
                             Console{"GAME BOY", "gb"}, Console{"NINTENDO DS", "nds"}}) {
        profile.console_name = c.name;
        profile.platform_code = c.code;
        profile.player_count = 4;
        profile.solar_offered = 1;
        profile.identity_offered = 1;
        profile.mouse_offered = 1;
        profile.gyro_offered = 1;
        init(path("game.gba").c_str());
        theme = qui::launcher_theme_for(c.code);
        // Views are walked by number, so this bound must grow with the view constants. Each
        // console draws 11 views for 2 players over 2 frames, 44 frames in all.
        for (int view = 0; view <= 10; ++view) {
            m->view = view;
            for (int player = 0; player < 2; ++player) {
                m->config_player = player;
                frames(ui(), 2);
            }
        }
        // Every modal at once.
        m->view = kViewDashboard;
        // The flags are raised together to show that the modals can be requested at the same time
        // without unbalancing the GUI's stacks.
        m->bios_confirm_open = m->bios_prompt_open = m->pgo_confirm_open = 1;
        m->fmv_timing_confirm_open = m->skip_confirm_pending = m->restore_confirm_open = 1;
        frames(ui(), 2);
        // A modal has to close once its flag falls. The popup stack lives on between frames, so
        // one that stayed open would still be counted below.
        m->bios_confirm_open = m->bios_prompt_open = m->pgo_confirm_open = 0;
        m->fmv_timing_confirm_open = m->skip_confirm_pending = m->restore_confirm_open = 0;
        frames(ui(), 2);
        EXPECT_EQ(open_popups(), 0) << c.name;
    }
}

// The notice tells the user how to get the launcher back, so its text must match the settings
// file: the key `skip_launcher` under [Launcher], not the spelling "SkipLauncher".
TEST_F(LauncherViews, SkipConfirmationNamesThisBuildsKeyAndSetsTheSwitch) {
    EXPECT_NE(std::string(qui::kSkipLauncherNotice).find("\"skip_launcher = 0\""), std::string::npos);
    EXPECT_NE(std::string(qui::kSkipLauncherNotice).find("[Launcher]"), std::string::npos);
    EXPECT_EQ(std::string(qui::kSkipLauncherNotice).find("SkipLauncher"), std::string::npos);
    init(path("game.gba").c_str());
    // The first click only raises the question. The button inside the modal then sets the switch
    // and clears the pending flag.
    ASSERT_TRUE(click(ui(), "Skip launcher on boot"));
    EXPECT_TRUE(m->skip_confirm_pending);
    ASSERT_TRUE(click(ui(), "Skip on Boot"));
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_FALSE(m->skip_confirm_pending);
}

TEST_F(LauncherViews, PlayResumeAndQuitGame) {
    init(path("game.gba").c_str());
    m->bios_supported = 0;  // no BIOS needed: PLAY is enabled by the verified cartridge
    frames(ui());
    ASSERT_TRUE(click(ui(), "##play"));
    EXPECT_EQ(m->action, kActionPlay);

    init(path("game.gba").c_str());
    m->bios_supported = 0;
    // With a game running, the footer offers QUIT GAME, and its click ends in the quit action.
    m->in_game = 1;
    ASSERT_TRUE(click(ui(), "QUIT GAME"));
    EXPECT_EQ(m->action, kActionQuit);
}

// Callbacks that refuse each launch: apply_for_launch returns 0 for failure and last_error
// supplies the reason shown to the user. The other callbacks stay null.
QuarlLauncherCModCallbacks refusing_mods() {
    QuarlLauncherCModCallbacks cb{};
    cb.apply_for_launch = [](void*, const char*) { return 0; };
    cb.last_error = [](void*) -> const char* { return "package foo is broken"; };
    return cb;
}

TEST_F(LauncherViews, RefusedModPreparationKeepsTheLauncherOpen) {
    // The model keeps a pointer to this struct, so it must outlive each use through `m`.
    const QuarlLauncherCModCallbacks mods = refusing_mods();
    init(path("game.gba").c_str());
    m->bios_supported = 0;
    m->mod_callbacks = &mods;
    ASSERT_TRUE(click(ui(), "##play"));
    // PLAY asks the mod callbacks before it sets an action; a refusal leaves kActionNone, which
    // keeps the launcher open.
    EXPECT_EQ(m->action, kActionNone);
    EXPECT_STREQ(m->mod_status, "package foo is broken");

    // Closing a launcher opened from the game asks the same; a refusal stays.
    m->in_game = 1;
    // Cleared so that the message checked below must come from the close and not from the PLAY
    // click.
    m->mod_status[0] = '\0';
    // False means the window must stay open. The refusal also switches to the Mods view, next to
    // the message that explains it.
    EXPECT_FALSE(qui::resolve_window_close(m));
    EXPECT_EQ(m->action, kActionNone);
    EXPECT_EQ(m->view, kViewMods);
    EXPECT_STREQ(m->mod_status, "package foo is broken");

    // Without a last_error callback there is no reason to show, and a general message takes its
    // place.
    QuarlLauncherCModCallbacks silent = mods;
    silent.last_error = nullptr;
    m->mod_callbacks = &silent;
    EXPECT_FALSE(qui::resolve_window_close(m));
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");

    // With no callbacks nothing can refuse. Closing then resumes a running game (kActionPlay), or
    // quits when there is none.
    m->mod_callbacks = nullptr;
    EXPECT_TRUE(qui::resolve_window_close(m));
    EXPECT_EQ(m->action, kActionPlay);
    // Reset so that the quit action below can only come from the second close.
    m->action = kActionNone;
    m->in_game = 0;
    EXPECT_TRUE(qui::resolve_window_close(m));
    EXPECT_EQ(m->action, kActionQuit);
}

// Several things can block PLAY at once and only one hint is shown. With neither BIOS nor ROM the
// BIOS comes first; once `bios_ok` is set, the ROM is named.
TEST_F(LauncherViews, DisabledPlayExplainsWhy) {
    init();
    // This game has no BIOS of its own to fall back to; the PlayStation has.
    EXPECT_STREQ(qui::play_disabled_hint(m), "Select a valid BIOS first (Settings, System).");
    const LauncherSystemProfile* gba = m->system_profile;
    // Only the system profile is swapped; the rest of the model stays, so the change of text comes
    // from the profile alone.
    m->system_profile = &kSystemProfilePsx;
    EXPECT_STREQ(qui::play_disabled_hint(m), "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    m->system_profile = gba;
    m->bios_ok = 1;
    EXPECT_STREQ(qui::play_disabled_hint(m), "Select a valid ROM first");
    init(path("game.gba").c_str());
    m->bios_ok = 1;
    // BIOS and ROM are both valid here, which leaves the running job as the reason.
    m->job_running = 1;
    EXPECT_STREQ(qui::play_disabled_hint(m), "Wait for the current setup job to finish");
    m->job_running = 0;
    // The noun is put into the hint, so a disc console does not ask for a ROM.
    m->media_noun = "Disc";
    // A size label of "--" marks the game as not valid, even though a path was given to init().
    std::strcpy(m->rom_size_label, "--");
    EXPECT_STREQ(qui::play_disabled_hint(m), "Select a valid Disc first");
}

}  // namespace
