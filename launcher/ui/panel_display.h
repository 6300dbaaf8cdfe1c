// The settings page's display card: one row per display option the
// console's profile offers (window size or scale, fullscreen, renderer,
// supersampling, layout, aspect, filters, blending, antialiasing, video
// filtering, shader, perspective textures, screen model, scanlines, frame
// interpolation, vsync, skipping videos, rewind, run-ahead, HD textures),
// each handing its change to one launcher model operation.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_video_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
void row_window_scale(LauncherModel* model, const LauncherTheme& theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);

// The profile offers a row beyond the basic ones: the card is then sized
// by its content on a two-column settings page.
bool display_panel_sized_by_content(const LauncherModel* model);
// The rich layout (else the plain one).
bool display_uses_rich_layout(const LauncherModel* model);

}  // namespace qui
