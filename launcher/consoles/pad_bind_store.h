// The per-gamepad binding store: for one console, which gamepad source (an
// SDL game-controller button name, or an axis name with "+" or "-") drives
// each of its pad inputs, remembered per gamepad by SDL joystick GUID with a
// display name and a deadzone. The store lives in an INI file ("input.ini"
// unless the caller names another) that the console's own runner also reads:
// every change rewrites the file before the call returns, and lines the store
// does not manage stay in it. A console describes its inputs once in a
// PadBindLayout and passes that record to every call.
#pragma once

#include <cstdint>

struct PadBindLayout {
    const char* const* names;     // action keys in the file, lower case
    const char* const* defaults;  // default source per action; null: none
    int32_t count;                // actions; only the first 24 are used
    int32_t cardinal_count;       // d-pad directions the cardinal repair covers
    int32_t default_deadzone;     // percent, for gamepads without their own
    int32_t key_width;            // key column when writing; < 1: max(11, longest key)
    const char* seed;             // text at the top of a new file; may be null
    const char* const* legacy_probe;  // null-terminated line prefixes, or null
    int32_t cardinal_first;       // first d-pad direction; negative counts as 0
};

// How many consoles can have a store at once.
constexpr int QUI_PAD_MAX_STORES = 4;

extern "C" {

// A null path means "input.ini" in the working folder. Text destinations
// receive at most len - 1 characters; null or empty destinations get nothing.
void qui_pad_binds_init(const PadBindLayout* layout, const char* path);
void qui_pad_binds_remember(const PadBindLayout* layout, const char* path, const char* guid,
                            const char* name, int32_t deadzone);
void qui_pad_binds_save_profile(const PadBindLayout* layout, const char* path, const char* guid,
                                const char* name, int32_t name_custom, int32_t deadzone);
void qui_pad_binds_rename(const PadBindLayout* layout, const char* path, const char* guid,
                          const char* name);
void qui_pad_binds_delete(const PadBindLayout* layout, const char* path, const char* guid);
void qui_pad_binds_label(const PadBindLayout* layout, const char* path, const char* guid,
                         int32_t action, char* dst, int32_t len);
// kind 1: SDL game-controller button `code`; 2: axis `code`, negative
// direction when sign < 0; anything else unbinds the action.
void qui_pad_binds_set(const PadBindLayout* layout, const char* path, const char* guid, int32_t action,
                       int32_t kind, int32_t code, int32_t sign);
void qui_pad_binds_reset(const PadBindLayout* layout, const char* path, const char* guid);
int32_t qui_pad_binds_known_count(const PadBindLayout* layout, const char* path);
int32_t qui_pad_binds_known_at(const PadBindLayout* layout, const char* path, int32_t index,
                               char* guid_dst, int32_t guid_len, char* name_dst, int32_t name_len);
void qui_pad_binds_name(const PadBindLayout* layout, const char* path, const char* guid, char* dst,
                        int32_t len);
int32_t qui_pad_binds_name_is_custom(const PadBindLayout* layout, const char* path, const char* guid);
int32_t qui_pad_binds_deadzone(const PadBindLayout* layout, const char* path, const char* guid);
// The file `name` in the folder of `base` (the later of its last "/" and
// last "\"); just `name` when base names no folder.
void qui_pad_binds_sibling_path(const char* base, const char* name, char* dst, int32_t len);

}
