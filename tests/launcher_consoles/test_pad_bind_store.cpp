/*
 * Exercises the store that keeps gamepad mappings in an INI file, through its PSX and N64 wrappers
 * and through the generic calls that take a PadBindLayout. Each layout has its own in-memory
 * store, which init fills from the file; edits change the store and then write the file out again.
 * A mapping is looked up by gamepad GUID, with the empty GUID meaning the shared [mapping]
 * section. Tests compare whole texts where order and spacing matter, and call init again to show
 * that the written file yields the same values. The number of stores is limited per process, so
 * the tests share that state.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>
#include <utility>

#include "console_fixture.h"
#include "launcher/consoles/n64_bindings.h"
#include "launcher/consoles/pad_bind_store.h"
#include "launcher/consoles/psx_bindings.h"

namespace {

// The last eight characters of kOther, 01000000, turn up in the name shown for a gamepad that has
// none.
constexpr char kGuid[] = "030000005e0400008e02000010010000";
constexpr char kOther[] = "03000000de280000ff11000001000000";

// Heads a new file, and also a rewritten one that has no lines outside the store's own sections. A
// file with lines of its own there, even a single comment, does not get it.
constexpr char kPsxSeed[] =
    "; vintrel input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// Line order is the action number the calls take: up is 0, triangle 4, circle 5, cross 6, l1 8 and
// rs_right 23. Names are padded to nine characters, so the spaces are part of what the tests
// compare.
constexpr char kPsxDefaultMap[] =
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n";

constexpr char kN64Seed[] =
    "; dunmere input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n";

// The d-pad starts at input 4 here, after a, b, z and start, which makes dpad_left number 6. Names
// are padded to eleven characters.
constexpr char kN64DefaultMap[] =
    "a           = a\n"
    "b           = b\n"
    "z           = lefttrigger+\n"
    "start       = start\n"
    "dpad_up     = dpup\n"
    "dpad_down   = dpdown\n"
    "dpad_left   = dpleft\n"
    "dpad_right  = dpright\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "c_up        = righty-\n"
    "c_down      = righty+\n"
    "c_left      = rightx-\n"
    "c_right     = rightx+\n"
    "stick_up    = lefty-\n"
    "stick_down  = lefty+\n"
    "stick_left  = leftx-\n"
    "stick_right = leftx+\n";

// Replaces the first match only, and from may be just part of a line. A text that is not found
// fails the test but returns the input unchanged, because replace() would throw at npos.
std::string replace_line(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class PadBindStore : public consoles_test::ConsoleFiles {
  protected:
    // Returns the source shown for an action. When the gamepad's own entry is unbound a default is
    // shown instead, so this alone cannot tell "none" from a default; tests check the file text
    // for that.
    std::string label(const PadBindLayout* layout, const std::string& file, const char* guid, int action) {
        char text[64] = "x";
        qui_pad_binds_label(layout, file.c_str(), guid, action, text, sizeof text);
        return text;
    }
    std::string ini = path("input.ini");
};

TEST_F(PadBindStore, MissingFileIsCreatedWithSeedAndDefaultMapping) {
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(read(ini), std::string(kPsxSeed) + "[mapping]\n" + kPsxDefaultMap + "\n");
    // A status of 1 means a write succeeded, 0 that none took place and -1 that one failed.
    EXPECT_EQ(write_status(), 1);

    const std::string n64 = path("n64.ini");
    qui_n64_pad_binds_init(n64.c_str());
    EXPECT_EQ(read(n64), std::string(kN64Seed) + "[mapping]\n" + kN64DefaultMap + "\n");
}

TEST_F(PadBindStore, CardinalRepairRestoresACollidingDirection) {
    // "up" on "dpdown" while "down" keeps it: "up" goes back to "dpup". The
    // gamepad's "dpad_left" on "dpright" is repaired the same way (N64's
    // directions start at input 4).
    const std::string file = std::string("[mapping]\n") +
                             replace_line(kPsxDefaultMap, "up        = dpup", "up = DPDOWN");
    put(ini, file);
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(label(&kPsxPadLayout, ini, "", 0), "dpup");
    EXPECT_NE(read(ini).find("up        = dpup\n"), std::string::npos);
    EXPECT_EQ(write_status(), 1);

    const std::string n64 = path("n64.ini");
    // The section lists no dpad_right, so dpad_left collides with that direction's default. "up"
    // is not an N64 input name and takes no part.
    put(n64, std::string("[mapping.") + kGuid + "]\ndpad_left = dpright\nup = dpdown\n");
    qui_n64_pad_binds_init(n64.c_str());
    char text[32];
    qui_n64_pad_binds_source(n64.c_str(), kGuid, 6, text, sizeof text);
    EXPECT_STREQ(text, "dpleft");
}

TEST_F(PadBindStore, OnlyAFileWithoutTheProbePrefixesIsRewritten) {
    // One ls_up line is enough to mark a PSX file as current, even though most inputs are missing.
    // Other tests include such a line to keep init from rewriting their input.
    const std::string current = "[mapping]\ncross = b\nls_up = lefty-\n";
    put(ini, current);
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(read(ini), current);
    EXPECT_EQ(write_status(), 0);

    // Without stick lines the mapping is written out in full: the cross setting and the leading
    // comment stay, and the other inputs get their defaults.
    const std::string earlier = "; my pad\n[mapping]\ncross = b\n";
    put(ini, earlier);
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(read(ini), "; my pad\n[mapping]\n" + replace_line(kPsxDefaultMap, "cross     = a", "cross     = b") + "\n");

    // The N64 has no probe: a file it can read is left as it is.
    put(ini, "[mapping]\na = b\n");
    qui_n64_pad_binds_init(ini.c_str());
    EXPECT_EQ(read(ini), "[mapping]\na = b\n");
}

TEST_F(PadBindStore, ValueFormsReadAndWriteBack) {
    // Key names and sources are read in any letter case and trimmed. "none" and "disabled" both
    // unbind.
    put(ini, std::string("[mapping]\nls_up = lefty-\n"
                         "Cross = B, X\n"  // only the first listed source
                         "circle = NONE\n"
                         "square = disabled\n"
                         "triangle =   LeftX-   \n") +
                 "[mapping." + kGuid + "]\n"
                 "deadzone = 150\nname_custom = 7\nname = From Section\nl1 = righttrigger\n" +
                 "[mapping." + kOther + "]\ndeadzone = -4\nNAME_CUSTOM = 0\n");
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(label(&kPsxPadLayout, ini, "", 6), "b");
    EXPECT_EQ(label(&kPsxPadLayout, ini, "", 4), "leftx-");
    EXPECT_EQ(label(&kPsxPadLayout, ini, "", 5), "b");  // unbound: the default shows
    EXPECT_EQ(label(&kPsxPadLayout, ini, kGuid, 8), "righttrigger");
    // Deadzones are limited to 0 through 100, so 150 reads as 100 and -4 as 0. An unknown gamepad
    // gets the PSX default of 10.
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), kGuid), 100);
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), kOther), 0);
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), "unknown"), 10);
    EXPECT_EQ(qui_psx_pad_binds_name_is_custom(ini.c_str(), kGuid), 1);
    char name[64];
    // With no [gamepads] line for this GUID, the name comes from the gamepad's own section. The
    // rewrite below moves it to [gamepads].
    qui_psx_pad_binds_name(ini.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "From Section");

    // Called to force a rewrite. The generic name "Gamepad" is not stored, so kOther gets no
    // [gamepads] line, and -1 leaves its deadzone at 0.
    qui_psx_pad_binds_remember(ini.c_str(), kOther, "Gamepad", -1);
    std::string global = kPsxDefaultMap;
    for (const auto& [from, to] : {std::pair{"triangle  = y", "triangle  = leftx-"},
                                   std::pair{"circle    = b", "circle    = none"},
                                   std::pair{"cross     = a", "cross     = b"},
                                   std::pair{"square    = x", "square    = none"}})
        global = replace_line(global, from, to);
    // A new gamepad starts from the loaded mapping where it binds something.
    std::string pad = kPsxDefaultMap;
    // circle and square are unbound in the shared mapping, so the gamepads get b and x from the
    // built-in defaults; only triangle and cross carry over.
    for (const auto& [from, to] : {std::pair{"triangle  = y", "triangle  = leftx-"},
                                   std::pair{"cross     = a", "cross     = b"}})
        pad = replace_line(pad, from, to);
    // Sections come out in a fixed order: the seed, [gamepads], [mapping], then one section per
    // gamepad. Values are written as they were understood, so 150 becomes 100 and name_custom = 7
    // becomes 1.
    const std::string expected = std::string(kPsxSeed) + "[gamepads]\n" + kGuid + " = From Section\n\n" +
                                 "[mapping]\n" + global + "\n" + "[mapping." + kGuid +
                                 "]\ndeadzone  = 100\nname_custom = 1\n" +
                                 replace_line(pad, "l1        = leftshoulder", "l1        = righttrigger") +
                                 "\n[mapping." + kOther + "]\ndeadzone  = 0\nname_custom = 0\n" + pad + "\n";
    EXPECT_EQ(read(ini), expected);

    // What was written reads back to the same values. (A rewrite keeps no
    // empty lines outside the store's own sections: the seed's go.)
    qui_psx_pad_binds_init(ini.c_str());
    qui_psx_pad_binds_remember(ini.c_str(), kOther, "", -1);
    const std::string again = read(ini);
    // Compared from [gamepads] on, because the text before it loses its blank lines in this second
    // rewrite.
    EXPECT_EQ(again.substr(again.find("\n[gamepads]\n")), expected.substr(expected.find("\n[gamepads]\n")));
    EXPECT_EQ(again.find("\n\n[controller]"), std::string::npos);
}

TEST_F(PadBindStore, RememberedNamesAndShownNames) {
    put(ini, "[mapping]\nls_up = lefty-\n");
    qui_psx_pad_binds_remember(ini.c_str(), kGuid, "Pad One", 30);
    qui_psx_pad_binds_remember(ini.c_str(), kGuid, "Gamepad", -1);  // says nothing: kept
    qui_psx_pad_binds_remember(ini.c_str(), kGuid, "", -1);
    char name[64];
    qui_psx_pad_binds_name(ini.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Pad One");
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), kGuid), 30);
    qui_psx_pad_binds_remember(ini.c_str(), kGuid, "Pad Renamed By SDL", 250);
    qui_psx_pad_binds_name(ini.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Pad Renamed By SDL");
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), kGuid), 100);

    // Renaming marks the name as custom, and from then on a name passed to remember no longer
    // replaces it.
    qui_psx_pad_binds_rename(ini.c_str(), kGuid, "Mine");
    qui_psx_pad_binds_remember(ini.c_str(), kGuid, "Other Name", -1);  // the user's name wins
    qui_psx_pad_binds_name(ini.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine");

    // An empty name still creates an entry. A deadzone of -1 leaves the default 10, while 40 is
    // taken as given.
    qui_psx_pad_binds_save_profile(ini.c_str(), kOther, "", 0, -1);
    qui_psx_pad_binds_save_profile(ini.c_str(), "12345", "", 0, 40);
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), kOther), 10);
    EXPECT_EQ(qui_psx_pad_binds_known_count(ini.c_str()), 3);

    struct Case {
        int index;
        int result;
        const char* guid;
        const char* shown;
    } const cases[] = {
        {0, 1, kGuid, "Mine"},
        {1, 1, kOther, "Controller \u202601000000"},
        {2, 1, "12345", "Controller"},
        {3, 0, "", ""},
        {-1, 0, "", ""},
    };
    for (const Case& c : cases) {
        char guid[40] = "", shown[64] = "";
        EXPECT_EQ(qui_psx_pad_binds_known_at(ini.c_str(), c.index, guid, sizeof guid, shown, sizeof shown), c.result);
        EXPECT_STREQ(guid, c.guid) << c.index;
        EXPECT_STREQ(shown, c.shown) << c.index;
    }
    // The file holds what the store holds.
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(qui_psx_pad_binds_known_count(ini.c_str()), 3);
    EXPECT_EQ(qui_psx_pad_binds_name_is_custom(ini.c_str(), kGuid), 1);
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), "12345"), 40);
}

TEST_F(PadBindStore, SettingASourcePerGamepad) {
    put(ini, "[mapping]\nls_up = lefty-\ncross = b\n");
    // kind 1 is a button, 2 an axis and 0 unbinds whatever the code says. For an axis only a
    // negative sign gives "-"; zero counts as "+". An axis number SDL has no name for is kept as
    // "axis".
    struct Case {
        int action, kind, code, sign;
        const char* shown;
    } const cases[] = {
        {6, 1, SDL_CONTROLLER_BUTTON_Y, 0, "y"},
        {6, 2, SDL_CONTROLLER_AXIS_LEFTY, -5, "lefty-"},
        {6, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, "righttrigger+"},
        {6, 2, 40, 1, "axis+"},
        {6, 1, 99, 0, "b"},  // no such button: unbound, the default mapping shows
        {6, 0, 3, 0, "b"},
    };
    for (const Case& c : cases) {
        qui_psx_pad_binds_set(ini.c_str(), kGuid, c.action, c.kind, c.code, c.sign);
        EXPECT_EQ(label(&kPsxPadLayout, ini, kGuid, c.action), c.shown) << c.kind << " " << c.code;
    }
    EXPECT_NE(read(ini).find(std::string("[mapping.") + kGuid + "]\n"), std::string::npos);
    // The label showed "b" from the shared mapping, so only the file proves that the gamepad's own
    // entry is really unbound.
    EXPECT_NE(read(ini).find("cross     = none\n"), std::string::npos);

    // Out of range or without a gamepad: nothing.
    const std::string before = read(ini);
    // The PSX layout has 24 actions, 0 to 23. The empty GUID is refused too, so this call cannot
    // change the shared mapping.
    qui_psx_pad_binds_set(ini.c_str(), kGuid, 24, 1, 0, 0);
    qui_psx_pad_binds_set(ini.c_str(), kGuid, -1, 1, 0, 0);
    qui_psx_pad_binds_set(ini.c_str(), "", 0, 1, 0, 0);
    EXPECT_EQ(read(ini), before);
    EXPECT_EQ(label(&kPsxPadLayout, ini, kGuid, 24), "(unbound)");

    // A reset goes back to the built-in "a", not to the "b" that the file's shared mapping holds.
    qui_psx_pad_binds_reset(ini.c_str(), kGuid);
    EXPECT_EQ(label(&kPsxPadLayout, ini, kGuid, 6), "a");
}

TEST_F(PadBindStore, LinesTheStoreDoesNotManageStay) {
    // Mixes managed lines with foreign ones to pin down where a rewrite puts each. Foreign
    // sections move ahead of the store's own, blank lines among them are dropped, and foreign
    // lines inside a managed section follow its managed ones.
    put(ini, std::string("; kept comment\n"
                         "[controller]\nenabled = true\n\n\n"
                         "[mapping]\n; about the sticks\nls_up = lefty+\nanalog = 1\n"
                         "[gamepads]\n") +
                 kGuid + " = Old Name\n# a note on pads\n" +
                 "[mapping." + kGuid + "]\nturbo = a\nup = dpdown\nname = ignored\n"
                 "[runner]\nspeed = 2\n");
    qui_psx_pad_binds_rename(ini.c_str(), kGuid, "New Name");
    // The gamepad takes ls_up = lefty+ from the shared mapping. Its own up = dpdown is repaired to
    // dpup because down already uses dpdown. Its "name" line goes, since [gamepads] already names
    // it.
    const std::string pad_map = replace_line(kPsxDefaultMap, "ls_up     = lefty-", "ls_up     = lefty+");
    EXPECT_EQ(read(ini), std::string("; kept comment\n[controller]\nenabled = true\n[runner]\nspeed = 2\n"
                                     "[gamepads]\n") +
                             kGuid + " = New Name\n# a note on pads\n\n" + "[mapping]\n" + pad_map +
                             "; about the sticks\nanalog = 1\n\n" + "[mapping." + kGuid +
                             "]\ndeadzone  = 10\nname_custom = 1\n" + pad_map + "turbo = a\n\n");
}

TEST_F(PadBindStore, GamepadsBeyondTheSixteenSlotsStayInTheFile) {
    std::string file = "[mapping]\nls_up = lefty-\n[gamepads]\n";
    // Seventeen names, pad0 to pad16, leave pad16 without a slot.
    for (int i = 0; i < 17; ++i) file += "pad" + std::to_string(i) + " = Pad " + std::to_string(i) + "\n";
    file += "[mapping.pad16]\ndeadzone = 44\ncross = y\n";
    put(ini, file);
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(qui_psx_pad_binds_known_count(ini.c_str()), 16);

    qui_psx_pad_binds_remember(ini.c_str(), "pad17", "Seventeenth", 5);  // no slot: nothing
    // Also shows that init wrote nothing for the gamepad that did not fit.
    EXPECT_EQ(write_status(), 0);
    // Any accepted change rewrites the file. pad16 must come through with its section as it was
    // typed, in the unpadded form, because the store never took it in.
    qui_psx_pad_binds_rename(ini.c_str(), "pad3", "Third");
    const std::string text = read(ini);
    EXPECT_EQ(text.find("pad17"), std::string::npos);
    EXPECT_NE(text.find("pad15 = Pad 15\npad16 = Pad 16\n\n[mapping]\n"), std::string::npos);
    EXPECT_NE(text.find("pad3 = Third\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping.pad16]\ndeadzone = 44\ncross = y\n\n"), std::string::npos);

    // Once a slot is free the remembered pad returns with its own mapping.
    qui_psx_pad_binds_delete(ini.c_str(), "pad0");
    qui_psx_pad_binds_init(ini.c_str());
    EXPECT_EQ(qui_psx_pad_binds_known_count(ini.c_str()), 16);
    EXPECT_EQ(qui_psx_pad_binds_deadzone(ini.c_str(), "pad16"), 44);
    EXPECT_EQ(label(&kPsxPadLayout, ini, "pad16", 6), "y");
    EXPECT_EQ(read(ini).find("pad0"), std::string::npos);
}

TEST_F(PadBindStore, DeletingForgetsTheGamepadsLines) {
    put(ini, std::string("[mapping]\nls_up = lefty-\n"));
    qui_psx_pad_binds_save_profile(ini.c_str(), kGuid, "First", 1, 20);
    qui_psx_pad_binds_save_profile(ini.c_str(), kOther, "Second", 0, 20);
    qui_psx_pad_binds_delete(ini.c_str(), kGuid);
    // Deleting an unknown GUID leaves the other gamepad in place.
    qui_psx_pad_binds_delete(ini.c_str(), "never-seen");
    const std::string text = read(ini);
    EXPECT_EQ(text.find(kGuid), std::string::npos);
    EXPECT_NE(text.find(std::string("[gamepads]\n") + kOther + " = Second\n\n"), std::string::npos);
    EXPECT_EQ(qui_psx_pad_binds_known_count(ini.c_str()), 1);
}

TEST_F(PadBindStore, AFifthLayoutHasNoStore) {
    static const char* const names[] = {"fire"};
    static const char* const defaults[] = {"a"};
    // Layouts are told apart by address, so copies with equal contents count as different ones.
    // Being static, they keep their addresses when the test is repeated in the same process and
    // take no further stores.
    static const PadBindLayout first = {names, defaults, 1, 0, 5, 0, nullptr, nullptr, 0};
    static const PadBindLayout second = first;
    static const PadBindLayout fifth = first;
    // PSX and N64 are loaded first so that four stores are in use whichever tests ran before. A
    // further layout used elsewhere in this process would take a store and upset the count.
    qui_psx_pad_binds_init(path("psx.ini").c_str());
    qui_n64_pad_binds_init(path("n64.ini").c_str());
    qui_pad_binds_init(&first, path("first.ini").c_str());
    qui_pad_binds_init(&second, path("second.ini").c_str());
    // This layout has no seed text, so the file begins directly with [mapping].
    EXPECT_EQ(read(path("first.ini")), "[mapping]\nfire        = a\n\n");

    testing::internal::CaptureStderr();
    qui_pad_binds_init(&fifth, path("fifth.ini").c_str());
    qui_pad_binds_set(&fifth, path("fifth.ini").c_str(), "g", 0, 1, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Both init and set report the shortage, hence two messages, and neither creates a file. The
    // deadzone of 5 then comes straight from the layout, without a store.
    EXPECT_EQ(count_of(err, "[pad_binds] no free store for layout "), 2);
    EXPECT_NE(err.find(" \u2014 raise QUI_PAD_MAX_STORES\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("fifth.ini")));
    EXPECT_EQ(qui_pad_binds_deadzone(&fifth, path("fifth.ini").c_str(), "g"), 5);
    EXPECT_EQ(qui_pad_binds_known_count(nullptr, nullptr), 0);
}

// Covers pure path building: the name replaces whatever follows the last slash or backslash in the
// base. The length counts the terminating null, so 8 leaves room for seven characters, "/a/inpu".
TEST(PadBindSiblingPath, TheLaterSeparatorWins) {
    struct Case {
        const char* base;
        const char* name;
        int len;
        const char* result;
    } const cases[] = {
        {"keybinds.ini", "input.ini", 64, "input.ini"},
        {nullptr, "input.ini", 64, "input.ini"},
        {"/games/psx/keybinds.ini", "input.ini", 64, "/games/psx/input.ini"},
        {"C:\\games\\psx/sub/keybinds.ini", "input.ini", 64, "C:\\games\\psx/sub/input.ini"},
        {"dir/sub\\keybinds.ini", "input.ini", 64, "dir/sub\\input.ini"},
        {"/a/keybinds.ini", "input.ini", 8, "/a/inpu"},
        {"/a/keybinds.ini", "", 64, ""},
        {"/a/keybinds.ini", nullptr, 64, ""},
    };
    for (const Case& c : cases) {
        // "stale" shows that an empty or null name clears the buffer rather than leaving it as it
        // was.
        char out[64] = "stale";
        qui_pad_binds_sibling_path(c.base, c.name, out, c.len);
        EXPECT_STREQ(out, c.result) << (c.base ? c.base : "(null)");
    }
    // A null buffer or a length of 0 has to return without writing.
    qui_pad_binds_sibling_path("a/b", "c", nullptr, 10);
    char untouched[4] = "abc";
    qui_pad_binds_sibling_path("a/b", "c", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(PadBindStore, FailedWritesAreReportedAndTheChangeStaysInMemory) {
    put(ini, "[mapping]\nls_up = lefty-\n");
    qui_psx_pad_binds_init(ini.c_str());
    // The folder disappears under the store: writes fail.
    std::filesystem::remove(ini);
    // Renaming the folder makes the path invalid for writing while the store stays loaded. It is
    // renamed back below because the rest of the test creates files under the same path.
    std::filesystem::rename(dir, dir.string() + ".gone");
    qui_psx_pad_binds_set(ini.c_str(), kGuid, 6, 1, SDL_CONTROLLER_BUTTON_X, 0);
    std::string message;
    EXPECT_EQ(write_status(&message), -1);
    EXPECT_EQ(message, "Could not save " + ini + ".");
    EXPECT_EQ(label(&kPsxPadLayout, ini, kGuid, 6), "x");
    std::filesystem::rename(dir.string() + ".gone", dir);

    // A file that exists but cannot be read is never replaced.
    const std::string folder_as_file = path("folder.ini");
    // The inner folder keeps the directory from being empty, so losing it would show. Loading
    // attempts no write, hence status 0; the rename does, and fails.
    std::filesystem::create_directories(folder_as_file + "/inside");
    testing::internal::CaptureStderr();
    qui_psx_pad_binds_init(folder_as_file.c_str());
    EXPECT_EQ(write_status(), 0);
    qui_psx_pad_binds_rename(folder_as_file.c_str(), kGuid, "Name");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(write_status(), -1);
    EXPECT_TRUE(std::filesystem::is_directory(folder_as_file + "/inside"));
}

TEST_F(PadBindStore, MalformedFilesLoseNothing) {
    const std::string long_value(700, 'q');
    // Lines with no key, no equals sign or an unclosed bracket are kept as foreign text instead of
    // being dropped.
    std::string junk = std::string("\xff\xfe garbage without equals\n[mapping\n= no key\n[mapping.]\nup = dpdown\n") +
                       "[gamepads]\n = nameless\n[other]\nkey = " + long_value + "\n" +
                       "[mapping]\nls_up = lefty-\ncross = " + long_value + "\n";
    // The explicit length is needed because the string starts with a null character, where a plain
    // literal would end. The line comes back with "\n" in place of "\r\n", so 9 bytes become 8.
    junk += std::string("\0binary\r\n", 9);
    put(ini, junk);
    qui_psx_pad_binds_init(ini.c_str());
    qui_psx_pad_binds_rename(ini.c_str(), kGuid, "Pad");
    const std::string text = read(ini);
    EXPECT_NE(text.find("\xff\xfe garbage without equals\n"), std::string::npos);
    EXPECT_NE(text.find("[other]\nkey = " + long_value + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("\0binary\n", 8)), std::string::npos);
    // A foreign value keeps all 700 characters, but a source the store manages is cut to 47. The
    // cut is not the helper's, whose buffer holds 63.
    EXPECT_EQ(label(&kPsxPadLayout, ini, kGuid, 6), std::string(47, 'q'));
}

}  // namespace
