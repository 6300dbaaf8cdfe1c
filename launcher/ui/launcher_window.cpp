/*
 * Runs one launcher window from start to finish for a C host. It opens the platform window, builds
 * a model on the heap from the host's settings and profile, hands both to the backend's frame
 * loop, then commits and saves the settings and turns the chosen action into a return code. The
 * mod callbacks arrive through a separate setter that has to be called before the window runs,
 * because the model picks them up during set-up.
 */
#include "launcher/ui/launcher_window.h"

#include <cstring>
#include <memory>

#include "launcher/bindings_dispatch.h"
#include "launcher/boot_timing.h"
#include "launcher/file_pickers.h"
#include "launcher/fixed_text.h"
#include "launcher/launcher_platform.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_startup.h"
#include "launcher/snes_settings.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_session.h"

namespace {

// Only the pointer is kept, so the host's record must outlive the windows that use it.
const QuarlLauncherCModCallbacks* g_mod_callbacks = nullptr;

void copy_out(char* out, int out_size, const char* text) {
    if (!out || out_size <= 0) return;
    launcher_text::copy(out, static_cast<std::size_t>(out_size), text);
}

}  // namespace

namespace qui {

void attach_mod_callbacks(LauncherModel* model) {
    if (model) model->mod_callbacks = g_mod_callbacks;
}

// A null or empty name gives false.
bool settings_saved_on_close_for(const char* name) {
    return name && *name && launcher_text::equal_ci(name, "SUPER NINTENDO");
}

}  // namespace qui

extern "C" {

void quarl_launcher_set_mod_callbacks(const QuarlLauncherCModCallbacks* callbacks) { g_mod_callbacks = callbacks; }

int quarl_launcher_run_window(const char* title, LauncherSettings* settings, const LauncherProfile* profile,
                              const char* /*reserved*/, const char* given_rom_path, char* out_rom_path, int out_size) {
    using namespace corvane::launcher;
    // Cleared first, so a run that does not end in a relaunch leaves no program name from an
    // earlier one.
    g_last_relaunch_exe[0] = '\0';
    if (launcher_file_picker_selftest()) return 2;
    launcher_boot_timing_mark("qui:run_window:enter");
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", kLauncherWindowWidth, kLauncherWindowHeight))
        return 2;

    // The model is large; it lives on the heap for the window's lifetime.
    auto model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    if (profile) {
        launcher_platform_set_icon(&platform, profile->window_icon);
        // Loading comes before launcher_model_init, which is given these settings. With in_game
        // set, the host's values are used as passed.
        if (!profile->in_game) launcher_settings_load(settings, profile);
    }
    qui::np_install_model_hook();
    launcher_model_init(m, settings, profile, given_rom_path);
    qui::attach_mod_callbacks(m);
    m->settings_saved_on_close = qui::settings_saved_on_close_for(profile ? profile->console_name : nullptr) ? 1 : 0;
    launcher_binds_load(m, profile ? profile->config_path : nullptr, profile ? profile->keybinds_path : nullptr);
    // Taken after the key bindings are loaded and before the first frame, so the save below
    // receives the state before and after the player's changes.
    const LauncherSettings snapshot = m->settings;
    launcher_boot_timing_mark("qui:model+binds_ready");

    const qui::LauncherTheme theme = qui::launcher_theme_for(profile ? profile->platform_code : nullptr);
    const int action = launcher_backend_run(&platform, m, &theme);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("qui:platform_closed");
    // Commit and save happen for every action, quitting included.
    launcher_model_commit(m, settings);
    launcher_settings_save(&m->settings, &snapshot, profile);

    if (action == kActionPlay || action == kActionRelaunch) {
        if (out_rom_path && out_size > 0) {
            const char* effective = launcher_model_effective_rom_path(m);
            // The model's path wins, then the path the host gave, then an empty string.
            copy_out(out_rom_path, out_size, effective && *effective ? effective : (given_rom_path ? given_rom_path : ""));
        }
        if (action == kActionPlay) return 0;
        launcher_text::copy(g_last_relaunch_exe, m->built_game_path);
        return 3;
    }
    // Reached for an action other than play or relaunch; the host must not find match launch data
    // after a quit.
    if (settings) std::memset(settings->netplay_launch, 0, sizeof settings->netplay_launch);
    return 1;
}

}  // extern "C"
