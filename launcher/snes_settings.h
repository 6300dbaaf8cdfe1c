// The SNES sibling's "config.ini", in that game's own layout (named
// sections, keys such as `WindowScale` and `SourceP1`): its options mapped to
// the launcher's settings record, the SNES players' gamepad control order
// and its display texts, and the per-gamepad profile sections kept in the
// same file (the profile operations are in pad_profiles.h); and two small
// entry points of the launcher's host interface (the SDL-preserve switch and
// the relaunch path). Everything acts only for the "SUPER NINTENDO" console
// or the "snes" platform id.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/launcher_model.h"

constexpr int kSnesControlSize = 48;
constexpr int kSnesControls = 12;

// The program to start again after a rebuild (empty: none).
extern char g_last_relaunch_exe[512];

bool launcher_settings_supported(const LauncherProfile* profile);
void launcher_settings_load(LauncherSettings* settings, const LauncherProfile* profile);
// Writes the values that differ from `baseline`.
void launcher_settings_save(const LauncherSettings* settings, const LauncherSettings* baseline,
                            const LauncherProfile* profile);

// Player index 0 or 1; the order in SNES slot order (Up, Down, Left, Right,
// Select, Start, A, B, X, Y, L, R).
void snes_gamepad_read_config_order(int player_index, char order[kSnesControls][kSnesControlSize]);
void snes_gamepad_write_config_order(int player_index,
                                     const char order[kSnesControls][kSnesControlSize]);
// The order as the file writes it, and that text written as the player's
// (index 0 or 1) order.
std::string snes_gamepad_order_text(const char order[kSnesControls][kSnesControlSize]);
void snes_gamepad_write_config_text(int player_index, const std::string& text);
void snes_gamepad_reset_player(int player_index);
void snes_gamepad_set_button(LauncherModel* model, int player_index, int button, int kind, int code,
                             int value);
// Rewrites the player's (index 0 or 1) gamepad display texts from the order.
void snes_gamepad_fill_labels(LauncherModel* model, int player_index);
// A key of the gamepad's profile section (`[Controller.<guid>]`); set writes
// it, an empty value included.
bool snes_profile_get(const char* guid, const char* key, char* out, int out_size);
void snes_profile_set(const char* guid, const char* key, const char* value);

// Copies the recorded relaunch path; false without one or without a buffer.
bool quarl_launcher_relaunch_exe(char* buffer, int32_t size);
