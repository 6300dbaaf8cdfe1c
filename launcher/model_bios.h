// The BIOS side of the launcher model: checking the chosen BIOS through the
// host's check, accepting, refusing or parking a newly picked one behind a
// confirmation, the first-run set-up wizard's conditions, and the exact rule
// for the Play button.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

void launcher_model_refresh_bios_status(LauncherModel* model);
// The BIOS status warns: a picked file was refused (`bios_refused_path`), the
// BIOS needs a rebuild, or it is not accepted. 0 without a status.
int32_t launcher_model_bios_status_is_warning(const LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
// The player picked a BIOS file, or (empty path) chose to run without one.
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
int32_t launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);

int32_t launcher_model_setup_media_confirm_only(const LauncherModel* model);
int32_t launcher_model_setup_needs_bios_regen(const LauncherModel* model);
// Why the BIOS rebuild cannot start; null when it can or when none applies.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int32_t launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
int32_t launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);

int32_t launcher_model_can_launch(const LauncherModel* model);
int32_t launcher_model_netplay_disc_ok(const LauncherModel* model);

// A pending switch of BIOS: bring the previous path back (a failed rebuild),
// or forget it (the new BIOS is now built in).
void lm_restore_previous_bios(LauncherModel* model);
void lm_drop_bios_restore(LauncherModel* model);

// The BIOS path as the model stores it: the absolute, normal form when it
// fits, else the path as given; cut to 511 characters.
void lm_full_bios_path(const char* path, char out[512]);
