// The settings page (view 1): the console's settings panels in two columns
// when the window is wide enough (the display panel on the left, the audio
// panel and the other right-column panels stacked on the right, the hotkeys
// across the full width below), else in one.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void draw_settings(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
