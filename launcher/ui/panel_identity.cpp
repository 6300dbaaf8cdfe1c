/*
 * Draws the card that edits the player name in place: the input field writes straight into the
 * model's settings buffer, with no separate apply step here.
 */
#include "launcher/ui/panel_identity.h"

#include <imgui.h>

#include "launcher/caption_lookup.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"

namespace qui {

void panel_identity_draw(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("identity", 0.0f, true);
    const float width = ImGui::GetContentRegionAvail().x;
    eyebrow_tracked("ONLINE");
    ImGui::TextUnformatted(launcher_i18n_text("Player name"));
    ImGui::SetNextItemWidth(width);
    // Passing sizeof gives the full capacity, ending zero included, only while player_name is an
    // array. The hint shows while the name is empty.
    ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    compat::item_tooltip("The name other players see online (the console nickname). Leave empty for the default.");
    if (m->identity_note && *m->identity_note) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        ImGui::TextWrapped("%s", m->identity_note);
        ImGui::PopStyleColor();
    }
    compat::end_auto_child();
}

}  // namespace qui
