// The launcher's colour theme: one record of colours and metrics, chosen
// once per window from the console's platform code, read by every screen
// and turned into the GUI's style whenever the fonts are rebuilt.
#pragma once

#include <imgui.h>

namespace qui {

struct LauncherTheme {
    ImVec4 bg, bg_band, surface, surface_hover, control, control_hover, line;
    ImVec4 accent, accent_deep, on_accent, accent_alt, text, text_dim;
    ImVec4 ok, warn, focus, scanline;
    float space_xs = 4, space_sm = 8, space_md = 16, space_lg = 24;
    float radius_sm = 6, radius_lg = 14;
    float font_size = 18;
    float focus_width = 2.5f;
    int scanlines = 0;
};

// The theme of a platform code ("gba", "psx", ...; null for none).
LauncherTheme launcher_theme_for(const char* platform_code);

// The theme as the GUI's live style: the dark preset with the theme's
// spacings, roundings and colours.
void apply_theme_style(const LauncherTheme& theme);

// The open window's theme, for the few routines that take none; null while
// no launcher window runs.
extern const LauncherTheme* g_th;

}  // namespace qui
