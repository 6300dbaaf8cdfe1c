// The dashboard (view 0): the console's dashboard panels laid out in one
// column on a narrow window and in a left and a right column on a wide one.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// `width` is the window's logical width; below 820 the panels stack.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, float width);

}  // namespace qui
