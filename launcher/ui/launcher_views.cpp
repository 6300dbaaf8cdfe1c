/*
 * Draws one frame of the launcher: backdrop, header, divider, the body of the current view, the
 * footer, then the dialogs. LauncherModel carries the state between these parts: m->view picks the
 * body and the header buttons, and flags in the model say which dialog is open. Buttons call model
 * functions, and the drawing follows whatever state those leave. Dialogs share begin_modal and
 * end_modal, except the built-in picker, which keeps its open state outside the model.
 */
#include "launcher/ui/launcher_views.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/caption_lookup.h"
#include "launcher/model_bios.h"
#include "launcher/model_capture.h"
#include "launcher/model_jobs.h"
#include "launcher/model_startup.h"
#include "launcher/ui/assist_tools.h"
#include "launcher/ui/builtin_picker.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_footer.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/panel_registry.h"
#include "launcher/ui/screen_state.h"
#include "launcher/ui/settings_page.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The gradients go to the background list, behind all windows, so they show only because draw_ui
// makes the main window transparent. The scanlines go to the foreground list and so cover dialogs
// too.
void draw_backdrop(const LauncherTheme& t) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 p = vp->Pos, s = vp->Size;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // The brightest row lies at 42 percent of the height: in a window 1000 high the colour rises
    // to bg_band at 420 and falls back to bg at the bottom.
    const float band = p.y + s.y * 0.42f;
    // Corner colours run clockwise from the top left, so the first two are the top edge and the
    // last two the bottom edge.
    bg->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, band), col(t.bg), col(t.bg), col(t.bg_band), col(t.bg_band));
    bg->AddRectFilledMultiColor(ImVec2(p.x, band), ImVec2(p.x + s.x, p.y + s.y), col(t.bg_band), col(t.bg_band),
                                col(t.bg), col(t.bg));
    bg->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, p.y + 90.0f), col(t.accent, 0.1f), col(t.accent, 0.1f),
                                col(t.accent, 0.0f), col(t.accent, 0.0f));
    if (!t.scanlines) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // One line in three is darkened; a window 900 high gets 300 thin rectangles per frame.
    for (float y = p.y; y < p.y + s.y; y += 3.0f)
        fg->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + s.x, y + 1.0f), col(t.scanline));
}

// The label is translated here, so callers pass the English text.
bool header_button(const char* label, float x, float y) {
    ImGui::SetCursorPos(ImVec2(x, y));
    return ImGui::Button(tr(label), ImVec2(110, 34));
}

// Title and pictures are laid out on the left first, then the buttons are placed by absolute
// position on the right. The buttons move the cursor, so the position below the title group is
// saved before and restored at the end.
void draw_header(LauncherModel* m, const LauncherTheme& t) {
    const float top = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    const float line = ImGui::GetTextLineHeight();
    // Estimates the height of title plus second line before they are drawn, to centre the picture
    // beside them. With a line of 18 and a spacing of 8 that is 27.9 + 8 + 18 = 53.9.
    const float block = line * 1.55f + ImGui::GetStyle().ItemSpacing.y + line;
    const LauncherTexture& brand = g_pictures.brand;
    if (brand.name != 0 && brand.width > 0) {
        float bw = 44.0f, bh = 33.0f;
        const LauncherSystemProfile* sp = m->system_profile;
        // A profile's own picture gets a height of 32 and a width by its proportions, capped at
        // 130: 256 by 64 becomes 128 wide, while 400 by 64 would be 200 and is cut to 130. Testing
        // the height guards the division.
        if (sp && sp->brand_image && *sp->brand_image && brand.height > 0) {
            bh = 32.0f;
            bw = std::min(130.0f, static_cast<float>(brand.width) * 32.0f / static_cast<float>(brand.height));
        }
        ImGui::SetCursorPosY(top + (block - bh) * 0.5f);
        image_fit(brand, bw, bh);
        ImGui::SameLine(0.0f, 12.0f);
        // SameLine continues at the height of the centred picture, so the title has to be lifted
        // back to the top of the header.
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    // The scale applies to the whole window until it is reset; without the reset to 1.0 below,
    // everything after the title would be enlarged.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (usable(g_pictures.wordmark)) {
        ImGui::Dummy(ImVec2(0, 2));
        image_fit(g_pictures.wordmark, 240, 20);
    } else if (m->console_name && *m->console_name) {
        ImGui::TextColored(t.text_dim, "%s", m->console_name);
    }
    ImGui::EndGroup();
    const float after_group = ImGui::GetCursorPosY();

    // This is relative to the window, the same coordinates SetCursorPos takes. Screen coordinates
    // would misplace the buttons when the window is not at the origin.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = top + 6.0f;
    if (m->view == kViewDashboard) {
        // Settings is always present and up to three more follow, which is what the arrays of four
        // allow. Another entry needs larger arrays.
        const char* names[4] = {"Settings", nullptr, nullptr, nullptr};
        int views[4] = {kViewSettings, 0, 0, 0};
        int n = 1;
        // The comma operator stores the name first and raises n only with the second assignment,
        // so both values land in the same slot.
        if (m->mod_callbacks) names[n] = "Mods", views[n++] = kViewMods;
        if (m->assist_offered) names[n] = "Assist Tools", views[n++] = kViewAssist;
        if (m->credits_text && *m->credits_text) names[n] = "Credits", views[n++] = kViewCredits;
        // Right-aligns the row for however many buttons there are: three take 3 * 110 + 2 * 6 =
        // 342. The loop steps by 116, one button and one gap.
        float x = right - (static_cast<float>(n) * 110.0f + static_cast<float>(n - 1) * 6.0f);
        for (int i = 0; i < n; ++i, x += 116.0f)
            if (header_button(names[i], x, y)) launcher_model_set_view(m, views[i]);
    } else if ((m->view == kViewNetplayList || m->view == kViewNetplayMode) && m->netplay_enabled) {
        // Leaves 170 for the player button, a gap of 6 and the 110 of Back, so the row starts 286
        // from the right edge.
        ImGui::SetCursorPos(ImVec2(right - 110.0f - 6.0f - 170.0f, y));
        draw_netplay_player_button(m, t);
        if (header_button("< Back", right - 110.0f, y)) launcher_model_set_view(m, kViewDashboard);
    } else if (m->view == kViewLobby) {
        // The lobby gets a caption in place of Back, so this header offers no way out of it.
        const char* caption = tr("LOBBY");
        const ImVec2 size = ImGui::CalcTextSize(caption);
        ImGui::SetCursorPos(ImVec2(right - size.x, y + (34.0f - size.y) * 0.5f));
        ImGui::TextColored(t.accent_alt, "%s", caption);
    } else {
        // Sign-in goes back to the netplay mode page; views such as settings, mods and credits go
        // back to the dashboard.
        if (header_button("< Back", right - 110.0f, y))
            launcher_model_set_view(m, m->view == kViewNetplayList || m->view == kViewSignIn ? kViewNetplayMode
                                                                                           : kViewDashboard);
    }
    ImGui::SetCursorPos(ImVec2(left, after_group));
}

// The rule is bright at the left and fades to the right. Draw list calls take no layout space, so
// the Dummy items reserve the height.
void draw_divider(const LauncherTheme& t) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), col(t.accent_alt, 0.9f), col(t.accent_alt, 0.15f),
                                col(t.accent_alt, 0.15f), col(t.accent_alt, 0.9f));
    // Three stacked rectangles imitate a glow under the left half: they reach 6, 4 and 2 beyond
    // the line, with alpha rising from about 0.017 to 0.05. The inner ones overlap the outer ones,
    // so the light is strongest next to the line.
    for (int k = 1; k <= 3; ++k) {
        const float grow = static_cast<float>(8 - 2 * k);
        dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(p.x + w * 0.5f + grow, p.y + 2.0f + grow),
                          col(t.accent_alt, 0.05f * static_cast<float>(k) / 3.0f), grow);
    }
    ImGui::Dummy(ImVec2(w, 2.0f));
    ImGui::Dummy(ImVec2(0, 12));
}

void draw_credits(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("credits_page", 0.0f, true);
    eyebrow_tracked("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, t.text);
    // The credits are passed as an argument, not as the format, so a percent sign in them is
    // printed as it stands.
    ImGui::TextWrapped("%s", m->credits_text && *m->credits_text
                                 ? m->credits_text
                                 : tr("Credits have not been supplied for this title."));
    ImGui::PopStyleColor();
    compat::end_auto_child();
}

void draw_body(LauncherModel* m, const LauncherTheme& t, float width) {
    // Keeps 92 for the footer: with 600 available the body gets 508. The minimum of 80 keeps the
    // child height positive in a very low window, where a zero or negative value would mean
    // something else to ImGui.
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    // The theme paints children with the surface colour, which would hide the backdrop. The colour
    // is popped right after BeginChild, so panels inside the body get the normal surface again.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, h), false);
    ImGui::PopStyleColor();
    switch (m->view) {
        case kViewDashboard: draw_dashboard(m, t, width); break;
        case kViewSettings: draw_settings(m, t); break;
        // The controller page comes from the profile's panel table. Without a profile, a table or
        // a matching row the body stays empty.
        case kViewController:
            if (m->system_profile && m->system_profile->controller_panels)
                if (const PanelRow* row = find_composed(m->system_profile->controller_panels, "controller_config", m))
                    row->draw(m, t);
            break;
        case kViewNetplayList: draw_netplay_list_page(m, t); break;
        case kViewMods: draw_mods_view(m, t); break;
        case kViewAssist: draw_assist_tools(m, t); break;
        case kViewCredits: draw_credits(m, t); break;
        case kViewLobby: draw_lobby_page(m, t); break;
        case kViewNetplayMode: draw_netplay_mode_page(m, t); break;
        case kViewSignIn: draw_signin_page(m, t); break;
        default: break;
    }
    // Required whatever BeginChild returned; ImGui expects the pair even for a clipped child.
    ImGui::EndChild();
}

constexpr const char* kGenerateUnavailable =
    "Generating is unavailable: the project or SDK was not found.\n"
    "Run the game from its source tree (src/current) or from the launcher program that started it.";

// The three answers of both BIOS dialogs.
template <typename Generate, typename OpenBios, typename Cancel>
void bios_buttons(LauncherModel* m, Generate generate, OpenBios openbios, Cancel cancel) {
    const bool has_image = m->rom_set && m->rom_path[0];
    const bool can_generate = m->prepare_disc || m->prepare_disc_progress || m->rebuild;
    const bool enabled = has_image && can_generate;
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32))) generate();
    if (!enabled) ImGui::EndDisabled();
    // The tooltip belongs to the last item, so it has to come before the next button is drawn. A
    // missing hook is reported ahead of a missing disc, since choosing a disc would not help then.
    if (!enabled)
        compat::item_tooltip(!can_generate ? kGenerateUnavailable
                                           : (!has_image ? "Select a disc image first" : "Generate is unavailable."));
    ImGui::SameLine();
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) openbios();
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) cancel();
}

// Shows the pending choice, not the stored setting, because the switch has not been accepted yet.
void modal_switch_bios(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(
        tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
           "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
           "\xE2\x80\x94 use Use OpenBIOS instead."));
    ImGui::Dummy(ImVec2(0, 8));
    if (m->bios_pending_path[0])
        ImGui::TextColored(t.text_dim, "%s %s", tr("Selected:"), m->bios_pending_path);
    else
        ImGui::TextColored(t.text_dim, "%s", tr("Selected: OpenBIOS"));
    if (m->bios_status[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextColored(t.warn, "%s", m->bios_status);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    // For OpenBIOS the pending switch is cancelled before the new path is requested, so the
    // request comes after the old choice is withdrawn.
    bios_buttons(
        m, [m] { launcher_model_bios_confirm_accept(m); },
        [m] {
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        },
        [m] { launcher_model_bios_confirm_cancel(m); });
    // The flag is read again after the buttons ran, so an answer that clears it closes the dialog
    // in the same frame.
    end_modal(m->bios_confirm_open);
}

// Counterpart of the footer's BIOS check, where PLAY calls launcher_model_bios_play_prompt instead
// of starting the game. It shows the stored BIOS setting, while the switch dialog shows the
// pending one.
void modal_bios_play(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal("BIOS not ready to Play", m->bios_prompt_open)) return;
    ImGui::PushTextWrapPos(440.0f);
    ImGui::TextUnformatted(
        tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
           "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection."));
    if (m->settings.bios_path[0])
        ImGui::Text("%s %s", tr("Current selection:"), m->settings.bios_path);
    else
        ImGui::TextUnformatted(tr("Current selection: OpenBIOS"));
    if (m->bios_status[0]) ImGui::TextColored(t.warn, "%s", m->bios_status);
    ImGui::PopTextWrapPos();
    bios_buttons(
        m, [m] { launcher_model_bios_play_generate(m); }, [m] { launcher_model_bios_play_use_openbios(m); },
        [m] { launcher_model_bios_play_cancel(m); });
    end_modal(m->bios_prompt_open);
}

// Only asks for consent: nothing is built here, and Start training hands the work to the model.
void modal_pgo(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal("Optimize FMV Playback?", m->pgo_confirm_open)) return;
    ImGui::PushTextWrapPos(460.0f);
    ImGui::TextUnformatted(
        tr("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
           "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
           "generated C is reused; the setup wizard is not run."));
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(t.warn, "%s",
                       tr("Expect several minutes. Keep this launcher open until training finishes, then the "
                          "optimized binary relaunches."));
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextColored(t.text_dim, "%s",
                       tr("Each peer may run this independently for rollback netplay. Digests must still match."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(tr("Start training"), ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
    end_modal(m->pgo_confirm_open);
}

void modal_fmv_timing(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) return;
    ImGui::PushTextWrapPos(460.0f);
    ImGui::TextUnformatted(
        tr("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
           "It does not disable load-delay and does not run PGO training."));
    ImGui::TextColored(t.warn, "%s",
                       tr("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary "
                          "when done."));
    ImGui::TextColored(t.text_dim, "%s",
                       tr("Both peers need the same load_charge_batch setting for matching rollback digests."));
    ImGui::PopTextWrapPos();
    if (ImGui::Button(tr("Generate & rebuild"), ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
    end_modal(m->fmv_timing_confirm_open);
}

// The footer's checkbox only files a request; the answer given here goes back to the model through
// the confirm or cancel call.
void modal_skip(LauncherModel* m) {
    if (!begin_modal("Skip the launcher on boot?", m->skip_confirm_pending)) return;
    ImGui::PushTextWrapPos(440.0f);
    ImGui::TextUnformatted(tr(kSkipLauncherNotice));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
    end_modal(m->skip_confirm_pending);
}

// The footer's Restore Defaults button only makes a request. The reset itself is called from the
// second button here, after the user has confirmed.
void modal_restore(LauncherModel* m) {
    if (!begin_modal("Restore default settings?", m->restore_confirm_open)) return;
    ImGui::PushTextWrapPos(440.0f);
    ImGui::TextUnformatted(tr("This resets display, audio, controller, and launcher choices. Your selected ROM, "
                              "SRAM, and save states are not changed."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
    end_modal(m->restore_confirm_open);
}

// Opens only when the picker is active and not embedded in a page, so its contents are not drawn
// twice. It does not use begin_modal because it has no title bar and is centred again each frame,
// which keeps it in the middle when its height changes.
void modal_builtin_picker(LauncherModel* m, const LauncherTheme& t) {
    const bool open = builtin_picker_open() && !builtin_picker_embedded();
    constexpr const char* kName = "##builtin_picker_modal";
    if (open && !ImGui::IsPopupOpen(kName)) ImGui::OpenPopup(kName);
    if (!ImGui::IsPopupOpen(kName)) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(kName, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                                    ImGuiWindowFlags_NoTitleBar))
        return;
    // The open state was read before the contents are drawn, so a choice made in this frame closes
    // the popup in the next one.
    if (!open)
        ImGui::CloseCurrentPopup();
    else
        draw_builtin_rom_picker_contents(m, t, true);
    ImGui::EndPopup();
}

}  // namespace

const char* const kSkipLauncherNotice =
    "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
    "\"skip_launcher = 0\" in the [Launcher] section of config.ini to bring it back.";

// Keeps an ImGui popup in step with a flag of the caller. When it returns true the caller draws
// the contents and must call end_modal; when it returns false the popup is already finished and
// end_modal must not be called. The name is both title and popup id, and ids depend on the current
// window, so calls belong between Begin and End of the launcher window.
bool begin_modal(const char* name, bool open) {
    // Opened only when not already open, so a flag that stays set for many frames does not restart
    // the popup.
    if (open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    if (!ImGui::IsPopupOpen(name)) return false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Centred only when it appears, so the user can drag the dialog aside afterwards.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    // Handles a flag cleared outside the dialog: the popup is still open in ImGui and is closed
    // here without drawing its contents.
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// Pass the flag as it stands after the buttons, not a copy taken before them, or closing waits for
// the next frame.
void end_modal(bool still_open) {
    if (!still_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Call once per frame, between ImGui's NewFrame and Render. The header runs before the body, so a
// view chosen there is drawn in the same frame; a view chosen in the footer reaches header and
// body in the next one.
void draw_ui(LauncherModel* m, const LauncherTheme& t, float width) {
    draw_backdrop(t);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    // NoBringToFrontOnFocus keeps this full-size window from covering other windows when it is
    // clicked.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    // Runs before anything reads m->view, so a switch made here applies to header, body and footer
    // alike.
    if (m->netplay_enabled) netplay_lobby_auto_switch(m);
    draw_header(m, t);
    draw_divider(t);
    draw_body(m, t, width);
    draw_footer(m, t);

    // The dialogs are drawn before End because popups are identified within the current window.
    draw_setup_wizard_modal(m, t);
    modal_switch_bios(m, t);
    modal_bios_play(m, t);
    modal_pgo(m, t);
    modal_fmv_timing(m, t);
    modal_builtin_picker(m, t);
    modal_skip(m);
    draw_netplay_dialogs(m, t);
    modal_restore(m);
    ImGui::End();
}

}  // namespace qui
