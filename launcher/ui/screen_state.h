// The few process-wide values the launcher screens share on the main thread:
// the connected game controllers refreshed every frame, the pictures loaded
// when the window opens, and the layout flags the dashboard and settings
// page hand to their panels.
#pragma once

#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_image.h"

namespace qui {

using corvane::launcher::LauncherPadState;
using corvane::launcher::LauncherTexture;

constexpr int kCartPictures = 5;
extern const char* const kCartFiles[kCartPictures];

struct ScreenPictures {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark;
    LauncherTexture cart[kCartPictures];
    LauncherTexture tpak, verdict_ok, verdict_warn, verdict_bad, verdict_none, memcard;
};

extern LauncherPadState g_pads[corvane::launcher::kLauncherMaxPads];
extern int g_pad_count;
extern ScreenPictures g_pictures;

// Set by the dashboard just before the game and save panels: stretch to the
// height they are given.
extern bool g_game_fill_h;
extern bool g_save_fill_h;
// Whether the settings page last laid out two columns.
extern bool g_settings_two_col;

// A picture that can be drawn.
inline bool usable(const LauncherTexture& t) { return t.name != 0 && t.width >= 1 && t.height >= 1; }

}  // namespace qui
