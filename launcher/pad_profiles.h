// Remembered gamepads of the PlayStation, N64 and SNES siblings: the launcher
// side of their per-gamepad profiles (the PlayStation's and N64's in their
// binding stores, "input.ini" beside the bindings file; the SNES's in its
// "config.ini", snes_settings.h). It gives every gamepad player a pad and a
// display name, saves, renames, deletes and applies the remembered profiles,
// and settles the pads before a PlayStation game starts. Nothing here acts
// for other consoles. Players are numbered from 1 unless said otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/launcher_model.h"

namespace corvane::launcher {
struct LauncherPadState;
}
using corvane::launcher::LauncherPadState;

// "Controller", "Controller %s" for a GUID of fewer than 8 characters, else
// "Controller …" and the GUID's last 8 characters.
std::string launcher_fallback_pad_name(const char* guid);

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherPadState* pads,
                                         int32_t count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// `player_index` counts from 0 (limited to 0..7).
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int32_t player_index);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int32_t player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int32_t player);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherPadState* pads,
                                       int32_t count);
int32_t launcher_binds_psx_known_count();
bool launcher_binds_psx_known_at(int32_t index, char* guid, int32_t guid_size, char* name,
                                 int32_t name_size);
bool launcher_binds_psx_name_is_custom(const char* guid);

void launcher_binds_save_n64_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int32_t player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int32_t player);

bool launcher_binds_snes_profile_exists(const LauncherModel* model, int32_t player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int32_t player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int32_t player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int32_t player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherPadState* pads,
                                           int32_t count);
