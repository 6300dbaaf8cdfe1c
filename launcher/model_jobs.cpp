/*
 * Runs the host's long operations on one worker thread and carries their results back into the
 * model. A start function checks its conditions, sets the texts and fills the shared record; the
 * worker calls the host and marks the record done. The main thread must keep polling: polling
 * copies progress, takes the finished result once and decides what follows, such as a rebuild
 * after a disc is prepared. One job runs at a time, guarded by the model's running flag and by
 * joining the old worker before the record is reused.
 */
#include "launcher/model_jobs.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/model_cartridge.h"

namespace {

// The one job record shared by all models. The worker touches nothing else;
// the main thread reads its results only under the lock and after `done`.
struct PrepJob {
    // The model waiting for the result. Null means the result was taken or given up, and polling
    // then leaves the record alone.
    LauncherModel* model;
    char input[512];
    char output[512];
    char error[256];
    char progress_text[256];
    char toolchain_zip[512];
    // A negative value means no fraction is known. A new job starts at -1.
    float progress;
    int32_t kind;
    int32_t toolchain_mode;
    int32_t result;
    // Set under the lock as the worker's last write, after the output and error texts are
    // complete.
    int32_t done;
    // Marks progress that polling has not yet copied; polling clears it.
    int32_t progress_flag;
    // The host's callbacks, copied so that the worker never reads the model.
    LauncherPrepareFn prepare_disc;
    LauncherPrepareProgressFn prepare_disc_progress;
    LauncherPrepareProgressFn rebuild;
    LauncherPrepareProgressFn pgo_optimize;
    LauncherPrepareProgressFn fmv_timing;
    LauncherToolchainInstallFn toolchain_install;
};

PrepJob g_prep_job;
std::mutex g_prep_lock;
std::thread g_prep_thread;

// Handed to the host's functions together with the job record. It takes the lock because polling
// may read these fields at the same moment. A call without text keeps the previous text and
// updates only the fraction.
void prep_progress_cb(void* job, float fraction, const char* text) {
    auto* j = static_cast<PrepJob*>(job);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    j->progress = fraction;
    if (!launcher_text::empty(text)) launcher_text::copy(j->progress_text, text);
    j->progress_flag = 1;
}

// The host's function runs without the lock, so polling stays quick during a long build. The lock
// is taken only for progress reports and for the final result.
void prep_thread_main(PrepJob* j) {
    j->output[0] = '\0';
    j->error[0] = '\0';
    int result = 0;
    // Shared path for the operations that report progress. A null function becomes an ordinary
    // failure: result 0 with the given message.
    auto with_progress = [&](LauncherPrepareProgressFn fn, const char* missing) {
        if (!fn) {
            launcher_text::copy(j->error, missing);
            return 0;
        }
        return fn(j->input, j->output, sizeof j->output, j->error, sizeof j->error, prep_progress_cb, j);
    };
    switch (j->kind) {
        case kJobPrepareDisc:
            // The variant with progress is preferred when the host supplies both.
            if (j->prepare_disc_progress)
                result = with_progress(j->prepare_disc_progress, "No prepare callback.");
            else if (j->prepare_disc)
                result = j->prepare_disc(j->input, j->output, sizeof j->output, j->error, sizeof j->error);
            else
                launcher_text::copy(j->error, "No prepare callback.");
            break;
        case kJobRebuild:
            result = with_progress(j->rebuild, "No rebuild callback.");
            break;
        case kJobPgoOptimize:
            result = with_progress(j->pgo_optimize, "No PGO optimize callback.");
            break;
        case kJobFmvTiming:
            result = with_progress(j->fmv_timing, "No FMV timing optimize callback.");
            break;
        case kJobToolchain:
            if (!j->toolchain_install) {
                launcher_text::copy(j->error, "No toolchain ensure callback.");
            } else {
                // A null archive path tells the host that no file was chosen.
                result = j->toolchain_install(j->toolchain_mode, j->toolchain_zip[0] ? j->toolchain_zip : nullptr,
                                              j->error, sizeof j->error, prep_progress_cb, j);
                // Installing yields no path, but polling accepts a success only with a non-empty
                // output, so a marker text is stored.
                if (result) launcher_text::copy(j->output, "ok");
            }
            break;
    }
    // The host filled these buffers, so the last byte is forced to zero before polling copies them
    // as strings.
    j->output[sizeof j->output - 1] = '\0';
    j->error[sizeof j->error - 1] = '\0';
    std::lock_guard<std::mutex> lock(g_prep_lock);
    j->result = result;
    j->done = 1;
}

const char* text_or(const char* host, const char* fallback) {
    return launcher_text::empty(host) ? fallback : host;
}

// Finishes a previous worker (its result already taken or abandoned).
void reap_worker() {
    if (g_prep_thread.joinable()) g_prep_thread.join();
}

// The default covers the FMV timing job. Disc preparation and toolchain jobs finish in polling
// before this is reached.
const char* success_detail(const LauncherModel* m, int32_t kind) {
    switch (kind) {
        case kJobRebuild:
            return text_or(m->text_build_complete, "Build complete.");
        case kJobPgoOptimize:
            return text_or(m->text_optimize_complete, "FMV optimize complete.");
        default:
            return text_or(m->text_timing_applied, "FMV timing applied.");
    }
}

const char* restarting_detail(int32_t kind) {
    switch (kind) {
        case kJobRebuild:
            return "Build complete \u2014 restarting\u2026";
        case kJobPgoOptimize:
            return "FMV optimize complete \u2014 restarting\u2026";
        default:
            return "FMV timing applied \u2014 restarting\u2026";
    }
}

const char* failure_text(int32_t kind) {
    switch (kind) {
        case kJobRebuild:
            return "Rebuild failed.";
        case kJobPgoOptimize:
            return "FMV optimize failed.";
        case kJobFmvTiming:
            return "FMV timing apply failed.";
        default:
            return "Disc prepare failed.";
    }
}

// Common end for failed disc, rebuild and FMV jobs. It puts the previous BIOS back, shows the
// host's error or a general one, and reopens setup at step 1 when setup started the job or a build
// is still required.
void job_failed(LauncherModel* m, int32_t kind, const char* error) {
    lm_restore_previous_bios(m);
    m->job_detail[0] = '\0';
    lm_set_status(m, kStatusGeneral, true, launcher_text::empty(error) ? failure_text(kind) : error);
    if (m->bios_reopen_setup || m->build_required) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
    m->bios_reopen_setup = 0;
}

// Shared by the direct rebuild and by the one that follows disc preparation. Both need the model's
// ROM path to be current, since it becomes the job's input.
void start_rebuild_job(LauncherModel* m) {
    launcher_text::copy(m->job_detail, text_or(m->text_building, "Building game\u2026"));
    lm_start_job(m, kJobRebuild, m->rom_path);
}

}  // namespace

bool lm_start_job(LauncherModel* m, LauncherJobKind kind, const char* input, int32_t toolchain_mode) {
    // The old worker must be finished before the record it points to is cleared.
    reap_worker();
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // Zeroing also resets the done and progress flags, so the first poll cannot mistake an
        // earlier result for this one.
        std::memset(&g_prep_job, 0, sizeof g_prep_job);
        g_prep_job.model = m;
        g_prep_job.kind = kind;
        g_prep_job.progress = -1.0f;
        launcher_text::copy(g_prep_job.input, input);
        g_prep_job.toolchain_mode = toolchain_mode;
        // An automatic download takes no archive; an installation the chosen one.
        if (kind == kJobToolchain && toolchain_mode == 0)
            launcher_text::copy(g_prep_job.toolchain_zip, m->toolchain_zip_path);
        g_prep_job.prepare_disc = m->prepare_disc;
        g_prep_job.prepare_disc_progress = m->prepare_disc_progress;
        g_prep_job.rebuild = m->rebuild;
        g_prep_job.pgo_optimize = m->pgo_optimize;
        g_prep_job.fmv_timing = m->fmv_timing;
        g_prep_job.toolchain_install = m->toolchain_install;
    }
    // Marked as running before the thread starts. If no thread can be created, the flag is taken
    // back and an error shown, so a later attempt is not blocked.
    m->job_running = 1;
    m->job_progress = -1.0f;
    try {
        g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (const std::system_error&) {
        m->job_running = 0;
        lm_set_status(m, kStatusGeneral, true, "Failed to start prepare thread.");
        m->job_detail[0] = '\0';
        return false;
    }
    return true;
}

// Waits for a running job to finish and does not cancel it. Clearing the model afterwards means a
// later poll takes no result.
void launcher_jobs_shutdown() {
    reap_worker();
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || (!m->prepare_disc && !m->prepare_disc_progress) ||
        launcher_text::empty(path))
        return;
    // The path is set only when it differs from the current one, and before the side files are
    // saved, so that they hold the new choice.
    if (std::strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    m->job_title[0] = '\0';
    m->status_message[0] = '\0';
    launcher_text::copy(m->job_detail, text_or(m->text_preparing_disc, "Preparing disc image\u2026"));
    lm_start_job(m, kJobPrepareDisc, path);
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->rebuild) return;
    // The ROM path is the job's input, so without one the user gets a message and no job starts.
    if (!m->rom_set) {
        lm_set_status(m, kStatusGeneral, true, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = '\0';
    m->status_message[0] = '\0';
    start_rebuild_job(m);
}

// Only opens the question. The job starts when the user accepts.
void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    // Checks the conditions again, because they may have changed while the question was open.
    if (!m || m->job_running || !m->pgo_optimize) return;
    m->pgo_confirm_open = 0;
    if (!m->rom_set) {
        lm_set_status(m, kStatusGeneral, true, "Select a disc image before optimizing FMV.");
        return;
    }
    m->status_message[0] = '\0';
    launcher_text::copy(m->job_title, "Optimize FMV Playback");
    launcher_text::copy(m->job_detail,
                        text_or(m->text_optimizing, "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"));
    lm_start_job(m, kJobPgoOptimize, m->rom_path);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->fmv_timing) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

// Follows the same pattern as the FMV optimize question: check again, close the question, require
// a disc, then start the job.
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running || !m->fmv_timing) return;
    m->fmv_timing_confirm_open = 0;
    if (!m->rom_set) {
        lm_set_status(m, kStatusGeneral, true, "Select a disc image before applying FMV timing.");
        return;
    }
    m->status_message[0] = '\0';
    launcher_text::copy(m->job_title, "Apply FMV Timing Opt");
    launcher_text::copy(m->job_detail, text_or(m->text_applying_timing, "Regenerating sources and rebuilding\u2026"));
    lm_start_job(m, kJobFmvTiming, m->rom_path);
}

// Without a toolchain step the answer is yes. Otherwise a job must not be running, and either the
// installed tools will do or there is a source to install from. With an update pending and not
// skipped, that source is automatic download or a chosen zip.
int32_t launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return 0;
    if (!m->toolchain_step) return 1;
    if (m->job_running) return 0;
    if (m->toolchain_installed && (!m->toolchain_update_available || m->toolchain_update_skipped)) return 1;
    return m->toolchain_auto_download || m->toolchain_zip_path[0] ? 1 : 0;
}

// Applies only to installed tools with an update waiting, since skipping must still leave usable
// tools. Setup then moves on to step 1.
void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !m->toolchain_step || !m->toolchain_installed || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = 1;
    launcher_text::copy(m->job_detail, "Keeping current toolchain \u2014 continue with BIOS and disc.");
    m->setup_step = 1;
    m->status_message[0] = '\0';
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->toolchain_step) {
        m->toolchain_installed = 1;
        m->setup_step = 1;
        return;
    }
    // Worked out once up front, because it decides both whether existing tools are enough and
    // which job mode is used.
    const bool update_pending = m->toolchain_update_available && !m->toolchain_update_skipped;
    // Asks the host about tools already on disk before anything is installed, so a missing flag
    // alone does not cause a download.
    if (!m->toolchain_installed && m->toolchain_present && m->toolchain_present())
        m->toolchain_installed = 1;
    if (!update_pending && m->toolchain_installed) {
        launcher_text::copy(m->job_detail, "Using existing portable toolchain.");
        m->setup_step = 1;
        m->status_message[0] = '\0';
        return;
    }
    if (!m->toolchain_install) {
        lm_set_status(m, kStatusGeneral, true, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
        lm_set_status(m, kStatusGeneral, true, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    // Mode 0 installs the chosen zip, 1 downloads for the first time and 2 downloads an update.
    // Automatic download wins when a zip is chosen as well.
    int32_t mode = 0;
    if (m->toolchain_auto_download) {
        mode = update_pending ? 2 : 1;
        launcher_text::copy(m->job_title, update_pending ? "Updating build tools\u2026" : "Installing build tools\u2026");
        launcher_text::copy(m->job_detail,
                            update_pending ? "Downloading toolchain update\u2026" : "Downloading portable cmake/clang\u2026");
    } else {
        launcher_text::copy(m->job_title, update_pending ? "Updating build tools\u2026" : "Installing build tools\u2026");
        launcher_text::copy(m->job_detail, "Installing toolchain from zip\u2026");
    }
    m->status_message[0] = '\0';
    lm_start_job(m, kJobToolchain, "", mode);
}

// Call it regularly from the main thread while a job runs. A finished job stays marked as running
// until this takes its result.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    // Grows by 0.02 a poll and restarts above 1, so one sweep takes about 50 polls. It moves even
    // when the job reports no fraction.
    m->job_pulse += 0.02f;
    if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
    int32_t kind = 0, result = 0;
    char output[512], error[256];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_flag) {
            // A report with a negative fraction keeps the last known one, so the bar does not jump
            // back.
            if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0]) launcher_text::copy(m->job_detail, g_prep_job.progress_text);
            g_prep_job.progress_flag = 0;
        }
        if (!g_prep_job.done) return;
        kind = g_prep_job.kind;
        result = g_prep_job.result;
        // Results are copied out under the lock; everything after this block works on the copies,
        // and the record is free for a following job.
        launcher_text::copy(output, g_prep_job.output);
        launcher_text::copy(error, g_prep_job.error);
        // Gives up the claim on the record, so the same result is not handled twice.
        g_prep_job.model = nullptr;
    }
    // The wait is short, since setting the done flag was the worker's last step.
    reap_worker();
    m->job_running = 0;
    m->job_progress = -1.0f;
    // Success without an output path is no usable result.
    const bool ok = result != 0 && output[0] != '\0';
    // Handled apart from the other kinds: a toolchain job leaves the BIOS and disc alone, and a
    // failure keeps the current setup step.
    if (kind == kJobToolchain) {
        m->job_title[0] = '\0';
        if (ok) {
            m->toolchain_update_skipped = 0;
            m->toolchain_installed = 1;
            m->toolchain_update_available = 0;
            launcher_text::copy(m->job_detail, "Build tools ready \u2014 continue with BIOS and disc.");
            m->setup_step = 1;
            m->status_message[0] = '\0';
        } else {
            m->job_detail[0] = '\0';
            lm_set_status(m, kStatusGeneral, true, error[0] ? error : "Toolchain install failed.");
        }
        return;
    }
    if (!ok) {
        job_failed(m, kind, error);
        return;
    }
    if (kind == kJobPrepareDisc) {
        // The prepared image becomes the current disc, and a following rebuild takes its input
        // from there.
        launcher_model_set_rom(m, output);
        m->status_message[0] = '\0';
        // The saved BIOS choice is dropped only when no rebuild follows. Otherwise it is kept, so
        // that a failed rebuild can still restore it.
        if (!m->build_after_prepare || !m->rebuild) {
            lm_drop_bios_restore(m);
            m->bios_reopen_setup = 0;
            m->media_prepared = 1;
            launcher_text::copy(m->job_detail, text_or(m->text_disc_ready, "Disc ready."));
        } else {
            start_rebuild_job(m);
        }
        return;
    }
    // For the remaining kinds the output is the path of the built game. The BIOS restore can go
    // now, because nothing that could fail follows in this chain.
    launcher_text::copy(m->built_game_path, output);
    lm_drop_bios_restore(m);
    m->bios_reopen_setup = 0;
    lm_persist_setup_sidecars(m);
    m->media_prepared = 1;
    launcher_text::copy(m->job_detail, success_detail(m, kind));
    m->status_message[0] = '\0';
    // Replaces the completion text with a restarting one and leaves the relaunch as an action on
    // the model; nothing is started here.
    if (m->relaunch_after_build) {
        launcher_text::copy(m->job_detail, restarting_detail(kind));
        m->action = kActionRelaunch;
    }
}
