// The launcher's panels: every panel the screens know, with the page and
// column it belongs to, whether the console's model offers it and how it
// is drawn. Each console's system profile lists by name the panels it wants
// on the dashboard, the settings page and the controller page; pages find
// them here.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

using PanelDraw = void (*)(LauncherModel* model, const LauncherTheme& theme);
using PanelAvailable = bool (*)(const LauncherModel* model);

struct PanelRow {
    const char* name;       // null ends the table
    int32_t page;           // 0 dashboard, 1 settings, 2 controller page
    int32_t column;         // 0 left, 1 right, 2 full width
    PanelAvailable available;  // null: always
    PanelDraw draw;
};

extern const PanelRow kPanelRegistry[];

// The row of `name` when the null-terminated composition `list` names it,
// the registry knows it and the model offers it; else null.
const PanelRow* find_composed(const char* const* list, const char* name, const LauncherModel* model);

bool avail_save(const LauncherModel* model);
bool avail_system(const LauncherModel* model);
bool avail_solar(const LauncherModel* model);
bool avail_identity(const LauncherModel* model);
bool avail_tpak(const LauncherModel* model);
bool avail_input(const LauncherModel* model);

}  // namespace qui

// The registry for hosts and tools, by plain names.
extern "C" {
const qui::PanelRow* launcher_panels_all();
const qui::PanelRow* launcher_panel_find(const char* name);
int launcher_panel_available(const qui::PanelRow* panel, const LauncherModel* model);
const char* launcher_backend_name();
}
