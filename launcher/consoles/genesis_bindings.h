// The Genesis's bindings: one keyboard key and one controller input for each
// button of a six-button pad, for up to 4 players, in one section per player
// of the Genesis settings file ("settings.ini" unless the launcher names
// another). A change rewrites only the changed player's lines, in place.
#pragma once

#include <cstdint>

extern "C" {

// Player 0..3, button 0..11 (Up, Down, Left, Right, A, B, C, Start, X, Y, Z,
// Mode). A key is an SDL scancode (0 unbound); a controller input is a kind
// (0 none, 1 SDL game-controller button, 2 axis), its code and, for an axis,
// a direction (+1 or -1). Every call reads the file first when the store has
// not been read yet.
void qui_genesis_binds_init(const char* path);
int32_t qui_genesis_binds_get_key(const char* path, int32_t player, int32_t button);
void qui_genesis_binds_get_pad(const char* path, int32_t player, int32_t button, int32_t* kind, int32_t* code,
                               int32_t* direction);
void qui_genesis_binds_set_key(const char* path, int32_t player, int32_t button, int32_t key);
void qui_genesis_binds_set_pad(const char* path, int32_t player, int32_t button, int32_t kind, int32_t code,
                               int32_t sign);
void qui_genesis_binds_reset(const char* path, int32_t player);

}
