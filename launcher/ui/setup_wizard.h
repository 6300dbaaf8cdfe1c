// The first-run setup wizard: a modal in front of the launcher until every
// file the game needs is chosen (a build toolchain for games built on the
// player's machine, a BIOS image, the game file or every disc), optionally
// followed by a preparation step, with the "Setup progress" modal standing
// in for it while a background job of the model runs. The frame calls
// `draw_setup_wizard_modal` (extra_screens.h); it shows only when the
// launcher profile offers the wizard, which this game's does not.
#pragma once

#include <cstddef>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

enum class SetupConsoleKind { PlayStation, Gba, Snes, Other };

// The console kind that picks the wizard's texts, from the console name.
SetupConsoleKind setup_console_kind(const char* console_name);

void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);

// The longest prefix of `text` (`length` bytes) that ends on a character
// boundary and, followed by "…", still `fits`; found by bisection, since
// measuring wrapped text is the expensive part.
template <class Fits>
std::size_t setup_fit_prefix(const char* text, std::size_t length, Fits&& fits) {
    std::size_t lo = 0, hi = length;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
    return lo;
}

}  // namespace qui
