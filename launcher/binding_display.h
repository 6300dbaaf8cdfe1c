// The bindings as the launcher model shows them: every player's key and
// gamepad labels and the NES camera labels, read back from the console's
// binding store after each change, and the text of one key binding code.
// Players are numbered from 1.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// The display text of a key binding code: "(unbound)", "Mouse1".."Mouse5" or
// SDL's scancode name; at most 31 characters.
void launcher_binding_text(int32_t code, char* out, int out_size);

void reload_player_display(LauncherModel* model, int32_t player);
void launcher_binds_refresh(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);

namespace launcher_binds {

// Generic-store rows by the console's button index.
inline constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
inline constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

// A label of the model: launcher_binding_text at the label's size.
void set_label(char* out, int32_t code);

// A Genesis gamepad binding (kind 1 a button, 2 an axis with the sign of
// `value`, else none) as SDL names it.
void genesis_pad_text(int kind, int code, int value, char* out);

}  // namespace launcher_binds
