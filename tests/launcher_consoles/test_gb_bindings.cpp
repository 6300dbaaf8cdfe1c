/*
 * Checks the Game Boy key bindings, which share a preferences file with unrelated settings. Each
 * action has two slots, and a key may sit in only one slot at a time, so a change in one place can
 * empty another. Tests load the store with init, change it through the setters, then compare both
 * the slots in memory and the exact text on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console_fixture.h"
#include "launcher/consoles/gb_bindings.h"

namespace {

// The full block in the order the store writes it, by action and then slot. An empty slot is
// written as "none" and reads as 0.
constexpr char kDefaultLines[] =
    "keyboard.up.0=key:82\n"
    "keyboard.up.1=key:26\n"
    "keyboard.down.0=key:81\n"
    "keyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\n"
    "keyboard.left.1=key:4\n"
    "keyboard.right.0=key:79\n"
    "keyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\n"
    "keyboard.a.1=key:13\n"
    "keyboard.b.0=key:27\n"
    "keyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\n"
    "keyboard.start.1=none\n"
    "keyboard.select.0=key:42\n"
    "keyboard.select.1=key:229\n";

// Action numbers follow the order of the lines above.
constexpr int kUp = 0, kA = 4, kB = 5, kSelect = 7;

class GbBindings : public consoles_test::ConsoleFiles {
  protected:
    int32_t get(int action, int slot) { return qui_gb_binds_get_slot(prefs.c_str(), action, slot); }
    std::string prefs = path("runtime_prefs.ini");
};

TEST_F(GbBindings, AKeyHeldByTwoSlotsStaysWithOne) {
    // Each file gives one key to two slots. In the last case b's line comes first, yet a.1 keeps
    // the key because action 4 precedes action 5: file order does not decide.
    struct Case {
        const char* file;
        int keeper_action, keeper_slot, loser_action, loser_slot;
    } const cases[] = {
        // The user's binding beats the default it collides with.
        {"keyboard.a.0=key:82\n", kA, 0, kUp, 0},
        // Both chosen: slot 0 beats slot 1.
        {"keyboard.up.1=key:44\nkeyboard.a.0=key:44\n", kA, 0, kUp, 1},
        // Both chosen, both slot 1: the earlier action wins.
        {"keyboard.b.1=key:44\nkeyboard.a.1=key:44\n", kA, 1, kB, 1},
    };
    for (const Case& c : cases) {
        put(prefs, c.file);
        qui_gb_binds_init(prefs.c_str());
        EXPECT_NE(get(c.keeper_action, c.keeper_slot), 0) << c.file;
        EXPECT_EQ(get(c.loser_action, c.loser_slot), 0) << c.file;
        EXPECT_EQ(read(prefs), c.file);  // the repair waits for the next write
    }
    EXPECT_EQ(write_status(), 0);
}

TEST_F(GbBindings, SettingAKeyTakesItFromEveryOtherSlot) {
    qui_gb_binds_init(prefs.c_str());
    EXPECT_FALSE(std::filesystem::exists(prefs));
    // Key 26 is the default of up.1, so that slot must give it up. The first change also creates
    // the file with all the lines, not just the two affected.
    qui_gb_binds_set_slot(prefs.c_str(), kSelect, 1, 26);
    EXPECT_EQ(get(kUp, 1), 0);
    EXPECT_EQ(get(kSelect, 1), 26);
    std::string expected = kDefaultLines;
    expected.replace(expected.find("keyboard.up.1=key:26"), 20, "keyboard.up.1=none");
    expected.replace(expected.find("keyboard.select.1=key:229"), 25, "keyboard.select.1=key:26");
    EXPECT_EQ(read(prefs), expected);

    const std::string before = read(prefs);
    qui_gb_binds_set_slot(prefs.c_str(), kA, 0, 513);  // a mouse button: refused
    qui_gb_binds_set_slot(prefs.c_str(), kA, 0, -3);
    // Actions run from 0 to 7 and slots from 0 to 1; setting beyond them changes nothing and
    // reading gives 0.
    qui_gb_binds_set_slot(prefs.c_str(), 8, 0, 4);
    qui_gb_binds_set_slot(prefs.c_str(), kA, 2, 4);
    EXPECT_EQ(read(prefs), before);
    EXPECT_EQ(get(kA, 0), 29);
    EXPECT_EQ(get(8, 0), 0);
    EXPECT_EQ(get(kA, 2), 0);

    qui_gb_binds_set(prefs.c_str(), kB, 0);
    EXPECT_EQ(qui_gb_binds_get(prefs.c_str(), kB), 0);
    qui_gb_binds_reset(prefs.c_str());
    EXPECT_EQ(read(prefs), kDefaultLines);
}

TEST_F(GbBindings, OtherPreferencesKeepTheirTextAndPlace) {
    // Blanks around a binding are accepted and the last of two lines wins, so b.0 is 6 and not 5.
    // The commented line and the capital K are not bindings, and a section header does not stop
    // the reading.
    put(prefs,
        "volume=80\r\n"
        "  keyboard.b.0 = key:5\n"
        "# keyboard.a.0=key:9\n"
        "Keyboard.a.0=key:9\n"
        "keyboard.b.0=key:6\n"
        "[window]\n"
        "keyboard.start.1=bogus\n"
        "scale=3");
    qui_gb_binds_init(prefs.c_str());
    EXPECT_EQ(get(kB, 0), 6);
    EXPECT_EQ(get(kA, 0), 29);
    EXPECT_EQ(get(6, 1), 0);  // an unknown value leaves the slot as it was
    qui_gb_binds_set_slot(prefs.c_str(), kA, 0, 9);
    // Bindings already in the file are rewritten where they first stood, and the duplicate goes.
    // What remains of the defaults is appended, after a line break that "scale=3" lacked.
    std::string rest = kDefaultLines;
    for (const char* line : {"keyboard.b.0=key:27\n", "keyboard.start.1=none\n"}) rest.erase(rest.find(line), std::string(line).size());
    rest.replace(rest.find("keyboard.a.0=key:29"), 19, "keyboard.a.0=key:9");
    EXPECT_EQ(read(prefs),
              "volume=80\nkeyboard.b.0=key:6\n# keyboard.a.0=key:9\nKeyboard.a.0=key:9\n[window]\n"
              "keyboard.start.1=none\nscale=3\n" + rest);
}

TEST_F(GbBindings, WithoutAPathNothingIsWritten) {
    qui_gb_binds_init(nullptr);
    EXPECT_EQ(qui_gb_binds_get_slot(nullptr, kUp, 0), 82);
    qui_gb_binds_set_slot(nullptr, kUp, 0, 4);
    EXPECT_EQ(qui_gb_binds_get_slot(nullptr, kUp, 0), 4);
    EXPECT_EQ(qui_gb_binds_get_slot(nullptr, 2, 1), 0);  // "A" moved to "up"
    EXPECT_EQ(write_status(), 0);

    // The parent folder does not exist, so the write must fail.
    const std::string nowhere = path("missing/runtime_prefs.ini");
    testing::internal::CaptureStderr();
    qui_gb_binds_set_slot(nowhere.c_str(), kUp, 0, 5);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(write_status(), -1);
    // get() passes the usual path, not the failed one, and still sees 5: the change stays in the
    // shared store although it was not saved.
    EXPECT_EQ(get(kUp, 0), 5);
}

}  // namespace
