// The settings page's solar-sensor card: live sunlight at a postal code and
// country, or a fixed level, and the irradiance that counts as full sun.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_solar_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_solar_controls(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
