// The theme table and the shared widgets' text and path rules.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/launcher_widgets.h"
#include "ui_fixture.h"

namespace {

using namespace qui;

// Each row compares the theme of `code` with the theme of `same_as`, so the colour table is not
// repeated here. The rows pin the matching rules: "GBA" gives the "gba" theme, so case does not
// matter, "gbz" still gets the "gb" theme, and "n6x" falls to the default instead of "n64".
TEST(LauncherTheme, PlatformCodeChoosesTheTheme) {
    const LauncherTheme gba = launcher_theme_for("gba"), def = launcher_theme_for(nullptr);
    struct Case {
        const char* code;
        // Null asks for the default theme, the one launcher_theme_for(nullptr) returns.
        const char* same_as;
        int scanlines;
    };
    for (const Case& c : {Case{"gba", "gba", 0}, Case{"GBA", "gba", 0}, Case{"gbc", "gbc", 0}, Case{"gb", "gb", 0},
                          Case{"gbz", "gb", 0}, Case{"genesis", "ge", 1}, Case{"psx", "ps", 0}, Case{"n64", "n64", 0},
                          Case{"n6x", nullptr, 1}, Case{"snes", nullptr, 1}, Case{"vb", nullptr, 1},
                          Case{"smsgg", nullptr, 1}, Case{"nes", "nes", 1}, Case{"nds", "nds", 0}}) {
        const LauncherTheme t = launcher_theme_for(c.code);
        const LauncherTheme want = launcher_theme_for(c.same_as);
        EXPECT_EQ(t.accent.x, want.accent.x) << c.code;
        EXPECT_EQ(t.bg.z, want.bg.z) << c.code;
        EXPECT_EQ(t.scanlines, c.scanlines) << c.code;
    }
    // The loop alone would also pass if nearly all codes shared one theme. These fixed values tie
    // the table down and show that "gba" and the default differ.
    EXPECT_FLOAT_EQ(gba.accent.x, 0.463f);
    EXPECT_FLOAT_EQ(def.accent.x, 0.604f);
    EXPECT_NE(launcher_theme_for("gbc").accent.x, launcher_theme_for("gb").accent.x);
    // GB and NDS put dark text on the neon button.
    EXPECT_LT(launcher_theme_for("gb").on_accent.x, 0.1f);
    EXPECT_LT(launcher_theme_for("nds").on_accent.x, 0.1f);
    EXPECT_EQ(gba.on_accent.x, 1.0f);
}

// Relative paths are joined to the folder and backslashes become slashes. Absolute paths keep
// their place, and empty or null input gives the folder itself.
TEST(LauncherAsset, ResolvesAgainstTheExecutableFolder) {
    set_asset_folder_for_tests("/opt/corvane/");
    EXPECT_EQ(asset("assets\\img\\pad.tga"), "/opt/corvane/assets/img/pad.tga");
    EXPECT_EQ(asset("/abs/x.ttf"), "/abs/x.ttf");
    // A drive letter makes the path absolute, so only its separators change.
    EXPECT_EQ(asset("C:\\fonts\\a.ttf"), "C:/fonts/a.ttf");
    EXPECT_EQ(asset(""), "/opt/corvane/");
    EXPECT_EQ(asset(nullptr), "/opt/corvane/");
    // The folder may come without its closing slash; the join adds one.
    set_asset_folder_for_tests("/opt/corvane");
    EXPECT_EQ(asset("a"), "/opt/corvane/a");
    // The folder is held outside the test, so this test's path must not stay behind for the tests
    // after it.
    set_asset_folder_for_tests("");
}

class LauncherWidgets : public ui_test::UiTest {};

// A disabled call to action draws no accent: it must not look pressable.
TEST_F(LauncherWidgets, DisabledCallToActionLooksDisabled) {
    // Draws one frame and counts the vertices in one of the theme's three accent colours. A vertex
    // that matches two of them counts twice, which does no harm because only zero or non-zero is
    // checked.
    auto accent_vertices = [&](bool enabled) {
        int count = 0;
        frame([&] {
            ImGui::Begin("cta");
            // The call stands left of && so that the button is drawn in both cases; with !enabled
            // first, the enabled one would be skipped.
            EXPECT_FALSE(neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true) && !enabled);
            // Alpha is forced to opaque on both sides, so a translucent accent, such as a glow,
            // counts as well.
            for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer)
                for (const ImVec4& c : {theme.accent, theme.accent_deep, theme.on_accent})
                    count += (v.col | IM_COL32_A_MASK) == (col(c) | IM_COL32_A_MASK);
            ImGui::End();
        });
        return count;
    };
    EXPECT_GT(accent_vertices(true), 0);
    EXPECT_EQ(accent_vertices(false), 0);
}

// No colour of the dark preset's blue accents survives into the launcher's
// style (dialog title bars, slider grabs, selections and the like).
TEST_F(LauncherWidgets, StyleKeepsNoneOfThePresetsBlues) {
    // The preset is written to a style of its own; the context's style keeps what the fixture
    // applied.
    ImGuiStyle preset;
    ImGui::StyleColorsDark(&preset);
    const ImGuiStyle& applied = ImGui::GetStyle();
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        const ImVec4 p = preset.Colors[i], a = applied.Colors[i];
        // Blue must lead red by more than 0.25 and green by more than 0.1. A colour of (0.26,
        // 0.59, 0.98) leads by 0.72 and 0.39 and counts; a grey of (0.43, 0.43, 0.50) leads by
        // 0.07 and does not.
        const bool blue = p.z > p.x + 0.25f && p.z > p.y + 0.1f;
        if (!blue) continue;
        // Alpha is left out, so the preset's blue at another opacity still fails.
        EXPECT_FALSE(p.x == a.x && p.y == a.y && p.z == a.z) << ImGui::GetStyleColorName(i) << " keeps the preset's blue";
    }
}

// Text is cut from the front and the cut is marked with an ellipsis, the three bytes E2 80 A6. All
// of it runs inside a frame because CalcTextSize needs the current font.
TEST_F(LauncherWidgets, ElideLeftKeepsTheEndThatFits) {
    frame([&] {
        char out[64];
        elide_left("short", 1000.0f, out, sizeof out);
        EXPECT_STREQ(out, "short");
        const float full = ImGui::CalcTextSize("/home/user/games/bios.bin").x;
        // One pixel less than the full width is enough to force a cut.
        elide_left("/home/user/games/bios.bin", full - 1.0f, out, sizeof out);
        EXPECT_EQ(std::string(out).rfind("\xE2\x80\xA6", 0), 0u) << out;
        EXPECT_EQ(std::string(out).substr(std::string(out).size() - 8), "bios.bin");
        EXPECT_LE(ImGui::CalcTextSize(out).x, full - 1.0f);
        // When not even the ellipsis fits, it is still written alone instead of an empty string.
        elide_left("abcdef", 1.0f, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6");
        elide_left("x", 0.0f, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6");
        // Here the width is ample and the buffer is the limit: three bytes hold "ab" and the
        // terminator.
        char tiny[3];
        elide_left("abcdef", 1000.0f, tiny, sizeof tiny);
        EXPECT_STREQ(tiny, "ab");
    });
}

TEST_F(LauncherWidgets, NeonButtonFiresOnlyWhenEnabled) {
    int enabled_hits = 0, disabled_hits = 0;
    // click() draws this six times, so the two clicks below make twelve frames. A count of exactly
    // 1 shows that hovering or holding does not fire again.
    auto draw = [&] {
        ImGui::Begin("w");
        if (neon_cta("##on", "PLAY", ImVec2(210, 46), true, true)) ++enabled_hits;
        if (neon_cta("##off", "PLAY", ImVec2(210, 46), false, false)) ++disabled_hits;
        // The size check must follow directly, since GetItemRectSize reads the last item
        // submitted.
        image_fit(LauncherTexture{}, 40, 30);
        EXPECT_EQ(ImGui::GetItemRectSize().x, 40.0f);  // an empty picture keeps its box
        ImGui::End();
    };
    ASSERT_TRUE(click(draw, "##on"));
    // click() returning true only says that the label was found; the counters tell whether the
    // button fired.
    ASSERT_TRUE(click(draw, "##off"));
    EXPECT_EQ(enabled_hits, 1);
    EXPECT_EQ(disabled_hits, 0);
}

}  // namespace
