// The launcher window's frame loop over Dear ImGui with its SDL2 and
// OpenGL 3 backends: it loads the pictures and fonts, then draws one frame
// at a time (events routed to the GUI or to a waiting binding capture, fonts
// rebuilt when the UI scale changes, controllers polled, the frame drawn and
// presented) until the model requests an action or the window closes.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/launcher_theme.h"

// Runs the open window; returns the requested action: 1 play, 2 quit, 3
// relaunch.
extern "C" int launcher_backend_run(corvane::launcher::LauncherPlatform* platform, LauncherModel* model,
                                    const qui::LauncherTheme* theme);

namespace qui {

// What a closed window means: resume (play) when the launcher was opened
// from a running game and the host's mods are ready, else quit. A mod
// refusal is shown in `mod_status`; returns false then, and the window
// should stay open.
bool resolve_window_close(LauncherModel* model);

}  // namespace qui
