// The dashboard's identity card: the name other players see online.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_identity_draw(LauncherModel* model, const LauncherTheme& theme);

}  // namespace qui
