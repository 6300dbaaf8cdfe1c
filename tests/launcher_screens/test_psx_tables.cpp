/*
 * Draws the PlayStation binding tables in a windowless ImGui harness and checks both the text on
 * screen and the model behind it. The first fixture puts fake console stores under the model, so a
 * test can read which store calls a click caused. The second installs the real stores and loads
 * bindings whose folder is absent, to follow a write that fails and later succeeds. In both, the
 * profile is filled in before init() and the bindings are loaded after it. Clicks look up captions
 * in the last drawn frame, so each test draws before it clicks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/bindings_dispatch.h"
#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/console_store_table.h"
#include "launcher/fake_console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/model_capture.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/psx_binding_tables.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

// The fakes go in before the test body runs and are taken out with null afterwards, so the next
// test does not inherit them.
class PsxTables : public ScreensTest {
  protected:
    PsxTables() { launcher_test::install_fake_stores(); }
    ~PsxTables() override { launcher_console_stores_install(nullptr); }
    // Source 1 leads to the keyboard table and source 2 to the gamepad table, which also gets a
    // pad GUID for the first player. The source is set after the load, on the model that init()
    // made ready.
    void start(int source = 1) {
        profile.console_name = "PLAYSTATION";
        profile.platform_code = "psx";
        profile.player_count = 2;
        init();
        launcher_binds_load(m, nullptr, nullptr);
        m->settings.player_source[0] = source;
        if (source == 2) launcher_text::copy(m->settings.pad_guid[0], "03000000de2800000112000001000000");
    }
    std::function<void()> draw = [this] { draw_psx_binding_tables(m, theme); };
};

TEST_F(PsxTables, TheControllerViewShowsThemOnThePlayStation) {
    start();
    // draw_ui opens its own windows, so the host window must be off before the first frame.
    ui->without_host_window();
    auto frame = [this] { draw_ui(m, theme, 1280); };
    launcher_model_open_config(m, 0);
    ui->frames(3, frame);
    EXPECT_TRUE(ui->shows("KEYBOARD BINDINGS - PLAYER 1")) << ui->dump();
}

TEST_F(PsxTables, ButtonsStandInTheFixedOrder) {
    // The arguments are row and column: row 0 holds buttons 0, 6 and 8, drawn as Up, Cross and L1.
    // Rows 0 to 7 with three columns make the 24 buttons.
    EXPECT_EQ(psx_table_button(0, 0), 0);
    EXPECT_EQ(psx_table_button(0, 1), 6);
    EXPECT_EQ(psx_table_button(0, 2), 8);
    EXPECT_EQ(psx_table_button(7, 0), 19);
    EXPECT_EQ(psx_table_button(7, 1), 23);
    EXPECT_EQ(psx_table_button(7, 2), 13);
    start();
    ui->frames(2, draw);
    const DrawnText* up = ui->find_exact("Up");
    const DrawnText* cross = ui->find_exact("Cross");
    const DrawnText* l1 = ui->find_exact("L1");
    ASSERT_TRUE(up && cross && l1) << ui->dump();
    // min.y is the top of a run's highest glyph, so this compares captions whose tallest letters
    // are equally high and stand on one row.
    EXPECT_EQ(up->min.y, cross->min.y);
    EXPECT_EQ(up->min.y, l1->min.y);
    EXPECT_LT(up->min.x, cross->min.x);
}

TEST_F(PsxTables, KeyCellsCaptureAndShowDuplicates) {
    start();
    // Empties the main and alternate labels of all 24 buttons, so the keys set below are the only
    // ones that can count as duplicates.
    for (int b = 0; b < 24; ++b) {
        launcher_text::copy(m->key_label[0][b], "");
        launcher_text::copy(m->key_label_alt[0][b], "");
    }
    // W goes into Up's main slot and Cross's alternate slot, which makes two uses across both
    // slots. K is held once, by button 5.
    launcher_text::copy(m->key_label[0][0], "W");
    launcher_text::copy(m->key_label_alt[0][6], "W");
    launcher_text::copy(m->key_label[0][5], "K");
    EXPECT_EQ(psx_key_text_uses(m, 0, "W"), 2);
    // Asked about Up's own W, the answer leaves Up out and names only the other holder.
    EXPECT_EQ(psx_also_bound(m, 0, 0, 0), "Cross");
    EXPECT_EQ(psx_key_text_uses(m, 0, "(unbound)"), 0);

    ui->frames(2, draw);
    EXPECT_EQ(ui->find_exact("W", 0)->colour, ImGui::GetColorU32(theme.warn));
    EXPECT_EQ(ui->find_exact("W", 1)->colour, ImGui::GetColorU32(theme.warn));
    EXPECT_NE(ui->find_exact("K")->colour, ImGui::GetColorU32(theme.warn));
    EXPECT_TRUE(ui->shows("-")) << "an unbound alternate reads \"-\"";
    // hover() takes the first run that equals W, which is Up's cell, so the tooltip has to name
    // Cross.
    ASSERT_TRUE(ui->hover("W", draw));
    EXPECT_TRUE(ui->shows("Also bound to: Cross")) << ui->dump();

    ASSERT_TRUE(ui->click("K", draw));
    EXPECT_TRUE(m->capture_active);
    EXPECT_FALSE(m->capture_pad);
    EXPECT_EQ(m->capture_index, 5);
    EXPECT_EQ(m->capture_slot, 0);
    EXPECT_TRUE(ui->shows("Map a key to Circle (Esc cancels, Backspace unbinds)")) << ui->dump();
    // Clicks search the last frame, so the capture is ended and the table redrawn before K is
    // looked for again.
    launcher_model_cancel_capture(m);
    ui->frames(2, draw);

    // Emptied so that front() is the first call made by the right click; button 1 is the right
    // button in ImGui.
    launcher_test::fake().calls.clear();
    ASSERT_TRUE(ui->click("K", draw, 1));
    ASSERT_FALSE(launcher_test::fake().calls.empty());
    EXPECT_NE(launcher_test::fake().calls.front().find("psx_set"), std::string::npos);
    EXPECT_NE(launcher_test::fake().calls.front().find(" 0 5 0 0"), std::string::npos)
        << launcher_test::fake().calls.front() << ": right-click clears the slot";
}

TEST_F(PsxTables, GamepadTableCapturesMapsAllAndSaves) {
    start(2);
    // With the first player's pad labels empty, the cells read "(unbound)" and the match number
    // counts cells in drawing order. Match 1 is therefore row 0, column 1, which is button 6.
    for (auto& label : m->pad_label[0]) label[0] = '\0';
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("GAMEPAD BINDINGS - PLAYER 1")) << ui->dump();
    ASSERT_TRUE(ui->click_exact("(unbound)", 1, draw));
    EXPECT_TRUE(m->capture_pad);
    EXPECT_EQ(m->capture_index, 6) << "the second cell of the first row is Cross";
    EXPECT_TRUE(ui->shows("Map an input to Cross (Esc cancels, Backspace unbinds)")) << ui->dump();
    launcher_model_cancel_capture(m);

    ASSERT_TRUE(ui->click("Map All Bindings", draw));
    EXPECT_TRUE(m->map_all_active);
    EXPECT_TRUE(ui->shows("Map All")) << ui->dump();
    launcher_model_cancel_capture(m);
    EXPECT_FALSE(m->map_all_active) << "cancelling the capture ends the walk";

    ASSERT_TRUE(ui->click("Save Profile", draw));
    EXPECT_TRUE(ui->shows("Input Profile Saved!"));
}

// The tables over the real PlayStation store, whose file cannot be written
// until its folder exists.
class PsxTableWrites : public ScreensTest {
  protected:
    PsxTableWrites() {
        quarlui_binds_take_write_status(nullptr, 0);
        install_sibling_console_stores();
        profile.console_name = "PLAYSTATION";
        profile.platform_code = "psx";
        init();
        // Stderr is captured around the load to keep its messages out of the test output. The
        // capture must be ended before another begins, because GoogleTest allows one at a time.
        testing::internal::CaptureStderr();
        launcher_binds_load(m, "config.ini", "gone/keybinds.ini");
        testing::internal::GetCapturedStderr();
    }
    std::function<void()> draw = [this] { draw_psx_binding_tables(m, theme); };
};

TEST_F(PsxTableWrites, AFailedWriteShowsAndIsNotCalledSaved) {
    // Copied into a string because the right click below overwrites the label buffer.
    const std::string cross = m->key_label[0][6];
    ASSERT_FALSE(cross.empty());
    ui->frames(2, draw);
    ASSERT_TRUE(ui->click_exact(cross, 0, draw, 1)) << ui->dump();
    EXPECT_STREQ(m->key_label[0][6], "(unbound)") << "the change stays for this session";
    const DrawnText* failure = ui->find("Could not save gone/keybinds.ini.");
    ASSERT_TRUE(failure) << ui->dump();
    EXPECT_EQ(failure->colour, ImGui::GetColorU32(theme.warn));
    // Saving tries the write again while the folder is still absent, so the failure text has to
    // stay.
    ASSERT_TRUE(ui->click("Save Profile", draw));
    EXPECT_FALSE(ui->shows("Input Profile Saved!")) << "nothing was saved";
    EXPECT_TRUE(ui->shows("Could not save"));

    // From here the same button can succeed, and that success must also remove the earlier failure
    // text.
    std::filesystem::create_directories(path("gone"));
    ASSERT_TRUE(ui->click("Save Profile", draw));
    EXPECT_TRUE(ui->shows("Input Profile Saved!")) << ui->dump();
    EXPECT_FALSE(ui->shows("Could not save"));
    testing::internal::CaptureStderr();
    // Loading again fills the labels from the file, so the next check does not merely see the
    // change still held in memory.
    launcher_binds_load(m, "config.ini", "gone/keybinds.ini");
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->key_label[0][6], "(unbound)") << "the unbinding reached the file";

    // Another operation's error is not a failed write of these tables.
    std::snprintf(m->error_text, sizeof m->error_text, "%s", "BIOS file not found.");
    ui->frames(2, draw);
    EXPECT_FALSE(ui->shows("BIOS file not found."));
}

}  // namespace
}  // namespace screens_test
