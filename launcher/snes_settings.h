// The SNES sibling's options in "config.ini", in that game's own layout
// (named sections, keys such as `WindowScale` and `SourceP1`), mapped to the
// launcher's settings record; the SNES players' gamepad control order and
// the per-gamepad profiles kept in the same file; and two small entry points
// of the launcher's host interface (the SDL-preserve switch and the relaunch
// path). Everything acts only for the "SUPER NINTENDO" console or the "snes"
// platform id.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

namespace corvane::launcher {
struct LauncherPadState;
}
using corvane::launcher::LauncherPadState;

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
void snes_gamepad_reset_player(int player_index);
void snes_gamepad_set_button(LauncherModel* model, int player_index, int button, int kind, int code,
                             int value);
// Rewrites the player's (index 0 or 1) gamepad display texts from the order.
void snes_gamepad_fill_labels(LauncherModel* model, int player_index);
bool snes_profile_get(const char* guid, const char* key, char* out, int out_size);

bool launcher_binds_snes_profile_exists(const LauncherModel* model, int32_t player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int32_t player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int32_t player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherPadState* pads,
                                           int32_t count);

// Copies the recorded relaunch path; false without one or without a buffer.
bool quarl_launcher_relaunch_exe(char* buffer, int32_t size);
