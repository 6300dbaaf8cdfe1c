/*
 * Draws the BIOS row and, below it, the actions that fit the console named by the system profile.
 * Nothing is changed directly: Browse opens a picker, and the other buttons send requests to the
 * model, whose state is read again on the next frame. The status line comes last and starts at the
 * column measured while drawing the row, so the verdict sits under the path it speaks of.
 */
#include "launcher/ui/panel_system.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/model_jobs.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The check's verdict under the BIOS row, or why a picked file was not used.
void draw_bios_status(const LauncherModel* m, const LauncherTheme& t, float indent) {
    if (!m->bios_status[0]) return;
    // The extra 160 bytes hold the file name and the fixed words around it; snprintf cuts off
    // anything longer.
    char line[sizeof m->bios_status + 160];
    if (m->bios_refused_path[0]) {
        const std::string_view name = launcher_text::file_name(m->bios_refused_path);
        // The name is a view with its own length, so it is printed with an explicit count instead
        // of relying on a terminator.
        std::snprintf(line, sizeof line, "%.*s was not used: %s", static_cast<int>(name.size()), name.data(),
                      m->bios_status);
    } else {
        launcher_text::copy(line, m->bios_status);
    }
    ImGui::SetCursorPosX(indent);
    outcome_line(line, launcher_model_bios_status_is_warning(m) != 0, t);
}

}  // namespace

void panel_system_draw(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("system", 0.0f, true);
    draw_system_controls(m, t);
    compat::end_auto_child();
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& t) {
    // Stays pushed for the whole card, so a return added before the matching PopStyleVar would
    // leave the style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    eyebrow_tracked("SYSTEM");
    // A missing profile or id becomes an empty string, which keeps strcmp valid and selects
    // neither console.
    const char* id = m->system_profile && m->system_profile->platform_id ? m->system_profile->platform_id : "";
    const bool gba = std::strcmp(id, "gba") == 0, psx = std::strcmp(id, "psx") == 0;
    const char* bios = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", tr("BIOS"));
    ImGui::SameLine(0.0f, t.space_md);
    const float indent = ImGui::GetCursorPosX();
    char shown[192];
    // Leaves room for the 96-wide Browse button and one gap: 400 available with a gap of 8 gives
    // 296. Very narrow windows still get 50.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - t.space_sm);
    if (bios[0]) {
        // A BIOS the check does not accept must not look like one it does.
        elide_left(bios, room, shown, sizeof shown);
        ImGui::TextColored(m->bios_ok && !m->bios_needs_regen ? t.text : t.warn, "%s", shown);
    } else {
        elide_left(tr(gba ? "Retail GBA BIOS required" : "OpenBIOS"), room, shown, sizeof shown);
        ImGui::TextColored(t.text_dim, "%s", shown);
    }
    ImGui::SameLine(0.0f, 0.0f);
    // Placed from the region's edge, so the button stays put however long the shown path is.
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 96.0f);
    if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);

    if (psx || bios[0]) {
        // Label width plus gap repeats the offset of the path above, lining the buttons up with
        // it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + t.space_md);
        if (psx) {
            // Read once before the button, so BeginDisabled and EndDisabled stay paired even if
            // the click changes the path.
            const bool set = bios[0] != '\0';
            if (!set) ImGui::BeginDisabled();
            if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
            if (!set) ImGui::EndDisabled();
            compat::item_tooltip(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
            if (m->pgo_optimize) {
                ImGui::Dummy(ImVec2(0, 14));
                ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
                ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided "
                                            "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may "
                                            "optimize independently."));
                ImGui::PopStyleColor();
                ImGui::Dummy(ImVec2(0, 8));
                // The disc counts as ready only with a path and a size label other than "--";
                // string_view compares the characters, not the pointers.
                const bool ready = m->rom_set && m->rom_path[0] && std::string_view(m->rom_size_label) != "--";
                // Held in a constant for the same pairing reason, since the click may start a job.
                const bool enabled = ready && !m->job_running;
                if (!enabled) ImGui::BeginDisabled();
                if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
                if (!enabled) ImGui::EndDisabled();
                if (enabled)
                    compat::item_tooltip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                         "Uses existing generated C (no setup wizard).");
                else
                    compat::item_tooltip(m->job_running ? "A build job is already running." : "Select a disc image first.");
            }
        } else {
            if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
            compat::item_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                     : "Stop using this BIOS and go back to the one included with this build.");
        }
    }
    draw_bios_status(m, t, indent);
    ImGui::PopStyleVar();
}


}  // namespace qui
