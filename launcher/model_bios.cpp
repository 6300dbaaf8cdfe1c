/*
 * Keeps the model's BIOS path and the verdict on it in step, and derives from them when set-up can
 * finish, a rebuild can start and the game can launch. A picked path is normalised, checked by the
 * host and then adopted, refused or held for confirmation. One that needs a rebuild enters the
 * settings before the job starts, with the old path kept so the switch can be undone or made
 * final. The play and set-up conditions read flags left by the last
 * `launcher_model_refresh_bios_status`, so a direct change of path needs that call after it.
 */
#include "launcher/model_bios.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/fixed_text.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_jobs.h"

namespace {

constexpr const char* kVerifyFailed = "BIOS verification failed.";
constexpr const char* kRefused = "The BIOS check refused this file.";
constexpr const char* kNotCompiled =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
    "OpenBIOS).";

bool is_disc_console(const LauncherModel* m) {
    return m->system_profile && m->system_profile->media_kind == 1;
}

// Verdicts 0 and 3 hold a disc back. Other values let it play, though netplay insists on 1.
bool disc_verdict_open(const LauncherModel* m) {
    return m->disc_verdict != 0 && m->disc_verdict != 3;
}

// A chosen path is not enough: a size label of "--" counts as a file that cannot be read.
bool game_file_readable(const LauncherModel* m) {
    return m->rom_set && std::strcmp(m->rom_size_label, "--") != 0;
}

bool has_prepare_callback(const LauncherModel* m) {
    return m->prepare_disc || m->prepare_disc_progress;
}

bool all_discs_ready(const LauncherModel* m) {
    return m->disc_count <= 1 || launcher_model_discs_ready_count(m) == m->disc_count;
}

void clear_pending(LauncherModel* m) {
    m->bios_pending_path[0] = '\0';
    m->bios_restore_previous = 0;
    m->bios_previous_path[0] = '\0';
}

// Makes a path final whether or not the BIOS is acceptable; callers decide that beforehand. The
// status is refreshed after the path is stored, so that it describes the new one.
void apply_path(LauncherModel* m, const char* full) {
    launcher_text::copy(m->settings.bios_path, full);
    clear_pending(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

void restore_previous(LauncherModel* m) { lm_restore_previous_bios(m); }

// Used by accept, the wizard's regenerate step and the "BIOS not ready"
// prompt alike.
void start_bios_rebuild(LauncherModel* m) {
    if (m->job_running) return;
    m->setup_open = 0;
    m->bios_confirm_open = 0;
    m->bios_prompt_open = 0;
    // A positive probe sets the installed flag, but a negative one does not clear it, so a flag
    // set earlier still lets the rebuild go on.
    if (m->toolchain_step) {
        if (m->toolchain_present && m->toolchain_present()) {
            m->toolchain_installed = 1;
        } else if (!m->toolchain_installed) {
            // Without a toolchain the player returns to the first set-up step with the new BIOS
            // still selected, if the request came from set-up or a build is required. Otherwise
            // the switch is undone.
            if (m->bios_reopen_setup || m->build_required) {
                m->bios_reopen_setup = 0;
                m->setup_open = 1;
                m->setup_step = 0;
            } else {
                restore_previous(m);
            }
            return;
        }
    }
    // The rebuild is the disc preparation job run on the current game file. Settings are persisted
    // first, so the new BIOS path is recorded before the job begins.
    if (m->rom_set && has_prepare_callback(m)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    restore_previous(m);
    m->setup_open = 1;
    m->setup_step = 1;
}

}  // namespace

void lm_restore_previous_bios(LauncherModel* m) {
    // Without a pending switch the path is left alone. An empty previous path is valid and brings
    // back running without a BIOS file.
    if (!m || !m->bios_restore_previous) return;
    char previous[512];
    launcher_text::copy(previous, m->bios_previous_path);
    apply_path(m, previous);
}

void lm_drop_bios_restore(LauncherModel* m) {
    if (!m) return;
    clear_pending(m);
    lm_persist_setup_sidecars(m);
}

void lm_full_bios_path(const char* path, char out[512]) {
    out[0] = '\0';
    if (launcher_text::empty(path)) return;
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    // A result of 511 characters fits with its terminator. One of 512 does not, and the path as
    // given is used instead.
    launcher_text::copy(out, 512, !ec && full.size() < 512 ? full.c_str() : path);
}

void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    // The branches below return early, so the verdict is cleared first; otherwise an old refusal
    // or rebuild flag would survive.
    m->bios_ok = 0;
    m->bios_notice = 0;
    m->bios_needs_regen = 0;
    m->bios_status[0] = '\0';
    m->bios_refused_path[0] = '\0';
    if (!m->bios_supported) {
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    QuarlLauncherCBiosVerify record{};
    // With no host check, an empty path is accepted and a named file only has to open for reading.
    if (!m->bios_verify) {
        if (!*path) {
            m->bios_ok = 1;
            launcher_text::copy(m->bios_status, "Using OpenBIOS.");
        } else if (std::FILE* f = std::fopen(path, "rb")) {
            std::fclose(f);
            m->bios_ok = 1;
        } else {
            launcher_text::copy(m->bios_status, "BIOS file not found.");
        }
        return;
    }
    if (!m->bios_verify(path, &record)) {
        launcher_text::copy(m->bios_status, kVerifyFailed);
        return;
    }
    record.message[sizeof record.message - 1] = '\0';
    m->bios_ok = record.ok ? 1 : 0;
    m->bios_notice = record.notice ? 1 : 0;
    // Running without a BIOS file does not ask for a rebuild, whatever the host answers.
    m->bios_needs_regen = *path && record.needs_regen ? 1 : 0;
    if (record.message[0])
        launcher_text::copy(m->bios_status, record.message);
    else if (!*path && record.ok)
        launcher_text::copy(m->bios_status, "Using OpenBIOS.");
}

int32_t launcher_model_bios_status_is_warning(const LauncherModel* m) {
    if (!m || !m->bios_status[0]) return 0;
    // A notice silences the warning for a BIOS that is not ok, but not for a refusal or a needed
    // rebuild.
    return m->bios_refused_path[0] || m->bios_needs_regen || (!m->bios_ok && !m->bios_notice) ? 1 : 0;
}

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char full[512];
    lm_full_bios_path(path, full);
    apply_path(m, full);
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    char candidate[512];
    lm_full_bios_path(path, candidate);
    // Paths name different files when their letter case differs.
    if (!std::strcmp(candidate, m->settings.bios_path)) return;
    if (!m->bios_verify) {
        apply_path(m, candidate);
        return;
    }
    QuarlLauncherCBiosVerify record{};
    // The candidate is checked while the settings still hold the old path, so a refusal has
    // nothing to undo.
    const int answered = m->bios_verify(candidate, &record);
    record.message[sizeof record.message - 1] = '\0';
    if (!*candidate) {
        // Clearing the BIOS always clears it; the check then says whether the
        // console can run without one (Play stays off when it cannot).
        if (answered) {
            apply_path(m, "");
        } else {
            launcher_text::copy(m->bios_status, kVerifyFailed);
        }
        return;
    }
    if (answered && !record.needs_regen) {
        if (record.ok) {
            launcher_model_set_bios_path(m, candidate);
        } else {
            // The current BIOS stays; the status says why the pick was not taken.
            launcher_text::copy(m->bios_status, record.message[0] ? record.message : kRefused);
            // The next refresh empties this field, so the refusal shows only until the status is
            // computed again.
            launcher_text::copy(m->bios_refused_path, candidate);
        }
        return;
    }
    // Reached when the check gave no answer or a rebuild is needed. The host's message is used
    // only if it answered.
    const char* message = !answered ? kVerifyFailed : record.message[0] ? record.message : kNotCompiled;
    launcher_text::copy(m->bios_pending_path, candidate);
    launcher_text::copy(m->bios_status, message);
    // Outside set-up the pick waits for confirmation and the settings stay untouched; inside it is
    // adopted at once.
    if (!m->setup_open) {
        m->bios_confirm_open = 1;
        return;
    }
    // Only the first pick records the old path. Going from A to B and then to C still restores A,
    // not B, which was not built.
    if (!m->bios_restore_previous) launcher_text::copy(m->bios_previous_path, m->settings.bios_path);
    m->bios_restore_previous = 1;
    launcher_text::copy(m->settings.bios_path, candidate);
    char kept[256];
    launcher_text::copy(kept, message);
    launcher_model_refresh_bios_status(m);
    if (!m->bios_status[0]) launcher_text::copy(m->bios_status, kept);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_reopen_setup) {
        m->bios_reopen_setup = 0;
        m->setup_open = 1;
    }
    // The status may still describe the dropped pick, so it is computed again for the BIOS in the
    // settings.
    launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    // The current path must be saved before the pick overwrites it, and the pick copied before its
    // own field is emptied.
    launcher_text::copy(m->bios_previous_path, m->settings.bios_path);
    launcher_text::copy(m->settings.bios_path, m->bios_pending_path);
    m->bios_pending_path[0] = '\0';
    m->bios_restore_previous = 1;
    launcher_model_refresh_bios_status(m);
    if (m->setup_wizard_offered)
        start_bios_rebuild(m);
    else
        restore_previous(m);
    // `start_bios_rebuild` reads this flag to choose between set-up and undoing the switch, so it
    // is cleared only afterwards.
    m->bios_reopen_setup = 0;
}

int32_t launcher_model_bios_blocks_play(const LauncherModel* m) {
    // Only a console that can rebuild its game with a new BIOS has anything
    // to offer here; elsewhere a bad BIOS simply keeps Play off.
    if (!m || !m->bios_supported || !m->setup_wizard_offered || m->job_running) return 0;
    if (!game_file_readable(m)) return 0;
    if (is_disc_console(m) && !disc_verdict_open(m)) return 0;
    if (!m->settings.bios_path[0]) return 0;
    return m->bios_needs_regen || !m->bios_ok ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m && launcher_model_bios_blocks_play(m)) m->bios_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (!m) return;
    m->bios_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_prompt_open = 0;
    if (m->setup_wizard_offered)
        start_bios_rebuild(m);
    else
        restore_previous(m);
    m->bios_reopen_setup = 0;
}

int32_t launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->setup_wizard_offered && !m->build_required && has_prepare_callback(m) ? 1 : 0;
}

int32_t launcher_model_setup_needs_bios_regen(const LauncherModel* m) {
    if (!m || !m->setup_wizard_offered || !m->bios_supported || !m->settings.bios_path[0]) return 0;
    return m->bios_needs_regen ? 1 : 0;
}

// The first failing condition supplies the text. Null also means that no rebuild is needed, so
// `launcher_model_can_start_bios_regen` tests the need separately.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (!has_prepare_callback(m)) return "Generate is unavailable (project/SDK not found)";
    if (!game_file_readable(m)) return "Select a disc image first";
    if (m->disc_count > 1 && !all_discs_ready(m)) return "Locate every disc of the set first";
    if (is_disc_console(m) && !disc_verdict_open(m)) return "Disc image not accepted";
    return nullptr;
}

int32_t launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m) ? 1
                                                                                                  : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!launcher_model_can_start_bios_regen(m)) return;
    // `start_bios_rebuild` closes set-up, so the wish to return there is noted first.
    if (m->setup_open) m->bios_reopen_setup = 1;
    start_bios_rebuild(m);
}

int32_t launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->rom_set) return 0;
    if (m->bios_supported && !m->bios_ok) return 0;
    if (!all_discs_ready(m)) return 0;
    if (m->build_required && !m->media_prepared) return 0;
    if (is_disc_console(m)) {
        if (!disc_verdict_open(m)) return 0;
        if (m->netplay_enabled && !m->disc_netplay_id) return 0;
    }
    return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_open = 0;
    m->job_detail[0] = '\0';
    m->status_message[0] = '\0';
}

int32_t launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !game_file_readable(m)) return 0;
    // An enabled patch with no file blocks the launch; when patching is off, the empty path does
    // not matter.
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return 0;
    // Disc consoles are judged by the verdict and others by the configured checks, not by both.
    if (is_disc_console(m)) {
        if (!disc_verdict_open(m)) return 0;
    } else if (!lm_configured_checks_pass(m)) {
        return 0;
    }
    if (m->bios_supported && !m->bios_ok) return 0;
    return m->job_running ? 0 : 1;
}

int32_t launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_enabled) return 0;
    if (!is_disc_console(m)) return 1;
    // Stricter than launching: a verdict of 2 can play alone, but netplay needs 1 together with an
    // id and a title.
    return m->rom_set && m->disc_verdict == 1 && m->disc_netplay_id != 0 && m->disc_title[0] ? 1 : 0;
}
