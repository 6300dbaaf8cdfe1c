/*
 * Checks the N64 bindings, kept in a text file with one line per device, input and slot. Both
 * devices share one store, and a change rewrites the bindings of both while other lines keep their
 * place. The reader treats a first-slot line as replacing both slots, and much of what is tested
 * about writing follows from that: the order of lines, and when "none" must be spelled out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console_fixture.h"
#include "launcher/consoles/n64_bindings.h"

namespace {

// Opens a newly created file; a file that already exists does not get it added.
constexpr char kHeader[] =
    "# Harrowfield input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Eighteen inputs per device, listed in input order. A second slot gets a line only when it is
// bound.
constexpr char kDefaults[] =
    "kb.A.0=key:27\n"
    "kb.B.0=key:29\n"
    "kb.Z.0=key:225\n"
    "kb.Z.1=key:44\n"
    "kb.START.0=key:40\n"
    "kb.START.1=key:88\n"
    "kb.DPAD_UP.0=key:82\n"
    "kb.DPAD_DOWN.0=key:81\n"
    "kb.DPAD_LEFT.0=key:80\n"
    "kb.DPAD_RIGHT.0=key:79\n"
    "kb.L.0=key:20\n"
    "kb.R.0=key:8\n"
    "kb.C_UP.0=key:12\n"
    "kb.C_DOWN.0=key:14\n"
    "kb.C_LEFT.0=key:13\n"
    "kb.C_RIGHT.0=key:15\n"
    "kb.STICK_UP.0=key:26\n"
    "kb.STICK_DOWN.0=key:22\n"
    "kb.STICK_LEFT.0=key:4\n"
    "kb.STICK_RIGHT.0=key:7\n"
    "pad.A.0=button:0\n"
    "pad.B.0=button:1\n"
    "pad.Z.0=axis+:4\n"
    "pad.Z.1=axis+:5\n"
    "pad.START.0=button:6\n"
    "pad.DPAD_UP.0=button:11\n"
    "pad.DPAD_DOWN.0=button:12\n"
    "pad.DPAD_LEFT.0=button:13\n"
    "pad.DPAD_RIGHT.0=button:14\n"
    "pad.L.0=button:9\n"
    "pad.R.0=button:10\n"
    "pad.C_UP.0=axis-:3\n"
    "pad.C_DOWN.0=axis+:3\n"
    "pad.C_LEFT.0=axis-:2\n"
    "pad.C_RIGHT.0=axis+:2\n"
    "pad.STICK_UP.0=axis-:1\n"
    "pad.STICK_DOWN.0=axis+:1\n"
    "pad.STICK_LEFT.0=axis-:0\n"
    "pad.STICK_RIGHT.0=axis+:0\n";

constexpr int kKb = 0, kPad = 1;
constexpr int kA = 0, kZ = 2, kStart = 3;

// Kind 1 is a key, 2 a button, 3 and 4 an axis in its positive and negative direction, and 5 to 7
// are the "joy" forms. An empty slot is {0, -1}.
struct Bind {
    int32_t kind, code;
    bool operator==(const Bind&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bind& b) { return os << "{" << b.kind << ", " << b.code << "}"; }

class N64Bindings : public consoles_test::ConsoleFiles {
  protected:
    Bind get(int device, int input, int index) {
        // No expected result holds these nines, so outputs left unwritten would show up.
        Bind b{9, 9};
        qui_n64_binds_get(cfg.c_str(), device, input, index, &b.kind, &b.code);
        return b;
    }
    std::string replace(std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        // A search text that is missing fails the test here, and the unchanged text is returned
        // because replacing at npos would throw.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
    std::string cfg = path("input.cfg");
};

TEST_F(N64Bindings, AMissingFileIsCreatedByTheFirstChange) {
    qui_n64_binds_init(cfg.c_str());
    EXPECT_FALSE(std::filesystem::exists(cfg));
    EXPECT_EQ(get(kKb, kZ, 1), (Bind{1, 44}));
    EXPECT_EQ(get(kPad, kZ, 1), (Bind{3, 5}));
    // Resetting the keyboard alone still writes the pad lines too, since the file is written for
    // both devices.
    qui_n64_binds_reset_device(cfg.c_str(), kKb);
    EXPECT_EQ(read(cfg), std::string(kHeader) + kDefaults);

    // Kind 5 is written as "joybtn", and the new second slot goes directly below the first.
    qui_n64_binds_set(cfg.c_str(), kPad, kStart, 1, 5, 12);
    EXPECT_EQ(read(cfg), std::string(kHeader) + replace(kDefaults, "pad.START.0=button:6\n",
                                                         "pad.START.0=button:6\npad.START.1=joybtn:12\n"));
}

TEST_F(N64Bindings, UnbindingPersists) {
    qui_n64_binds_init(cfg.c_str());
    // An emptied first slot needs a "none" line, because without any line the default would return
    // on the next load. An emptied second slot simply loses its line, as the first slot's line
    // already clears it when read.
    qui_n64_binds_set(cfg.c_str(), kKb, kA, 0, 0, -1);
    qui_n64_binds_set(cfg.c_str(), kKb, kZ, 1, 0, -1);
    qui_n64_binds_set(cfg.c_str(), kPad, kStart, 0, 0, -1);
    const std::string text = read(cfg);
    EXPECT_NE(text.find("kb.A.0=none\n"), std::string::npos);
    EXPECT_NE(text.find("kb.Z.0=key:225\nkb.START.0"), std::string::npos);
    EXPECT_NE(text.find("pad.START.0=none\n"), std::string::npos);
    qui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(get(kKb, kA, 0), (Bind{0, -1}));
    EXPECT_EQ(get(kKb, kZ, 1), (Bind{0, -1}));
    EXPECT_EQ(get(kKb, kZ, 0), (Bind{1, 225}));
    EXPECT_EQ(get(kPad, kStart, 0), (Bind{0, -1}));
}

TEST_F(N64Bindings, EveryKindReadsBack) {
    qui_n64_binds_init(cfg.c_str());
    // Odd kinds go to the pad and even ones to the keyboard, each on its own input: kind 3 lands
    // on pad input 7 with code 13. The store does not tie a kind to a device.
    for (int kind = 1; kind <= 7; ++kind) qui_n64_binds_set(cfg.c_str(), kind % 2, 4 + kind, 0, kind, 10 + kind);
    qui_n64_binds_set(cfg.c_str(), kKb, kA, 1, 6, 3);
    // The second slot set just before must survive an empty first slot, which works because "none"
    // is written ahead of it.
    qui_n64_binds_set(cfg.c_str(), kKb, kA, 0, 9, 3);  // no such kind: written as none
    qui_n64_binds_init(cfg.c_str());
    for (int kind = 1; kind <= 7; ++kind) EXPECT_EQ(get(kind % 2, 4 + kind, 0), (Bind{kind, 10 + kind}));
    EXPECT_EQ(get(kKb, kA, 1), (Bind{6, 3}));
    EXPECT_EQ(get(kKb, kA, 0), (Bind{0, -1}));
    EXPECT_NE(read(cfg).find("kb.A.0=none\nkb.A.1=joyaxis+:3\n"), std::string::npos);
}

TEST_F(N64Bindings, AFirstLineStandsForBothAndOthersKeepDefaults) {
    put(cfg, "kb.Z.0=key:4\n");
    qui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(get(kKb, kZ, 0), (Bind{1, 4}));
    // The single line for slot 0 clears the default 44 in slot 1. Start has no line, so both of
    // its defaults remain.
    EXPECT_EQ(get(kKb, kZ, 1), (Bind{0, -1}));
    EXPECT_EQ(get(kKb, kStart, 1), (Bind{1, 88}));
    EXPECT_EQ(get(kPad, kZ, 1), (Bind{3, 5}));

    // A second binding written before its first is lost on reading; the
    // store writes the two in the order the reader needs.
    put(cfg, "kb.Z.1=key:9\nkb.Z.0=key:4\n");
    qui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(get(kKb, kZ, 1), (Bind{0, -1}));
    // On its own, the line for slot 1 is read normally. Setting slot 0 must then put its line
    // first, or the next load would clear the 9.
    put(cfg, "kb.Z.1=key:9\n");
    qui_n64_binds_init(cfg.c_str());
    qui_n64_binds_set(cfg.c_str(), kKb, kZ, 0, 1, 4);
    qui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(get(kKb, kZ, 0), (Bind{1, 4}));
    EXPECT_EQ(get(kKb, kZ, 1), (Bind{1, 9}));
}

TEST_F(N64Bindings, LinesTheReaderIgnoresStayInThePlaceTheyHad) {
    // None of these lines is a valid binding: wrong case, no slot number, slot 2, an unknown word,
    // no code, or another program's key. A therefore still has its default 27 after loading.
    const std::string foreign =
        "# my notes\n"
        "kb.A.0 = key:5\n"  // blanks around "=": unreadable
        "kb.a.0=key:5\n"
        "KB.A.0=key:5\n"
        "kb.A=key:5\n"
        "kb.A.2=key:5\n"
        "kb.A.0=keys:5\n"
        "kb.A.0=key:\n"
        "runner.speed=2\n";
    put(cfg, foreign + "kb.B.0=key:30\n\ntrailing = kept\n");
    qui_n64_binds_init(cfg.c_str());
    EXPECT_EQ(get(kKb, kA, 0), (Bind{1, 27}));
    EXPECT_EQ(get(kKb, 1, 0), (Bind{1, 30}));
    qui_n64_binds_set(cfg.c_str(), kKb, kA, 0, 1, 6);
    // The block of bindings takes the place of the one readable line, with B keeping the file's
    // 30. The text before and after it stays, including the blank line.
    EXPECT_EQ(read(cfg), foreign +
                             replace(replace(kDefaults, "kb.A.0=key:27", "kb.A.0=key:6"), "kb.B.0=key:29",
                                     "kb.B.0=key:30") +
                             "\ntrailing = kept\n");

    // Arguments out of range change nothing.
    const std::string before = read(cfg);
    // Devices are 0 and 1, inputs 0 to 17 and slots 0 and 1; each call here breaks one of these
    // limits.
    qui_n64_binds_set(cfg.c_str(), 2, kA, 0, 1, 6);
    qui_n64_binds_set(cfg.c_str(), kKb, 18, 0, 1, 6);
    qui_n64_binds_set(cfg.c_str(), kKb, kA, 2, 1, 6);
    qui_n64_binds_reset_device(cfg.c_str(), 2);
    EXPECT_EQ(read(cfg), before);
    EXPECT_EQ(get(kKb, kA, 2), (Bind{0, -1}));
    // Null outputs are accepted.
    qui_n64_binds_get(cfg.c_str(), kKb, kA, 0, nullptr, nullptr);
}

TEST(N64BindingLabel, EachKindHasItsText) {
    // Keys, buttons and axes have names where one is known and a general text otherwise: axis 4 is
    // "LT" but axis 6 is just "Axis+". Kinds 5 to 7 show the bare number, and an empty or unknown
    // kind shows a dash.
    struct Case {
        int kind, code;
        const char* text;
    } const cases[] = {
        {1, 27, "X"},           {1, 0, "Key 0"},           {1, 600, "Key 600"},      {2, 0, "A"},
        {2, 13, "D-Pad Left"},  {2, 15, "Button"},         {2, -1, "Button"},        {3, 0, "L-Stick Right"},
        {3, 4, "LT"},           {3, 6, "Axis+"},           {4, 1, "L-Stick Up"},     {4, 5, "RT"},
        {4, 9, "Axis-"},        {5, 7, "Btn 7"},           {6, 3, "Axis 3+"},        {7, 2, "Axis 2-"},
        {0, -1, "\u2014"},      {8, 1, "\u2014"},
    };
    for (const Case& c : cases) {
        // The old content shows whether the call really wrote a label.
        char text[32] = "stale";
        qui_n64_binds_label(c.kind, c.code, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.kind << " " << c.code;
    }
    // Five bytes hold four characters and the terminator, so "L-Stick Right" is cut to "L-St".
    char small[5];
    qui_n64_binds_label(3, 0, small, sizeof small);
    EXPECT_STREQ(small, "L-St");
    qui_n64_binds_label(3, 0, nullptr, 10);

    char ini[64];
    // The pad bindings file lies in the same folder as the one passed in.
    qui_n64_pad_binds_path("/games/n64/input.cfg", ini, sizeof ini);
    EXPECT_STREQ(ini, "/games/n64/input.ini");
}

TEST_F(N64Bindings, FailedWritesAreReportedAndKeptInMemory) {
    qui_n64_binds_init(cfg.c_str());
    // Made after init, so that loading found no file and only the write meets the folder.
    std::filesystem::create_directories(cfg);  // a folder where the file should be
    testing::internal::CaptureStderr();
    qui_n64_binds_set(cfg.c_str(), kKb, kA, 0, 1, 6);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(write_status(), -1);
    EXPECT_EQ(get(kKb, kA, 0), (Bind{1, 6}));
    EXPECT_TRUE(std::filesystem::is_directory(cfg));
}

}  // namespace
