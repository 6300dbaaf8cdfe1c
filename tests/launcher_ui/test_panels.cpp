// Panels and pages: registry lookups, dashboard and settings layouts,
// hotkey and controller card arithmetic, the display card's rows and the
// shader presets' names and paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/model_capture.h"
#include "launcher/model_display.h"
#include "launcher/model_media.h"
#include "launcher/ui/screen_state.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/launcher_window.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/panel_display.h"
#include "launcher/ui/panel_hotkeys.h"
#include "launcher/ui/panel_registry.h"
#include "launcher/ui/panel_solar.h"
#include "launcher/ui/settings_page.h"
#include "launcher/ui/shader_presets.h"
#include "ui_fixture.h"

namespace {

using namespace qui;

class Panels : public ui_test::UiTest {};

// A panel is found when three things hold: the screen's list names it, the registry knows it, and
// the model offers it at that moment. The last is asked at each lookup, so the same list gives a
// different answer once solar_offered changes.
TEST_F(Panels, RegistryFindsOnlyComposedAndOfferedPanels) {
    init();
    const char* const list[] = {"game", "solar", "nonesuch", nullptr};
    EXPECT_NE(find_composed(list, "game", m), nullptr);
    EXPECT_EQ(find_composed(list, "controller", m), nullptr);  // known, not listed
    EXPECT_EQ(find_composed(list, "nonesuch", m), nullptr);    // listed, not known
    EXPECT_EQ(find_composed(list, "solar", m), nullptr);       // no light sensor
    m->solar_offered = 1;
    EXPECT_NE(find_composed(list, "solar", m), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("x"), nullptr);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("video"), m), 1);
    // Null is accepted and counts as unavailable, so the result of a failed find can be passed
    // straight on.
    EXPECT_EQ(launcher_panel_available(nullptr, m), 0);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
    EXPECT_STREQ(launcher_panels_all()->name, "game");
}

TEST_F(Panels, DashboardStacksBelow820Units) {
    init(path("game.gba").c_str());
    // Lays the dashboard out at one width and returns the top left corner of its "Configure"
    // button, whose place shows which layout was used.
    auto at = [&](float width) {
        frames([&] {
            ImGui::SetNextWindowSize(ImVec2(width, 800));
            ImGui::Begin("d");
            draw_dashboard(m, theme, width);
            ImGui::End();
        });
        // For a label that was never logged, operator[] gives a rectangle of zeros, which the
        // checks below do not accept.
        return ui_test::item_log()["Configure"].min;
    };
    // The two widths lie on either side of the limit: 819 stacks the cards and 820 sets them side
    // by side.
    const ImVec2 narrow = at(819), wide = at(820);
    EXPECT_GT(narrow.y, wide.y + 200.0f);  // below the game card
    EXPECT_GT(wide.x, 400.0f);             // beside it
}

TEST_F(Panels, SettingsPageShowsTheGbaCards) {
    init();
    m->solar_offered = 1;
    frames([&] {
        ImGui::SetNextWindowSize(ImVec2(1050, 800));
        ImGui::Begin("s");
        draw_settings(m, theme);
        ImGui::End();
    });
    EXPECT_TRUE(drawn("Browse"));   // system card
    EXPECT_TRUE(drawn("Edit"));     // solar card
    EXPECT_TRUE(drawn("+"));        // audio card
    EXPECT_TRUE(g_settings_two_col);
    // Drawn again without the light sensor, which shows that the "Edit" found above belonged to
    // the solar card and to no other.
    m->solar_offered = 0;
    frames([&] {
        ImGui::SetNextWindowSize(ImVec2(1050, 800));
        ImGui::Begin("s");
        draw_settings(m, theme);
        ImGui::End();
    });
    EXPECT_FALSE(drawn("Edit"));
}

TEST_F(Panels, HotkeysAndCardsArithmetic) {
    init();
    // 0x3f5 has bits 0, 2 and 4 to 9 set. The light sensor adds bits 11 to 13 (0x3800), and the
    // launcher's own hotkey adds bit 16.
    EXPECT_EQ(shown_hotkeys(m), 0x3f5u);
    m->solar_offered = 1;
    EXPECT_EQ(shown_hotkeys(m), 0x3f5u | 0x3800u);
    m->launcher_hotkey_offered = 1;
    EXPECT_TRUE(shown_hotkeys(m) & (1u << 16));
    EXPECT_EQ(hotkey_columns(560), 2);
    EXPECT_EQ(hotkey_columns(900), 3);
    EXPECT_EQ(hotkey_columns(200), 1);
    EXPECT_EQ(controller_columns(600, 16, 4), 1);
    EXPECT_EQ(controller_columns(632, 16, 4), 2);
    // The last argument is an upper limit: however wide the page, three cards never take more than
    // three columns.
    EXPECT_EQ(controller_columns(5000, 16, 3), 3);
    // Lower case matches too, but the whole name must agree: one letter more or one letter less is
    // refused, as are an empty and a null name.
    EXPECT_TRUE(settings_saved_on_close_for("super nintendo"));
    // The cast gives the null the same type as the strings; with a plain nullptr the list's
    // element type could not be deduced.
    for (const char* no : {"SUPER NINTENDOX", "SUPER NINTEND", "GAME BOY ADVANCE", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(settings_saved_on_close_for(no)) << (no ? no : "null");
}

// Player 3's card switches player 3's pad mode, not another player's.
TEST_F(Panels, LaterPlayersCardsSetTheirOwnPadMode) {
    // The profile is filled in before init(), which builds the model from it.
    profile.console_name = "PLAYSTATION";
    profile.player_count = 4;
    profile.pad_mode_offered = 1;
    profile.per_player_pad_mode = 1;
    init();
    for (int p = 0; p < 4; ++p) launcher_model_set_source(m, p, 2, p + 1, "pad", "guid");
    // A pad starts in mode 1, so the 2 expected after the click is a real change.
    ASSERT_EQ(m->settings.pad_mode[1], 1);
    auto card = [&] {
        ImGui::SetNextWindowSize(ImVec2(400, 500));
        ImGui::Begin("c");
        // Players count from 0 here, so index 2 is player 3.
        draw_player_panel(m, theme, 2, 360);
        ImGui::End();
    };
    ASSERT_TRUE(click(card, "D-Pad"));
    EXPECT_EQ(m->settings.pad_mode[2], 2);
    EXPECT_EQ(m->settings.pad_mode[1], 1);
}

TEST_F(Panels, DisplayCardShowsTheGbaRowsAndClampsStoredValues) {
    init();
    EXPECT_TRUE(display_uses_rich_layout(m));
    // Both stored values are out of range. Drawing the card corrects them in the settings
    // themselves, not just on screen: scale 0 becomes 1 and fullscreen 5 becomes 2.
    m->settings.window_scale = 0;
    m->settings.fullscreen = 5;
    auto card = [&] {
        ImGui::SetNextWindowSize(ImVec2(600, 700));
        ImGui::Begin("v");
        draw_display_controls(m, theme);
        ImGui::End();
    };
    frame(card);
    EXPECT_EQ(m->settings.window_scale, 1);
    EXPECT_EQ(m->settings.fullscreen, 2);
    EXPECT_TRUE(drawn("##filter"));
    const std::string first = launcher_model_screen_kind_label(m);
    EXPECT_EQ(first, "Raw");
    // The button carries the current screen kind as its label, so it is found as "Raw", and one
    // click moves on to the next kind.
    ASSERT_TRUE(click(card, "Raw"));
    EXPECT_STREQ(launcher_model_screen_kind_label(m), "Unlit");

    m->screen_kind_offered = 0;
    m->integer_scale_offered = 1;
    EXPECT_FALSE(display_uses_rich_layout(m));
}

TEST_F(Panels, SolarPostalCodeIsTrimmedAndCleared) {
    profile.solar_offered = 1;
    init();
    auto card = [&] {
        ImGui::Begin("s");
        draw_solar_controls(m, theme);
        ImGui::End();
    };
    // "Save" and "Cancel" appear only once "Edit" has been pressed.
    ASSERT_TRUE(click(card, "Edit"));
    frame(card);
    EXPECT_TRUE(drawn("Save"));
    // Sets the code directly instead of typing it, with the editor still open. The Cancel that
    // follows must leave this stored value alone.
    launcher_model_set_solar_zip(m, "  12345 ");
    EXPECT_STREQ(m->settings.solar_zip, "12345");
    ASSERT_TRUE(click(card, "Cancel"));
    EXPECT_STREQ(m->settings.solar_zip, "12345");
}

// Scanning presets needs files but no window or model, so a scratch folder is enough.
class ShaderPresets : public launcher_test::ScratchDir {};

TEST_F(ShaderPresets, ScanNamesSortsAndSkipsHiddenFiles) {
    namespace fs = std::filesystem;
    // Five of these nine are presets. The folders starting with "_" or ".", the hidden file and
    // the .bak file are left out, while the ending .GLSLP counts in capitals too.
    for (const char* f : {"crt/crt-royale_fast.GLSLP", "_wip/a.glsl", ".git/b.glsl", ".hidden.glsl", "x.glsl.bak",
                          "CRT Royale.glsl", "Crt Royale.glslp", "soft-a.glsl", "soft_a.glslp"}) {
        fs::create_directories((dir / f).parent_path());
        put(path(f), "x");
    }
    refresh_shader_presets_in(dir);
    std::vector<std::string> labels;
    for (const ShaderPresetEntry& e : g_shader_presets) labels.push_back(e.label);
    EXPECT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0], "CRT Royale");
    // A label is the folder and the file name without its ending, with "-" and "_" turned into
    // spaces and each word capitalised. The order is case-sensitive: "CRT Royale" comes first
    // because "R" sorts before "r"; ignoring case, this entry would lead.
    EXPECT_EQ(labels[1], "Crt Crt Royale Fast");
    EXPECT_EQ(labels[2], "Crt Royale");
    EXPECT_EQ(labels[3], "Soft A");
    // soft-a.glsl and soft_a.glslp get the same label and both stay, told apart by their paths.
    EXPECT_EQ(labels[4], "Soft A");
    EXPECT_EQ(g_shader_presets[1].path, (dir / "crt/crt-royale_fast.GLSLP").generic_string());
    // The comparison is by where a path leads, not by its spelling, so the detour through ".."
    // still matches.
    EXPECT_TRUE(shader_path_matches(g_shader_presets[1].path, path("crt/../crt/crt-royale_fast.GLSLP").c_str()));
    EXPECT_FALSE(shader_path_matches(g_shader_presets[1].path, path("gone.glsl").c_str()));
    EXPECT_FALSE(shader_path_matches(g_shader_presets[1].path, ""));
    // The list is global and still holds the last scan. A folder that does not exist must empty
    // it, not leave old entries on offer.
    refresh_shader_presets_in(dir / "missing");
    EXPECT_TRUE(g_shader_presets.empty());
}

}  // namespace
