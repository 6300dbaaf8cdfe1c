/*
 * Holds the table of panels and decides which of them a screen gets. A name passes three gates in
 * find_composed: the caller's list, the table and the row's availability test. Those tests read
 * the model on each call, so a panel can come and go as the model changes.
 */
#include "launcher/ui/panel_registry.h"

#include <cstring>

#include "launcher/model_media.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/panel_audio.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/panel_display.h"
#include "launcher/ui/panel_game.h"
#include "launcher/ui/panel_hotkeys.h"
#include "launcher/ui/panel_identity.h"
#include "launcher/ui/panel_solar.h"
#include "launcher/ui/panel_system.h"

namespace qui {

// The first row with a matching name wins, so names must be unique; the null name in the last row
// stops the scan.
const PanelRow kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Kind 2 is enough by itself, kind 1 also needs a save path, and other kinds or a missing profile
// hide the panel.
bool avail_save(const LauncherModel* m) {
    if (!m->system_profile) return false;
    const int32_t kind = m->system_profile->save_kind;
    return kind == 2 || (kind == 1 && m->has_save_path);
}

bool avail_system(const LauncherModel* m) { return m->bios_supported != 0; }

bool avail_solar(const LauncherModel* m) { return m->solar_offered != 0; }

bool avail_identity(const LauncherModel* m) { return m->identity_offered != 0; }

// One port that passes is enough; with no ports the loop never runs and the panel stays hidden.
bool avail_tpak(const LauncherModel* m) {
    const int32_t ports = launcher_model_pak_ports(m);
    for (int32_t port = 0; port < ports; ++port)
        if (pak_kind_has_body(launcher_model_tpak_enabled(m, port))) return true;
    return false;
}

bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

// A listed name the table does not know gives null, just as an unlisted one does, so a misspelt
// entry is not reported.
const PanelRow* find_composed(const char* const* list, const char* name, const LauncherModel* model) {
    if (!list || !name) return nullptr;
    bool listed = false;
    for (const char* const* n = list; *n; ++n)
        if (std::strcmp(*n, name) == 0) listed = true;
    if (!listed) return nullptr;
    const PanelRow* row = launcher_panel_find(name);
    if (!row) return nullptr;
    return launcher_panel_available(row, model) ? row : nullptr;
}

}  // namespace qui

extern "C" {

const qui::PanelRow* launcher_panels_all() { return qui::kPanelRegistry; }

const qui::PanelRow* launcher_panel_find(const char* name) {
    if (!name) return nullptr;
    for (const qui::PanelRow* r = qui::kPanelRegistry; r->name; ++r)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

// A row without a test is offered without looking at the model; a null row is not offered.
int launcher_panel_available(const qui::PanelRow* panel, const LauncherModel* model) {
    if (!panel) return 0;
    if (!panel->available) return 1;
    return panel->available(model) ? 1 : 0;
}

const char* launcher_backend_name() { return "Dear ImGui"; }

}
