// Background jobs of the sibling products that build their game from the
// player's media (prepare a disc, rebuild, optimise video playback, apply
// video timing, install a toolchain). The work is the host's callback; the
// model runs one at a time on a worker thread and shows its progress. This
// game gives no such callbacks, so for it no job ever starts.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

enum LauncherJobKind : int32_t {
    kJobPrepareDisc = 0,
    kJobRebuild = 1,
    kJobToolchain = 2,
    kJobPgoOptimize = 3,
    kJobFmvTiming = 4,
};

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
int32_t launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
// Once per launcher frame: progress, and the result of a finished job.
void launcher_model_poll_prepare_disc(LauncherModel* model);

// Waits for a running worker to finish and drops its result. The launcher
// window calls it when it closes, so no worker outlives the launcher.
void launcher_jobs_shutdown();

// Starts a job of `kind` on `input` (job title and detail already set by the
// caller); false with the failure texts set when the worker cannot start.
bool lm_start_job(LauncherModel* model, LauncherJobKind kind, const char* input,
                  int32_t toolchain_mode = 0);
