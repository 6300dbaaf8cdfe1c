// The game's side of the launcher: between the program entry and the
// launcher window it decides whether the window is shown or the game starts
// directly, describes the game to the launcher, seeds the launcher settings
// from "config.ini", and turns the player's choices into arguments appended
// to the process's argument list, which the run loop then parses like any
// other command line. Files ("config.ini", "keybinds.ini", "rom.cfg",
// "bios.cfg", the save file, the patched-cartridge cache) are the only other
// channels.
#pragma once

#include <string>
#include <vector>

#include "app/run_options.h"
#include "launcher/launcher_profile.h"
#include "launcher/launcher_settings.h"

// The launcher window: runs until the player leaves it and returns 0 Play
// (the cartridge to run in `result`), 1 quit, 2 no window could be shown, 3
// relaunch. Installed by the launcher screens.
using LauncherWindowRunner = int (*)(const char* caption, LauncherSettings* settings,
                                     const LauncherProfile* profile, const char* program_folder,
                                     const char* rom_path, char* result, int result_size);

// Installs the window (null removes it). Without one a launcher start goes on
// as a direct run, as it does when a window cannot be opened.
void launcher_set_window_runner(LauncherWindowRunner runner);

// The console part of a profile: this game's medium, console and BIOS check.
void launcher_profile_apply(LauncherProfile* profile);

// 0: go on with input validation and the run loop (the list may have been
// rewritten and extended); 1: the player quit the launcher.
int corvane_launcher_preboot(std::vector<std::string>& arguments, const corvane::RunOptions& options);
