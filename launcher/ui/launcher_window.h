// The single entry into the launcher window: builds the launcher model from
// the host's settings and profile, runs the frame loop, and hands the
// player's outcome (play, quit, no window, relaunch) and settings back.
#pragma once

#include <cstddef>

#include "launcher/launcher_profile.h"
#include "launcher/launcher_settings.h"
#include "launcher/mod_records.h"

extern "C" {

// 0 play (the cartridge to run in `out_rom_path`), 1 quit, 2 no window (the
// picker self-test ran or the window failed to open), 3 relaunch (the
// program to start is reported by quarl_launcher_relaunch_exe).
int quarl_launcher_run_window(const char* title, LauncherSettings* settings, const LauncherProfile* profile,
                              const char* reserved, const char* given_rom_path, char* out_rom_path, int out_size);

// The host's mod manager for the next launcher windows (null: none). The
// profile has no member for it; a host with mods sets it here first.
void quarl_launcher_set_mod_callbacks(const QuarlLauncherCModCallbacks* callbacks);
}

struct LauncherModel;

namespace qui {

// Gives a freshly built model the record set by
// quarl_launcher_set_mod_callbacks (model initialisation leaves it null).
void attach_mod_callbacks(LauncherModel* model);

// Whether the console keeps its launcher settings in its own file: the
// console name is "SUPER NINTENDO" in any letter case.
bool settings_saved_on_close_for(const char* console_name);

}  // namespace qui
