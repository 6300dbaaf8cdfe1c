// The keyboard bindings of two players kept in "keybinds.ini", for every
// console without a binding store of its own (this game among them). The file
// is also read by the game's window when a run starts, so both sides use the
// same row names, line rules and key-name aliases, and the same folder.
#pragma once

#include <cstdint>

constexpr int kKeybindRows = 16;

// Chooses the file ("keybinds.ini" in the folder of `path`; the program's
// folder when `path` is null or names no folder), then loads it, or creates
// it from the current table when it is missing. Returns the rows loaded.
int quarlui_keybinds_init(const char* path);
// Writes the whole file; false when it could not be written (the old file
// then stays as it was).
bool quarlui_keybinds_save();
// Player 2 selects player 2, any other value player 1; 0 for a row of 16 or more.
int32_t quarlui_keybinds_get_button(int player, int row);
void quarlui_keybinds_set_button(int player, int row, int32_t code);
void quarlui_keybinds_reset_player(int player);
int quarlui_keybinds_button_count();
const char* quarlui_keybinds_button_name(int row);
// Both players' rows, player 1 first.
const int32_t* quarlui_keybinds_get();
// The held buttons of a player in the SNES controller's serial order (bit 11
// b, y, select, start, up, down, left, right, a, x, l, bit 0 r).
uint32_t quarlui_keybinds_read_player(const uint8_t* keyboard_state, int player);
// The file the store reads and writes.
const char* quarlui_keybinds_path();
