// The PlayStation's bindings: the keyboard store, two keys (primary and
// alternative) for each of the 24 DualShock inputs of up to 5 players, kept
// in the PlayStation keyboard file ("keybinds.ini" unless the launcher names
// another); and the per-gamepad store with the PlayStation's inputs, kept in
// "input.ini" beside it. The game's own runtime reads both files too.
#pragma once

#include <cstdint>

#include "launcher/consoles/pad_bind_store.h"

extern const PadBindLayout kPsxPadLayout;

extern "C" {

// Player 0..4, input 0..23, slot 0 primary or 1 alternative; a key is an SDL
// scancode, 513..517 the mouse buttons 1..5, 0 unbound. Every call reads the
// file first when the store has not been read yet.
void qui_psx_binds_init(const char* path);
int32_t qui_psx_binds_get(const char* path, int32_t player, int32_t input);
void qui_psx_binds_set(const char* path, int32_t player, int32_t input, int32_t key);
int32_t qui_psx_binds_get_slot(const char* path, int32_t player, int32_t input, int32_t slot);
void qui_psx_binds_set_slot(const char* path, int32_t player, int32_t input, int32_t slot, int32_t key);
void qui_psx_binds_save(const char* path);
void qui_psx_binds_reset(const char* path, int32_t player);

// The per-gamepad store: the generic store with kPsxPadLayout.
void qui_psx_pad_binds_init(const char* path);
void qui_psx_pad_binds_label(const char* path, const char* guid, int32_t action, char* dst, int32_t len);
void qui_psx_pad_binds_set(const char* path, const char* guid, int32_t action, int32_t kind, int32_t code,
                           int32_t sign);
void qui_psx_pad_binds_reset(const char* path, const char* guid);
void qui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int32_t deadzone);
void qui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int32_t name_custom, int32_t deadzone);
void qui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void qui_psx_pad_binds_delete(const char* path, const char* guid);
int32_t qui_psx_pad_binds_known_count(const char* path);
int32_t qui_psx_pad_binds_known_at(const char* path, int32_t index, char* guid_dst, int32_t guid_len,
                                   char* name_dst, int32_t name_len);
void qui_psx_pad_binds_name(const char* path, const char* guid, char* dst, int32_t len);
int32_t qui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int32_t qui_psx_pad_binds_deadzone(const char* path, const char* guid);

}
