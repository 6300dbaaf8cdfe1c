/*
 * Tests the list of ignored and blocked players and the moderation.ini file behind it. The list is
 * global state: quarl_moderation_load names the folder and replaces what is in memory, and from
 * then on each change made with quarl_moderation_set is also written to the file. The tests
 * therefore load first and then compare both the entries and the file's text. The last test leaves
 * the load out to show that nothing is written without a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "launcher/moderation_list.h"
#include "scratch_dir.h"

namespace {

using namespace corvane::launcher;

class ModerationList : public launcher_test::ScratchDir {
  protected:
    std::string file() const { return path("moderation.ini"); }
    // Puts a whole entry into one string such as "a1=Alice/1", or "-" when the index is out of
    // range, so one comparison covers all its parts.
    std::string entry(int i) {
        char id[40], name[64];
        // A value that is no level, so one that was never filled in would show in the string.
        int level = -1;
        if (!quarl_moderation_get(i, id, sizeof id, name, sizeof name, &level)) return "-";
        return std::string(id) + "=" + name + "/" + std::to_string(level);
    }
};

TEST_F(ModerationList, LoadSkipsWhatIsNotAnEntry) {
    // Lines count only below a section whose name matches exactly, so "stray" and "c3" are
    // dropped. Spaces and the carriage return around "a1 = Alice" are trimmed. An id of 40
    // characters is skipped as too long, but a name of 80 is cut to 63.
    put(file(),
        "stray = before any section\n"
        "[ignored]\n"
        "  a1 = Alice  \r\n"
        "# comment\n"
        "; comment\n"
        "\n"
        "noname\n"
        " = no id\n" +
            std::string(40, 'x') + " = id too long\n"
            "b2 = " +
            std::string(80, 'n') +
            "\n"
            "[Ignored]\n"
            "c3 = other capitalisation\n"
            "[blocked]\n"
            "d4=Dee\n"
            "a1 = duplicate\n");
    quarl_moderation_load(dir.c_str());
    // The second a1 is kept as an entry of its own, which makes five with a1, noname, b2 and d4.
    ASSERT_EQ(quarl_moderation_count(), 5);
    EXPECT_EQ(entry(0), "a1=Alice/1");
    EXPECT_EQ(entry(1), "noname=/1");
    EXPECT_EQ(entry(2), "b2=" + std::string(63, 'n') + "/1");
    EXPECT_EQ(entry(3), "d4=Dee/2");
    EXPECT_EQ(entry(4), "a1=duplicate/2");
    EXPECT_EQ(entry(5), "-");
    EXPECT_EQ(entry(-1), "-");
    EXPECT_EQ(quarl_moderation_level("c3"), 0);
    // Blocked includes ignored, but not the other way round.
    EXPECT_TRUE(quarl_moderation_is_ignored("d4"));
    EXPECT_TRUE(quarl_moderation_is_blocked("d4"));
    EXPECT_FALSE(quarl_moderation_is_blocked("b2"));
    EXPECT_EQ(quarl_moderation_level("A1"), 0);  // ids are case-sensitive
    EXPECT_EQ(quarl_moderation_level(nullptr), 0);
    // Every output of get is optional.
    EXPECT_TRUE(quarl_moderation_get(0, nullptr, 0, nullptr, 0, nullptr));
}

TEST_F(ModerationList, ChangesAreSavedAndRoundTrip) {
    quarl_moderation_load(dir.c_str());  // no file yet: an empty list
    EXPECT_EQ(quarl_moderation_count(), 0);
    quarl_moderation_set("p1", "Pat", kModerationIgnored);
    quarl_moderation_set("p2", "Sam", kModerationBlocked);
    quarl_moderation_set("p3", nullptr, kModerationIgnored);
    quarl_moderation_set("p9", "Nobody", kModerationNone);  // nothing to remove
    // An empty name does not erase the known one: p1 changes its level and stays "Pat" at its old
    // place.
    quarl_moderation_set("p1", "", kModerationBlocked);     // in place, name kept
    const std::string saved = read(file());
    EXPECT_EQ(saved.find("# Players you have chosen not to hear from, or not to meet.\n"), 0u);
    // The file groups entries by level, in list order within each group, so p3 comes first
    // although it was added last.
    EXPECT_NE(saved.find("# Written by the launcher; safe to edit by hand while it is closed.\n"
                         "\n[ignored]\np3 = \n\n[blocked]\np1 = Pat\np2 = Sam\n"),
              std::string::npos)
        << saved;

    // Removing moves the last entry into the gap; the file follows.
    quarl_moderation_set("p1", nullptr, kModerationNone);
    // The list was p1, p2, p3: p3 moves into the place of p1 and p2 stays where it was, so an
    // index is not stable across a removal.
    EXPECT_EQ(entry(0), "p3=/1");
    EXPECT_EQ(entry(1), "p2=Sam/2");
    quarl_moderation_load(dir.c_str());
    EXPECT_EQ(quarl_moderation_count(), 2);
    EXPECT_EQ(quarl_moderation_level("p2"), 2);
    EXPECT_EQ(quarl_moderation_level("p3"), 1);
    // Only the new file is left: written beside it, then renamed over it.
    EXPECT_EQ(listing(), std::vector<std::string>{"moderation.ini"});
}

TEST_F(ModerationList, BlockedListFitsWholeIds) {
    quarl_moderation_load(dir.c_str());
    quarl_moderation_set("a1", "A", kModerationBlocked);
    quarl_moderation_set("x", "X", kModerationIgnored);
    quarl_moderation_set("b22", "B", kModerationBlocked);
    char buffer[16] = "junk";
    // The result is the full length without the terminator, whatever the buffer holds: "a1;b22"
    // has 2 + 1 + 3 = 6 characters. The ignored x is left out.
    EXPECT_EQ(quarl_moderation_blocked_list(nullptr, 0), 6u);
    // Four bytes hold three characters and the terminator. "a1" fits, but b22 does not, so it is
    // left out whole together with its separator.
    EXPECT_EQ(quarl_moderation_blocked_list(buffer, 4), 6u);
    EXPECT_STREQ(buffer, "a1");
    // Even "a1" needs three bytes with its terminator, so the buffer gets an empty string.
    EXPECT_EQ(quarl_moderation_blocked_list(buffer, 2), 6u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(quarl_moderation_blocked_list(buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "a1;b22");
}

TEST_F(ModerationList, AFailedSaveKeepsTheOldFile) {
    put(file(), "[blocked]\nkeep = Me\n");
    quarl_moderation_load(dir.c_str());
    // A folder named like the temporary file makes the write fail.
    std::filesystem::create_directory(path("moderation.ini.tmp"));
    testing::internal::CaptureStderr();
    // The change triggers a save at once, and its failure shows only in the error output, since
    // this call's result is not used.
    quarl_moderation_set("new", "N", kModerationIgnored);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[launcher] could not save"), std::string::npos) << err;
    EXPECT_EQ(read(file()), "[blocked]\nkeep = Me\n");
    // The blocking folder is still there, so an explicit save fails too and reports it as -1.
    EXPECT_EQ(quarl_moderation_save(), -1);
}

// CTest runs every test in a process of its own, so this one starts with no
// list loaded: a change then stays in memory and touches no file.
TEST(ModerationListUnloaded, SaveBeforeLoadWritesNothing) {
    EXPECT_EQ(quarl_moderation_save(), -1);
    quarl_moderation_set("z", "Z", kModerationBlocked);
    // Both places are checked because a path joined from an empty folder name could end up in the
    // working directory or in the root.
    EXPECT_FALSE(std::filesystem::exists("moderation.ini"));
    EXPECT_FALSE(std::filesystem::exists("/moderation.ini"));
}

}  // namespace
