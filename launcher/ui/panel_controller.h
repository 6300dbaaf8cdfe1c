// The dashboard's controller panel (one card per visible player: pad
// picture, pad-mode switch, input source, Configure, connection state, pak
// picker), the list of input sources the source combos open, and the
// settings page's input panel (multitap and stylus switches).
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_controller_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int player, float width);
// The entries of an open input-source combo for `player`; applies a choice.
void draw_source_selectables(LauncherModel* model, int player);
void panel_input_draw(LauncherModel* model, const LauncherTheme& theme);

// How many cards fit one row of `width` (at least 1, at most `players`).
int controller_columns(float width, float gap, int players);

}  // namespace qui
