/*
 * Tests the store that maps each player's buttons to SDL scancodes and keeps them in keybinds.ini.
 * A test calls init, which loads the file or creates it with the defaults, and then reads or
 * changes single buttons, saves them, or turns an array of held keys into a button mask. One test
 * also loads the same file through the game window's reader and requires equal scancodes from
 * both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/input_bindings.h"
#include "launcher/keybinds_store.h"
#include "launcher/settings_io.h"
#include "scratch_dir.h"

namespace {

class KeybindsStore : public launcher_test::ScratchDir {
  protected:
    KeybindsStore() {
        // Players are numbered from 1. The bindings live outside the fixture, so without this
        // reset a button changed by one test would still be changed in the next.
        for (int p = 1; p <= 2; ++p) quarlui_keybinds_reset_player(p);
    }
    // The program folder is global too, and one test points it into its scratch folder, which is
    // of no use to later tests.
    ~KeybindsStore() override { launcher_set_program_folder(""); }
    // Keeps what the store printed in said, which the next call overwrites.
    int init(const std::string& file) {
        testing::internal::CaptureStdout();
        const int n = quarlui_keybinds_init(file.c_str());
        said = testing::internal::GetCapturedStdout();
        return n;
    }
    std::string said;
};

// The expected start of a new file, byte for byte, up to the end of player 1. Its rows follow the
// button numbers used below: a is 0, start is 6, right is 11.
const char* const kCreated =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n"
    "[player1]\n"
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
    "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
    "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n";

TEST_F(KeybindsStore, AMissingFileIsCreatedBesideTheGivenPath) {
    // The given file name itself is never used: the store keeps keybinds.ini
    // in that folder.
    init(path("other.ini"));
    EXPECT_EQ(said, "[Keybinds] Wrote " + path("keybinds.ini") + "\n");
    const std::string text = read(path("keybinds.ini"));
    EXPECT_EQ(text.substr(0, std::strlen(kCreated)), kCreated);
    EXPECT_EQ(text.substr(std::strlen(kCreated), 10), "[player2]\n");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_FALSE(std::filesystem::exists(path("other.ini")));

    // Without a folder the file is the program folder's, where the game's
    // window reads it.
    std::filesystem::create_directories(dir / "prog");
    launcher_set_program_folder((dir / "prog").string());
    init("keybinds.ini");
    EXPECT_TRUE(std::filesystem::exists(dir / "prog" / "keybinds.ini"));
    // The path query names the file that the last init settled on, not the bare name it was given.
    EXPECT_STREQ(quarlui_keybinds_path(), (dir / "prog" / "keybinds.ini").string().c_str());
}

TEST_F(KeybindsStore, ReadsTheFileTheWayTheGameWindowDoes) {
    put(path("keybinds.ini"),
        "; comment\n[player1]\na = None\nb =\nstart = esc\nselect = RCTRL\nup = Right Ctrl\n"
        "down = W # arrows are taken\nleft = NoSuchKey\nl = \n[player2]\na = Q\n[other]\nr = T\n");
    init(path("keybinds.ini"));
    EXPECT_EQ(said, "[Keybinds] Loaded " + path("keybinds.ini") + "\n");
    // The window reads player 1 of the same file; every GBA button agrees.
    corvane::InputBindings window;
    testing::internal::CaptureStderr();
    corvane::read_input_config(dir.string().c_str(), true, 4, window);
    testing::internal::GetCapturedStderr();
    // The position here is the store's button number. The window has its own order, so the two are
    // matched by name; a window key with no row of that name would pass unchecked.
    const char* rows[] = {"a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right"};
    for (int i = 0; i < corvane::kBindKeyCount; ++i) {
        for (int r = 0; r < 12; ++r) {
            if (!std::strcmp(rows[r], corvane::kBindKeys[i].name)) {
                EXPECT_EQ(quarlui_keybinds_get_button(1, r), window.key_scancodes[i]) << rows[r];
            }
        }
    }
    EXPECT_EQ(quarlui_keybinds_get_button(1, 0), 0);     // None
    EXPECT_EQ(quarlui_keybinds_get_button(1, 6), 41);    // esc
    EXPECT_EQ(quarlui_keybinds_get_button(1, 7), 228);   // rctrl
    EXPECT_EQ(quarlui_keybinds_get_button(1, 8), 228);   // SDL's own name
    EXPECT_EQ(quarlui_keybinds_get_button(1, 10), 0);    // unknown name unbinds
    // 25 is V, the default for r; had the row under [other] been taken, this would be T, 23.
    EXPECT_EQ(quarlui_keybinds_get_button(1, 5), 25);    // [other] is no player
    EXPECT_EQ(quarlui_keybinds_get_button(2, 0), 20);
    EXPECT_EQ(quarlui_keybinds_get_button(2, 1), 29);    // rows not named keep theirs
    // A player number outside 1 and 2 reads player 1, and that holds for 3 as well: start is 41
    // (Escape) there, while player 2 still has Return, 40.
    EXPECT_EQ(quarlui_keybinds_get_button(0, 0), quarlui_keybinds_get_button(1, 0));
    EXPECT_EQ(quarlui_keybinds_get_button(3, 6), 41);
    // The file has 16 rows, 0 to 15, so 16 is the first number past the end and reads as unbound.
    EXPECT_EQ(quarlui_keybinds_get_button(1, 16), 0);
}

TEST_F(KeybindsStore, SavesWholeAndAFailedSaveKeepsTheOldFile) {
    // Needed before saving: save takes no path and writes to the file chosen here.
    init(path("keybinds.ini"));
    quarlui_keybinds_set_button(2, 0, 4);
    // A scancode without a name cannot be written as text, so button 3, y, is saved as None.
    quarlui_keybinds_set_button(1, 3, 9999);  // no SDL name
    quarlui_keybinds_set_button(1, 16, 4);    // ignored
    ASSERT_TRUE(quarlui_keybinds_save());
    const std::string saved = read(path("keybinds.ini"));
    EXPECT_NE(saved.find("[player1]\na       = X\nb       = Z\nx       = S\ny       = None\n"), std::string::npos);
    EXPECT_NE(saved.find("[player2]\na       = A\n"), std::string::npos);

    // A folder with the temporary file's name blocks the write, so the save fails while the old
    // file is still untouched.
    std::filesystem::create_directories(path("keybinds.ini.tmp"));
    quarlui_keybinds_set_button(1, 0, 5);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(quarlui_keybinds_save());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[corvane:launcher] "), std::string::npos);
    EXPECT_EQ(read(path("keybinds.ini")), saved);
}

TEST_F(KeybindsStore, HeldButtonsInSerialOrder) {
    init(path("keybinds.ini"));
    // Laid out like SDL's key state: indexed by scancode, nonzero while held. 27, 29 and 25 are X,
    // Z and V, the default keys of the three buttons.
    uint8_t keys[512] = {};
    keys[27] = 1;   // a
    keys[29] = 1;   // b
    keys[25] = 1;   // r
    // Bits do not follow the button numbers: a is button 0 but bit 3, the one that drops out once
    // a is unbound. The mask goes from 0x809 to 0x801.
    EXPECT_EQ(quarlui_keybinds_read_player(keys, 1), (1u << 11) | (1u << 3) | 1u);
    quarlui_keybinds_set_button(1, 0, 0);
    keys[0] = 1;  // an unbound row never counts
    EXPECT_EQ(quarlui_keybinds_read_player(keys, 1), (1u << 11) | 1u);
    EXPECT_EQ(quarlui_keybinds_read_player(nullptr, 1), 0u);
}

}  // namespace
