// The features page of the Mods view: every feature of every installed
// package, grouped and sorted, switched one by one or all at once, with the
// selected feature's details, files, validation results and options.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// Draws nothing unless the host's record offers feature mode.
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
