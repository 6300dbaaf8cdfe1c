/*
 * Checks how hotkey text and two user files become input bindings. Hotkey text is first packed
 * into a 64-bit value, which is unpacked into a binding and then compared with a key event. The
 * file tests write keybinds.ini and config.ini into a scratch directory, read them over a
 * default-constructed InputBindings, and check the resulting fields and the text sent to stderr.
 * Reading changes an existing object in place, so whatever the files leave out keeps the value it
 * had before.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "host/input_bindings.h"
#include "host_test_util.h"

using namespace corvane;
using host_test::scratch_dir;
using host_test::write_file;

TEST(InputBindings, ParseHotkeyReadsModifiersAndKeyNames) {
    const struct {
        const char* text;
        // The low 32 bits hold the SDL keycode and the high 32 bits the modifier mask, in which a
        // class sets both its left and right KMOD bits. Shift is 0x0003 and Ctrl 0x00C0, so
        // Shift+Ctrl gives 0x00C3 in either order, and a repeated Ctrl stays 0x00C0. Zero means no
        // hotkey.
        uint64_t want;
    } cases[] = {
        {"", 0},
        {"None", 0},
        {"Alt+", 0},
        {"Shfit+X", 0},  // the whole text is taken as one unknown key name
        {"alt+X", 0},    // prefixes are matched with their capitalisation
        {"Shift+Ctrl+X", static_cast<uint64_t>(SDLK_x) | uint64_t{0x00C3} << 32},
        {"Alt+Return", static_cast<uint64_t>(SDLK_RETURN) | uint64_t{0x0300} << 32},
        {"Ctrl+Ctrl+Tab", static_cast<uint64_t>(SDLK_TAB) | uint64_t{0x00C0} << 32},
        {"F", static_cast<uint64_t>(SDLK_f)},
        {"F10", static_cast<uint64_t>(SDLK_F10)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.want) << c.text;
    EXPECT_EQ(parse_hotkey(nullptr), 0u);
}

// A class is satisfied by either of its sides, so left or right Alt fires Alt+Return. An extra
// class blocks the chord just as a missing one does, and the keypad Enter has its own keycode and
// does not stand in for Return.
TEST(InputBindings, ChordsNeedExactlyTheirModifierClasses) {
    const HotkeyBinding alt_return = hotkey_binding(parse_hotkey("Alt+Return"));
    const HotkeyBinding shift_p = hotkey_binding(parse_hotkey("Shift+P"));
    const struct {
        const HotkeyBinding* binding;
        SDL_Keycode key;
        uint16_t mods;
        bool fires;
    } cases[] = {
        {&alt_return, SDLK_RETURN, KMOD_LALT, true},
        {&alt_return, SDLK_RETURN, KMOD_RALT | KMOD_NUM, true},  // lock keys do not matter
        {&alt_return, SDLK_RETURN, KMOD_LALT | KMOD_LCTRL, false},
        {&alt_return, SDLK_RETURN, KMOD_NONE, false},
        {&alt_return, SDLK_KP_ENTER, KMOD_LALT, false},
        {&shift_p, SDLK_p, KMOD_RSHIFT, true},
        {&shift_p, SDLK_p, KMOD_NONE, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotkey_matches(*c.binding, c.key, c.mods), c.fires) << c.key << " " << c.mods;
    // An unbound hotkey has keycode 0 and no modifiers, so a plain comparison would match an event
    // of key 0. The matcher has to reject it explicitly.
    EXPECT_FALSE(hotkey_matches(HotkeyBinding{}, 0, 0));
}

TEST(InputBindings, DefaultsMatchTheKeyTables) {
    const InputBindings b;
    // The order is the slot order of key_scancodes, which the file test below relies on: a, b,
    // select and start are slots 0 to 3, while r is 8 and l is 9.
    const int32_t keys[kBindKeyCount] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};
    for (int i = 0; i < kBindKeyCount; ++i) EXPECT_EQ(b.key_scancodes[i], keys[i]) << i;
    EXPECT_EQ(b.hotkeys[kHotkeyTurbo].keycode, SDLK_TAB);
    EXPECT_EQ(b.hotkeys[kHotkeyPause].mods, kModShift);
    EXPECT_EQ(b.hotkeys[kHotkeyDisplayPerf].keycode, SDLK_f);
    EXPECT_EQ(b.hotkeys[kHotkeyVolumeUp].keycode, 0);
    EXPECT_EQ(b.assist_rewind_key, 30);
    EXPECT_EQ(b.assist_fast_pad, 111);
    EXPECT_TRUE(b.assist_tools);
    EXPECT_EQ(b.fast_forward_multiplier, 4);
}

TEST(InputBindings, ReadsTheUsersFiles) {
    const auto dir = scratch_dir();
    // Line positions matter here, because the expected messages quote them: the select line is the
    // 7th and the bare line the 9th. The text also covers a trailing # comment, an upper-case key,
    // a missing space around the equals sign and a name that is no button.
    write_file(dir / "keybinds.ini",
               "a = Space   # jump\n"  // before any section: ignored
               "[Player1]\n"
               "a = Space   # jump\n"
               "b =\n"
               "START = enter\n"
               "l=Q\n"
               "select = NoSuchKey\n"
               "turbo = T\n"
               "a bare line\n"
               "[player2]\n"
               "r = W\n");
    // Fullscreen is the 9th line of this file, which the expected message quotes. The multiplier
    // of 25 lies above the upper limit on purpose.
    write_file(dir / "config.ini",
               "[Launcher]\nassist_tools = 0\nassist_fast_forward_multiplier = 25\n"
               "assist_rewind_key = 21\nassist_fast_pad = 7\n"
               "[keymap]\nTurbo = Ctrl+T\nPause =\nFullscreen = Bogus\nVolumeUp = None\nLauncherKey = X\n");
    InputBindings b;
    testing::internal::CaptureStderr();
    // The true and the 3 are starting values for assist_tools and the multiplier. The file
    // overrides both, giving false and, after clamping 25, 10.
    read_input_config(dir.string().c_str(), true, 3, b);
    const std::string messages = testing::internal::GetCapturedStderr();

    EXPECT_EQ(b.key_scancodes[0], SDL_SCANCODE_SPACE);
    // An empty value unbinds the button instead of restoring its default.
    EXPECT_EQ(b.key_scancodes[1], 0);
    EXPECT_EQ(b.key_scancodes[3], SDL_SCANCODE_RETURN);
    EXPECT_EQ(b.key_scancodes[9], SDL_SCANCODE_Q);
    // An unknown key name also unbinds the button, so the default 229 is gone, and the user learns
    // of it through the message checked below.
    EXPECT_EQ(b.key_scancodes[2], 0);
    EXPECT_EQ(b.key_scancodes[8], 25);  // player 2's line is not ours
    EXPECT_EQ(b.hotkeys[kHotkeyTurbo].keycode, SDLK_t);
    EXPECT_EQ(b.hotkeys[kHotkeyTurbo].mods, kModCtrl);
    EXPECT_EQ(b.hotkeys[kHotkeyPause].keycode, 0);
    EXPECT_EQ(b.hotkeys[kHotkeyFullscreen].keycode, 0);
    EXPECT_EQ(b.hotkeys[kHotkeyDisplayPerf].keycode, SDLK_f);  // not mentioned: default kept
    EXPECT_FALSE(b.assist_tools);
    EXPECT_EQ(b.fast_forward_multiplier, 10);
    EXPECT_EQ(b.assist_rewind_key, 21);
    EXPECT_EQ(b.assist_fast_pad, 7);
    EXPECT_EQ(b.assist_fast_key, 31);

    EXPECT_NE(messages.find("keybinds.ini:7: unknown key name \"NoSuchKey\"; select is unbound"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("keybinds.ini:9: ignored: expected key = value"), std::string::npos);
    EXPECT_NE(messages.find("config.ini:9: unknown hotkey \"Bogus\"; Fullscreen is unbound"),
              std::string::npos)
        << messages;
    // Empty values and None are deliberate ways to unbind, so they must not produce a message.
    EXPECT_EQ(messages.find("None"), std::string::npos);
    // The unknown button name in keybinds.ini is skipped silently. The search is case-sensitive,
    // so it looks for that lower-case entry and not for Turbo from config.ini.
    EXPECT_EQ(messages.find("turbo"), std::string::npos);
}

TEST(InputBindings, MissingFilesKeepDefaultsAndClampTheMultiplier) {
    const auto dir = scratch_dir();
    InputBindings b;
    read_input_config(dir.string().c_str(), false, 1, b);
    EXPECT_FALSE(b.assist_tools);
    // With no file to override it, the argument 1 is raised to the lower limit. Together with the
    // 25 that became 10 above, this fixes the range at 2 to 10.
    EXPECT_EQ(b.fast_forward_multiplier, 2);
    EXPECT_EQ(b.key_scancodes[0], 27);
    // A null directory leaves the multiplier at 2 from the previous call; the 5 passed here is not
    // applied.
    read_input_config(nullptr, true, 5, b);
    EXPECT_EQ(b.fast_forward_multiplier, 2);
    EXPECT_FALSE(assist_pad_down(nullptr, 1));
}
