// The Mods view (view 4; its entry point `draw_mods_view` is in
// extra_screens.h): the ROM PATCH block when the game offers cartridge
// patching, the list of mod packages that failed to load, the switch between
// the features page and the installed-packages page, and that second page
// with its package list, details, versions, removal and options.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

void draw_rom_patch_block(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
// The Install button both pages show.
void draw_mod_install_button(LauncherModel* model);

}  // namespace qui
