// The launcher's one set of binding operations for every console it serves:
// each change goes to the binding store of the model's console (this game's
// "gba" id and every console without a store of its own use the generic
// "keybinds.ini" store; the sibling consoles use theirs), and the display
// texts in the model are rewritten after it (binding_display.h). The same
// layer keeps the 18 hotkeys in the `KeyMap` section of "config.ini", which a
// run's window reads. It sits above the console-specific parts
// (pad_profiles.h, snes_settings.h), which never call back into it.
// Players are numbered from 1, buttons from 0.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// The `KeyMap` key, default text and shown name of each hotkey.
extern const char* const kHotkeyKey[kLauncherHotkeyCount];
extern const char* const kHotkeyDef[kLauncherHotkeyCount];

// Remembers the two files (copied), opens the console's store, fills every
// display text and reads the hotkeys.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_set_button(LauncherModel* model, int32_t player, int32_t button, int32_t code);
void launcher_binds_set_button_slot(LauncherModel* model, int32_t player, int32_t button,
                                    int32_t slot, int32_t code);
// kind 1 a controller button, 2 an axis (value below 0: negative direction), 0 clears.
void launcher_binds_set_pad_button(LauncherModel* model, int32_t player, int32_t button,
                                   int32_t kind, int32_t code, int32_t value);
void launcher_binds_set_field(LauncherModel* model, int32_t player, int32_t input, int32_t slot,
                              int32_t kind, int32_t code);
void launcher_binds_reset_player(LauncherModel* model, int32_t player);
void launcher_binds_set_camera(LauncherModel* model, int32_t index, int32_t code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_set_zapper(int32_t mouse, int32_t crosshair);
// key code 0 clears the hotkey; modifiers are SDL's KMOD_ bits.
void launcher_binds_set_hotkey(LauncherModel* model, int32_t hotkey, int32_t key_code,
                               uint32_t modifiers);
