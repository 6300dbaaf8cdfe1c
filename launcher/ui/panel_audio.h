// The settings page's audio card: sample rate, volume, output device, the
// high-quality sound switch, MSU-1 music and the language.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void panel_audio_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);

// The card is sized by its content rather than the page's fixed height: it
// has rows beyond rate and volume, or volume alone (a card of one row would
// stand mostly empty).
bool audio_panel_sized_by_content(const LauncherModel* model);

// A row caption in the dim colour, then the cursor moved so that a control
// 150 wide ends at the right edge.
void right_aligned_row(const LauncherTheme& theme, const char* caption, float control_width = 150.0f);

}  // namespace qui
