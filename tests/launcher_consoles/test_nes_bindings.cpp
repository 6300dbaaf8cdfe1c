/*
 * Checks how NES key bindings are kept in an INI file, by comparing file text and returned key
 * numbers through creation, gap filling, single edits, resets and failed writes. A test usually
 * seeds a file with put, loads it with qui_nes_binds_init, changes it through the set and reset
 * calls, then reads the text back. Keys travel as SDL scancodes, with 0 for unbound and 513 for
 * Mouse1. Bindings are also held in memory, so after put replaces the text a test loads again
 * before it asks for keys.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console_fixture.h"
#include "launcher/consoles/nes_bindings.h"

namespace {

// Compared byte for byte, so a change to a default, a note or a blank line in a new file has to be
// made here too. Each escaped backslash is one character in the file.
constexpr char kNewFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\n"
    "a = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n"
    "\n"
    "[player2]\n"
    "a = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n"
    "\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Rodaz/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\n"
    "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
    "deadzone = 16000\nanalog = true\n"
    "\n"
    "[gamepad2]\n"
    "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
    "deadzone = 16000\nanalog = true\n"
    "\n";

// Must match the key lines of [camera] above. Tests also append it to their input, so that the
// load finds all twelve keys and has nothing to add.
constexpr char kCameraDefaults[] =
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

// Buttons are numbered up, down, left, right, a, b, start, select. A reset appends missing keys in
// this order, while a new file starts with a.
constexpr int kUp = 0, kA = 4, kStart = 6, kSelect = 7;

class NesBindings : public consoles_test::ConsoleFiles {
  protected:
    int32_t get(int player, int button) { return qui_nes_binds_get(kb.c_str(), player, button); }
    std::string kb = path("keybinds.ini");
};

TEST_F(NesBindings, AMissingFileIsCreatedWholeForTheRunner) {
    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(read(kb), kNewFile);
    // Scancode 49 is the backslash. Player index 2 has no section in a new file, so its keys read
    // 0.
    EXPECT_EQ(get(0, kSelect), 49);
    EXPECT_EQ(get(1, kStart), 49);
    EXPECT_EQ(get(2, kUp), 0);
    // The file reads back to the same keys, and a second load writes nothing.
    write_status();
    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(write_status(), 0);
    EXPECT_EQ(get(0, kSelect), 49);
    // Camera keys are numbered in file order: 6 is zoom_in, and 87 is the scancode of Keypad +.
    EXPECT_EQ(qui_nes_camera_bind_get(kb.c_str(), 6), 87);
}

// Without a [camera] section one is appended after a blank line, without the note a new file
// carries. Missing player sections are not added.
TEST_F(NesBindings, AnOlderFileGainsOnlyTheCameraKeysItLacks) {
    put(kb, "[player1]\nup = W\n");
    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(read(kb), std::string("[player1]\nup = W\n\n[camera]\n") + kCameraDefaults);
    EXPECT_EQ(get(0, kUp), 26);

    // With a [camera] section present, the ten missing keys go in after its last line and before
    // the blank line that ends it. "None" counts as present, so toggle stays unbound instead of
    // getting its default back.
    put(kb, "[camera]\nlook_up = I\n; mine\ntoggle = None\n\n[other]\nx = 1\n");
    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(qui_nes_camera_bind_get(kb.c_str(), 0), 12);
    EXPECT_EQ(qui_nes_camera_bind_get(kb.c_str(), 11), 0);
    const std::string text = read(kb);
    EXPECT_EQ(text.rfind("[camera]\nlook_up = I\n; mine\ntoggle = None\nlook_down = Keypad 2\n", 0), 0u);
    EXPECT_NE(text.find("reset = Keypad 5\n\n[other]\nx = 1\n"), std::string::npos);
    EXPECT_EQ(count_of(text, "look_up"), 1);
}

TEST_F(NesBindings, LightGunSwitches) {
    // Only "true", "yes" and "1" switch on, in any letter case; "on" does not.
    struct Case {
        const char* value;
        int32_t on;
    } const cases[] = {{"true", 1}, {"TRUE", 1}, {"Yes", 1}, {"1", 1}, {"on", 0}, {"false", 0}, {"", 0}, {"2", 0}};
    for (const Case& c : cases) {
        put(kb, std::string("[zapper]\nmouse = ") + c.value + "\ncrosshair = " + c.value + "\n[camera]\n" +
                    kCameraDefaults);
        qui_nes_binds_init(kb.c_str());
        // Starting at -1 shows that both outputs are really written, even for off.
        int32_t mouse = -1, crosshair = -1;
        qui_nes_zapper_get(kb.c_str(), &mouse, &crosshair);
        EXPECT_EQ(mouse, c.on) << c.value;
        EXPECT_EQ(crosshair, c.on) << c.value;
    }
    // The file still holds the last case, "2". Any nonzero argument is stored as "true", and both
    // lines are replaced where they stand.
    qui_nes_zapper_set(kb.c_str(), 7, 0);
    EXPECT_EQ(read(kb), std::string("[zapper]\nmouse = true\ncrosshair = false\n[camera]\n") + kCameraDefaults);
    qui_nes_zapper_get(kb.c_str(), nullptr, nullptr);
}

TEST_F(NesBindings, KeysAreSetOneLineAtATime) {
    put(kb, "; mine\n[Player1]\nup = W\n[player1]\n# note\nup = I\n[player2]\nstart = Tab\n[camera]\n" +
                std::string(kCameraDefaults));
    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(get(0, kUp), 12);  // "[Player1]" selects nothing
    EXPECT_EQ(get(1, kStart), 43);
    // The new key joins the end of [player1]. Player index 2 has no section yet, so [player3] is
    // appended to the file.
    qui_nes_binds_set(kb.c_str(), 0, kA, 7);
    qui_nes_binds_set(kb.c_str(), 2, kUp, 22);
    EXPECT_EQ(read(kb), "; mine\n[Player1]\nup = W\n[player1]\n# note\nup = I\na = D\n[player2]\nstart = Tab\n[camera]\n" +
                            std::string(kCameraDefaults) + "\n[player3]\nup = S\n");

    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(get(0, kA), 7);
    EXPECT_EQ(get(2, kUp), 22);

    // A reset rewrites existing lines in place and appends the rest in button order, which is why
    // start comes first in [player2]. Player index 3 has no default keys and gets "None"
    // throughout.
    qui_nes_binds_reset(kb.c_str(), 1);
    qui_nes_binds_reset(kb.c_str(), 3);
    const std::string text = read(kb);
    EXPECT_NE(text.find("[player2]\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\na = K\nb = L\n"
                        "select = Right Shift\n"),
              std::string::npos);
    EXPECT_NE(text.find("[player4]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                        "start = None\nselect = None\n"),
              std::string::npos);
    EXPECT_EQ(get(1, kStart), 49);

    // Out of range: nothing.
    qui_nes_binds_set(kb.c_str(), 4, 0, 7);
    qui_nes_binds_set(kb.c_str(), 0, 8, 7);
    qui_nes_binds_reset(kb.c_str(), 4);
    qui_nes_camera_bind_set(kb.c_str(), 12, 7);
    EXPECT_EQ(read(kb), text);
    EXPECT_EQ(get(4, 0), 0);
    EXPECT_EQ(qui_nes_camera_bind_get(kb.c_str(), 12), 0);
}

TEST_F(NesBindings, MouseButtonsAndCameraKeysSurviveAReload) {
    qui_nes_binds_init(kb.c_str());
    // Mouse buttons share the number range with keys: 513 is 512 + 1 and is written as Mouse1. The
    // 0 must also survive the reload, or select would fall back to its default 49.
    qui_nes_binds_set(kb.c_str(), 0, kA, 513);
    qui_nes_binds_set(kb.c_str(), 1, kA, 517);
    qui_nes_binds_set(kb.c_str(), 0, kSelect, 0);
    qui_nes_camera_bind_set(kb.c_str(), 3, 4);
    EXPECT_NE(read(kb).find("[player1]\na = Mouse1\n"), std::string::npos);
    qui_nes_binds_init(kb.c_str());
    EXPECT_EQ(get(0, kA), 513);
    EXPECT_EQ(get(1, kA), 517);
    EXPECT_EQ(get(0, kSelect), 0);
    EXPECT_EQ(qui_nes_camera_bind_get(kb.c_str(), 3), 4);

    // The reset returns look_right to 94, Keypad 6, and leaves the note under the section header
    // in place.
    qui_nes_camera_bind_reset(kb.c_str());
    EXPECT_EQ(qui_nes_camera_bind_get(kb.c_str(), 3), 94);
    EXPECT_NE(read(kb).find(std::string("[camera]\n# Optional Rodaz/3D camera keys. Gamepad look defaults to the "
                                        "right stick.\n") +
                            kCameraDefaults),
              std::string::npos);
}

TEST_F(NesBindings, FailedWritesAreReportedAndAnUnreadableFileIsLeftAlone) {
    // A folder stands in for a file that exists but cannot be read, so the load must not take it
    // for a missing one. The new key still works from memory after the failed write.
    const std::string folder = path("keys.d");
    std::filesystem::create_directories(folder);
    testing::internal::CaptureStderr();
    qui_nes_binds_init(folder.c_str());
    qui_nes_binds_set(folder.c_str(), 0, kA, 7);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(write_status(), -1);
    EXPECT_EQ(get(0, kA), 7);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
