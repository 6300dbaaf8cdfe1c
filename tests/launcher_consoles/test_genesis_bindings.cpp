/*
 * Checks the Genesis bindings, where each of four players has an INI section holding twelve keys
 * and twelve pad inputs. A setter updates the store in memory and rewrites that player's section,
 * leaving the other text of the file alone. The tests build the expected file from the default
 * blocks below and compare it whole, and they call init again where a value must be shown to
 * survive a reload.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console_fixture.h"
#include "launcher/consoles/genesis_bindings.h"

namespace {

// Lines stand in button order, so their positions match the button numbers used by the tests: Up
// is 0, Mode is 11.
constexpr char kKeysP1[] =
    "key.Up = 82\n"
    "key.Down = 81\n"
    "key.Left = 80\n"
    "key.Right = 79\n"
    "key.A = 29\n"
    "key.B = 27\n"
    "key.C = 6\n"
    "key.Start = 40\n"
    "key.X = 4\n"
    "key.Y = 22\n"
    "key.Z = 7\n"
    "key.Mode = 42\n";

constexpr char kKeysP2[] =
    "key.Up = 12\n"
    "key.Down = 14\n"
    "key.Left = 13\n"
    "key.Right = 15\n"
    "key.A = 17\n"
    "key.B = 16\n"
    "key.C = 54\n"
    "key.Start = 229\n"
    "key.X = 24\n"
    "key.Y = 18\n"
    "key.Z = 19\n"
    "key.Mode = 56\n";

// The pad defaults are the same for the players tested, unlike the keys.
constexpr char kPads[] =
    "pad.Up = button:11\n"
    "pad.Down = button:12\n"
    "pad.Left = button:13\n"
    "pad.Right = button:14\n"
    "pad.A = button:1\n"
    "pad.B = button:0\n"
    "pad.C = button:2\n"
    "pad.Start = button:6\n"
    "pad.X = button:3\n"
    "pad.Y = button:9\n"
    "pad.Z = button:10\n"
    "pad.Mode = button:4\n";

constexpr int kUp = 0, kA = 4, kStart = 7, kMode = 11;

// Kind 0 is unbound, 1 a button and 2 an axis. Direction is -1 or 1 for an axis and 0 otherwise.
struct Pad {
    int32_t kind, code, direction;
    bool operator==(const Pad&) const = default;
};

// Lets GoogleTest print the three values when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Pad& p) {
    return os << "{" << p.kind << ", " << p.code << ", " << p.direction << "}";
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Returning the text unchanged avoids calling replace at npos, which would throw and hide the
    // failure just recorded.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class GenesisBindings : public consoles_test::ConsoleFiles {
  protected:
    int32_t key(int player, int button) { return qui_genesis_binds_get_key(ini.c_str(), player, button); }
    Pad pad(int player, int button) {
        // The nines match no expected result, so a getter that left its outputs alone would be
        // noticed, also for a refused player.
        Pad p{9, 9, 9};
        qui_genesis_binds_get_pad(ini.c_str(), player, button, &p.kind, &p.code, &p.direction);
        return p;
    }
    std::string ini = path("settings.ini");
};

TEST_F(GenesisBindings, LoadingReadsThePlayersSectionsOnly) {
    put(ini,
        "key.A = 9\n"  // before any section
        "[input.p1\nkey.B = 9\n"  // no "]": no header, the lines are still before any section
        "[input.p1] ; pad one\n"
        "  key.A  =  4  \n"
        "key.up = 5\n"  // keys are case-sensitive
        "key.C = junk\n"
        "pad.A = axis:5:-\n"
        "pad.B = axis:5\n"
        "pad.C = button:3\n"
        "pad.X = bogus\n"
        "pad.Y = none\n"
        "[input.p5]\nkey.Up = 9\n"
        "[input.p2]\nkey.Mode=9\n");
    qui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(key(0, kA), 4);
    // B keeps its default 27 because the line giving it 9 follows a broken header.
    EXPECT_EQ(key(0, 5), 27);
    EXPECT_EQ(key(0, kUp), 82);
    // An unreadable key value unbinds the button: C becomes 0 and does not keep its default 6.
    EXPECT_EQ(key(0, 6), 0);
    EXPECT_EQ(key(1, kMode), 9);
    // The third player has no default keys.
    EXPECT_EQ(key(2, kUp), 0);
    // An axis without a sign counts as positive, so "axis:5" gives direction 1. "bogus" unbinds
    // just as "none" does, and Z, which the file does not name, keeps button 10.
    struct Case {
        int button;
        Pad expected;
    } const cases[] = {{4, {2, 5, -1}}, {5, {2, 5, 1}}, {6, {1, 3, 0}}, {8, {0, 0, 0}}, {9, {0, 0, 0}}, {10, {1, 10, 0}}};
    for (const Case& c : cases) EXPECT_EQ(pad(0, c.button), c.expected) << c.button;
    EXPECT_EQ(pad(4, 0), (Pad{0, 0, 0}));
    EXPECT_EQ(key(0, 12), 0);
    EXPECT_EQ(write_status(), 0);  // loading never writes
}

TEST_F(GenesisBindings, APlayersSectionIsWrittenInPlace) {
    qui_genesis_binds_init(ini.c_str());
    qui_genesis_binds_set_key(ini.c_str(), 0, kStart, 44);
    const std::string p1 = "[input.p1]\n" + replace(kKeysP1, "key.Start = 40", "key.Start = 44") + kPads;
    EXPECT_EQ(read(ini), p1);

    // Only the sign of the direction is stored: -100 becomes "axis:3:-". The new section is set
    // off from the first by a blank line.
    qui_genesis_binds_set_pad(ini.c_str(), 1, kA, 2, 3, -100);
    const std::string p2 = "[input.p2]\n" + std::string(kKeysP2) + replace(kPads, "pad.A = button:1", "pad.A = axis:3:-");
    EXPECT_EQ(read(ini), p1 + "\n" + p2);

    // Fields that the kind does not use are dropped: a button reads back with direction 0, and an
    // unbound input with code 0 as well. The init below makes the values come from the file.
    qui_genesis_binds_set_pad(ini.c_str(), 1, kA, 1, 5, -1);
    qui_genesis_binds_set_pad(ini.c_str(), 1, kUp, 0, 5, 1);
    qui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(pad(1, kA), (Pad{1, 5, 0}));
    EXPECT_EQ(pad(1, kUp), (Pad{0, 0, 0}));
    EXPECT_EQ(key(0, kStart), 44);

    qui_genesis_binds_reset(ini.c_str(), 2);
    EXPECT_NE(read(ini).find("[input.p3]\nkey.Up = 0\n"), std::string::npos);
    EXPECT_NE(read(ini).find("key.Mode = 0\npad.Up = button:11\n"), std::string::npos);

    const std::string before = read(ini);
    // Players run from 0 to 3 and buttons from 0 to 11; each call here is outside one of these
    // ranges.
    qui_genesis_binds_set_key(ini.c_str(), 4, 0, 1);
    qui_genesis_binds_set_key(ini.c_str(), 0, 12, 1);
    qui_genesis_binds_set_pad(ini.c_str(), -1, 0, 1, 1, 0);
    qui_genesis_binds_reset(ini.c_str(), 4);
    EXPECT_EQ(read(ini), before);
}

TEST_F(GenesisBindings, OtherLinesStayWhereTheyAre) {
    // The long lines must come back whole, with no cut or split at a line length.
    const std::string long_comment = "# " + std::string(1500, 'c');
    const std::string long_line = "Recent = " + std::string(900, 'r');
    put(ini, long_comment + "\n[video]\n" + long_line + "\n[input.p1]\n" + "key.up = 4\nkey.Up = 5\n" +
                 "; own note\n" + long_line + "\nkey.Up = 6\n\n\n[input.p2]\nkey.A = 1\n");
    qui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(key(0, kUp), 6);
    qui_genesis_binds_set_key(ini.c_str(), 0, kUp, 7);
    const std::string p1_rest = replace(kKeysP1, "key.Up = 82\n", "") + kPads;
    // The last duplicate, 6, wins on loading, but the new value goes where the first one stood and
    // the second line is removed. Missing bindings are added after the section's last text, before
    // its blank lines, and the second player's short section is not filled up.
    EXPECT_EQ(read(ini), long_comment + "\n[video]\n" + long_line + "\n[input.p1]\n" + "key.up = 4\nkey.Up = 7\n" +
                             "; own note\n" + long_line + "\n" + p1_rest + "\n\n[input.p2]\nkey.A = 1\n");
}

TEST_F(GenesisBindings, FailedWritesAreReported) {
    qui_genesis_binds_init(ini.c_str());
    const std::string nowhere = path("missing/settings.ini");
    testing::internal::CaptureStderr();
    qui_genesis_binds_set_key(nowhere.c_str(), 0, kA, 5);
    testing::internal::GetCapturedStderr();
    std::string message;
    EXPECT_EQ(write_status(&message), -1);
    EXPECT_EQ(message, "Could not save " + nowhere + ".");
    // The new key stays in memory although saving failed, and the absent folder is not created.
    EXPECT_EQ(key(0, kA), 5);
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

}  // namespace
