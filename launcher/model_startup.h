// Building the launcher model when its window opens, from the host's
// profile and the settings it kept from the last run (every setting is
// sanitised here), and handing the settings back when the window closes.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// Fills `model` from `profile` (may be null), a copy of `settings` (may be
// null) and the cartridge or disc path to start with (may be null).
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings,
                         const LauncherProfile* profile, const char* explicit_path);
// Copies the settings into `out` (when given) and remembers a verified
// cartridge in the remembered-cartridge file.
void launcher_model_commit(LauncherModel* model, LauncherSettings* out);

int32_t launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);

// The netplay screens fill the texts a netplay host provides (the player's
// default name, the lobby address, its session state) through this hook,
// which `launcher_model_init` calls when netplay is enabled.
using LauncherNetplayInitHook = void (*)(LauncherModel* model);
void launcher_model_set_netplay_init_hook(LauncherNetplayInitHook hook);
