/*
 * Picks the console's panels by name from the system profile's list and places them in one of
 * three arrangements. Below 820 they stack in one column; on a wider window the game panel takes a
 * left column 400 wide and the rest share the right one, whose shape depends on whether there is a
 * save panel and on the player count. A name with no panel gives a null row and is skipped. The
 * fill-height flags are shared state that the game and save panels are drawn under, so they are
 * set just before the draw.
 */
#include "launcher/ui/dashboard.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/model_media.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/panel_registry.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

// Puts the gap in front of the panel, so an absent panel leaves no empty space behind.
void spaced(const PanelRow* row, LauncherModel* m, const LauncherTheme& t, float gap) {
    if (!row) return;
    ImGui::Dummy(ImVec2(0, gap));
    row->draw(m, t);
}

// The transparent background is popped straight after BeginChild, which has read it by then, so
// panels drawn inside get the theme's own child colour. The caller must end the child.
void begin_clear_child(const char* id, const ImVec2& size, ImGuiWindowFlags flags = 0) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, size, false, flags);
    ImGui::PopStyleColor();
}

void begin_clear_auto_child(const char* id, float width) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    compat::begin_auto_child(id, width, false);
    ImGui::PopStyleColor();
}

}  // namespace

void draw_dashboard(LauncherModel* m, const LauncherTheme& t, float width) {
    const char* const* list = m->system_profile ? m->system_profile->dashboard_panels : nullptr;
    if (!list) return;
    const PanelRow* game = find_composed(list, "game", m);
    const PanelRow* controller = find_composed(list, "controller", m);
    const PanelRow* save = find_composed(list, "save", m);
    const PanelRow* tpak = find_composed(list, "tpak", m);
    const PanelRow* identity = find_composed(list, "identity", m);
    const float gap = t.space_md;

    if (width < 820.0f) {
        g_game_fill_h = false;
        if (game) game->draw(m, t);
        if (controller) {
            if (game) ImGui::Spacing();
            controller->draw(m, t);
        }
        for (const PanelRow* row : {tpak, identity, save})
            if (row) {
                ImGui::Spacing();
                row->draw(m, t);
            }
        return;
    }

    // With a save panel, the game column is only as high as its content.
    if (save) {
        if (game) {
            begin_clear_auto_child("dash_l", 400.0f);
            g_game_fill_h = false;
            game->draw(m, t);
            compat::end_auto_child();
            if (!controller) return;
            ImGui::SameLine(0.0f, gap);
        }
        if (launcher_model_visible_player_count(m) <= 2) {
            begin_clear_auto_child("dash_r", 0.0f);
            if (controller) controller->draw(m, t);
            spaced(tpak, m, t, gap);
            spaced(identity, m, t, gap);
            spaced(save, m, t, gap);
            compat::end_auto_child();
        } else {
            // With more than two players the right column is limited to the height left in the
            // window, and the controller panel scrolls in a child of its own. That child leaves
            // 300 plus one gap for the panels below: with 700 available and a gap of 12 it gets
            // 388, and it keeps at least 100.
            begin_clear_child("dash_r", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y)),
                              ImGuiWindowFlags_NoScrollbar);
            begin_clear_child("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap)));
            if (controller) controller->draw(m, t);
            ImGui::EndChild();
            spaced(tpak, m, t, gap);
            spaced(identity, m, t, gap);
            // The flag is raised for this one draw and lowered again, so that a later draw of the
            // save panel does not inherit it.
            g_save_fill_h = true;
            spaced(save, m, t, gap);
            g_save_fill_h = false;
            ImGui::EndChild();
        }
        return;
    }

    // Without a save panel the game panel may use the full column height.
    if (game) {
        begin_clear_child("dash_l", ImVec2(400.0f, ImGui::GetContentRegionAvail().y));
        g_game_fill_h = true;
        game->draw(m, t);
        g_game_fill_h = false;
        ImGui::EndChild();
        if (!controller) return;
        ImGui::SameLine(0.0f, gap);
    }
    begin_clear_child("dash_r", ImVec2(0, 0));
    if (controller) controller->draw(m, t);
    spaced(tpak, m, t, gap);
    spaced(identity, m, t, gap);
    ImGui::EndChild();
}

}  // namespace qui
