// The controller page's side of the launcher model: each player's input
// source, pad mode, dead zone, mouse and gyro options, the skip-launcher
// confirmation, and the capture state machine that records which binding the
// next key, mouse button or controller input is meant for. Players are
// indexes 0..7 here.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// The PlayStation map-all walk: button indexes by step.
extern const int32_t kPsxGamepadBindOrder[24];

// source: negative clears the player, 0 none, 1 keyboard, 2 (or more) gamepad
// with its instance id, name (null: "Gamepad") and GUID (null: empty).
void launcher_model_set_source(LauncherModel* model, int32_t player, int32_t source,
                               int32_t instance_id, const char* name, const char* guid);
// None, keyboard, gamepad, none; keeps the remembered gamepad. Returns the new source.
int32_t launcher_model_cycle_player_src(LauncherModel* model, int32_t player);
// Each player (clamped 0..7) keeps a pad mode of its own.
void launcher_model_set_pad_mode(LauncherModel* model, int32_t player, int32_t mode);
int32_t launcher_model_active_button_count(const LauncherModel* model, int32_t player);
// Whether the player may choose an input source: not when the game reads the
// keyboard and every controller at once (the console table's fixed source).
int32_t launcher_model_source_choice_offered(const LauncherModel* model);
// Whether the player's dead zone reaches the game: the host offers it and
// the player's source is a gamepad, whose sticks it applies to.
int32_t launcher_model_deadzone_applies(const LauncherModel* model, int32_t player);
void launcher_model_set_deadzone(LauncherModel* model, int32_t player, int32_t percent);
int32_t launcher_model_deadzone_delta(LauncherModel* model, int32_t player, int32_t delta);
void launcher_model_set_mouse_source(LauncherModel* model, int32_t with_mouse);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int32_t mouse_button, int32_t game_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

// Returns 1 when the capture started, else the button count (as the screens
// expect).
int32_t launcher_model_begin_capture(LauncherModel* model, int32_t button);
void launcher_model_begin_capture_slot(LauncherModel* model, int32_t button, int32_t slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int32_t button);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int32_t shortcut, int32_t pad);
void launcher_model_set_captured_key(LauncherModel* model, int32_t code);
void launcher_model_set_captured_pad(LauncherModel* model, int32_t code);
void launcher_model_reset_player_bindings(LauncherModel* model, int32_t player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int32_t hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int32_t index);
void launcher_model_cancel_camera_capture(LauncherModel* model);
