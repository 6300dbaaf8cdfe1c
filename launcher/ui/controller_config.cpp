/*
 * Draws one player's controller page as a stack of ImGui sections, and supplies the binding grid,
 * pad label and automatic mapping helpers that other launcher code shares.
 * draw_controller_config_view chooses the sections each frame from flags in LauncherModel; the
 * sections read the model and pass changes on through launcher_model and launcher_binds calls. A
 * click on a binding only opens a capture, and the event router stores the input later. Automatic
 * mapping keeps its position in file statics: binds_section opens the next capture once the last
 * one has closed, and automap_stop ends the walk from here or from the router.
 */
#include "launcher/ui/controller_config.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binding_display.h"
#include "launcher/bindings_dispatch.h"
#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/mod_records.h"
#include "launcher/model_capture.h"
#include "launcher/model_media.h"
#include "launcher/pad_profiles.h"
#include "launcher/snes_settings.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// -1 when no automatic mapping runs, otherwise the number of grid cells whose capture has been
// opened. The cell now waiting is therefore s_automap_i - 1.
int s_automap_i = -1;
// The walk belongs to this player; the page of another player neither advances it nor shows its
// progress.
int s_automap_player = -1;
// rename_dialog passes 64 to the text field as the buffer size, so these arrays must not be made
// smaller.
char s_snes_rename_buf[64], s_n64_rename_buf[64], s_rename_buf[64];
bool s_snes_rename_open = false, s_n64_rename_open = false, s_rename_open = false;
// In ImGui's clock, the time until which the N64 "saved" notice stays visible.
double s_n64_saved_until = 0.0;

const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// The position in this list is the camera action index used for camera_label and for the capture,
// so reordering the names would attach them to the wrong bindings.
const char* const kActionLabels[12] = {"Look up",   "Look down",  "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",         "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Rodaz 3D"};
// Display text only, row for row with kActionLabels; "-" marks actions without a gamepad default.
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

bool platform_is(const LauncherModel* m, const char* id) {
    return m->system_profile && m->system_profile->platform_id && std::strcmp(m->system_profile->platform_id, id) == 0;
}

// The profile's own name is used while b is within its table; any other index, or a missing
// profile, falls back to the generic launcher name.
const char* button_name(const LauncherModel* m, int b) {
    const LauncherSystemProfile* sp = m->system_profile;
    if (sp && sp->buttons && b >= 0 && b < sp->button_count) return sp->buttons[b].name;
    return launcher_button_name(b);
}

void row_label(const LauncherTheme& t, const char* text) {
    // Lowers the text to the baseline of the framed widget that the caller puts next on the same
    // line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", tr(text));
    ImGui::SameLine(0.0f, t.space_md);
}

const char* key_name(int32_t code) {
    if (code <= 0) return "(unbound)";
    // SDL returns an empty string for scancodes it has no name for, and these also read as
    // unbound.
    const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return n && *n ? n : "(unbound)";
}

bool accent_button(const char* label, const ImVec2& size, bool waiting, const LauncherTheme& t) {
    if (waiting) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
    const bool pressed = ImGui::Button(label, size);
    if (waiting) ImGui::PopStyleColor();
    return pressed;
}

// Places the next button on this line at the right edge when there is room.
void right_aligned(float width) {
    ImGui::SameLine();
    const float target = ImGui::GetWindowContentRegionMax().x - width;
    // When the row already reaches past the target, the cursor stays where it is, so the button
    // follows its neighbours instead of covering them.
    if (target > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(target);
}

// Called every frame; *open is the request that keeps the dialog alive. Cancel, a confirmed name,
// the title bar's close button or a popup that ImGui has closed each reset it. The caller fills
// buf before setting the flag, and rename receives the player counted from 1.
void rename_dialog(const char* title, const char* prompt, const char* field, char* buf, bool* open,
                   void (*rename)(LauncherModel*, int32_t, const char*), LauncherModel* m, int p) {
    if (!*open) return;
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool keep = true;
    // A false return means the popup is not showing. Without clearing the flag, the dialog would
    // open again on the next frame. EndPopup may only be called after a true return, hence the
    // early exit.
    if (!ImGui::BeginPopupModal(title, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
        *open = false;
        return;
    }
    ImGui::TextUnformatted(tr(prompt));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText(field, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        *open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // buf is changed only by the text field above, so this test and the one after the button agree
    // and the disabled scope stays balanced.
    if (!buf[0]) ImGui::BeginDisabled();
    const bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
    if (!buf[0]) ImGui::EndDisabled();
    // Enter bypasses the disabled OK button, so the empty name has to be refused here too.
    if ((enter || ok) && buf[0]) {
        rename(m, p + 1, buf);
        *open = false;
        ImGui::CloseCurrentPopup();
    }
    if (!keep) *open = false;
    ImGui::EndPopup();
}

// Offers the input source, the profile buttons that the platform has, and the deadzone. Profile
// actions go to the launcher_binds functions of that platform with the player counted from 1.
void source_section(LauncherModel* m, const LauncherTheme& t, int p) {
    compat::begin_auto_child("cfg_src", 0.0f, true);
    ImGui::TextColored(t.accent_alt, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    ImGui::Spacing();
    row_label(t, "Input source");
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    // A gamepad source with a saved GUID. It is computed once so that each BeginDisabled below is
    // matched by its EndDisabled, even if a button in between changes the model.
    const bool pad = m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0];
    const char* save_tip = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    if (platform_is(m, "snes")) {
        if (!pad) ImGui::BeginDisabled();
        ImGui::SameLine();
        if (ImGui::Button(tr("Save Profile"))) launcher_binds_save_snes_gamepad(m, p + 1);
        if (pad) compat::item_tooltip(save_tip);
        ImGui::SameLine();
        if (ImGui::Button(tr("Rename"))) {
            // Starts the dialog with the current name, so that the player edits it instead of
            // typing it anew.
            launcher_text::copy(s_snes_rename_buf, m->pad_name[p]);
            s_snes_rename_open = true;
        }
        right_aligned(130);
        if (ImGui::Button(tr("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, p + 1);
        if (pad) compat::item_tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
        if (!pad) ImGui::EndDisabled();
    } else if (platform_is(m, "n64")) {
        ImGui::SameLine();
        if (!pad) ImGui::BeginDisabled();
        if (ImGui::Button(tr("Save Profile"))) {
            launcher_binds_save_n64_gamepad(m, p + 1);
            // The confirmation further down stays on screen for two and a half seconds from this
            // click.
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
        if (pad) compat::item_tooltip(save_tip);
        if (!pad) ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button(tr("Rename Gamepad"))) {
            launcher_text::copy(s_n64_rename_buf, m->pad_name[p]);
            s_n64_rename_open = true;
        }
        right_aligned(130);
        if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_n64_gamepad(m, p + 1);
        compat::item_tooltip("Forget this controller's saved mapping, name and deadzone.");
        if (ImGui::GetTime() < s_n64_saved_until) {
            ImGui::SameLine();
            ImGui::TextColored(t.accent_alt, "%s", tr("Input Profile Saved!"));
        }
    } else if (platform_is(m, "psx")) {
        if (!pad) ImGui::BeginDisabled();
        ImGui::SameLine();
        if (ImGui::Button(tr("Rename Gamepad"))) {
            launcher_text::copy(s_rename_buf, m->pad_name[p]);
            s_rename_open = true;
        }
        right_aligned(130);
        if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
        if (!pad) ImGui::EndDisabled();
    }
    rename_dialog("Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                  &s_snes_rename_open, launcher_binds_rename_snes_gamepad, m, p);
    // This dialog and the next have the same title and so the same popup ID. Each returns at once
    // while its own flag is off, so only the one that was asked for reaches the popup.
    rename_dialog("Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                  &s_n64_rename_open, launcher_binds_rename_n64_gamepad, m, p);
    rename_dialog("Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf, &s_rename_open,
                  launcher_binds_rename_psx_gamepad, m, p);

    if (launcher_model_deadzone_applies(m, p)) {
        row_label(t, "Deadzone");
        ImGui::SetNextItemWidth(240);
        int dz = m->settings.deadzone_pct[p];
        // The range ends at 50 percent unless the stored value is already higher. A stored 70
        // opens it to 100 so that the value still lies on the slider; once it is dragged to 50 or
        // less, the next frame shows the short range again.
        if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 || m->settings.deadzone_pct[p] > 50 ? 100 : 50, "%d%%",
                             ImGuiSliderFlags_AlwaysClamp))
            launcher_model_set_deadzone(m, p, dz);
    }
    compat::end_auto_child();
}

void pak_section(LauncherModel* m, const LauncherTheme& t, int p) {
    compat::begin_auto_child("cfg_pak", 0.0f, true);
    eyebrow_tracked("CONTROLLER PAK");
    // Gives the pak widgets separate ImGui IDs per player, so that state such as an open combo
    // isn't carried over from one player's page to another's.
    ImGui::PushID(p);
    pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
    if (pak_kind_has_body(launcher_model_tpak_enabled(m, p))) {
        ImGui::Dummy(ImVec2(0, 8));
        draw_pak_body(m, t, p);
    }
    ImGui::PopID();
    compat::end_auto_child();
}

void mouse_section(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("cfg_mouse", 0.0f, true);
    eyebrow_tracked("MOUSE");
    LauncherSettings& s = m->settings;
    row_label(t, "Sensitivity");
    ImGui::SetNextItemWidth(200);
    float sens = s.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    // The checkboxes work on copies. The model flips its own value when one is clicked, and the
    // copy is read afresh on the next frame.
    bool ix = s.mouse_invert_x != 0, iy = s.mouse_invert_y != 0;
    if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
    // Without a profile the count is 0 and the lists below offer nothing but None.
    const int count = m->system_profile ? m->system_profile->button_count : 0;
    for (int i = 0; i < 3; ++i) {
        ImGui::PushID(i);
        row_label(t, kMouseRows[i]);
        const int bound = s.mouse_bind[i];
        ImGui::SetNextItemWidth(200);
        // -1 stands for no binding. An index beyond the profile's buttons is shown as None as
        // well, so a binding of 12 on a console with 8 buttons never reaches the name lookup here.
        if (ImGui::BeginCombo("##mbtn", bound >= 0 && bound < count ? button_name(m, bound) : tr("None"))) {
            if (ImGui::Selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, i, -1);
            for (int b = 0; b < count; ++b) {
                // Keeps entries apart for ImGui even if two buttons have the same name.
                ImGui::PushID(b);
                if (ImGui::Selectable(button_name(m, b), b == bound)) launcher_model_set_mouse_bind(m, i, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    compat::end_auto_child();
}

// Finds the connected pad of the first player by instance id or saved GUID. Null when that
// player's source is not a gamepad or no connected pad matches, which the caller shows as no
// controller detected.
const LauncherPadState* gyro_pad(const LauncherModel* m) {
    if (m->settings.player_source[0] != 2 || g_pad_count == 0) return nullptr;
    const int instance = m->pad_instance_id[0];
    const char* guid = m->settings.pad_guid[0];
    for (int i = 0; i < g_pad_count; ++i) {
        if (instance != 0 && g_pads[i].instance_id == instance) return &g_pads[i];
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    }
    return nullptr;
}

void motion_section(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("cfg_motion", 0.0f, true);
    eyebrow_tracked("MOTION");
    row_label(t, "Gyro sensitivity");
    ImGui::SetNextItemWidth(200);
    float sens = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
    const LauncherPadState* pad = gyro_pad(m);
    const bool gyro = pad && pad->has_gyro;
    const float rate = gyro ? pad->gyro_z : 0.0f;
    // The sensor rate is scaled, inverted and limited to plus or minus 1536. With 3 rad/s at
    // sensitivity 2 the output is -768, so f is -0.5 and the needle stands a quarter of the
    // meter's width left of centre. Without a gyro the output is 0 and the needle rests in the
    // middle.
    const float out = gyro ? std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f) : 0.0f;
    const float f = out / 1536.0f;
    ImGui::Spacing();
    ImGui::TextUnformatted(!pad ? tr("No gyro controller detected")
                                : (gyro ? pad->name : tr("Selected controller has no gyro sensor")));
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // The meter is painted straight into the draw list, which doesn't move the layout; this
    // invisible item reserves the space for it.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, 26));
    const ImVec2 b(a.x + w, a.y + 26.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, col(t.control), t.radius_sm);
    dl->AddRect(a, b, col(t.line), t.radius_sm, 0, 1.0f);
    const float cx = (a.x + b.x) * 0.5f;
    // Five tick marks, a fifth of the width apart. The outer pair lies 0.4 of the width from the
    // centre, which is 80 percent of full output.
    for (int i = -2; i <= 2; ++i) {
        const float x = cx + static_cast<float>(i) * w * 0.2f;
        dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), col(i == 0 ? t.text_dim : t.line), i == 0 ? 2.0f : 1.0f);
    }
    const float nx = cx + w * f * 0.5f;
    // The bar grows from the centre either way. The min and max keep the left corner first when
    // the output is negative.
    if (f != 0.0f) dl->AddRectFilled(ImVec2(std::min(cx, nx), a.y + 9), ImVec2(std::max(cx, nx), b.y - 9), col(t.accent), 3.0f);
    dl->AddLine(ImVec2(nx, a.y + 3), ImVec2(nx, b.y - 3), col(gyro ? t.ok : t.warn), 3.0f);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", out, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
    ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                "available as a fallback."));
    ImGui::PopStyleColor();
    compat::end_auto_child();
}

// True as soon as one mod feature is both enabled and asks for camera input. The callbacks are
// optional, so a missing table or function counts as no such feature.
bool camera_feature_enabled(const LauncherModel* m) {
    const QuarlLauncherCModCallbacks* mods = m->mod_callbacks;
    if (!mods || !mods->feature_count || !mods->feature_at) return false;
    const int n = mods->feature_count(mods->user_data);
    for (int i = 0; i < n; ++i) {
        QuarlLauncherCModFeature f{};
        if (mods->feature_at(mods->user_data, i, &f) && f.enabled && f.camera_input) return true;
    }
    return false;
}

void camera_section(LauncherModel* m, const LauncherTheme& t) {
    // Brings the camera labels up to date before the rows below read them, so a key stored since
    // the last frame shows at once.
    launcher_binds_refresh_camera(m);
    compat::begin_auto_child("cfg_camera", 0.0f, true);
    eyebrow_tracked("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
    ImGui::TextWrapped("%s", tr("Active while the enabled Rodaz mod is running. Right-stick look is the gamepad "
                                "default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int j = 0; j < 12; ++j) {
            // Several rows can carry the same button text, such as an unbound label, so the row
            // index has to make their ImGui IDs differ.
            ImGui::PushID(j);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kActionLabels[j]));
            ImGui::TableSetColumnIndex(1);
            const bool waiting = m->camera_capture_active && m->camera_capture_index == j;
            if (accent_button(waiting ? tr("[ press a key... ]") : m->camera_label[j], ImVec2(-1, 0), waiting, t))
                launcher_model_begin_camera_capture(m, j);
            ImGui::TableSetColumnIndex(2);
            ImGui::TextColored(t.text_dim, "%s", tr(kPadDefaults[j]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
    if (m->camera_capture_active) ImGui::TextColored(t.warn, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
    compat::end_auto_child();
}

// How the binding grid is drawn: slots is the number of key buttons per row, pad makes a
// single-slot grid show controller bindings, and title is a format string that must take exactly
// one integer, the player number.
struct BindMode {
    int slots;
    bool pad;
    const char* title;
};

BindMode bind_mode(LauncherModel* m, int p) {
    // Has to come first: the grid drawn afterwards reads the labels that this call refreshes.
    launcher_binds_refresh(m);
    const bool gamepad = m->settings.player_source[p] == 2;
    // In this mode the bindings live in the settings as raw codes, one per button, so the
    // profile's slot count doesn't matter.
    if (m->assist_rebind_offered) return {1, gamepad, "INPUT BINDINGS - PLAYER %d"};
    const LauncherSystemProfile* sp = m->system_profile;
    // A missing profile or a slot count of 0 still gives one key button per row.
    const int slots = std::max(sp ? sp->bind_slots : 1, 1);
    if (sp && sp->has_pad_binds) return {slots, gamepad, "INPUT BINDINGS - PLAYER %d"};
    // Profiles without pad bindings show keyboard bindings even when the player's source is a
    // gamepad.
    return {slots, false, "KEYBOARD BINDINGS - PLAYER %d"};
}

// The two reset calls count players differently: the model call from 0, the binds call from 1.
void reset_player(LauncherModel* m) {
    if (m->assist_rebind_offered)
        launcher_model_reset_player_bindings(m, m->config_player);
    else
        launcher_binds_reset_player(m, m->config_player + 1);
}

// Takes at most one step of the walk per frame. It waits until the open capture has closed and the
// pad is at rest, then opens a capture for the next cell in display order. When the last cell's
// capture has closed, s_automap_i equals count and the walk ends.
void run_automap(LauncherModel* m, int count, bool pad_mode, int p) {
    // The router stops the walk when Escape arrives during a capture; this covers the pauses
    // between captures, when keys go to the GUI.
    if (compat::key_pressed(ImGuiKey_Escape, true)) {
        automap_stop();
        return;
    }
    if (m->capture_active) return;
    const int instance = m->pad_instance_id[p];
    // A button still held from the previous cell would otherwise be taken for the next one as
    // well.
    if (pad_mode && instance != 0 && !corvane::launcher::launcher_input_gamepad_at_rest(instance)) return;
    if (s_automap_i < count) {
        const int target = bind_grid_button(m, count, s_automap_i, nullptr);
        // Advanced before the capture opens, which is why the progress line below looks at
        // s_automap_i - 1.
        ++s_automap_i;
        if (pad_mode)
            launcher_model_begin_pad_capture(m, target);
        else
            launcher_model_begin_capture(m, target);
    } else {
        automap_stop();
    }
}

void binds_section(LauncherModel* m, const LauncherTheme& t, int p) {
    compat::begin_auto_child("cfg_binds", 0.0f, true);
    // PlayStation has its own tables, so neither the grid nor the automatic mapping controls below
    // are drawn for it.
    if (platform_is(m, "psx")) {
        draw_psx_binding_tables(m, t);
        compat::end_auto_child();
        return;
    }
    const BindMode mode = bind_mode(m, p);
    ImGui::TextColored(t.accent_alt, mode.title, p + 1);
    ImGui::Spacing();
    const int count = launcher_model_active_button_count(m, p);
    float L = 70.0f;
    // The name column is as wide as the longest translated name plus 20 pixels, but at least 70.
    for (int b = 0; b < count; ++b) L = std::max(L, ImGui::CalcTextSize(tr(button_name(m, b))).x + 20.0f);
    const float button_w = mode.slots == 1 ? 160.0f : 118.0f;
    // With a 70 pixel name column, one slot needs 246 pixels and two need 328. In 1000 pixels that
    // makes four columns or three; the limits of 1 and 4 also cover a window narrower than one
    // column.
    const float column_w = mode.slots == 1 ? L + 160.0f + 16.0f : L + 118.0f + 6.0f + 118.0f + 16.0f;
    bool grid = false;
    // Called only to learn whether the profile's own order fits. If it does, the profile is known
    // to exist, so reading its column count next is valid.
    bind_grid_button(m, count, 0, &grid);
    const int columns = grid ? m->system_profile->gamepad_order_columns
                             : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / column_w), 1, 4);
    if (count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int k = 0; k < count; ++k) {
            // k is the cell in display order and b the button shown there. Labels, IDs and
            // captures all go by b.
            const int b = bind_grid_button(m, count, k, nullptr);
            ImGui::TableNextColumn();
            ImGui::PushID(b);
            const char* name = tr(button_name(m, b));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(t.text_dim, "%s", name);
            // Fills up to the common name width so the buttons line up: a 50 pixel name in a 70
            // pixel column leaves a gap of 20, and no gap is smaller than 6.
            ImGui::SameLine(0.0f, std::max(6.0f, L - ImGui::CalcTextSize(name).x));
            // The shortcut table uses the same capture_index, so an assist capture must be ruled
            // out or the row with the same number would light up here too.
            const bool here = m->capture_active && !m->capture_assist && m->capture_index == b;
            if (mode.slots == 1 && mode.pad) {
                ImGui::PushID("pad");
                const bool waiting = here && m->capture_pad;
                char text[48];
                // The stored code is turned into text here in assist rebind mode; otherwise the
                // label prepared by the refresh is shown, with a fallback when it is empty.
                if (m->assist_rebind_offered)
                    settings_pad_label(m->settings.pad_binds[p][b], text, sizeof text);
                else
                    launcher_text::copy(text, m->pad_label[p][b][0] ? m->pad_label[p][b] : "(unbound)");
                if (accent_button(waiting ? tr("[ press a button... ]") : text, ImVec2(button_w, 0), waiting, t))
                    launcher_model_begin_pad_capture(m, b);
                ImGui::PopID();
            } else if (mode.slots == 1) {
                const bool waiting = here && !m->capture_pad;
                const char* text = m->assist_rebind_offered ? key_name(m->settings.key_binds[p][b]) : m->key_label[p][b];
                if (accent_button(waiting ? tr("[ press a key... ]") : text, ImVec2(button_w, 0), waiting, t))
                    launcher_model_begin_capture(m, b);
            } else {
                for (int s = 0; s < mode.slots; ++s) {
                    if (s) ImGui::SameLine(0.0f, 6.0f);
                    ImGui::PushID(s);
                    const bool waiting = here && m->capture_slot == s;
                    // Slot 0 has its own label array and any further slot reads the alternative
                    // one.
                    const char* text = s == 0 ? m->key_label[p][b] : m->key_label_alt[p][b];
                    if (accent_button(waiting ? tr("[ press a key... ]") : text, ImVec2(button_w, 0), waiting, t))
                        launcher_model_begin_capture_slot(m, b, s);
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    const bool walking = s_automap_i >= 0 && s_automap_player == p;
    if (walking) run_automap(m, count, mode.pad, p);
    // Tested again because run_automap may just have ended the walk, and then the normal buttons
    // should return in this same frame.
    if (s_automap_i >= 0 && s_automap_player == p) {
        if (ImGui::Button(tr("Cancel Auto Map"))) {
            // Both calls are needed: cancelling the capture alone would let the walk open the next
            // one on the following frame.
            automap_stop();
            launcher_model_cancel_capture(m);
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Reset to Defaults"))) reset_player(m);
        // -1 while the walk has not opened its first capture, for example because the pad is still
        // held; the lookup then falls back to button 0.
        const int step = s_automap_i - 1;
        const int shown = step >= 0 && step < count ? bind_grid_button(m, count, step, nullptr) : 0;
        const int instance = m->pad_instance_id[p];
        const char* suffix = mode.pad ? " on the controller" : "";
        if (mode.pad && instance != 0 && !m->capture_active &&
            !corvane::launcher::launcher_input_gamepad_at_rest(instance)) {
            ImGui::TextColored(t.warn, "%s", tr("Auto Map - release the controller to continue"));
        } else {
            // The translated text serves as the format string, so every translation has to keep
            // two integers followed by two strings, in that order.
            ImGui::TextColored(t.accent, tr("Auto Map %d/%d - press %s%s"), s_automap_i, count, tr(button_name(m, shown)),
                               tr(suffix));
        }
    } else {
        if (ImGui::Button(tr("Auto Map All"))) {
            // Only marks the walk as started. The first capture is opened by run_automap when this
            // section is drawn again.
            s_automap_i = 0;
            s_automap_player = p;
        }
        ImGui::SameLine();
        if (ImGui::Button(tr("Reset to Defaults"))) reset_player(m);
        if (m->capture_active) ImGui::TextColored(t.warn, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
    warn_line(m->error_text, t);
    compat::end_auto_child();
}

void zapper_section(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("cfg_zapper", 0.0f, true);
    ImGui::TextColored(t.accent, "%s", tr("ZAPPER (LIGHT GUN)"));
    ImGui::Spacing();
    ImGui::TextColored(t.text_dim, "%s", tr("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0, 4));
    bool mouse = m->zapper_mouse != 0, cross = m->zapper_crosshair != 0;
    if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
    compat::end_auto_child();
}

void shortcuts_section(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("cfg_assist_binds", 0.0f, true);
    ImGui::TextColored(t.accent_alt, "%s", tr(m->assist_offered ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(t.text_dim, "%s",
                       tr(m->assist_offered ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    draw_assist_binding_table(m, t, {"controller_assist_binds", true, "[ key... ]", "[ button... ]"});
    if (m->capture_active && m->capture_assist)
        ImGui::TextColored(t.warn, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
    compat::end_auto_child();
}

}  // namespace

// Draws one row per assist action with a key button and, where available, a controller button. The
// layout supplies the table ID, the waiting texts and the sizing; the click opens a capture whose
// last argument tells controller from keyboard.
void draw_assist_binding_table(LauncherModel* m, const LauncherTheme& t, const AssistTableLayout& layout) {
    const bool pad_column = assist_pad_column_available(m);
    const bool psx = platform_is(m, "psx");
    // The column numbers below change their meaning with this choice: shares of the width, such as
    // 1.1, when stretching, and pixels, such as 150, when fixed.
    const ImGuiTableFlags sizing = layout.stretch ? ImGuiTableFlags_SizingStretchProp : ImGuiTableFlags_SizingFixedFit;
    const ImGuiTableColumnFlags width = layout.stretch ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed;
    const ImVec2 button(layout.stretch ? -1.0f : 170.0f, 0.0f);
    if (ImGui::BeginTable(layout.id, pad_column ? 3 : 2, sizing | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), width, layout.stretch ? 1.1f : 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), width, layout.stretch ? 1.0f : 180.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), width, layout.stretch ? 1.0f : 180.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < m->assist_count; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(m->assist_names[i] ? m->assist_names[i] : "");
            ImGui::TableSetColumnIndex(1);
            ImGui::PushID("key");
            // Both buttons of a row have the same capture_index, so capture_pad decides which of
            // them shows the waiting text.
            const bool key_wait = m->capture_active && m->capture_assist && !m->capture_pad && m->capture_index == i;
            if (ImGui::Button(key_wait ? tr(layout.key_wait) : key_name(m->settings.assist_key[i]), button))
                launcher_model_begin_assist_capture(m, i, 0);
            ImGui::PopID();
            if (pad_column) {
                ImGui::TableSetColumnIndex(2);
                ImGui::PushID("pad");
                const bool pad_wait = m->capture_active && m->capture_assist && m->capture_pad && m->capture_index == i;
                const int code = m->settings.assist_pad[i];
                char label[96], text[112];
                settings_pad_label(code, label, sizeof label);
                // On PlayStation, codes 1 to 999 are single buttons or axes and are shown with
                // Select in front. Chords from 1000 up and unbound entries are shown as they are.
                std::snprintf(text, sizeof text, psx && code >= 1 && code <= 999 ? "select + %s" : "%s", label);
                if (ImGui::Button(pad_wait ? tr(layout.pad_wait) : text, button))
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
}

int automap_step() { return s_automap_i; }
int automap_player() { return s_automap_player; }
// Ends only the walk. A capture that is already open stays open until the caller cancels it.
void automap_stop() { s_automap_i = s_automap_player = -1; }

// Turns display cell k into a button index. The table fills row by row while gamepad_order lists
// buttons column by column. With 6 buttons in 2 columns there are 3 rows, and cell 3, second row
// and second column, reads entry 1 * 3 + 1 = 4. Unless columns times rows equals count exactly,
// the order is ignored and k itself is returned.
int bind_grid_button(const LauncherModel* m, int count, int k, bool* grid_used) {
    const LauncherSystemProfile* sp = m->system_profile;
    const int columns = sp ? sp->gamepad_order_columns : 0;
    const int rows = columns > 0 && sp->gamepad_order ? sp->gamepad_order_count / columns : 0;
    const bool grid = sp && sp->gamepad_order && columns > 0 && rows > 0 && columns * rows == count;
    if (grid_used) *grid_used = grid;
    if (!grid) return k;
    return sp->gamepad_order[(k % columns) * rows + k / columns];
}

const char* settings_pad_button_label(int button) {
    const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!n || !*n) return "button";
    // Replaces SDL's names with the ones shown to players. The capture router compares against
    // "select" to recognise that button, so changing that entry also changes how shortcuts are
    // captured.
    static const char* const kRenames[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(n, r[0]) == 0) return r[1];
    return n;
}

// Decodes the number that a shortcut capture stores. 0 or less is unbound; 1 to 99 is a button
// index plus one, so 5 is button 4, "select"; 100 to 999 is an axis, so 103 is axis 1 with "+" for
// its positive side; from 1000 up the rest is a button mask, so 1513 holds 513 and reads "a + l1".
void settings_pad_label(int code, char* out, std::size_t size) {
    char work[96];
    if (code <= 0) {
        launcher_text::copy(work, "(unbound)");
    } else if (code <= 99) {
        launcher_text::copy(work, settings_pad_button_label(code - 1));
    } else if (code <= 999) {
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code / 2 - 50));
        std::snprintf(work, sizeof work, "%s%c", axis && *axis ? axis : "axis", code % 2 ? '+' : '-');
    } else {
        std::string joined;
        const unsigned mask = static_cast<unsigned>(code - 1000);
        for (int b = 0; b < 32; ++b) {
            if (!((mask >> b) & 1u)) continue;
            if (!joined.empty()) joined += " + ";
            joined += settings_pad_button_label(b);
        }
        launcher_text::copy(work, joined.empty() ? "(unbound)" : joined.c_str());
    }
    launcher_text::copy(out, size, work);
}

// Controller shortcuts are offered at all times except on PlayStation, where the first player's
// source must be a gamepad that is connected now, matched by instance id or GUID.
bool assist_pad_column_available(const LauncherModel* m) {
    if (!m || !m->system_profile || !platform_is(m, "psx")) return true;
    if (m->settings.player_source[0] != 2) return false;
    const int instance = m->pad_instance_id[0];
    const char* guid = m->settings.pad_guid[0];
    for (int i = 0; i < g_pad_count; ++i) {
        if (instance != 0 && g_pads[i].instance_id == instance) return true;
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return true;
    }
    return false;
}

void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& t) {
    if (!platform_is(m, "psx")) return;
    // One single-button or axis shortcut is enough to show the hint, and it is shown once.
    for (int i = 0; i < m->assist_count && i < kLauncherMaxAssist; ++i) {
        const int code = m->settings.assist_pad[i];
        if (code >= 1 && code <= 999) {
            ImGui::TextColored(t.text_dim, "%s",
                               tr("Single-button shortcuts fire with Select held; capture two buttons together for a "
                                  "chord without Select."));
            return;
        }
    }
}

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t) {
    // p indexes the per-player arrays in every section, so an out-of-range selection is pulled
    // back to an existing player first.
    const int p = std::clamp(m->config_player, 0, kLauncherMaxPlayers - 1);
    // The names are requested only while this player's saved pad has none, and before the source
    // section could copy an empty name into the rename field.
    if (platform_is(m, "psx") && m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0] && !m->pad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    if (launcher_model_source_choice_offered(m)) source_section(m, t, p);
    if (p < launcher_model_pak_ports(m)) pak_section(m, t, p);
    if (m->mouse_offered && m->settings.player_source[p] == 1) mouse_section(m, t);
    if (m->gyro_offered && p == 0) motion_section(m, t);
    if (p == 0 && camera_feature_enabled(m)) camera_section(m, t);
    // With this flag set, the page ends after the source and device sections; bindings, zapper and
    // shortcuts are left out.
    if (m->controller_page_switch) return;
    binds_section(m, t, p);
    if (m->zapper_offered) zapper_section(m, t);
    // The table looks up a name for each action, so it needs the name array as well as a count
    // above 0.
    if (m->assist_count > 0 && m->assist_names) shortcuts_section(m, t);
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme& t) { draw_controller_config_view(m, t); }

}  // namespace qui
