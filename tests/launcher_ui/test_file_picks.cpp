// Pick requests and the built-in browser: which dialog answers, where the
// browser starts, what it lists and in which order, and how open and save
// requests finish (overwrite warnings, typed names, Cancel).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/ui/builtin_picker.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/pick_request.h"
#include "support/env_guard.h"
#include "ui_fixture.h"

namespace {

using namespace qui;
using test_support::EnvGuard;

// Script for the fake dialogs: `result` 1 hands back `path`, 0 is a cancel, and `available` false
// means there is no native dialog at all. `calls` counts the dialogs opened.
struct Answers {
    int result = 0;
    std::string path;
    int calls = 0;
    bool available = true;
};
// The lambdas in kFake capture nothing, so they reach their answers through this global. The
// fixture's constructor resets it, which keeps one test's answers out of the next.
Answers g_answers;

// The buffer is written only for result 1, so after a cancel it still holds whatever the caller
// put there.
int fake_pick(char* buf, std::size_t size) {
    ++g_answers.calls;
    if (g_answers.result == 1) std::snprintf(buf, size, "%s", g_answers.path.c_str());
    return g_answers.result;
}
// The three dialogs share one counter, and the availability check does not add to it. A count of 0
// therefore means that no dialog was opened, even if the program asked whether there was one.
const NativePickers kFake = {
    [] { return g_answers.available; },
    [](const char*, const char* const*, int, const char*, char* b, std::size_t s) { return fake_pick(b, s); },
    [](const char*, const char* const*, int, const char*, char* b, std::size_t s) { return fake_pick(b, s); },
    [](const char*, char* b, std::size_t s) { return fake_pick(b, s); },
};

class FilePicks : public ui_test::UiTest {
  protected:
    FilePicks() {
        g_answers = Answers{};
        // Goes in before a test body runs, so no request can open a real dialog on the machine
        // running the tests.
        set_native_pickers_for_tests(&kFake);
        reset_native_picker_failed_for_tests();
    }
    ~FilePicks() override {
        builtin_picker_finish(nullptr);
        set_native_pickers_for_tests(nullptr);
        reset_native_picker_failed_for_tests();
    }
    // Gives back the drawing function instead of drawing, because frame(), frames() and click()
    // run it themselves for each frame they need.
    std::function<void()> browser() {
        return [this] {
            ImGui::SetNextWindowSize(ImVec2(720, 700));
            ImGui::Begin("host");
            draw_builtin_rom_picker_contents(m, theme, false);
            ImGui::End();
        };
    }
    // Opens the browser on `folder` for a request of `kind`.
    void open(int kind, const std::string& folder, std::vector<std::string> patterns,
              std::optional<std::string>* result, int* calls) {
        // Kind 0 opens a file, 1 saves one and 2 picks a folder. The request goes straight to the
        // built-in browser, so the fake native dialogs play no part in tests that use this helper.
        PickRequest r;
        r.kind = kind;
        r.start_path = folder;
        r.patterns = std::move(patterns);
        r.filter_description = kind == 0 ? "Game Boy Advance ROM (.gba)" : "";
        // A null answer is stored as the text "<null>", so a test can tell three outcomes apart:
        // no answer yet (empty optional), a cancel, and a chosen path.
        r.on_result = [result, calls](const char* p) {
            ++*calls;
            *result = p ? std::optional<std::string>(p) : std::optional<std::string>(std::string("<null>"));
        };
        open_builtin_picker(m, std::move(r));
    }
    // Draws one frame and reads the list back from the item log. A row's label is its visible
    // text, then "##" and an ID holding the path, so looking for "##" plus the scratch folder
    // keeps the rows and leaves out the buttons.
    std::vector<std::string> rows() {
        frame(browser());
        std::vector<std::string> out;
        for (const auto& [label, rect] : ui_test::item_log())
            if (label.find("##" + dir.string()) != std::string::npos) out.push_back(label);
        // The log is sorted by label; put rows back in screen order.
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
            // Each label in `out` was copied from the log, so operator[] finds it and adds no
            // entry.
            return ui_test::item_log()[a].min.y < ui_test::item_log()[b].min.y;
        });
        // Cut only after sorting, because the sort looks the rows up by their full labels.
        for (std::string& s : out) s = s.substr(0, s.find("##"));
        return out;
    }
};

TEST_F(FilePicks, NativeDialogAnswersOnceAndCancelChangesNothing) {
    init(path("game.gba").c_str());
    // A copy, so the later comparison is with the old path and not with the model's current one.
    const std::string before = m->rom_path;
    g_answers.result = 0;
    request_rom_picker(m, "", nullptr, 0, nullptr, false);
    EXPECT_EQ(g_answers.calls, 1);
    EXPECT_EQ(std::string(m->rom_path), before);
    // A cancel is an answer, not a failure, so the browser must not open after it.
    EXPECT_FALSE(builtin_picker_open());

    int calls = 0;
    const char* got = nullptr;
    g_answers.result = 1;
    g_answers.path = path("bios.bin");
    ui_pick_file(m, "t", {}, nullptr, [&](const char* p) { ++calls, got = p; });
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(got, path("bios.bin").c_str());
}

TEST_F(FilePicks, FailedOrMissingDialogFallsBackToTheBrowser) {
    PickRequest r;
    // A kind outside 0 to 2 fits no native dialog. The request counts as failed although the fake
    // reports itself available, and the browser takes over with a general title.
    r.kind = 7;
    ui_pick(m, std::move(r));
    EXPECT_TRUE(native_picker_failed());
    ASSERT_TRUE(builtin_picker_open());
    EXPECT_STREQ(builtin_picker_state().title, "Select file");
    builtin_picker_finish(nullptr);

    // The failure is remembered until it is reset. Clearing it here lets the check below show that
    // a missing dialog is not recorded as a failed one.
    reset_native_picker_failed_for_tests();
    g_answers.available = false;
    ui_pick_folder(m, "", nullptr);
    EXPECT_EQ(g_answers.calls, 0);
    EXPECT_FALSE(native_picker_failed());
    EXPECT_STREQ(builtin_picker_state().title, "Select folder");
}

TEST_F(FilePicks, RomRequestStartsAtAnExistingFile) {
    // A null entry in the middle is skipped and does not end the list: of three entries, the first
    // and third remain.
    const char* patterns[] = {"*.gba", nullptr, "*.bin"};
    EnvGuard hint("QUARL_DISC_HINT", path("bios.bin").c_str());
    PickRequest r = rom_pick_request(m, "", patterns, 3, nullptr, false);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.gba", "*.bin"}));
    EXPECT_EQ(r.start_path, path("bios.bin"));  // no ROM in the model yet
    init(path("game.gba").c_str());
    EXPECT_EQ(rom_pick_request(m, "x", nullptr, 0, nullptr, false).start_path, path("game.gba"));
    hint.set(dir.string().c_str());  // a folder is not a start
    // Starts again without a ROM; otherwise game.gba would still win and the hint would not be
    // consulted.
    init();
    EXPECT_EQ(rom_pick_request(m, "x", nullptr, 0, nullptr, false).start_path, "");
}

TEST_F(FilePicks, BrowserListsFoldersFirstThenMatchingFiles) {
    // These two files come from the fixture and would upset the exact listing expected below.
    std::filesystem::remove(path("game.gba"));
    std::filesystem::remove(path("bios.bin"));
    for (const char* f : {"b.gba", "A.gba", "readme.txt"}) put(path(f), "x");
    std::filesystem::create_directories(dir / "z");
    std::optional<std::string> result;
    int calls = 0;
    open(0, dir.string(), {"*.gba"}, &result, &calls);
    // The patterns filter files only: readme.txt is gone, while folders stay whatever their names,
    // and "z" still comes before "A.gba".
    EXPECT_EQ(rows(), (std::vector<std::string>{"[Folder] prog", "[Folder] z", "A.gba", "b.gba"}));

    // A start path naming a file starts in its folder with its name typed.
    open(0, path("b.gba"), {"*.gba"}, &result, &calls);
    EXPECT_EQ(builtin_picker_state().folder, dir.string());
    // The name field receives the whole path, not just "b.gba".
    EXPECT_EQ(builtin_picker_state().name, path("b.gba"));
    // A file of another kind only gives the folder: a save import starting
    // from the cartridge offers no cartridge to import.
    open(0, path("b.gba"), {"*.srm", "*.sav"}, &result, &calls);
    EXPECT_EQ(builtin_picker_state().folder, dir.string());
    EXPECT_STREQ(builtin_picker_state().name, "");
    // A folder request takes only the folder from a file's path, lists no files and has no button
    // for using one.
    open(2, path("b.gba"), {}, &result, &calls);
    EXPECT_STREQ(builtin_picker_state().name, "");
    EXPECT_EQ(rows(), (std::vector<std::string>{"[Folder] prog", "[Folder] z"}));
    EXPECT_FALSE(drawn("Use selected file"));
    EXPECT_EQ(calls, 0);  // replaced requests are dropped without an answer
}

TEST_F(FilePicks, PatternsMatchByEndingOrWholeName) {
    PickRequest r;
    r.patterns = {"*.gba", "game.gba", "g?me.bin"};
    open_builtin_picker(m, std::move(r));
    for (const char* yes : {"/x/GAME.GBA", "/x/.gba", "/x/Game.gba", "/x/g?me.bin"})
        EXPECT_TRUE(builtin_picker_matches(yes)) << yes;
    for (const char* no : {"/x/game.gb", "/x/game.bin", "/x/gbame.bin"}) EXPECT_FALSE(builtin_picker_matches(no)) << no;
}

TEST_F(FilePicks, TypedRelativeNameOpensFromTheListedFolder) {
    std::filesystem::create_directories(dir / "roms");
    put(path("roms/pick.gba"), "x");
    std::optional<std::string> result;
    int calls = 0;
    open(0, path("roms"), {"*.gba"}, &result, &calls);
    // The working folder (the scratch folder) holds no pick.gba.
    std::snprintf(const_cast<char*>(builtin_picker_state().name), 1024, "%s", "pick.gba");
    ASSERT_TRUE(click(browser(), "Use selected file"));
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(*result, path("roms/pick.gba"));
    EXPECT_FALSE(builtin_picker_open());

    open(0, path("roms"), {"*.gba"}, &result, &calls);
    std::snprintf(const_cast<char*>(builtin_picker_state().name), 1024, "%s", "nothing.gba");
    ASSERT_TRUE(click(browser(), "Use selected file"));
    // The refusal quotes the request's description, not its patterns, and leaves the request open,
    // which is why Cancel can still be clicked.
    EXPECT_STREQ(builtin_picker_state().message, "Select an existing file matching: Game Boy Advance ROM (.gba)");
    ASSERT_TRUE(click(browser(), "Cancel"));
    // The counter runs on from the first request: one answer for pick.gba and one for Cancel. The
    // refused press adds none.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(*result, "<null>");
}

TEST_F(FilePicks, OverwriteWarningFollowsTheSelection) {
    put(path("one.sav"), "1");
    put(path("two.sav"), "2");
    std::optional<std::string> result;
    int calls = 0;
    open(1, dir.string(), {}, &result, &calls);
    frames(browser(), 2);
    std::string one_label, two_label;
    // click() needs the full label with its hidden "##" part, so the rows are found by the visible
    // start of their labels.
    for (const auto& [label, rect] : ui_test::item_log()) {
        if (label.rfind("one.sav##", 0) == 0) one_label = label;
        if (label.rfind("two.sav##", 0) == 0) two_label = label;
    }
    ASSERT_FALSE(one_label.empty());
    ASSERT_TRUE(click(browser(), one_label));
    // The first press on an existing file only arms the overwrite and renames the button. The
    // request is answered by the second press, on "Overwrite".
    ASSERT_TRUE(click(browser(), "Save here"));
    EXPECT_TRUE(builtin_picker_state().overwrite_armed);
    EXPECT_STREQ(builtin_picker_state().message, "That file already exists. Press Overwrite to replace it.");
    // Choosing another file asks again before replacing it.
    ASSERT_TRUE(click(browser(), two_label));
    EXPECT_FALSE(builtin_picker_state().overwrite_armed);
    ASSERT_TRUE(click(browser(), "Save here"));
    // Two presses on two different files have each armed a warning, and still nothing has been
    // answered.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(click(browser(), "Overwrite"));
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(*result, path("two.sav"));

    // A bare new name saves into the listed folder.
    open(1, dir.string(), {}, &result, &calls);
    std::snprintf(const_cast<char*>(builtin_picker_state().name), 1024, "%s", "new.sav");
    ASSERT_TRUE(click(browser(), "Save here"));
    EXPECT_EQ(*result, path("new.sav"));
}

// A folder past the listing cap shows its first entries and says so; the
// browser keeps working in it.
TEST_F(FilePicks, HugeFolderListsUpToTheCapWithANote) {
    const std::filesystem::path big = dir / "big";
    std::filesystem::create_directories(big);
    // Five files more than the cap. The message checked below spells the cap out as 20000, so a
    // change to the constant needs that text changed too.
    for (std::size_t i = 0; i < kBuiltinPickerMaxEntries + 5; ++i)
        if (std::FILE* f = std::fopen((big / ("f" + std::to_string(i) + ".gba")).c_str(), "wb")) std::fclose(f);
    std::optional<std::string> result;
    int calls = 0;
    open(0, big.string(), {"*.gba"}, &result, &calls);
    frames(browser(), 2);
    EXPECT_NE(std::string(builtin_picker_state().message).find("only the first 20000 are listed"), std::string::npos)
        << builtin_picker_state().message;
    ASSERT_TRUE(click(browser(), "Cancel"));
    EXPECT_EQ(calls, 1);
}

TEST_F(FilePicks, FrameShowsTheBrowserAsItsOwnModal) {
    std::optional<std::string> result;
    int calls = 0;
    open(0, dir.string(), {}, &result, &calls);
    // Draws the program's whole frame instead of browser()'s host window, so the popup counted is
    // the one the launcher opens and closes itself.
    auto ui = [this] { draw_ui(m, theme, 1100.0f); };
    frames(ui, 3);
    EXPECT_EQ(open_popups(), 1);
    ASSERT_TRUE(click(ui, "Cancel"));
    EXPECT_EQ(calls, 1);
    frames(ui, 2);
    // A modal left open would keep blocking the screen behind it.
    EXPECT_EQ(open_popups(), 0);
}

}  // namespace
