/*
 * Checks how a single key is written into an INI file, first as pure text and then on disk. The
 * table gives launcher_ini_kv_apply a file's text and compares the whole result, so a stray change
 * to another line fails too. The later tests call launcher_ini_kv_write in a scratch folder and
 * check that the old contents survive when the file cannot be read or written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "launcher/ini_kv_writer.h"
#include "scratch_dir.h"

namespace {

// before and after are complete file texts, with an empty before for a missing file; name only
// labels a failing row.
struct KvCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(IniKvApply, EditsOnlyTheKeysLine) {
    // A new key goes after the section's last line with content: z lands below x = 1, ahead of the
    // blank line that separates [B].
    const std::string ab = "[A]\nx = 1\n\n[B]\ny = 2\n";
    // A line commented out with # becomes the setting only when the section has no active line for
    // the key. A replaced line takes the caller's spelling of the key, while the header keeps its
    // own: "a" and "X" give [A] and X = 5.
    const KvCase cases[] = {
        {"missing file", "", "KeyMap", "Pause", "P", "[KeyMap]\nPause = P\n"},
        {"insert after last content line", ab, "A", "z", "3", "[A]\nx = 1\nz = 3\n\n[B]\ny = 2\n"},
        {"key and section ignore case", ab, "a", "X", "5", "[A]\nX = 5\n\n[B]\ny = 2\n"},
        {"longer key is another key", "[A]\nx1 = 1\n", "A", "x", "2", "[A]\nx1 = 1\nx = 2\n"},
        {"commented-out line is replaced", "[A]\n# x = old\ny = 1\n", "A", "x", "9", "[A]\nx = 9\ny = 1\n"},
        {"active line wins over comment", "[A]\n#x = old\nx=1\n", "A", "x", "2", "[A]\n#x = old\nx = 2\n"},
        {"missing section after content", "[A]\nx = 1", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"crlf becomes lf", "[A]\r\nx = 1\r\n", "A", "y", "2", "[A]\nx = 1\ny = 2\n"},
        {"only the first header counts", "[A]\n[A]\nx = 1\n", "A", "x", "2", "[A]\nx = 2\n[A]\nx = 1\n"},
        {"empty last section", "[A]\nx = 1\n[B]", "B", "k", "v", "[A]\nx = 1\n[B]\nk = v\n"},
        {"semicolon line is ordinary", "[A]\n;x = 1\n", "A", "x", "2", "[A]\n;x = 1\nx = 2\n"},
        {"null-like empty value", ab, "B", "y", "", "[A]\nx = 1\n\n[B]\ny = \n"},
    };
    for (const KvCase& c : cases)
        EXPECT_EQ(launcher_ini_kv_apply(c.before, c.section, c.key, c.value), c.after) << c.name;
}

class IniKvWrite : public launcher_test::ScratchDir {};

TEST_F(IniKvWrite, WritesThroughATemporaryFileAndKeepsOtherSections) {
    const std::string file = path("config.ini");
    put(file, "# user notes\n[Touch]\npad_visible = 1\n\n[KeyMap]\nPause = P\n");
    // A null value is written like an empty one: the key stays, with nothing after the equals
    // sign.
    launcher_ini_kv_write(file.c_str(), "KeyMap", "Pause", nullptr);
    EXPECT_EQ(read(file), "# user notes\n[Touch]\npad_visible = 1\n\n[KeyMap]\nPause = \n");
    // The file is alone in the folder, so the temporary file is gone after a successful write.
    EXPECT_EQ(listing(), (std::vector<std::string>{"config.ini"}));
}

TEST_F(IniKvWrite, AFailedWriteLeavesTheFileWholeAndSaysSo) {
    const std::string file = path("config.ini");
    put(file, "[Other]\nkeep = me\n");
    // The temporary file cannot be created where a folder of its name stands.
    std::filesystem::create_directories(file + ".tmp");
    testing::internal::CaptureStderr();
    launcher_ini_kv_write(file.c_str(), "KeyMap", "Pause", "P");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(file), "[Other]\nkeep = me\n");
    // Searching backwards from position 0 makes this a prefix test; with the count below it
    // demands exactly one line.
    EXPECT_EQ(said.rfind("[corvane:launcher] ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

TEST_F(IniKvWrite, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder in place of the file, and a file too large to be settings.
    const std::string folder = path("config.ini");
    std::filesystem::create_directories(folder);
    testing::internal::CaptureStderr();
    launcher_ini_kv_write(folder.c_str(), "KeyMap", "Pause", "P");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[corvane:launcher] "), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const std::string huge = path("huge.ini");
    // The comma expression creates the file first, because resize_file needs an existing one, and
    // then stretches it to 4194305 bytes, one more than 4 MiB. The same size afterwards shows that
    // it was not rewritten.
    std::filesystem::resize_file((put(huge, "[A]\n"), huge), (4u << 20) + 1);
    testing::internal::CaptureStderr();
    launcher_ini_kv_write(huge.c_str(), "A", "k", "v");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too large"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(huge), (4u << 20) + 1);
}

}  // namespace
