// The launcher's fonts and style: the font files beside the program (a main
// Latin font with a Japanese font and a symbol font merged in, DejaVu
// standing in for a main or symbol font that is missing), rebuilt whenever
// the UI scale changes or emoji sprites were added, with the GUI's own font
// in place of a main font that cannot be read.
#pragma once

#include <string>

#include "launcher/ui/launcher_theme.h"

namespace qui {

struct LauncherFontFiles {
    std::string main, cjk, symbols;
    std::string fallback;  // for a main or symbol font that is missing
};

// The files under "assets/fonts/" resolved against the executable's folder.
LauncherFontFiles launcher_font_files();

// Clears and rebuilds the font atlas at the theme's size for `ui_scale`,
// adds the emoji sprites, and applies the theme's style. Returns whether the
// main font file was used (false: the built-in font stands in).
bool rebuild_fonts_and_style(const LauncherTheme& theme, float ui_scale, const LauncherFontFiles& files);

}  // namespace qui
