/*
 * Draws the assist page and writes its edits straight into the model's settings in the frame they
 * happen. Which sections appear depends on the model: the speed slider needs a real range, and the
 * binding table needs rebinding to be offered and names to show.
 */
#include "launcher/ui/assist_tools.h"

#include <imgui.h>

#include "launcher/caption_lookup.h"
#include "launcher/model_capture.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The same table serves two purposes; assist_offered only changes the wording, while drawing and
// reset go through the same calls.
void shortcut_table(LauncherModel* m, const LauncherTheme& t) {
    const bool mode = m->assist_offered != 0;
    ImGui::TextColored(t.accent_alt, "%s", tr(mode ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(t.text_dim, "%s",
                       tr(mode ? "Global controls; they only operate while Assist Tools is enabled."
                               : "Press a controller button or chord."));
    draw_assist_binding_table(m, t, {"assist_binds", false, "[ press a key... ]", "[ press a button... ]"});
    if (ImGui::Button(tr(mode ? "Reset Assist Controls" : "Reset Host Shortcuts"))) launcher_model_reset_assist_bindings(m);
    // Both flags are needed, so a capture running for something else shows no hint here.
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
    // Host text is shown untranslated, and through "%s" so that a percent sign in it is not read
    // as a format.
    ImGui::TextWrapped("%s", m->assist_help && *m->assist_help
                                 ? m->assist_help
                                 : tr("This optional host mode enables game-specific convenience features. The game "
                                      "window should disclose when it is active."));
    ImGui::PopStyleColor();
    // Equal limits leave nothing to choose, so a range such as 4 to 4 hides the section.
    if (m->assist_ff_min < m->assist_ff_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(t.accent_alt, "%s", tr("FAST-FORWARD SPEED"));
        ImGui::TextColored(t.text_dim, "%s", tr("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        // The slider edits a copy, and the setting changes only when the slider reports a change.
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
