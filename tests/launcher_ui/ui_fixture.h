// An in-memory Dear ImGui context (no window, no GL) with the launcher's
// theme and the GUI's built-in font, over a launcher model for a scratch
// folder: a test draws frames of any screen with it and clicks items by
// label.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "imgui_item_log.h"
#include "launcher/model_fixture.h"
#include "launcher/ui/launcher_theme.h"

namespace ui_test {

class UiTest : public launcher_test::ModelTest {
  protected:
    UiTest() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        theme = qui::launcher_theme_for("gba");
        qui::apply_theme_style(theme);
        qui::g_th = &theme;
    }
    ~UiTest() override {
        qui::g_th = nullptr;
        ImGui::DestroyContext();
    }

    // One frame of `draw`.
    void frame(const std::function<void()>& draw) {
        item_log().clear();
        ImGui::NewFrame();
        draw();
        // Every Begin, Push and group the screens opened was closed again.
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        EXPECT_EQ(g.CurrentWindowStack.Size, 1);
        EXPECT_EQ(g.ColorStack.Size, 0);
        EXPECT_EQ(g.StyleVarStack.Size, 0);
        EXPECT_EQ(g.BeginPopupStack.Size, 0);
        EXPECT_EQ(g.CurrentWindow->IDStack.Size, 1);
        ImGui::Render();
    }
    // Draws `settle` frames so child sizes and popups settle.
    void frames(const std::function<void()>& draw, int settle = 3) {
        for (int i = 0; i < settle; ++i) frame(draw);
    }
    // Finds `label` in a frame of `draw` and clicks it (press, then release).
    bool click(const std::function<void()>& draw, const std::string& label) {
        frames(draw, 3);
        auto it = item_log().find(label);
        if (it == item_log().end()) return false;
        const ImVec2 at = it->second.centre();
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return true;
    }
    // Popups open after the last frame.
    static int open_popups() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
    bool drawn(const std::string& label) const { return item_log().count(label) != 0; }

    qui::LauncherTheme theme;
};

}  // namespace ui_test
