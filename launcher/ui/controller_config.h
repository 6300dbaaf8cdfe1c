// The controller configuration view: one player's input source and saved
// gamepad profile, deadzone, pak, mouse and motion settings, the camera keys
// of a camera mod, the button bindings with key and gamepad capture and the
// automatic mapping walk, the light gun and the assist or host shortcuts.
// Also the texts of gamepad binding codes and the shortcut tables' shared
// rules.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme& theme);

// SDL's name of a game-controller button in the launcher's words ("select",
// "l3", "r1", ...); "button" when SDL has none.
const char* settings_pad_button_label(int button);
// The text of a gamepad binding code: "(unbound)", a button, an axis
// direction ("leftx+"), or a chord ("a + b").
void settings_pad_label(int code, char* out, std::size_t size);

bool assist_pad_column_available(const LauncherModel* model);
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);

// The assist (or host) shortcut table of the controller view and the assist
// tools card: a row per action with its key and, when a pad is usable, its
// controller binding; then the chord hint or why the pad column is hidden.
struct AssistTableLayout {
    const char* id;
    bool stretch;          // columns share the width; otherwise fixed widths
    const char* key_wait;  // button captions while a capture waits
    const char* pad_wait;
};
void draw_assist_binding_table(LauncherModel* model, const LauncherTheme& theme, const AssistTableLayout& layout);

// The automatic mapping walk: its step (-1 idle) and player.
int automap_step();
int automap_player();
void automap_stop();

// The binding-grid cell k's button for `count` buttons of the console.
int bind_grid_button(const LauncherModel* model, int count, int k, bool* grid_used);

}  // namespace qui
