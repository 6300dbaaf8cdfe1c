// The dashboard's game card: the cover picture (or a drawn cartridge), the
// verification line of a cartridge or the verdict block of a disc, the facts
// table, the buttons that choose the game file (with the built-in browser
// when the desktop's dialog is missing or failed), the MSU-1 patch offer and
// the save row.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// `fill`: the card fills the height it is given instead of its content's.
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
void panel_game_draw(LauncherModel* model, const LauncherTheme& theme);

// The verification line of a cartridge console: "No %s loaded", "%s
// verified" or "%s not recognized" with the noun (static buffer).
const char* game_verification_text(const LauncherModel* model);

}  // namespace qui
