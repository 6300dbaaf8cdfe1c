// The N64's bindings: the runner's own "input.cfg" (two keyboard and two
// controller bindings for each of the 18 N64 inputs, the controller mapping
// shared by every gamepad), and the per-gamepad store with the N64's inputs
// in "input.ini" beside it.
#pragma once

#include <cstdint>

#include "launcher/consoles/pad_bind_store.h"

extern const PadBindLayout kN64PadLayout;

extern "C" {

// Binding kinds with their codes: 0 none (-1), 1 key (SDL scancode), 2
// controller button, 3 / 4 controller axis positive / negative, 5 raw
// joystick button, 6 / 7 raw joystick axis positive / negative.
// Device 0 keyboard ("kb"), 1 controller ("pad"); input 0..17; index 0..1.
// A null or empty path means "input.cfg"; the file is read on first use.
void qui_n64_binds_init(const char* path);
void qui_n64_binds_get(const char* path, int32_t device, int32_t input, int32_t index, int32_t* kind,
                       int32_t* code);
void qui_n64_binds_set(const char* path, int32_t device, int32_t input, int32_t index, int32_t kind,
                       int32_t code);
void qui_n64_binds_reset_device(const char* path, int32_t device);
// The text shown for a binding; touches no store.
void qui_n64_binds_label(int32_t kind, int32_t code, char* dst, int32_t size);
// "input.ini" in the folder of `base`.
void qui_n64_pad_binds_path(const char* base, char* dst, int32_t len);

// The per-gamepad store: the generic store with kN64PadLayout.
void qui_n64_pad_binds_init(const char* path);
void qui_n64_pad_binds_source(const char* path, const char* guid, int32_t action, char* dst, int32_t len);
void qui_n64_pad_binds_set(const char* path, const char* guid, int32_t action, int32_t kind, int32_t code,
                           int32_t sign);
void qui_n64_pad_binds_reset(const char* path, const char* guid);
void qui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int32_t deadzone);
void qui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name,
                                    int32_t name_custom, int32_t deadzone);
void qui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void qui_n64_pad_binds_delete(const char* path, const char* guid);
int32_t qui_n64_pad_binds_known_count(const char* path);
int32_t qui_n64_pad_binds_known_at(const char* path, int32_t index, char* guid_dst, int32_t guid_len,
                                   char* name_dst, int32_t name_len);
void qui_n64_pad_binds_name(const char* path, const char* guid, char* dst, int32_t len);
int32_t qui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int32_t qui_n64_pad_binds_deadzone(const char* path, const char* guid);

}
