#include "launcher/ui/assist_tools.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/model_capture.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

const char* key_name(int32_t code) {
    if (code <= 0) return "(unbound)";
    const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return n && *n ? n : "(unbound)";
}

void shortcut_table(LauncherModel* m, const LauncherTheme& t) {
    const bool mode = m->assist_offered != 0;
    ImGui::TextColored(t.accent_alt, "%s", tr(mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(t.text_dim, "%s",
                       tr(mode ? "Global controls; they only operate while Assist Tools is enabled."
                               : "Press a controller button or chord."));
    const bool pad_column = assist_pad_column_available(m);
    const bool psx = m->system_profile && m->system_profile->platform_id &&
                     std::strcmp(m->system_profile->platform_id, "psx") == 0;
    if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->assist_count; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->assist_names[i] ? m->assist_names[i] : "");
            ImGui::TableSetColumnIndex(1);
            ImGui::PushID("key");
            const bool key_wait = m->capture_active && m->capture_assist && !m->capture_pad && m->capture_index == i;
            if (ImGui::Button(key_wait ? tr("[ press a key... ]") : key_name(m->settings.assist_key[i]), ImVec2(170, 0)))
                launcher_model_begin_assist_capture(m, i, 0);
            ImGui::PopID();
            if (pad_column) {
                ImGui::TableSetColumnIndex(2);
                ImGui::PushID("pad");
                const bool pad_wait = m->capture_active && m->capture_assist && m->capture_pad && m->capture_index == i;
                const int code = m->settings.assist_pad[i];
                char label[96], text[112];
                settings_pad_label(code, label, sizeof label);
                std::snprintf(text, sizeof text, psx && code >= 1 && code <= 999 ? "select + %s" : "%s", label);
                if (ImGui::Button(pad_wait ? tr("[ press a button... ]") : text, ImVec2(170, 0)))
                    launcher_model_begin_assist_capture(m, i, 1);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (pad_column)
        draw_assist_pad_chord_hint(m, t);
    else
        ImGui::TextColored(t.text_dim, "%s",
                           tr(m->settings.player_source[0] == 2
                                  ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                  : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    if (ImGui::Button(tr(mode ? "Reset Assist Controls" : "Reset Host Shortcuts"))) launcher_model_reset_assist_bindings(m);
    if (m->capture_active && m->capture_assist)
        ImGui::TextColored(t.warn, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

void draw_assist_tools(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("assist_tools_page", 0.0f, true);
    eyebrow_tracked("ASSIST TOOLS / CHEATS");
    bool enabled = m->settings.assist_tools != 0;
    if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) m->settings.assist_tools = enabled ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
    ImGui::TextWrapped("%s", m->assist_help && *m->assist_help
                                 ? m->assist_help
                                 : tr("This optional host mode enables game-specific convenience features. The game "
                                      "window should disclose when it is active."));
    ImGui::PopStyleColor();
    if (m->assist_ff_min < m->assist_ff_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(t.accent_alt, "%s", tr("FAST-FORWARD SPEED"));
        ImGui::TextColored(t.text_dim, "%s", tr("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        int speed = m->settings.assist_ff_multiplier;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->assist_ff_min, m->assist_ff_max, "%dx"))
            m->settings.assist_ff_multiplier = speed;
    }
    if (m->assist_rebind_offered) {
        ImGui::Dummy(ImVec2(0, 8));
        if (m->assist_count > 0 && m->assist_names) shortcut_table(m, t);
    }
    compat::end_auto_child();
}

}  // namespace qui
