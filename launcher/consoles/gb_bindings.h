// The Game Boy's (and Game Boy Color's) bindings: two keys for each of the 8
// buttons of the one player, as flat "keyboard.<button>.<slot>" lines in the
// runtime's preferences file ("runtime_prefs.ini" unless the launcher names
// another), which holds other preferences too: only the 16 binding lines are
// ever rewritten. A key drives at most one button slot.
#pragma once

#include <cstdint>

extern "C" {

// Action 0..7 (up, down, left, right, a, b, start, select), slot 0 or 1, key
// an SDL scancode below 512 (0 unbound). A null path loads only the defaults
// and makes the setters skip writing. Every call loads the store first when
// it has not been loaded yet.
void qui_gb_binds_init(const char* path);
int32_t qui_gb_binds_get_slot(const char* path, int32_t action, int32_t slot);
int32_t qui_gb_binds_get(const char* path, int32_t action);
void qui_gb_binds_set_slot(const char* path, int32_t action, int32_t slot, int32_t key);
void qui_gb_binds_set(const char* path, int32_t action, int32_t key);
void qui_gb_binds_reset(const char* path);

}
