/*
 * Builds a bit mask of the hotkeys to show, then lays them out as caption and button cells. A
 * click only starts a capture; the prompt appears from the model's capture state. Mask bit, name
 * and label share one index and must stay in step.
 */
#include "launcher/ui/panel_hotkeys.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/caption_lookup.h"
#include "launcher/model_capture.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"

namespace qui {

uint32_t shown_hotkeys(const LauncherModel* m) {
    // Without a profile, bits 0 to 10 stand in.
    const uint32_t profile = m->system_profile ? static_cast<uint32_t>(m->system_profile->hotkey_mask) : 0x7ffu;
    uint32_t mask = profile;
    if (m->solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    if (m->launcher_hotkey_offered) mask |= 1u << 16;
    mask &= ~(1u << 17);
    mask |= profile & (1u << 17);
    // Cuts off bits that have no hotkey; the count must stay below 32 for this shift.
    return mask & ((1u << kLauncherHotkeyCount) - 1u);
}

// The cast drops the fraction: 700 gives 2, while 200 gives 0 and is raised to 1.
int hotkey_columns(float width) { return std::clamp(static_cast<int>(width / 280.0f), 1, 3); }

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("hotkeys", 0.0f, true);
    eyebrow_tracked("HOTKEYS");
    const uint32_t mask = shown_hotkeys(m);
    float L = 0.0f;
    for (int i = 0; i < kLauncherHotkeyCount; ++i)
        if ((mask >> i) & 1u) L = std::max(L, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
    if (ImGui::BeginTable("hk", hotkey_columns(ImGui::GetContentRegionAvail().x))) {
        for (int i = 0; i < kLauncherHotkeyCount; ++i) {
            if (!((mask >> i) & 1u)) continue;
            ImGui::TableNextColumn();
            ImGui::PushID(i);
            const char* name = launcher_i18n_text(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(t.text_dim, "%s", name);
            // Lines the buttons up behind the widest caption L: with L 90, a caption 40 wide gets
            // a gap of 66.
            ImGui::SameLine(0.0f, L + 16.0f - ImGui::CalcTextSize(name).x);
            const bool waiting = m->hotkey_capture_active && m->hotkey_capture_index == i;
            if (waiting) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
            const char* text = waiting ? "[ press... ]" : (m->hotkey_label[i][0] ? m->hotkey_label[i] : "(unbound)");
            if (ImGui::Button(launcher_i18n_text(text), ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
            if (waiting) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    warn_line(m->error_text, t);
    compat::end_auto_child();
}

}  // namespace qui
