// The settings page's system card: the BIOS file with Browse and Clear, and
// on the PlayStation the switch back to the bundled BIOS and the FMV
// optimisation build.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_system_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
