// The launcher model's cartridge-patch choice: selecting, toggling and
// clearing a patch file, and preparing the patched image when Play is
// pressed. The patch work itself (appliers, digests, cache) lives in
// rom_patch_cache; this is the model's state around it.
#pragma once

#include "launcher/launcher_model.h"

void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// True when nothing is to be patched or the patched image is ready; false
// with the reason in `rom_patch_status`.
bool launcher_model_prepare_rom_patch(LauncherModel* model);
