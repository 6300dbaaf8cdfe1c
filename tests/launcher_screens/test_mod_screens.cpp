/*
 * Runs the Mods view, its option rows and the launch decision against a fake mod host. The host
 * object holds the packages, features, options and files, and logs each request as a string;
 * record() wraps it in the callback struct that the model points to. A test fills the host, takes
 * the record, calls init and then sets m->mod_callbacks before drawing. Clicks go from the view
 * through the callbacks to the host, and the tests read the result from the log, the model and the
 * drawn texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/mod_option_rows.h"
#include "launcher_screens/fake_mods.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

class ModScreens : public ScreensTest {
  protected:
    ModScreens() { ui->without_host_window(); }
    // The Mods button exists only when the model has callbacks, so they have to be set before this
    // is called. A failed ASSERT in here leaves only this helper; the calling test goes on.
    void open_mods() {
        ui->frames(2, draw);
        ASSERT_TRUE(ui->click("Mods", draw)) << ui->dump();
        ASSERT_EQ(m->view, kViewMods);
    }
    // The callbacks work on this object and not on a copy, so a test can change the host after
    // taking the record, for example to make a call fail. The model keeps the address of record,
    // which is why both are members.
    FakeMods host;
    QuarlLauncherCModCallbacks record{};
    std::function<void()> draw = [this] { draw_ui(m, theme, 1280); };
};

TEST_F(ModScreens, WithoutRecordOrPatchTheViewIsEmpty) {
    init();
    ui->frames(2, draw);
    EXPECT_FALSE(ui->shows("Mods")) << "no Mods button without a mod manager";
    // With no button to click, the view is entered through the model.
    launcher_model_set_view(m, kViewMods);
    ui->frames(2, draw);
    EXPECT_FALSE(ui->shows("ROM PATCH"));
    EXPECT_FALSE(ui->shows("Install"));
}

TEST_F(ModScreens, RomPatchBlock) {
    profile.rom_patch_offered = 1;
    profile.rom_patch_note = "Patches apply to a verified cartridge only.";
    init();
    launcher_model_set_view(m, kViewMods);
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("No patch selected")) << ui->dump();
    EXPECT_TRUE(ui->shows("Patches apply to a verified cartridge only."));
    // Nothing has been picked yet, so the switch has to fall back to 0 and give the reason.
    ASSERT_TRUE(ui->click("Enable ROM patch", draw));
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    EXPECT_TRUE(ui->shows("Select a patch file first.")) << ui->dump();

    fake_dialogs().answer = path("hack.bps");
    ASSERT_TRUE(ui->click("Browse...", draw));
    ASSERT_EQ(fake_dialogs().asked.size(), 1u);
    EXPECT_EQ(fake_dialogs().asked[0].title, "Select ROM patch");
    EXPECT_EQ(fake_dialogs().asked[0].patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
    EXPECT_STREQ(m->settings.rom_patch_path, path("hack.bps").c_str());
    // Picking a file also turns the patch on, with no second click on the switch. The file is
    // never created by this test, so the pick is stored by its path alone.
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    ASSERT_TRUE(ui->click("Clear", draw));
    EXPECT_STREQ(m->settings.rom_patch_path, "");
}

TEST_F(ModScreens, PackagesPageWithoutFeatureMode) {
    host.packages = {FakeMods::package("pk.alpha", "Alpha Pack", "1.0"), FakeMods::package("pk.beta", "Beta Pack", "2.1", 0)};
    host.packages[0].removable = 1;
    host.packages[0].option_count = 1;
    host.versions = {{"1.0", 1}, {"0.9", 0}};
    host.options = {FakeMods::option("speed", "Speed", 2, "7")};
    // The argument turns feature mode off, and the view then opens on the package list, with the
    // switches for whole packages.
    record = host.record(false);
    init();
    m->mod_callbacks = &record;
    open_mods();
    EXPECT_TRUE(ui->shows("[enabled]")) << ui->dump();
    EXPECT_TRUE(ui->shows("[disabled]"));
    EXPECT_TRUE(ui->shows("Speed"));

    // Requests that start with this prefix are logged and then fail. The prefix does not match
    // "install", so the installation further down succeeds while it is still set.
    host.fail_prefix = "package_enabled";
    ASSERT_TRUE(ui->click("Enabled", draw));
    EXPECT_TRUE(host.called("package_enabled:pk.alpha=0"));
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");
    EXPECT_TRUE(ui->shows("The mod operation failed."));

    fake_dialogs().answer = path("new.dravix");
    ASSERT_TRUE(ui->click("Install .dravix", draw)) << ui->dump();
    ASSERT_FALSE(fake_dialogs().asked.empty());
    EXPECT_EQ(fake_dialogs().asked[0].patterns, (std::vector<std::string>{"*.dravix"}));
    EXPECT_EQ(fake_dialogs().asked[0].filter, "Vintrel mod package (.dravix)");
    EXPECT_TRUE(host.called("install:" + path("new.dravix")));
    EXPECT_STREQ(m->mod_status, "Package installed. Changes apply when you press PLAY.");

    // The search ignores case: "BETA" keeps Beta Pack. That package is disabled, so "[enabled]"
    // disappears with Alpha's row, although Alpha stays selected in the details.
    launcher_text::copy(m->mod_search, "BETA");
    ui->frames(2, draw);
    EXPECT_FALSE(ui->shows("[enabled]"));
    EXPECT_TRUE(ui->shows("Alpha Pack")) << "the details keep the selected package";
    // The filter is emptied so that both packages are listed again before the removal.
    m->mod_search[0] = '\0';

    ASSERT_TRUE(ui->click_exact("Remove", 0, draw));
    ASSERT_TRUE(ui->shows("Remove Alpha Pack 1.0 from this installation?")) << ui->dump();
    // The first Remove only opens a question. While it is shown, two buttons have that label, and
    // index 1 is the one that confirms.
    ASSERT_TRUE(ui->click_exact("Remove", 1, draw)) << ui->dump();
    EXPECT_TRUE(host.called("remove:pk.alpha@1.0"));
    EXPECT_EQ(m->mod_package_selected, 0);
}

TEST_F(ModScreens, FeaturesPageListsSwitchesAndSelects) {
    host.packages = {FakeMods::package("pk", "Pack", "3.0")};
    host.features = {FakeMods::feature("pk", "sky", "Sky Tint", "Visuals"), FakeMods::feature("pk", "hud", "Big HUD"),
                     FakeMods::feature("pk", "cam", "Free Camera", "Visuals", 1)};
    // This flag is what gives the feature its button for reviewing the camera bindings.
    host.features[2].camera_input = 1;
    host.features[0].tier = 2;
    host.validations = {QuarlLauncherCModDiagnostic{2, "", "Conflicts with another feature", "pk.other", ""}};
    record = host.record();
    init();
    m->mod_callbacks = &record;
    open_mods();
    EXPECT_TRUE(ui->shows("General")) << ui->dump();
    EXPECT_TRUE(ui->shows("Visuals"));
    EXPECT_TRUE(ui->shows("DEV"));
    // The host lists a "Visuals" feature first, so "General" on top comes from the view's grouping
    // and not from the host's order.
    const DrawnText* general = ui->find_exact("General");
    const DrawnText* visuals = ui->find_exact("Visuals");
    ASSERT_TRUE(general && visuals);
    EXPECT_LT(general->min.y, visuals->min.y) << "the unnamed group comes first";

    ASSERT_TRUE(ui->click("Free Camera", draw));
    EXPECT_EQ(m->mod_feature_selected, 2);
    EXPECT_TRUE(ui->shows("From pk")) << ui->dump();
    EXPECT_TRUE(ui->shows("Conflicts with another feature"));
    EXPECT_FALSE(ui->shows("Also involved")) << "no other feature, no line";
    ASSERT_TRUE(ui->click("Review Camera Bindings", draw));
    EXPECT_EQ(m->view, kViewController);
    EXPECT_EQ(m->config_player, 0);

    // The camera button has moved the launcher to the controller view, so the test returns to Mods
    // before it goes on.
    launcher_model_set_view(m, kViewMods);
    ui->frames(2, draw);
    ASSERT_TRUE(ui->click("Enable all", draw));
    EXPECT_TRUE(host.called("feature_enabled:pk/sky=1"));
    EXPECT_TRUE(host.called("feature_enabled:pk/hud=1"));
    EXPECT_FALSE(host.called("feature_enabled:pk/cam")) << "already on";
    EXPECT_STREQ(m->mod_status, "All mod features enabled. Changes apply on PLAY.");

    ASSERT_TRUE(ui->click("Installed packages", draw));
    EXPECT_EQ(m->mod_show_packages, 1);
    EXPECT_TRUE(ui->shows("3.0")) << ui->dump();
    EXPECT_FALSE(ui->shows("[enabled]")) << "feature mode leaves switching to the features page";
}

TEST_F(ModScreens, FeatureFilesPickAndClear) {
    host.features = {FakeMods::feature("pk", "tex", "Texture Pack", "", 1)};
    // The slot is zeroed before a few fields are filled in. It is therefore not marked as
    // required, and the label is drawn with "(optional)".
    QuarlLauncherCModFile slot{};
    std::snprintf(slot.id, sizeof slot.id, "folder");
    std::snprintf(slot.label, sizeof slot.label, "Texture folder");
    std::snprintf(slot.target_kind, sizeof slot.target_kind, "Folder");
    // The list is split at commas and the empty entry between the two is dropped, leaving the two
    // patterns expected below.
    std::snprintf(slot.pattern_list, sizeof slot.pattern_list, "*.png,,*.jpg");
    std::snprintf(slot.current_path, sizeof slot.current_path, "/data/old/tex");
    host.files = {slot};
    record = host.record();
    init();
    m->mod_callbacks = &record;
    open_mods();
    EXPECT_TRUE(ui->shows("Texture folder (optional)")) << ui->dump();
    fake_dialogs().answer = "/data/new.png";
    ASSERT_TRUE(ui->click("Change file", draw)) << "\"Folder\" is not a folder target";
    ASSERT_EQ(fake_dialogs().asked.size(), 1u);
    EXPECT_EQ(fake_dialogs().asked[0].kind, 0);
    EXPECT_EQ(fake_dialogs().asked[0].patterns, (std::vector<std::string>{"*.png", "*.jpg"}));
    // The log entry reads package/feature.slot=path. Clearing the selection sends the same request
    // with an empty path.
    EXPECT_TRUE(host.called("file:pk/tex.folder=/data/new.png"));
    EXPECT_STREQ(m->mod_status, "Texture folder verified. Changes apply on PLAY.");
    ASSERT_TRUE(ui->click("Clear selection", draw));
    EXPECT_TRUE(host.called("file:pk/tex.folder="));
}

// Returning 0 refuses the launch. The user pointer has to be the FakeMods behind the record, and
// path must not be null because it is appended to a string.
int refuse_launch(void* ud, const char* path) {
    static_cast<FakeMods*>(ud)->calls.push_back(std::string("apply:") + path);
    return 0;
}

TEST_F(ModScreens, AModRefusalOnCloseKeepsTheLauncherOpenAndShowsWhy) {
    host.packages = {FakeMods::package("pk", "Pack", "1.0")};
    host.error = "Pack needs the 1.1 game update";
    record = host.record(false);
    record.apply_for_launch = refuse_launch;
    // Closing the window asks the mods only when a game is running, so this has to be set before
    // init.
    profile.in_game = 1;
    LauncherSettings settings{};
    launcher_text::copy(settings.bios_path, path("bios.bin").c_str());
    init(path("game.gba").c_str(), &settings);
    // The game file and the BIOS are both supplied to make a launch possible; otherwise the close
    // could fail for a reason that has nothing to do with mods.
    ASSERT_TRUE(launcher_model_can_launch(m));
    m->mod_callbacks = &record;
    EXPECT_FALSE(resolve_window_close(m)) << "the window stays open";
    EXPECT_EQ(m->action, kActionNone);
    // called() accepts part of a logged entry, so this holds whatever path follows the colon.
    EXPECT_TRUE(host.called("apply:"));
    EXPECT_EQ(m->view, kViewMods);
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("Pack needs the 1.1 game update")) << ui->dump();

    launcher_model_set_view(m, kViewDashboard);
    ui->frames(2, draw);
    // The log is emptied so that the entry left by the close attempt cannot satisfy the check
    // after RESUME.
    host.calls.clear();
    ASSERT_TRUE(ui->click("RESUME", draw)) << ui->dump();
    EXPECT_TRUE(host.called("apply:"));
    EXPECT_EQ(m->action, kActionNone) << "RESUME is refused the same way";
}

int accept_launch(void* ud, const char* path) {
    static_cast<FakeMods*>(ud)->calls.push_back(std::string("apply:") + path);
    return 1;
}

TEST_F(ModScreens, ClosingTheWindowAppliesModsOnlyToResumeAGame) {
    using Apply = int (*)(void*, const char*);
    // Each case gives the host's answer and the expected outcome. Outside a game, refuse_launch is
    // supplied but must not be asked, so the launcher quits with an empty status despite the error
    // text. In a game, a refusal with an empty error falls back to the general failure message.
    struct Case {
        const char* what;
        bool in_game;
        Apply apply;
        const char* error;
        bool closes;
        int action;
        const char* status;
    } cases[] = {
        {"outside a game closing quits", false, refuse_launch, "no", true, kActionQuit, ""},
        {"accepted: the game resumes", true, accept_launch, "", true, kActionPlay, ""},
        {"no apply member: nothing to refuse", true, nullptr, "", true, kActionPlay, ""},
        {"refused without a reason", true, refuse_launch, "", false, kActionNone, "The mod operation failed."},
    };
    LauncherSettings settings{};
    launcher_text::copy(settings.bios_path, path("bios.bin").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host drops the log and error of the previous case. The record is taken again
        // because its apply member was replaced for that case.
        host = FakeMods{};
        host.error = c.error;
        record = host.record(false);
        record.apply_for_launch = c.apply;
        profile.in_game = c.in_game ? 1 : 0;
        init(path("game.gba").c_str(), &settings);
        m->mod_callbacks = &record;
        EXPECT_EQ(resolve_window_close(m), c.closes);
        EXPECT_EQ(m->action, c.action);
        EXPECT_STREQ(m->mod_status, c.status);
        const bool applied = host.called("apply:" + path("game.gba"));
        // The expected values for the four cases are no, yes, no and yes: apply runs only in a
        // game and only when the record has it.
        EXPECT_EQ(applied, c.in_game && c.apply != nullptr);
    }
}

class OptionRows : public ScreensTest {
  protected:
    // Draws one row and returns what it reported.
    bool row(const QuarlLauncherCModOption& o, char* edit) {
        bool changed = false;
        // The option is copied into the lambda, but changed and edit are captured by reference, so
        // the stored function is meant to run only during this call.
        draw = [&, o] {
            const ModChoiceSource none{};
            if (draw_mod_option_row(o, edit, choices, false)) changed = true;
            (void)none;
        };
        ui->frame(draw);
        return changed;
    }
    ModChoiceSource choices{};
    std::function<void()> draw;
    char edit[kModEditSize] = {};
};

TEST_F(OptionRows, SwitchesAndChoices) {
    init();
    // The third argument is the kind of row: 0 is a switch, 1 a choice, 2 an integer and 3 a text
    // field.
    QuarlLauncherCModOption on = FakeMods::option("fx", "Effects", 0, "True");
    std::string sent;
    auto draw_on = [&] {
        if (draw_mod_option_row(on, edit, choices, false)) sent = edit;
    };
    ui->frames(2, draw_on);
    ASSERT_TRUE(ui->click("Effects", draw_on));
    EXPECT_EQ(sent, "true") << "\"True\" is not \"true\": the box was unticked";

    FakeMods host;
    host.choices = {{"fast", "Fast mode"}, {"slow", ""}};
    QuarlLauncherCModCallbacks record = host.record();
    choices = ModChoiceSource{&record, "pk", nullptr};
    auto pace = [](const char* value) {
        QuarlLauncherCModOption o = FakeMods::option("pace", "Pace", 1, value);
        // The count tells the row how many choices to request, so it has to match the two entries
        // in host.choices.
        o.choice_count = 2;
        return o;
    };
    row(pace("fast"), edit);
    EXPECT_TRUE(ui->shows("Fast mode")) << ui->dump();
    row(pace("slow"), edit);
    EXPECT_TRUE(ui->shows("slow")) << "a choice without a label shows its value";
    row(pace("warp"), edit);
    EXPECT_TRUE(ui->shows("warp")) << "a value no choice has shows raw";

    QuarlLauncherCModOption locked = FakeMods::option("lk", "Locked", 0, "false");
    locked.locked = 1;
    bool locked_changed = false;
    // The result is accumulated with |= because a click spans several frames, and a change
    // reported in one of them would be overwritten by the next.
    auto draw_locked = [&] { locked_changed |= draw_mod_option_row(locked, edit, choices, true); };
    ui->frames(2, draw_locked);
    ui->click("Locked", draw_locked);
    EXPECT_FALSE(locked_changed);
}

TEST_F(OptionRows, IntegersCommitOnTheStepGridWhenLeft) {
    init();
    QuarlLauncherCModOption o = FakeMods::option("n", "Count", 2, "abc");
    // The grid starts at the minimum, not at zero: 10, 35, 60, 85. The maximum of 100 is not on
    // it, so 85 is the highest value that can be stored.
    o.min_value = 10;
    o.max_value = 100;
    o.step = 25;
    bool committed = false;
    auto draw_int = [&] {
        if (draw_mod_option_row(o, edit, choices, false)) {
            committed = true;
            // The row takes its value from the option on every frame, so without this copy the
            // next frame would show the old number again.
            launcher_text::copy(o.value, edit);  // the host stores the value
        }
        // A second widget gives the test something to click that takes the focus away from the
        // field.
        ImGui::Button("elsewhere");
    };
    ui->frames(2, draw_int);
    EXPECT_TRUE(ui->shows("10")) << "a value that is not a number shows the minimum";
    ASSERT_TRUE(ui->click("10", draw_int));
    // Ctrl+A selects the old number so that "99" replaces it. Ctrl has to be released before
    // typing, since Dear ImGui does not take characters as text while it is held.
    ui->io().KeyCtrl = true;
    ui->press_key(ImGuiKey_A, draw_int);
    ui->io().KeyCtrl = false;
    ui->type("99", draw_int);
    EXPECT_FALSE(committed) << "typing alone commits nothing";
    ASSERT_TRUE(ui->click("elsewhere", draw_int));
    EXPECT_TRUE(committed);
    // 99 is within the limits but between grid points: (99 - 10) / 25 is 3 whole steps, and 10 + 3
    // * 25 = 85.
    EXPECT_STREQ(o.value, "85");

    committed = false;
    ASSERT_TRUE(ui->click_exact("-", 0, draw_int)) << ui->dump();
    EXPECT_TRUE(committed) << "a step button commits at once";
    EXPECT_STREQ(o.value, "60");
    ASSERT_TRUE(ui->click_exact("+", 0, draw_int));
    // The first press goes from 60 to 85; this one tries 110 and ends at 85 again.
    ASSERT_TRUE(ui->click_exact("+", 0, draw_int));
    EXPECT_STREQ(o.value, "85") << "110 is clamped to 100, which falls back onto the grid from 10";
}

TEST_F(OptionRows, TextCommitsOnlyAfterAnEdit) {
    init();
    QuarlLauncherCModOption o = FakeMods::option("t", "Title", 3, "old");
    int commits = 0;
    std::string sent;
    // Commits are counted as well as stored, so a row that reported the same edit on several
    // frames would be noticed.
    auto draw_text = [&] {
        if (draw_mod_option_row(o, edit, choices, false)) {
            ++commits;
            sent = edit;
        }
        ImGui::Button("elsewhere");
    };
    ui->frames(2, draw_text);
    ASSERT_TRUE(ui->click("old", draw_text));
    ASSERT_TRUE(ui->click("elsewhere", draw_text));
    EXPECT_EQ(commits, 0) << "leaving an unchanged field sends nothing";
    ASSERT_TRUE(ui->click("old", draw_text));
    ui->type("er", draw_text);
    EXPECT_EQ(commits, 0);
    ASSERT_TRUE(ui->click("elsewhere", draw_text));
    EXPECT_EQ(commits, 1);
    // The caret lands where the click hit the text, so the letters may go in the middle of "old";
    // only their presence is checked.
    EXPECT_NE(sent.find("er"), std::string::npos) << sent;
}

TEST_F(OptionRows, AuthorNamesBecomeLinks) {
    init();
    QuarlLauncherCModAuthorLink links[3] = {{"Beta", "https://one.example"}, {"Alpha", "https://two.example"},
                                            {"Alpha", "https://ignored.example"}};
    // The links are given with Beta first and Alpha twice. The runs have to follow the author text
    // instead, and the repeated name must not add a run.
    ui->frame([&] { draw_linkified_mod_author("Alpha and Beta", links, 3, theme); });
    std::vector<std::string> runs;
    for (const DrawnText& t : ui->texts()) runs.push_back(t.text);
    EXPECT_EQ(runs, (std::vector<std::string>{"by:", "Alpha", "and", "Beta"}));
    // Colour is what tells a link from ordinary text here: both names share one, and the word
    // between them has another.
    EXPECT_EQ(ui->find_exact("Alpha")->colour, ui->find_exact("Beta")->colour);
    EXPECT_NE(ui->find_exact("and")->colour, ui->find_exact("Beta")->colour);
}

}  // namespace
}  // namespace screens_test
