/*
 * Works the launcher's save, memory card, Transfer Pak and disc rows by clicking their labels,
 * then checks the drawn texts, the model's settings, the files on disk and the calls logged by
 * fake console stores. A test fills the profile before init and draws a few frames so that the
 * controls have positions to click. Before a click that opens a file dialog, it sets the path the
 * fake dialog will return; that answer stays in force until it is replaced.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/fake_console_stores.h"
#include "launcher/fixed_text.h"
#include "launcher/model_media.h"
#include "launcher/ui/disc_verdict.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/media_rows.h"
#include "launcher/ui/screen_state.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

// The save path in these tests is relative, while files are created through path(). Both have to
// name the same file, so the tests need the scratch directory to be the working directory.
class SaveRow : public ScreensTest {
  protected:
    std::function<void()> draw = [this] { draw_save_row(m, theme); };
};

TEST_F(SaveRow, BatterySaveImportAndClear) {
    profile.save_path = "game.sav";
    init();
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("no save yet")) << ui->dump();
    // The click's result is not asserted because the button is disabled. A Clear that did run on a
    // save would leave a backup, so the absence of game.sav.bak is the evidence.
    ui->click("Clear", draw);
    EXPECT_FALSE(std::filesystem::exists("game.sav.bak")) << "Clear is disabled without a save";

    // 8192 bytes is a size the import accepts; the next test uses 3 bytes to get a refusal.
    put(path("backup.sav"), std::string(8192, 'S'));
    fake_dialogs().answer = path("backup.sav");
    ASSERT_TRUE(ui->click("Import", draw));
    EXPECT_EQ(fake_dialogs().asked.back().title, "Import SRAM save");
    EXPECT_EQ(fake_dialogs().asked.back().patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
    EXPECT_EQ(read("game.sav"), std::string(8192, 'S'));
    EXPECT_TRUE(ui->shows("game.sav")) << ui->dump();

    ASSERT_TRUE(ui->click("Clear", draw));
    EXPECT_FALSE(std::filesystem::exists("game.sav"));
}

// Each outcome shows under the row: a refusal in the warning colour, what was
// done (with the backup's name) in the success colour.
TEST_F(SaveRow, ImportAndClearSayWhatHappened) {
    profile.save_path = "game.sav";
    init();
    const ImU32 warn = ImGui::GetColorU32(theme.warn), ok = ImGui::GetColorU32(theme.ok);
    ui->frames(2, draw);
    put(path("tiny.sav"), "abc");
    fake_dialogs().answer = path("tiny.sav");
    ASSERT_TRUE(ui->click("Import", draw));
    const DrawnText* refused = ui->find("Not imported: tiny.sav is not a save file of a valid size.");
    ASSERT_NE(refused, nullptr) << ui->dump();
    EXPECT_EQ(refused->colour, warn);

    // The save is written after init and after a refused import, so the import has to look at the
    // disk at the time of the click to find something to back up.
    put(path("game.sav"), std::string(8192, 'A'));
    put(path("backup.sav"), std::string(8192, 'S'));
    fake_dialogs().answer = path("backup.sav");
    ASSERT_TRUE(ui->click("Import", draw));
    const DrawnText* imported = ui->find("the previous save is kept as game.sav.bak.");
    ASSERT_NE(imported, nullptr) << ui->dump();
    EXPECT_EQ(imported->colour, ok);
    // A new outcome replaces the previous one instead of being added below it.
    EXPECT_FALSE(ui->shows("Not imported"));

    // The import has already taken the name game.sav.bak, so Clear moves on to game.sav.bak2 and
    // both older saves survive.
    ASSERT_TRUE(ui->click("Clear", draw));
    EXPECT_TRUE(ui->shows("Save cleared; it is kept as game.sav.bak2.")) << ui->dump();
}

// The save path stays unset here, which is what keeps the battery save line, and its Import
// button, off the row.
TEST_F(SaveRow, PasswordEditCancelsToTheStoredText) {
    profile.password_text_path = "password.txt";
    profile.password_host_a = "Continue code";
    put(path("password.txt"), "BXQ4");
    init();
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("Continue code")) << ui->dump();
    EXPECT_TRUE(ui->shows("BXQ4"));
    EXPECT_FALSE(ui->shows("Import")) << "no battery save line without a save path";
    ASSERT_TRUE(ui->click("Edit", draw));
    // After Edit, the stored text is drawn inside an input field, so clicking on it gives the
    // field the focus that the typed letters need.
    ASSERT_TRUE(ui->click("BXQ4", draw));
    ui->type("ZZ", draw);
    ASSERT_TRUE(ui->click("Cancel", draw));
    EXPECT_TRUE(ui->shows("BXQ4"));
    ASSERT_TRUE(ui->click("Edit", draw));
    EXPECT_TRUE(ui->shows("BXQ4")) << "editing starts again from the stored password";
}

class MemoryCards : public ScreensTest {
  protected:
    MemoryCards() { launcher_test::install_fake_stores(); }
    // The stores are installed globally, so they are taken out again to keep later tests from
    // calling the fake.
    ~MemoryCards() override { launcher_console_stores_install(nullptr); }
    void start() {
        profile.console_name = "PLAYSTATION";
        profile.platform_code = "psx";
        init();
    }
    // The lambda reads width on every call, so a test changes the layout by assigning the member
    // and drawing again.
    std::function<void()> draw = [this] {
        ImGui::BeginChild("panel", ImVec2(width, 400));
        panel_save_draw(m, theme);
        ImGui::EndChild();
    };
    float width = 700;
};

TEST_F(MemoryCards, TwoCardsSideBySideOrStacked) {
    start();
    ui->frames(3, draw);
    const DrawnText* one = ui->find("Memory Card 1");
    const DrawnText* two = ui->find("Memory Card 2");
    ASSERT_TRUE(one && two) << ui->dump();
    EXPECT_EQ(one->min.y, two->min.y) << "620 or more: side by side";
    width = 500;
    ui->frames(3, draw);
    // The texts are looked up again because the earlier pointers belong to the frames drawn at the
    // old width.
    one = ui->find("Memory Card 1");
    two = ui->find("Memory Card 2");
    ASSERT_TRUE(one && two);
    EXPECT_GT(two->min.y, one->min.y) << "500: the second card goes below";
    EXPECT_TRUE(ui->shows("/ 15"));
}

TEST_F(MemoryCards, CardButtonsRouteToTheModel) {
    start();
    ui->frames(3, draw);
    // The switch is compared with its value before the click, so the test does not depend on
    // whether a card starts enabled.
    const int32_t before = m->settings.memcard_enabled[0];
    // Both cards carry the same labels, so the index picks the match: 0 is the first card and 1
    // the second.
    ASSERT_TRUE(ui->click_exact("Enabled", 0, draw)) << ui->dump();
    EXPECT_NE(m->settings.memcard_enabled[0], before);

    fake_dialogs().answer = path("slot1.mcd");
    ASSERT_TRUE(ui->click_exact("New", 0, draw));
    ASSERT_FALSE(fake_dialogs().asked.empty());
    EXPECT_EQ(fake_dialogs().asked.back().kind, 1) << "a new card asks where to save";
    EXPECT_EQ(fake_dialogs().asked.back().title, "Create new memory card");
    // The card is formatted at the chosen path through the store, and that path then becomes the
    // slot's setting.
    EXPECT_EQ(launcher_test::fake().calls.back(), "memcard_format " + path("slot1.mcd"));
    EXPECT_STREQ(m->settings.memcard_path[0], path("slot1.mcd").c_str());
    EXPECT_TRUE(ui->shows("slot1.mcd")) << ui->dump();

    fake_dialogs().answer = path("other.mcr");
    ASSERT_TRUE(ui->click_exact("Browse", 1, draw));
    EXPECT_EQ(fake_dialogs().asked.back().patterns, (std::vector<std::string>{"*.mcd", "*.mcr", "*.mc"}));
    EXPECT_STREQ(m->settings.memcard_path[1], path("other.mcr").c_str());
}

TEST_F(MemoryCards, ACardThatCannotBeWrittenSaysSo) {
    start();
    launcher_test::fake().format_result = -1;
    ui->frames(3, draw);
    // The directory "locked" has no special rights; the failure comes from format_result, which
    // makes the fake store report -1.
    fake_dialogs().answer = path("locked/slot1.mcd");
    ASSERT_TRUE(ui->click_exact("New", 0, draw));
    EXPECT_STREQ(m->settings.memcard_path[0], "") << "the slot keeps its old card";
    const DrawnText* failure = ui->find("Could not create slot1.mcd.");
    ASSERT_TRUE(failure) << ui->dump();
    EXPECT_EQ(failure->colour, ImGui::GetColorU32(theme.warn));
    EXPECT_TRUE(ui->shows("Memory Card 1"));

    launcher_test::fake().format_result = 0;
    // The dialog answer is unchanged, so this retries the same path. Success has to store it and
    // also remove the old failure message.
    ASSERT_TRUE(ui->click_exact("New", 0, draw));
    EXPECT_FALSE(ui->shows("Could not create")) << ui->dump();
    EXPECT_TRUE(ui->shows("slot1.mcd"));
}

class TransferPaks : public ScreensTest {
  protected:
    void start() {
        profile.console_name = "NINTENDO 64";
        profile.platform_code = "n64";
        profile.player_count = 2;
        profile.tpak_ports = 2;
        init();
        // This is a toggle, so it inserts a pak only if port 0 starts without one. The test that
        // depends on it asserts the result first.
        launcher_model_toggle_tpak(m, 0);
    }
    std::function<void()> draw = [this] { panel_tpak_draw(m, theme); };
};

TEST_F(TransferPaks, InsertAndRemoveACartridge) {
    start();
    ASSERT_TRUE(launcher_model_tpak_enabled(m, 0));
    ui->frames(3, draw);
    // The caption is letter-spaced, so its words come back in pieces.
    EXPECT_TRUE(ui->shows("1 -")) << ui->dump();
    EXPECT_TRUE(ui->shows("TRANSFER PAK"));
    // The screen counts ports from 1 while the model counts from 0. Both ports are offered by the
    // profile, but only index 0 has a pak.
    EXPECT_FALSE(ui->shows("2 -")) << "a port without a pak is not listed";
    EXPECT_TRUE(ui->shows("Empty"));
    EXPECT_TRUE(ui->shows("No cartridge"));
    EXPECT_FALSE(ui->shows("Battery save"));

    put(path("red.gb"), std::string(32768, 'R'));
    fake_dialogs().answer = path("red.gb");
    ASSERT_TRUE(ui->click("Insert cartridge...", draw));
    EXPECT_EQ(fake_dialogs().asked.back().patterns, (std::vector<std::string>{"*.gb", "*.gbc"}));
    EXPECT_TRUE(ui->shows("red.gb")) << ui->dump();
    EXPECT_TRUE(ui->shows("Battery save"));
    EXPECT_TRUE(ui->shows("Default (runtime chooses)"));

    ASSERT_TRUE(ui->click("Remove", draw));
    EXPECT_STREQ(m->settings.tpak_rom_path[0], "");
    EXPECT_TRUE(launcher_model_tpak_enabled(m, 0)) << "the pak stays in, now empty";
    EXPECT_TRUE(ui->shows("Empty"));
}

TEST_F(TransferPaks, KindPickerSwitchesThePak) {
    start();
    // Port index 1 is used because start leaves it without a pak, so the picker shows "None". The
    // first click opens the list and the second picks from it.
    auto picker = [&] { pak_kind_picker(m, 1, 200); };
    ui->frames(2, picker);
    ASSERT_TRUE(ui->click("None", picker));
    ASSERT_TRUE(ui->click("Transfer Pak", picker)) << ui->dump();
    EXPECT_TRUE(launcher_model_tpak_enabled(m, 1));
}

class VerdictBlock : public ScreensTest {
  protected:
    void start() {
        profile.console_name = "PLAYSTATION";
        init();
    }
    std::function<void()> draw = [this] { draw_verdict_block(m, theme, 400); };
};

TEST_F(VerdictBlock, ShowsTheChecksOfTheChosenDisc) {
    start();
    ui->frames(2, draw);
    EXPECT_EQ(ui->find("No disc selected")->colour, ImGui::GetColorU32(theme.text_dim)) << ui->dump();
    EXPECT_FALSE(ui->shows("Tracks"));

    // The check results are written straight into the model, so the block can be tested without a
    // disc image. rom_set has to be 1, or the block stays at "No disc selected".
    m->rom_set = 1;
    m->disc_verdict = 3;
    launcher_text::copy(m->disc_serial, "SLUS-00001");
    m->disc_identified = 0;
    m->disc_sbi_state = 1;
    ui->frames(2, draw);
    EXPECT_EQ(ui->find("Disc verification failed")->colour, ImGui::GetColorU32(kVerdictFailedRed));
    EXPECT_TRUE(ui->shows("SLUS-00001"));
    EXPECT_TRUE(ui->shows("Mismatch"));
    EXPECT_TRUE(ui->shows("Missing"));

    // The second round changes only some fields; the failed verdict and the serial are still those
    // set above.
    m->disc_sbi_state = 0;
    m->netplay_enabled = 1;
    m->disc_track_count = 0;
    launcher_text::copy(m->disc_message, "This dump has one track; netplay needs the full layout.");
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("N/A"));
    EXPECT_TRUE(ui->shows("Tracks"));
    EXPECT_TRUE(ui->shows("This dump has one track")) << ui->dump();
    m->netplay_enabled = 0;
}

}  // namespace
}  // namespace screens_test
