// The window entry's outcomes without a display, and the font fallbacks:
// missing, unreadable or broken font files leave the GUI's own font.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_window.h"
#include "support/env_guard.h"
#include "ui_fixture.h"

namespace {

using test_support::EnvGuard;

class WindowEntry : public ui_test::UiTest {};

// A result of 2 means that no window could be opened and the caller should start the game
// directly.
TEST_F(WindowEntry, NoWindowMeansRunDirectlyAndChangesNothing) {
    EnvGuard driver("SDL_VIDEODRIVER", "dummy");
    LauncherSettings settings{};
    settings.volume = 55;
    // The buffer text and the volume are markers: a failed start must write to neither.
    char out[16] = "untouched";
    EXPECT_EQ(quarl_launcher_run_window(nullptr, &settings, &profile, nullptr, nullptr, out, sizeof out), 2);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(settings.volume, 55);
    // Null settings, profile and output are accepted on this path too.
    EXPECT_EQ(quarl_launcher_run_window("t", nullptr, nullptr, nullptr, nullptr, nullptr, 0), 2);
}

TEST_F(WindowEntry, MissingOrBrokenFontsFallBackToDejaVuThenTheBuiltInFont) {
    // The file exists and is not empty, so only parsing it can show that it is no font.
    put(path("broken.ttf"), std::string(4096, 'x'));
    qui::LauncherFontFiles files{path("missing.ttf"), path("missing-cjk.ttf"), path("missing-sym.ttf"),
                                 path("missing-fallback.ttf")};
    // False reports that no font file was usable; the atlas then holds just the built-in font.
    EXPECT_FALSE(qui::rebuild_fonts_and_style(theme, 1.0f, files));
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    files.main = path("broken.ttf");
    EXPECT_FALSE(qui::rebuild_fonts_and_style(theme, 2.0f, files));
    // The global scale is the inverse of the scale passed in: 1 / 2.0 = 0.5.
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    frames([] { ImGui::Text("still draws"); });
    const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    files.fallback = dejavu;  // the main font is still broken
    EXPECT_TRUE(qui::rebuild_fonts_and_style(theme, 1.0f, files));
    // A good main font is enough by itself; the missing fallback does not turn the result false.
    files.main = dejavu;
    files.fallback = path("missing-fallback.ttf");
    EXPECT_TRUE(qui::rebuild_fonts_and_style(theme, 1.0f, files));
}

}  // namespace
