/*
 * Checks the lookups that turn numbers and names into labels and console tables. The label calls
 * read model fields that the tests set just before, and answer a bad index with a placeholder or
 * the nearest valid entry. The console table is chosen in launcher_model_init from the profile's
 * console name, and the player limits, buttons and file patterns then follow from that table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/model_capture.h"
#include "model_fixture.h"

namespace {

// The numbers 8, 12 and 18 are the first past the end of their tables. They give "?" and not null,
// so a caller can print the result as it is.
TEST(ModelLabels, TablesAndOutOfRangeNames) {
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(8), "?");
    EXPECT_STREQ(launcher_view_name(-1), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
}

class ModelRecords : public launcher_test::ModelTest {};

TEST_F(ModelRecords, ViewsAndLabels) {
    init();
    m->view = kViewNetplayList;
    m->lobby_list_requested = 1;
    // View 10 does not exist, so the call is refused as a whole and the pending lobby request
    // survives too.
    launcher_model_set_view(m, 10);
    EXPECT_EQ(m->view, kViewNetplayList);
    EXPECT_EQ(m->lobby_list_requested, 1);
    // A real change of view away from the lobby list drops its pending request.
    launcher_model_set_view(m, kViewSettings);
    EXPECT_EQ(m->view, kViewSettings);
    EXPECT_EQ(m->lobby_list_requested, 0);
    // Player 12 is limited to 7, the last of eight.
    launcher_model_open_config(m, 12);
    EXPECT_EQ(m->view, kViewController);
    EXPECT_EQ(m->config_player, 7);

    // A scale of 0 is shown as the smallest one, 1x.
    m->settings.window_scale = 0;
    EXPECT_STREQ(launcher_model_scale_label(m), "1x");
    m->settings.window_scale = 4;
    EXPECT_STREQ(launcher_model_scale_label(m), "4x");
    m->settings.audio_freq = 32768;
    EXPECT_STREQ(launcher_model_freq_label(m), "32768 Hz");
}

TEST_F(ModelRecords, PlayerSourceLabels) {
    init();
    // For source 2 the pad's own name comes first. The general name "Gamepad" gives way to the
    // GUID when there is one, and is the last resort when there is none.
    struct Case {
        int source;
        bool mouse;
        const char* name;
        const char* guid;
        const char* label;
    } const cases[] = {
        {0, false, "", "", "None"},
        {-1, false, "", "", "None"},
        {1, false, "", "", "Keyboard"},
        {1, true, "", "", "Keyboard + Mouse"},
        {2, false, "Pro Pad", "g", "Pro Pad"},
        {2, false, "Gamepad", "0300aa", "0300aa"},
        {2, false, "", "", "Gamepad"},
    };
    for (const Case& c : cases) {
        m->mouse_offered = c.mouse ? 1 : 0;
        // Stays on throughout, so only mouse_offered decides whether the mouse is named.
        m->settings.mouse_enabled = 1;
        m->settings.player_source[0] = c.source;
        std::snprintf(m->pad_name[0], sizeof m->pad_name[0], "%s", c.name);
        std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", c.guid);
        // Player -3 is treated as player 0, whose fields were just filled in.
        EXPECT_STREQ(launcher_model_player_src_label(m, -3), c.label) << c.label;
    }
    EXPECT_STREQ(launcher_model_player_src_label(nullptr, 0), "None");
}

TEST_F(ModelRecords, ConsoleTablesByName) {
    // Names are compared as a whole and without regard to case: "GAME BOY ADVANCE SP" matches no
    // table and gets the SNES one, and "NINTENDO" is not mistaken for "NINTENDO 64".
    struct Case {
        const char* name;
        const char* id;
        int players;
    } const cases[] = {
        {"GAME BOY ADVANCE", "gba", 1}, {"game boy advance", "gba", 1}, {"GAME BOY ADVANCE SP", "snes", 2},
        {"PLAYSTATION", "psx", 8},      {"SUPER NINTENDO", "snes", 2},  {"NINTENDO 64", "n64", 4},
        {"GENESIS", "genesis", 4},      {"NINTENDO", "nes", 4},         {"GAME BOY COLOR", "gbc", 1},
        {"NINTENDO DS", "nds", 1},      {"MASTER SYSTEM", "smsgg", 2},  {"VIRTUAL BOY", "vb", 2},
    };
    for (const Case& c : cases) {
        LauncherProfile p{};
        p.console_name = c.name;
        // Eight is asked for everywhere, so the count that comes back is the console's own limit,
        // such as 1 for the GBA and 4 for the N64.
        p.player_count = 8;
        launcher_model_init(m, nullptr, &p, nullptr);
        EXPECT_STREQ(m->system_profile->platform_id, c.id) << c.name;
        EXPECT_EQ(m->player_count, c.players) << c.name;
        // There are at least two seats, even on a console with one player.
        EXPECT_EQ(m->player_seats, std::max(c.players, 2)) << c.name;
    }
    // Without a name: a PlayStation-like profile, else the SNES table.
    LauncherProfile p{};
    // This offer alone, without a console name, is enough to select the PlayStation table.
    p.renderer_offered = 1;
    launcher_model_init(m, nullptr, &p, nullptr);
    EXPECT_STREQ(m->system_profile->platform_id, "psx");
    launcher_model_init(m, nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->system_profile->platform_id, "snes");
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_EQ(m->player_count, 2);
}

TEST_F(ModelRecords, TheGbaTable) {
    init();
    const LauncherSystemProfile* sp = m->system_profile;
    EXPECT_EQ(sp->button_count, 10);
    // In binary 11 1111 0101: bits 0, 2 and 4 to 9 are set, bits 1 and 3 are not.
    EXPECT_EQ(sp->hotkey_mask, 0x3f5);
    EXPECT_EQ(sp->screen_kind_count, 5);
    EXPECT_STREQ(sp->screen_kinds[4], "Classic");
    EXPECT_STREQ(sp->file_filter_text, "Game Boy Advance ROM (.gba .agb)");
    // The BIOS is a ".bin": the game file browser must not offer it.
    EXPECT_EQ(std::vector<std::string>(sp->file_patterns, sp->file_patterns + sp->file_pattern_count),
              (std::vector<std::string>{"*.gba", "*.agb"}));
    // The game's sound rate is its own, and it reads keyboard and controller at once.
    EXPECT_EQ(sp->audio_panel_switch, 1);
    EXPECT_EQ(sp->fixed_input_source, 1);
    EXPECT_STREQ(sp->settings_panels[3], "solar");
    EXPECT_EQ(sp->settings_panels[5], nullptr);
    EXPECT_EQ(sp->save_kind, 1);
}

}  // namespace
