// The assist tools view (view 5): the switch for the game's optional
// convenience features, the fast-forward speed, and, where the launcher
// owns the bindings, the assist or host shortcuts with key and gamepad
// capture.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void draw_assist_tools(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
