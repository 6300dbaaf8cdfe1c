// The NES's bindings: the keys of up to 4 players, the light-gun switches
// and the 12 keys of the optional camera, in the NES keyboard file
// ("keybinds.ini" unless the launcher names another). Its gamepad sections
// are written once, for the runner, when the file is created; every later
// change sets only its own lines and leaves the rest of the file as it is.
#pragma once

#include <cstdint>

extern "C" {

// Player 0..3, button 0..7 (up, down, left, right, a, b, start, select),
// camera index 0..11; a key is an SDL scancode, 513..517 the mouse buttons
// 1..5, 0 unbound. Every call but qui_nes_zapper_set reads the file first
// when the store has not been read yet.
void qui_nes_binds_init(const char* path);
int32_t qui_nes_binds_get(const char* path, int32_t player, int32_t button);
void qui_nes_binds_set(const char* path, int32_t player, int32_t button, int32_t key);
void qui_nes_binds_reset(const char* path, int32_t player);
void qui_nes_zapper_get(const char* path, int32_t* mouse, int32_t* crosshair);
void qui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair);
int32_t qui_nes_camera_bind_get(const char* path, int32_t index);
void qui_nes_camera_bind_set(const char* path, int32_t index, int32_t key);
void qui_nes_camera_bind_reset(const char* path);

}
