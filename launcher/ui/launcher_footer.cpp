/*
 * Draws the bottom strip from the model's current view and turns its clicks into model requests,
 * view changes or an action code. PLAY is a chain: a BIOS that blocks play leads to a prompt, then
 * the ROM patch must be prepared, then request_play_with_mods lets the mod callback refuse, and
 * after that kActionPlay is set. The lobby and the netplay list draw their own rows at the same
 * button positions.
 */
#include "launcher/ui/launcher_footer.h"

#include <imgui.h>

#include <cstdio>
#include <string_view>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/mod_records.h"
#include "launcher/model_bios.h"
#include "launcher/model_capture.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_rom_patch.h"
#include "launcher/model_startup.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/mod_service.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// While a text field, an active item or an open popup has the input, the shortcut stays off, so
// Backspace there edits text and does not move the focus.
bool wants_focus_shortcut() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    return compat::gamepad_pressed(1 /* right face button */) || compat::gamepad_pressed(6 /* start */) ||
           compat::key_pressed(ImGuiKey_Backspace, false);
}

}  // namespace

// Checks run from the first obstacle to the last: BIOS, then an image that is set but not
// playable, then no image. The next call overwrites the returned text, so use it at once.
const char* play_disabled_hint(const LauncherModel* m) {
    static char hint[160];
    const char* noun = launcher_text::empty(m->media_noun) ? "ROM" : m->media_noun;
    const bool disc = m->system_profile && m->system_profile->media_kind == 1;
    if (m->bios_supported && !m->bios_ok) {
        // Only the PlayStation table offers a BIOS of the build's own to fall back to.
        launcher_text::copy(hint, launcher_platform_is(m->system_profile, "psx")
                                      ? tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it).")
                                      : tr("Select a valid BIOS first (Settings, System)."));
    } else if (m->rom_set && std::string_view(m->rom_size_label) != "--") {
        if (disc && (m->disc_verdict == 0 || m->disc_verdict == 3))
            std::snprintf(hint, sizeof hint, tr("Select a verified %s first"), noun);
        else if (m->job_running)
            launcher_text::copy(hint, tr("Wait for the current setup job to finish"));
        else
            std::snprintf(hint, sizeof hint, tr("Select a valid %s first"), noun);
    } else {
        // The translated text is itself the format string, so a translation must keep exactly one
        // %s for the noun.
        std::snprintf(hint, sizeof hint, tr("Select a valid %s first"), noun);
    }
    return hint;
}

// The mod callback runs before the action is set, so a refusal leaves m->action as it was. Without
// callbacks, or without this one, Play is requested directly.
bool request_play_with_mods(LauncherModel* m) {
    const QuarlLauncherCModCallbacks* mods = m->mod_callbacks;
    if (mods && mods->apply_for_launch) {
        if (!mods->apply_for_launch(mods->user_data, launcher_model_effective_rom_path(m))) {
            mod_report_error(m);
            return false;
        }
    }
    m->action = kActionPlay;
    return true;
}

void draw_footer(LauncherModel* m, const LauncherTheme& t) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 origin = ImGui::GetCursorPos();
    const float a = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + a, p.y + 1.5f), col(t.line, 0.2f),
                                                        col(t.accent_alt, 0.7f), col(t.accent_alt, 0.7f),
                                                        col(t.line, 0.2f));
    const float y = origin.y + 23.75f;
    // Positions count back from the right edge: with origin.x 0 and a width of 1000, x1 is 790 and
    // x2 is 608, so the 170 wide button ends at 778, 12 short of PLAY.
    const float x1 = origin.x + a - 210.0f;
    const float x2 = x1 - 170.0f - 12.0f;

    if (m->view == kViewDashboard) {
        // Centres the checkbox on the 46 high button row: a frame 34 high is moved down by 6.
        const float frame = ImGui::GetFrameHeight();
        ImGui::SetCursorPos(ImVec2(origin.x, y + (46.0f - frame) * 0.5f));
        // The checkbox edits a copy. The click only asks the model for the toggle, so the box
        // keeps showing the stored setting until the model changes it.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    } else if (m->view == kViewSettings && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(origin.x, y + 6.0f));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }

    if (m->view == kViewLobby) {
        draw_lobby_footer_row(m, t, x1, x2, y);
    } else if (m->view == kViewNetplayList) {
        draw_netplay_footer_row(m, t, x1, x2, y);
    } else {
        // The shortcut focuses whichever button comes next.
        bool focus_next = wants_focus_shortcut();
        // The <= test relies on the numeric order of the view constants, so inserting or moving
        // one can change where NETPLAY appears.
        if (m->in_game || (m->netplay_enabled && m->view <= kViewController)) {
            ImGui::SetCursorPos(ImVec2(x2, y));
            if (focus_next) ImGui::SetKeyboardFocusHere();
            focus_next = false;
            if (m->in_game) {
                if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, 46))) m->action = kActionQuit;
            } else if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46))) {
                launcher_model_set_view(m, kViewNetplayMode);
            }
        }
        if (m->view != kViewNetplayMode) {
            ImGui::SetCursorPos(ImVec2(x1, y));
            if (focus_next) ImGui::SetKeyboardFocusHere();
            // A blocking BIOS keeps the button enabled, because the click is what opens the prompt
            // with the ways out.
            const bool blocks = launcher_model_bios_blocks_play(m) != 0;
            const bool enabled = launcher_model_can_launch(m) || blocks;
            if (neon_cta("##play", tr(m->in_game ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true)) {
                if (blocks) {
                    launcher_model_bios_play_prompt(m);
                } else if (launcher_model_prepare_rom_patch(m)) {
                    request_play_with_mods(m);
                } else if (m->rom_patch_offered && m->settings.rom_patch_enabled) {
                    launcher_model_set_view(m, kViewMods);
                }
            }
            ImGui::SetItemDefaultFocus();
            if (!enabled) {
                compat::item_tooltip(play_disabled_hint(m), compat::TooltipDelay::None);
                // ImGui does not report a disabled item as hovered without this flag, and the
                // click on the disabled button would not open the setup.
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
                    ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_wizard_offered)
                    m->setup_open = 1;
            }
        }
    }
    // Ends at the same height whichever controls were drawn: 23.75 + 46 = 69.75 below the start,
    // within the 92 that draw_body keeps free.
    ImGui::SetCursorPos(ImVec2(origin.x, y + 46.0f));
}

}  // namespace qui
