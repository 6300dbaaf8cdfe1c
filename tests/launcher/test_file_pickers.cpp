/*
 * Runs the launcher's file dialogs without a desktop: a shell script named zenity, written into a
 * scratch folder that PATH points at, plays the dialog program and prints a canned answer. The
 * first test checks filter matching alone, from a table of paths and patterns. The others set
 * PATH, write the script with the answer they want, call a picker, and then look at the return
 * code, the caller's buffer and the arguments the script recorded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "launcher/file_pickers.h"
#include "scratch_dir.h"
#include "support/env_guard.h"

namespace {

using namespace corvane::launcher;
using test_support::EnvGuard;

TEST(FilePickerFilter, PatternsAgainstPaths) {
    const char* gba[] = {"*.gba"};
    // The count of 4 covers the null and the empty entry. They neither end the list nor accept
    // everything: a.agb still matches further on, and a.bin is still refused.
    const char* rom[] = {nullptr, "", "*.agb", "*.gba"};
    // With a count of 1 only *.cue is offered and disc.bin fails; with a count of 2 the bare *
    // lets it through.
    const char* any[] = {"*.cue", "*"};
    // Means any name at all and not "a name with a dot": noext is accepted.
    const char* any_dot[] = {"*.*"};
    // None of the three may accept a.gba: "*." names no extension, "gba" has no wildcard, and
    // "x*.gba" asks for a leading x.
    const char* odd[] = {"*.", "gba", "x*.gba"};
    struct Case {
        const char* path;
        const char* const* patterns;
        // A count of 0 means no filter even when the patterns pointer is set.
        int count;
        bool accepted;
    };
    const Case cases[] = {
        {"C:\\Games\\x.GBA", gba, 1, true},
        {"/home/me/my.games/x.gba", gba, 1, true},
        {"/home/me/my.games/x", gba, 1, false},  // the folder's dot is no extension
        {"/home/me/x.gba.bak", gba, 1, false},
        {"/home/me/x", gba, 1, false},
        {"/home/me/x.gbax", gba, 1, false},
        {"/home/me/disc.bin", any + 0, 1, false},
        {"/home/me/disc.bin", any, 2, true},
        {"/home/me/noext", any_dot, 1, true},
        {"/x/a.agb", rom, 4, true},
        {"/x/a.bin", rom, 4, false},
        {"/x/a.gba", odd, 3, false},
        {"/x/a.gba", nullptr, 0, true},  // no filter: anything
        {"/x/a.gba", gba, 0, true},
        {"", gba, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_file_matches_filter(c.path, c.patterns, c.count), c.accepted) << c.path;
}

class FilePickers : public launcher_test::ScratchDir {
  protected:
    // A stand-in for zenity on PATH that records its arguments and prints
    // the answer it is given.
    void fake_zenity(const std::string& answer, int status = 0) {
        const std::string script = path("zenity");
        // Each argument is recorded on its own line, so a test can search for a whole argument
        // together with its newline. The answer and the folder's path sit between single quotes in
        // the script, so neither may contain one.
        put(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path("args") + "'\nprintf '%s\\n' '" +
                        answer + "'\nexit " + std::to_string(status) + "\n");
        ::chmod(script.c_str(), 0755);
    }
    EnvGuard path_{"PATH"};
    // A display number no X server here uses: nothing can pop up.
    EnvGuard display_{"DISPLAY", ":31999"};
    // Removed as well, so that clearing DISPLAY in a test really leaves no display to find.
    EnvGuard wayland_{"WAYLAND_DISPLAY", nullptr};
};

// Availability is asked three times in one process with different surroundings, so an answer kept
// from the first call would fail here.
TEST_F(FilePickers, UnavailableWithoutAProgramOrADisplay) {
    path_.set(dir.c_str());  // neither zenity nor kdialog there
    EXPECT_FALSE(launcher_native_file_picker_available());
    // Filled beforehand, so that the empty string below proves the picker cleared the buffer.
    char buffer[64] = "old";
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    fake_zenity("/x/a.gba");
    EXPECT_TRUE(launcher_native_file_picker_available());
    display_.set(nullptr);
    EXPECT_FALSE(launcher_native_file_picker_available());
    EXPECT_FALSE(launcher_pick_rom(buffer, sizeof buffer));
}

TEST_F(FilePickers, ChosenPathsAndTheTypeCheck) {
    // The scratch folder comes first so that its zenity is found before an installed one.
    path_.set((dir.string() + ":/usr/bin:/bin").c_str());
    const char* gba[] = {"*.gba"};
    char buffer[64];

    fake_zenity("/games/x.GBA");
    EXPECT_EQ(launcher_try_pick_file("Pick a cartridge", gba, 1, "GBA (.gba)", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/games/x.GBA");
    const std::string args = read(path("args"));
    EXPECT_NE(args.find("--title=Pick a cartridge\n"), std::string::npos) << args;
    // Label and pattern travel as one argument joined by a bar. The newline at the end of the
    // search text shows that nothing follows the pattern.
    EXPECT_NE(args.find("--file-filter=GBA (.gba) | *.gba\n"), std::string::npos) << args;

    // A file of another type is refused with a warning box (which SDL shows
    // through zenity too), and the buffer emptied.
    fake_zenity("/games/disc.bin");
    const char* cue[] = {"*.cue"};
    EXPECT_EQ(launcher_try_pick_file(nullptr, cue, 1, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Every run of the script overwrites the recorded arguments, so these belong to the last run,
    // the warning box. With a null title it carries the default one, "Select file".
    const std::string box = read(path("args"));
    EXPECT_NE(box.find("Select file\n"), std::string::npos) << box;
    EXPECT_NE(box.find("That file type is not allowed for this picker.\nPlease choose a file matching "
                       "the filter (for PlayStation discs, select the .cue sheet).\n"),
              std::string::npos)
        << box;

    // Cancelling leaves nothing; a buffer that cannot take the answer is unusable.
    fake_zenity("", 1);
    // The codes keep two causes apart: 0 when no file was chosen or the choice was refused, -1
    // when the buffer is null or has no room at all.
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 64), -1);
    EXPECT_EQ(launcher_try_pick_folder(nullptr, buffer, 0), -1);
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, nullptr, 0), -1);

    // A path longer than the buffer is refused, never cut to another name.
    fake_zenity("/games/" + std::string(80, 'n') + ".gba");
    // The path has 7 + 80 + 4 = 91 characters for a 64-byte buffer. The capture only keeps stderr
    // out of the test's output; its text is not compared.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_pick_file(nullptr, gba, 1, nullptr, buffer, sizeof buffer));
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(buffer, "");
}

TEST_F(FilePickers, SaveAndFolderDialogs) {
    path_.set((dir.string() + ":/usr/bin:/bin").c_str());
    char buffer[64];
    const char* sav[] = {"*.sav"};
    // The save picker takes any name the user types: no type check.
    fake_zenity("/saves/new.txt");
    EXPECT_TRUE(launcher_pick_save_file(nullptr, sav, 1, nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/saves/new.txt");
    std::string args = read(path("args"));
    EXPECT_NE(args.find("--title=Save file\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--save\n"), std::string::npos) << args;

    fake_zenity("/saves");
    EXPECT_EQ(launcher_try_pick_folder(nullptr, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/saves");
    // Read again, because the folder dialog's run replaced the arguments of the save dialog.
    args = read(path("args"));
    EXPECT_NE(args.find("--title=Select folder\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--directory\n"), std::string::npos) << args;
}

TEST_F(FilePickers, SelfTestSwitch) {
    path_.set(dir.c_str());
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile.
    for (const char* off : {static_cast<const char*>(nullptr), "", "0", "false"}) {
        EnvGuard selftest("QUARL_UI_PICKER_SELFTEST", off);
        EXPECT_FALSE(launcher_file_picker_selftest()) << (off ? off : "(unset)");
    }
    // The off values are compared as whole text, so "00" switches the self test on although "0"
    // does not.
    EnvGuard selftest("QUARL_UI_PICKER_SELFTEST", "00");
    testing::internal::CaptureStdout();
    // True means that the self test ran, not that a file was picked: here there is no dialog
    // program, the result is 0 and the path is empty.
    EXPECT_TRUE(launcher_file_picker_selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=0\n"
              "[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n");

    fake_zenity("/games/picked.gba");
    path_.set((dir.string() + ":/usr/bin:/bin").c_str());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(launcher_file_picker_selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n"
              "[picker-selftest] result=1 path=[/games/picked.gba]\n"
              "[picker-selftest] builtin_fallback=no\n");
}

}  // namespace
