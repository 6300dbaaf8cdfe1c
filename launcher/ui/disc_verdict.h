// The disc verdict block of disc consoles: the verdict of the chosen disc
// image as one line with an icon, the disc choice of multi-disc games, and a
// checklist of the single checks (serial, region, ISO header, subchannel
// file and, where netplay is offered, the track layout). The game panel and
// the first-run wizard draw it through `draw_verdict_block`
// (extra_screens.h).
#pragma once

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// The verdict line's text and colour for the model's state.
struct DiscVerdictLine {
    const char* text;
    ImVec4 colour;
};
DiscVerdictLine disc_verdict_line(const LauncherModel* model, const LauncherTheme& theme);

// The fixed red of a failed verification.
inline const ImVec4 kVerdictFailedRed(0.945f, 0.322f, 0.322f, 1.0f);

}  // namespace qui
