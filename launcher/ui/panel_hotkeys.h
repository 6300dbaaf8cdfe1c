// The settings page's hotkeys card: the in-game hotkeys the console offers,
// each with its key and a button that captures a new one.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme& theme);

// Bit n set: hotkey n is shown.
uint32_t shown_hotkeys(const LauncherModel* model);
// Columns of the hotkeys table for a card `width` wide (1..3).
int hotkey_columns(float width);

}  // namespace qui
