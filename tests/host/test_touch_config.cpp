/*
 * Checks how the touch settings are saved to and read from the [Touch] section of config.ini, a
 * file shared with other sections. Saving reads the old file, drops its touch section, appends a
 * new one and puts the result in place through config.ini.tmp, so a failure leaves the old file
 * standing. Reading is lenient: bad lines are reported on stderr with their line number and the
 * rest still counts. The last test covers the header and name rules that decide where a section
 * begins.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/ini_file.h"
#include "host/touch_config.h"
#include "host_test_util.h"

using namespace corvane;
using host_test::read_file;
using host_test::scratch_dir;
using host_test::write_file;

TEST(TouchConfig, SaveReplacesOnlyTheTouchSection) {
    const auto dir = scratch_dir();
    // CRLF lines, comments, odd spacing and an old section spelled in another
    // case between two others: all but the old section must survive as they are.
    const std::string launcher = "[Launcher]\r\nskip_launcher=1\r\n; note\r\n\r\n";
    const std::string keymap = "  [KeyMap]\nTurbo = Tab   # hold\n\n# trailing comment\n";
    write_file(dir / "config.ini",
               launcher + "[touch]\npad_visible = 1\ntoggle_x = 0.1\n\n" + keymap + "\n\n");
    namespace fs = std::filesystem;
    // Owner-only access usually differs from what a newly created file gets, so a replacement that
    // did not carry the permissions over would show.
    fs::permissions(dir / "config.ini", fs::perms::owner_read | fs::perms::owner_write);
    TouchConfigState state;
    state.pad_visible_saved = true;
    state.pad_visible = false;
    state.toggle_custom = true;
    // A third has no finite decimal form. It is written with six digits, so it reads back only to
    // within 1e-6.
    state.toggle_x = 1.0f / 3.0f;
    state.toggle_y = 0.5f;
    std::string error;
    ASSERT_TRUE(save_touch_config(dir.string(), state, error)) << error;
    // The new section goes to the end wherever the old one stood. The blank lines at the end of
    // the file shrink to a single separator; if they were kept, the file would grow with each
    // save.
    EXPECT_EQ(read_file(dir / "config.ini"),
              launcher + keymap +
                  "\n[Touch]\npad_visible = 0\ntoggle_x = 0.333333\ntoggle_y = 0.5\n");
    EXPECT_FALSE(fs::exists(dir / "config.ini.tmp"));
    // The user's permissions survive the replacement.
    EXPECT_EQ(fs::status(dir / "config.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Saving again is stable, and the file reads back what was saved.
    const std::string once = read_file(dir / "config.ini");
    ASSERT_TRUE(save_touch_config(dir.string(), state, error));
    EXPECT_EQ(read_file(dir / "config.ini"), once);
    TouchSection back;
    read_touch_section(dir.string(), back);
    EXPECT_TRUE(back.has_pad_visible);
    EXPECT_FALSE(back.pad_visible);
    EXPECT_NEAR(back.toggle_x, 1.0 / 3.0, 1e-6);
    EXPECT_FLOAT_EQ(back.toggle_y, 0.5f);
}

TEST(TouchConfig, TheFirstSaveCreatesTheFile) {
    const auto dir = scratch_dir();
    TouchConfigState state;
    std::string error;
    ASSERT_TRUE(save_touch_config(dir.string(), state, error)) << error;
    // A value is written only when its saved or custom flag is set, so a default state leaves just
    // the header.
    EXPECT_EQ(read_file(dir / "config.ini"), "[Touch]\n");
    state.pad_visible_saved = state.pad_visible = true;
    ASSERT_TRUE(save_touch_config(dir.string(), state, error));
    EXPECT_EQ(read_file(dir / "config.ini"), "[Touch]\npad_visible = 1\n");
    // Without a folder nothing is saved and nothing fails.
    EXPECT_TRUE(save_touch_config("", state, error));
}

TEST(TouchConfig, AFileThatCannotBeReadOrReplacedIsLeftAlone) {
    const auto dir = scratch_dir();
    TouchConfigState state;
    state.pad_visible_saved = true;
    std::string error;

    // Unreadable (a folder in its place): rewriting would lose its content.
    std::filesystem::create_directory(dir / "config.ini");
    EXPECT_FALSE(save_touch_config(dir.string(), state, error));
    EXPECT_NE(error.find("config.ini"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config.ini"));

    // A folder that does not exist cannot take the temporary file.
    error.clear();
    // A missing config.ini alone is no error, as the first save shows, so here the failure comes
    // from the temporary file and the message names that one.
    EXPECT_FALSE(save_touch_config((dir / "missing").string(), state, error));
    EXPECT_NE(error.find("config.ini.tmp"), std::string::npos) << error;
}

TEST(TouchConfig, ReadingFollowsTheLineRules) {
    const auto dir = scratch_dir();
    write_file(dir / "config.ini",
               "pad_visible = 1\n"          // before any section: ignored
               "[Launcher]\npad_visible = 1\n"
               "  [TOUCH]  \n"
               "PAD_VISIBLE=0\n"
               "\ttoggle_x =  7   # beyond the safe area\n"
               "toggle_y = oops\n"
               "no equals sign here\n"
               "pad_visible = 2\r\n"        // later lines win
               "[Other]\ntoggle_y = 0.9\n");
    testing::internal::CaptureStderr();
    TouchSection s;
    read_touch_section(dir.string(), s);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s.has_pad_visible);
    // The 2 reads as on and overrides the earlier 0 of the same section, even with a faulty line
    // in between.
    EXPECT_TRUE(s.pad_visible);
    EXPECT_TRUE(s.has_toggle_x);
    // 7 is clamped to 1, the far end of the range.
    EXPECT_FLOAT_EQ(s.toggle_x, 1.0f);
    // A value that is not a number still counts as present, with 0. The 0.9 under [Other] does not
    // replace it.
    EXPECT_TRUE(s.has_toggle_y);
    EXPECT_FLOAT_EQ(s.toggle_y, 0.0f);
    EXPECT_NE(messages.find(":7: \"oops\" is not a number; reading 0"), std::string::npos) << messages;
    EXPECT_NE(messages.find(":8: ignored: expected key = value"), std::string::npos) << messages;

    // A missing file reads as no settings, with all the flags left false.
    TouchSection none;
    read_touch_section((dir / "missing").string(), none);
    EXPECT_FALSE(none.has_pad_visible || none.has_toggle_x || none.has_toggle_y);
}

TEST(IniFile, SectionHeadersAndNames) {
    // The name is the text between the brackets; blanks before them and anything after them are
    // dropped, and a missing closing bracket is tolerated. A line whose first visible character is
    // not a bracket is no header, so a commented-out header cannot open a section.
    EXPECT_EQ(ini_section_header("[Touch]"), "Touch");
    EXPECT_EQ(ini_section_header("  \t[Key Map] ; x\r\n"), "Key Map");
    EXPECT_EQ(ini_section_header("[unclosed"), "unclosed");
    EXPECT_EQ(ini_section_header("#[Touch]"), std::nullopt);
    EXPECT_EQ(ini_section_header("x=[Touch]"), std::nullopt);
    EXPECT_TRUE(ini_same_name("TOUCH", "touch"));
    EXPECT_FALSE(ini_same_name("Touch2", "Touch"));
}
