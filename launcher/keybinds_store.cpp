/*
 * Keeps one process-wide table of SDL scancodes for two players and moves it to and from an INI
 * file. Init picks the path, then either loads the file over the table or writes a new file from
 * it. Setting and resetting buttons change memory alone, so a save call must follow for the change
 * to reach the file. Reading a player looks the bound codes up in a keyboard state array and packs
 * the held buttons into a mask. The table has no lock.
 */
#include "launcher/keybinds_store.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/ini_file.h"
#include "host/input_bindings.h"
#include "launcher/fixed_text.h"
#include "launcher/settings_io.h"

namespace {

struct Row {
    const char* name;
    int32_t default_code;
};

// A row's position is its identity: the table, the public row numbers and the serial order below
// all index by it, so rows cannot be reordered alone. Code 0 means unbound, as for l3 and r3.
constexpr Row kRows[kKeybindRows] = {
    {"a", 27},      {"b", 29},     {"x", 22},     {"y", 4},      {"l", 6},      {"r", 25},
    {"start", 40},  {"select", 229}, {"up", 82},  {"down", 81},  {"left", 80},  {"right", 79},
    {"l2", 20},     {"r2", 8},     {"l3", 0},     {"r3", 0},
};

const char* const kHeader =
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
    "\n";

struct Store {
    int32_t table[2][kKeybindRows];
    std::string path;
    // Defaults are in place from construction, so the table can be used before init and rows
    // missing from the file keep a value.
    Store() {
        for (int p = 0; p < 2; ++p)
            for (int r = 0; r < kKeybindRows; ++r) table[p][r] = kRows[r].default_code;
    }
};

Store& store() {
    static Store s;
    return s;
}

int player_index(int player) { return player == 2 ? 1 : 0; }

std::string default_path() { return launcher_program_folder() + "/keybinds.ini"; }

const std::string& current_path() {
    Store& s = store();
    // Choosing the path on first use lets saving work without an earlier init.
    if (s.path.empty()) s.path = default_path();
    return s.path;
}

// Builds the text from the table alone, so comments or extra lines added to the file by hand do
// not survive a save.
std::string render() {
    std::string out = kHeader;
    for (int p = 0; p < 2; ++p) {
        out += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int r = 0; r < kKeybindRows; ++r) {
            const int32_t code = store().table[p][r];
            // SDL returns an empty name for a scancode it does not know; such a row is written as
            // "None", like an unbound one.
            const char* name = code != 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
            char line[128];
            std::snprintf(line, sizeof line, "%-7s = %s\n", kRows[r].name,
                          name && *name ? name : "None");
            out += line;
        }
        out += '\n';
    }
    return out;
}

// Changes only the rows the file mentions. A repeated row is counted again and its later line
// wins.
int load(const std::string& path) {
    if (!settings_file_size_ok(path)) return 0;
    int loaded = 0;
    corvane::ini_scan(path, [&](const corvane::IniLine& line) {
        if (line.kind != corvane::IniLine::Entry) return;
        int player = -1;
        if (corvane::ini_same_name(line.section, "player1"))
            player = 0;
        else if (corvane::ini_same_name(line.section, "player2"))
            player = 1;
        if (player < 0) return;
        for (int r = 0; r < kKeybindRows; ++r) {
            if (!corvane::ini_same_name(line.key, kRows[r].name)) continue;
            const std::string value(line.value);
            // An empty value unbinds the row without a name lookup.
            store().table[player][r] = value.empty() ? 0 : corvane::keybind_scancode_from_name(value);
            ++loaded;
        }
    });
    std::printf("[Keybinds] Loaded %s\n", path.c_str());
    return loaded;
}

}  // namespace

int quarlui_keybinds_init(const char* path) {
    Store& s = store();
    const std::string_view given = launcher_text::or_empty(path);
    const std::size_t cut = given.find_last_of("/\\");
    // A folder part of more than 498 characters, separator included, falls back to the program's
    // folder. "cfg/game.ini" has its cut at 3 and gives "cfg/keybinds.ini".
    if (cut != std::string_view::npos && cut + 1 <= 498)
        s.path = std::string(given.substr(0, cut + 1)) + "keybinds.ini";
    else
        s.path = default_path();
    if (path_exists(s.path)) return load(s.path);
    if (write_settings_file(s.path, render())) std::printf("[Keybinds] Wrote %s\n", s.path.c_str());
    return 0;
}

bool quarlui_keybinds_save() {
    return write_settings_file(current_path(), render());
}

int32_t quarlui_keybinds_get_button(int player, int row) {
    if (row < 0 || row >= kKeybindRows) return 0;
    return store().table[player_index(player)][row];
}

void quarlui_keybinds_set_button(int player, int row, int32_t code) {
    if (row < 0 || row >= kKeybindRows) return;
    store().table[player_index(player)][row] = code;
}

void quarlui_keybinds_reset_player(int player) {
    const int p = player_index(player);
    for (int r = 0; r < kKeybindRows; ++r) store().table[p][r] = kRows[r].default_code;
}

int quarlui_keybinds_button_count() { return kKeybindRows; }

const char* quarlui_keybinds_button_name(int row) {
    return row >= 0 && row < kKeybindRows ? kRows[row].name : "?";
}

// Points into the live table, so later changes show through it. Row r of player 2 is at 16 + r.
const int32_t* quarlui_keybinds_get() { return &store().table[0][0]; }

uint32_t quarlui_keybinds_read_player(const uint8_t* keys, int player) {
    if (!keys) return 0;
    // Rows in the SNES serial order, bit 11 first.
    static constexpr int kSerialRows[12] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};
    const int p = player_index(player);
    uint32_t mask = 0;
    // Entry 0 is row 1 (b) and sets bit 11; entry 8 is row 0 (a) and sets bit 3. The last four
    // rows have no bit.
    for (int bit = 0; bit < 12; ++bit) {
        const int32_t code = store().table[p][kSerialRows[bit]];
        // The setter stores any number, so the range check is what keeps the index inside the key
        // array, which must hold SDL_NUM_SCANCODES entries.
        if (code > 0 && code < SDL_NUM_SCANCODES && keys[code]) mask |= 1u << (11 - bit);
    }
    return mask;
}

const char* quarlui_keybinds_path() { return current_path().c_str(); }
