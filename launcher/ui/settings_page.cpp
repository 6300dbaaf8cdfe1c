/*
 * Lays out the settings panels that the system profile lists by name, drawing each found panel
 * inside a child window of its own. The video and audio panels are placed first, then the loop
 * stacks other right-column panels under audio. The bottom edges recorded after each child decide
 * where the next one starts. Hotkeys are drawn last unless the loop has already placed them.
 */
#include "launcher/ui/settings_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/panel_audio.h"
#include "launcher/ui/panel_display.h"
#include "launcher/ui/panel_registry.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

// ImGui reads the child background when the child begins, so the transparent colour is popped at
// once and doesn't leak into children the panel opens itself.
void begin_column_child(const char* id, float width, bool by_content, float fixed_height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (by_content)
        compat::begin_auto_child(id, width, false);
    else
        ImGui::BeginChild(id, ImVec2(width, fixed_height), false);
    ImGui::PopStyleColor();
}

// Must receive the same by_content value as the matching begin call, because the two kinds of
// child are closed by different functions.
void end_column_child(bool by_content) {
    if (by_content)
        compat::end_auto_child();
    else
        ImGui::EndChild();
}

}  // namespace

void draw_settings(LauncherModel* m, const LauncherTheme& t) {
    const char* const* list = m->system_profile ? m->system_profile->settings_panels : nullptr;
    if (m->settings_saved_on_close) {
        ImGui::TextDisabled("%s", launcher_i18n_text("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    if (!list) return;
    const float gap = t.space_md;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float half = (avail - gap) * 0.5f;
    // With a 180 px label and a 12 px gap, half must reach 180 + 150 + 36 = 366, so two columns
    // need 744 px of available width.
    const bool two = half >= ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
    g_settings_two_col = two;
    const float column = two ? half : avail;
    const PanelRow* video = find_composed(list, "video", m);
    const PanelRow* audio = find_composed(list, "audio", m);
    const PanelRow* hotkeys = find_composed(list, "hotkeys", m);
    const bool psx = m->system_profile && m->system_profile->platform_id &&
                     std::strcmp(m->system_profile->platform_id, "psx") == 0;

    const ImVec2 start = ImGui::GetCursorPos();
    float left_bottom = start.y;
    if (video) {
        const bool by_content = !two || display_panel_sized_by_content(m);
        begin_column_child("set_l", column, by_content, 240.0f);
        video->draw(m, t);
        end_column_child(by_content);
        // Item rectangles are in screen space and cursor positions in scrolled window space: 500
        // on screen, window at 100, scrolled by 40, gives 440.
        left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }

    float right_x = start.x;
    float right_bottom = start.y;
    bool audio_drawn = false;
    if (audio) {
        if (two && video)
            ImGui::SameLine(0.0f, gap);
        else if (video)
            ImGui::SetCursorPos(ImVec2(start.x, left_bottom + gap));
        right_x = ImGui::GetCursorPosX();
        const bool by_content = !two || audio_panel_sized_by_content(m);
        begin_column_child("set_r", column, by_content, 240.0f);
        audio->draw(m, t);
        end_column_child(by_content);
        audio_drawn = true;
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }

    bool stacked = false, hotkeys_drawn = false;
    for (const char* const* n = list; *n; ++n) {
        const char* name = *n;
        if (!*name || !std::strcmp(name, "video") || !std::strcmp(name, "audio")) continue;
        if (!psx && !std::strcmp(name, "hotkeys")) continue;
        const PanelRow* row = find_composed(list, name, m);
        // Only column 1 panels are stacked here, except that on psx the hotkeys join the stack
        // whatever their column.
        if (!row || row->column != 1) {
            if (!(psx && row && !std::strcmp(name, "hotkeys"))) continue;
        }
        char id[64];
        std::snprintf(id, sizeof id, "set_r_%s", name);
        if (audio_drawn) ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
        begin_column_child(id, column, true, 0.0f);
        row->draw(m, t);
        end_column_child(true);
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        stacked = true;
        if (!std::strcmp(name, "hotkeys")) hotkeys_drawn = true;
    }
    // Returns to the left edge below the taller column, so whatever follows overlaps neither.
    if (audio_drawn && stacked) ImGui::SetCursorPos(ImVec2(start.x, std::max(left_bottom, right_bottom) + gap));
    if (hotkeys && !hotkeys_drawn) hotkeys->draw(m, t);
}

}  // namespace qui
