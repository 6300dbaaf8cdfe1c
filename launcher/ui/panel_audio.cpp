/*
 * Draws the sound card afresh each frame from the LauncherModel and hands a click straight to a
 * launcher_model_ function, so no widget state is kept between frames. panel_audio_draw chooses
 * the child window, and draw_audio_controls fills it the same way in both cases. The optional rows
 * appear only when the model sets their offered flag or holds a list with entries.
 */
#include "launcher/ui/panel_audio.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/caption_lookup.h"
#include "launcher/model_display.h"
#include "launcher/model_media.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// A console whose game keeps its own sound rate offers none to choose.
bool sample_rate_offered(const LauncherModel* m) { return !m->system_profile || !m->system_profile->audio_panel_switch; }

}  // namespace

bool audio_panel_sized_by_content(const LauncherModel* m) {
    return m->spu_hq_offered || (m->language_list && m->language_count > 0) ||
           (m->audio_list && m->audio_count > 0) || !sample_rate_offered(m);
}

// Leaves the cursor on the caption's line, so the control must be the next item drawn. With 400
// left after the caption and a control of 150, the cursor moves on by 250. With 155 left, the
// remaining 5 would lose to a larger t.space_md, and the control then runs past the edge.
void right_aligned_row(const LauncherTheme& t, const char* caption, float control_width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", tr(caption));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(t.space_md, ImGui::GetContentRegionAvail().x - control_width));
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme& t) {
    const bool by_content = audio_panel_sized_by_content(m) || !g_settings_two_col;
    if (by_content) {
        compat::begin_auto_child("audio", 0.0f, true);
        draw_audio_controls(m, t);
        compat::end_auto_child();
    } else {
        // This child has no scrollbar and ignores the wheel, so rows that don't fit its height
        // can't be reached. It is therefore used only in the two-column page, and only when the
        // predicate above finds no need for content sizing.
        ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        draw_audio_controls(m, t);
        ImGui::EndChild();
    }
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
    eyebrow_tracked("AUDIO");
    if (sample_rate_offered(m)) {
        right_aligned_row(t, "Sample rate");
        if (ImGui::Button(launcher_model_freq_label(m), ImVec2(150, 30))) launcher_model_cycle_freq(m);
    }
    right_aligned_row(t, "Volume");
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0.0f, 6.0f);
    // The value is centred in a slot 74 wide, so the plus button stays put when 95% grows to 100%.
    // The row adds up to 32 + 6 + 74 + 6 + 32 = 150, the default width right_aligned_row reserved.
    const float slot = ImGui::GetCursorPosX();
    char volume[16];
    std::snprintf(volume, sizeof volume, "%d%s", m->settings.volume, "%");
    ImGui::SetCursorPosX(slot + (74.0f - ImGui::CalcTextSize(volume).x) * 0.5f);
    ImGui::TextUnformatted(volume);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(slot + 74.0f + 6.0f);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    ImGui::PopID();

    if (m->audio_list && m->audio_count > 0) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(t.text_dim, "%s", tr("Output device"));
        ImGui::SameLine(0.0f, t.space_md);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
            // An empty stored name stands for the system default, and choosing that entry passes
            // null instead of a name.
            if (ImGui::Selectable(tr("(system default)"), m->settings.audio_device[0] == '\0'))
                launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_count; ++i) {
                const char* name = m->audio_list[i];
                if (!name || !*name) continue;
                // The index keeps two devices with the same name apart as ImGui items, though both
                // show as selected because the match is by name.
                ImGui::PushID(i);
                if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
                    launcher_model_set_audio_device(m, name);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (m->spu_hq_offered) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(t.text_dim, "%s", tr("High-quality SPU"));
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             std::max(t.space_md, ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight()));
        bool hq = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
    }
    if (m->msu1_offered) {
        bool on = m->settings.msu1_enabled != 0;
        if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
        if (m->msu1_help && *m->msu1_help) {
            ImGui::SameLine(0.0f, 6.0f);
            ImGui::TextColored(t.accent, "(?)");
            compat::item_tooltip(m->msu1_help, compat::TooltipDelay::Normal, 360.0f);
        }
        ImGui::SameLine(0.0f, 14.0f);
        char shown[192];
        // Keeps 78 for the Browse button and a small gap, but gives the text at least 50 even in a
        // narrow card.
        elide_left(m->settings.msu1_dir[0] ? m->settings.msu1_dir : tr("(not set)"), std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t.space_sm), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(t.text_dim, "%s", shown);
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 78.0f);
        // The callback holds the bare model pointer, so the model must outlive the pick. A null
        // path leaves the stored folder alone.
        if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
            ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
                if (path) launcher_model_set_msu1_dir(m, path);
            });
    }
    if (m->language_list && m->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        right_aligned_row(t, "Language");
        if (ImGui::Button(launcher_model_language_label(m), ImVec2(150, 30))) launcher_model_cycle_language(m);
    }
}

}  // namespace qui
