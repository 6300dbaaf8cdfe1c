// The strip under every view's body: a glowing rule, a view-dependent
// control on the left (the skip-launcher switch, Restore Defaults) and on
// the right the PLAY (or RESUME) button with its secondary button. It
// decides when the game may start and what the disabled button explains.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void draw_footer(LauncherModel* model, const LauncherTheme& theme);

// The hint of the disabled PLAY button (static buffer).
const char* play_disabled_hint(const LauncherModel* model);

// Asks the host's mod manager (when it has one) to get the game ready, then
// requests Play; a refusal leaves the window open with the reason in
// `mod_status`. Returns whether Play was requested.
bool request_play_with_mods(LauncherModel* model);

}  // namespace qui
