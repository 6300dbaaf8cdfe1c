/*
 * Tests the first-run setup wizard in two ways: its plain helper functions are called directly,
 * and its modal is drawn in the UI harness and clicked through. The modal tests set up the
 * profile, call start() to build the model and open the wizard, then click captions and check the
 * model and the new text. File dialogs are faked: a test sets the answer before the click that
 * opens the dialog, then reads the title and patterns that were asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/fixed_text.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

// The match ignores case and finds the word inside a longer name, as "mypsxgame" shows. An empty
// name, a null one and an unlisted console all give Other.
TEST(SetupWizardRules, ConsoleKindFromTheName) {
    struct Case {
        const char* name;
        SetupConsoleKind kind;
    } cases[] = {{"Sony PlayStation", SetupConsoleKind::PlayStation}, {"mypsxgame", SetupConsoleKind::PlayStation},
                 {"PS1", SetupConsoleKind::PlayStation},             {"GAME BOY ADVANCE", SetupConsoleKind::Gba},
                 {"gba", SetupConsoleKind::Gba},                     {"Super Nintendo", SetupConsoleKind::Snes},
                 {"", SetupConsoleKind::Other},                      {nullptr, SetupConsoleKind::Other},
                 {"Genesis", SetupConsoleKind::Other}};
    for (const Case& c : cases) EXPECT_EQ(setup_console_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

TEST(SetupWizardRules, StatusPrefixEndsOnACharacterBoundary) {
    // The literal is split before "cd" because c and d are hex digits and would otherwise be read
    // as part of the \xA9 escape. The text is 8 bytes long: a and b at 0 and 1, the two é at 2-3
    // and 4-5, then c and d.
    const std::string text = "ab\xC3\xA9\xC3\xA9" "cd";  // a b é é c d
    // Whatever fits up to byte 5 (inside the second é): the cut moves back to byte 4.
    EXPECT_EQ(setup_fit_prefix(text.data(), text.size(), [](std::size_t n) { return n <= 5; }), 4u);
    // Three bytes would end inside the first é, so the cut moves back to 2. The last two cases are
    // the limits: everything fits, or nothing does.
    EXPECT_EQ(setup_fit_prefix(text.data(), text.size(), [](std::size_t n) { return n <= 3; }), 2u);
    EXPECT_EQ(setup_fit_prefix(text.data(), text.size(), [](std::size_t) { return true; }), text.size());
    EXPECT_EQ(setup_fit_prefix(text.data(), text.size(), [](std::size_t n) { return n == 0; }), 0u);
}

class SetupWizard : public ScreensTest {
  protected:
    // The offer must be in the profile before init(), which opens the wizard from it. The frames
    // give the popup time to appear, since clicks search the last frame drawn. The function
    // returns void because ASSERT macros return from the function they stand in.
    void start() {
        profile.setup_wizard_offered = 1;
        init();
        ASSERT_TRUE(m->setup_open);
        ui->frames(3, draw);
    }
    std::function<void()> draw = [this] { draw_setup_wizard_modal(m, theme); };
};

TEST_F(SetupWizard, HiddenUnlessTheProfileOffersIt) {
    // The profile is left without the offer here, so the same modal call must draw nothing.
    init();
    ui->frames(2, draw);
    EXPECT_FALSE(ui->shows("Setup required"));
}

TEST_F(SetupWizard, GbaSetupPicksBiosAndRomThenContinues) {
    start();
    EXPECT_TRUE(ui->shows("Setup required")) << ui->dump();
    EXPECT_TRUE(ui->shows("1. GBA BIOS (required)"));
    EXPECT_TRUE(ui->shows("2. ROM image"));
    // Hovered before anything is picked, the button explains which choice is still needed.
    ASSERT_TRUE(ui->hover("Continue to launcher", draw));
    EXPECT_TRUE(ui->shows("Select a ROM first")) << ui->dump();

    // The answer has to be in place before the click, because the dialog is asked during the
    // click's frames.
    fake_dialogs().answer = path("bios.bin");
    ASSERT_TRUE(ui->click("Browse BIOS", draw));
    EXPECT_EQ(fake_dialogs().asked.back().title, "Select GBA BIOS (gba_bios.bin)");
    EXPECT_TRUE(m->bios_ok);

    fake_dialogs().answer = path("game.gba");
    ASSERT_TRUE(ui->click("Browse ROM", draw));
    EXPECT_EQ(fake_dialogs().asked.back().title, "Select ROM");
    EXPECT_EQ(fake_dialogs().asked.back().patterns, (std::vector<std::string>{"*.gba", "*.agb"}));
    EXPECT_TRUE(m->rom_set);

    ASSERT_TRUE(ui->click("Continue to launcher", draw));
    EXPECT_FALSE(m->setup_open);
}

TEST_F(SetupWizard, QuitEndsTheWindow) {
    start();
    ASSERT_TRUE(ui->click("Quit", draw));
    EXPECT_EQ(m->action, kActionQuit);
}

TEST_F(SetupWizard, ToolchainPageNeedsADownloadOrAZip) {
    // Set before start(), so that the model is built with the tools page as part of the wizard.
    profile.toolchain_step = 1;
    start();
    EXPECT_TRUE(ui->shows("Build tools")) << ui->dump();
    ASSERT_TRUE(ui->hover("Next", draw));
    EXPECT_TRUE(ui->shows("Enable automatic download or select a toolchain zip"));
    // Picking a zip is one of the two ways past this page. It lets Next go on to the install
    // attempt, which this build answers with a message.
    fake_dialogs().answer = path("cmake-clang-v1-linux.zip");
    ASSERT_TRUE(ui->click("Browse zip", draw));
    EXPECT_EQ(fake_dialogs().asked.back().patterns, (std::vector<std::string>{"*.zip"}));
    EXPECT_STREQ(m->toolchain_zip_path, path("cmake-clang-v1-linux.zip").c_str());
    ASSERT_TRUE(ui->click("Next", draw));
    EXPECT_TRUE(ui->shows("Toolchain install is not available in this build.")) << ui->dump();
}

TEST_F(SetupWizard, DiscSetOfTwoWaitsForEveryDisc) {
    // Static because the profile is given a pointer to this table and a separate count, so the
    // entries must outlive the code that sets them.
    static const LauncherDiscEntry discs[] = {{1, "Disc 1", "missing-1.cue"}, {2, "Disc 2", "missing-2.cue"}};
    profile.console_name = "PLAYSTATION";
    profile.platform_code = "psx";
    profile.disc_table = discs;
    profile.disc_table_count = 2;
    profile.bios_verify = nullptr;
    start();
    EXPECT_TRUE(ui->shows("1. PlayStation BIOS (optional)")) << ui->dump();
    EXPECT_TRUE(ui->shows("2. Disc images (2)"));
    // The test creates neither expected file, so both discs start out unlocated.
    EXPECT_TRUE(ui->shows("0 of 2 located"));
    EXPECT_TRUE(ui->shows("missing-1.cue")) << "the expected file name is suggested";
    ASSERT_TRUE(ui->hover("Find other discs", draw));
    EXPECT_TRUE(ui->shows("Pick one disc first, then this looks for the rest."));

    // The cue file is written to disk first, so the path the dialog returns leads to a real file.
    put(path("game (Disc 1).cue"), "FILE");
    fake_dialogs().answer = path("game (Disc 1).cue");
    // The first run that reads exactly "Browse" belongs to disc 1, as the dialog title confirms.
    // Only that disc is then located, so the count reaches 1 of 2.
    ASSERT_TRUE(ui->click_exact("Browse", 0, draw)) << ui->dump();
    EXPECT_EQ(fake_dialogs().asked.back().title, "Select Disc 1 (.cue/.bin/.car/.chd)");
    EXPECT_EQ(fake_dialogs().asked.back().patterns.size(), 6u);
    EXPECT_TRUE(ui->shows("1 of 2 located")) << ui->dump();
}

TEST_F(SetupWizard, ProgressModalWhileAJobRuns) {
    start();
    // The job fields are set by hand and no work runs, so the progress view depends on these
    // values alone.
    m->job_running = 1;
    launcher_text::copy(m->job_detail, "WARNING: do not unplug anything");
    m->job_progress = 0.5f;
    ui->frames(3, draw);
    EXPECT_TRUE(ui->shows("Setup")) << ui->dump();
    const DrawnText* status = ui->find("WARNING: do not unplug anything");
    ASSERT_NE(status, nullptr);
    // A detail text that starts with WARNING is drawn in the warning colour; the ordinary text
    // below gets the accent colour.
    EXPECT_EQ(status->colour, ImGui::GetColorU32(theme.warn));
    EXPECT_FALSE(ui->shows("Setup required")) << "the wizard waits behind the job";
    launcher_text::copy(m->job_detail, "Copying tracks");
    ui->frames(2, draw);
    EXPECT_EQ(ui->find("Copying tracks")->colour, ImGui::GetColorU32(theme.accent));
    // No real job exists to clear the flag, so the test does it.
    m->job_running = 0;
}

}  // namespace
}  // namespace screens_test
