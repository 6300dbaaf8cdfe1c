/*
 * Draws one player's PlayStation bindings as a gamepad or a keyboard table and starts the captures
 * that change them. A click only begins a capture in the model; the tables then show its progress
 * by comparing the model's capture fields with the cell being drawn. Labels come from the model's
 * texts, and the same texts, not key codes, are compared to find keys bound more than once. Each
 * table ends with the map-all, reset and save controls, the prompt of a running capture and any
 * write error.
 */
#include "launcher/ui/psx_binding_tables.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/bindings_dispatch.h"
#include "launcher/console_stores.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/model_capture.h"
#include "launcher/pad_profiles.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"

namespace qui {
namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

constexpr const char* kMapAllSuffix = " \xE2\x80\x94 Map All";

// ImGui times until which the saved notice is shown; 0.0 hides it, as the clock is never below
// zero.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;

// Gives "?" for a missing profile, a missing name or an index outside the profile's buttons. The
// limit of 23 matches the 24 buttons the loops here walk through.
const char* button_name(const LauncherModel* m, int button) {
    const LauncherSystemProfile* sp = m->system_profile;
    if (!sp || !sp->buttons || button < 0 || button >= sp->button_count || button > 23) return "?";
    return sp->buttons[button].name ? sp->buttons[button].name : "?";
}

// Does no range checks: `player` must be a valid index and `button` 0..23. An empty label comes
// back as "(unbound)", so the result can be displayed as it is.
const char* key_text(const LauncherModel* m, int player, int button, int slot) {
    const char* text = slot == 0 ? m->key_label[player][button] : m->key_label_alt[player][button];
    return text[0] ? text : "(unbound)";
}

// Accepts both the raw empty label and the placeholder that key_text puts in its place.
bool unbound(const char* text) { return !text[0] || std::strcmp(text, "(unbound)") == 0; }

// Common start for the binding buttons in every column: the widest name plus 20, but at least 90.
// A widest name of 60 gives 90, one of 100 gives 120.
float label_width(const LauncherModel* m) {
    float widest = 90.0f;
    for (int b = 0; b < 24; ++b) widest = std::max(widest, ImGui::CalcTextSize(button_name(m, b)).x + 20);
    return widest;
}

// Places the next item at the region's right edge less `width` when that is
// right of the cursor, else simply on the same line.
void right_aligned(float width) {
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

// A capture began on the player's gamepad while a button is still held:
// wait for its release first.
void wait_for_release(LauncherModel* m, int p) {
    // Call this after the capture has begun, because it tests capture_active. Without the wait,
    // the button still held could be read as the new binding.
    if (m->capture_active && m->pad_instance_id[p] != 0 &&
        !corvane::launcher::launcher_input_gamepad_at_rest(m->pad_instance_id[p]))
        m->capture_wait_rest = 1;
}

// A binding change that could not be written stays in memory for this
// session; shown here, under the controls that made it, so that it never
// looks saved.
void failed_write_line(const LauncherModel* m, const LauncherTheme& t) {
    if (!launcher_console_stores_write_failed(m)) return;
    ImGui::PushStyleColor(ImGuiCol_Text, t.warn);
    ImGui::TextWrapped("%s", m->error_text);
    ImGui::PopStyleColor();
}

// The highlight is popped right after the button, so `waiting` must be the same value for both
// steps; a width is fixed here while the height follows font and padding.
bool capture_button(const char* label, float width, bool waiting, const LauncherTheme& t) {
    if (waiting) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    if (waiting) ImGui::PopStyleColor();
    return pressed;
}

void draw_pad_table(LauncherModel* m, const LauncherTheme& t, int p) {
    ImGui::TextColored(t.accent_alt, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    ImGui::Spacing();
    const float l = label_width(m);
    // Taken before the buttons are drawn, so a capture started by a click in this frame shows its
    // prompt from the next frame on. Assist captures are left out because they belong to no cell
    // of this table.
    const bool pad_capture = m->capture_active && m->capture_pad && !m->capture_assist;
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Room for the name, the 140-wide button and a margin of 16: a label width of 120 gives
        // 276.
        for (int k = 0; k < 3; ++k) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, l + 140 + 16);
        for (int row = 0; row < 8; ++row) {
            ImGui::TableNextRow();
            for (int k = 0; k < 3; ++k) {
                ImGui::TableSetColumnIndex(k);
                const int b = psx_table_button(row, k);
                // Many cells can carry the same "(unbound)" label, so the button index keeps their
                // ImGui IDs apart.
                ImGui::PushID(b);
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(t.text_dim, "%s", button_name(m, b));
                ImGui::SameLine(l);
                const bool waiting = pad_capture && m->capture_index == b;
                const char* label = waiting ? (m->capture_wait_rest ? "[ release button... ]" : "[ press a button... ]")
                                            : (m->pad_label[p][b][0] ? m->pad_label[p][b] : "(unbound)");
                if (capture_button(label, 140, waiting, t)) {
                    // Clicking one cell ends a map-all walk. Both flags are cleared before the
                    // capture starts, and wait_for_release sets the second again if a button is
                    // down.
                    m->map_all_active = 0;
                    m->capture_wait_rest = 0;
                    launcher_model_begin_pad_capture(m, b);
                    wait_for_release(m, p);
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        wait_for_release(m, p);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, m->config_player + 1);
    right_aligned(120);
    if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        // The notice lasts 2.5 seconds after a good write, for instance from 10.0 to 12.5. A
        // failed write clears it at once, leaving only the error line.
        s_profile_saved_until = launcher_console_stores_write_failed(m) ? 0.0 : ImGui::GetTime() + 2.5;
    }
    if (pad_capture) {
        const char* suffix = m->map_all_active ? kMapAllSuffix : "";
        if (m->capture_wait_rest)
            ImGui::TextColored(t.warn, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        else
            ImGui::TextColored(t.warn, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                               button_name(m, m->capture_index), suffix);
    }
    if (ImGui::GetTime() < s_profile_saved_until) ImGui::TextColored(t.accent_alt, "%s", tr("Input Profile Saved!"));
    failed_write_line(m, t);
}

void draw_key_table(LauncherModel* m, const LauncherTheme& t, int p) {
    ImGui::TextColored(t.accent_alt, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ImGui::SameLine();
    ImGui::TextColored(t.text_dim, "%s",
                       tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    ImGui::Spacing();
    const float l = label_width(m);
    const bool key_capture = m->capture_active && !m->capture_pad && !m->capture_assist;
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // The two 112-wide buttons make 224. The 6 between them comes out of the extra 16, leaving
        // 10 before the next column.
        for (int k = 0; k < 3; ++k) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, l + 224 + 16);
        for (int row = 0; row < 8; ++row) {
            ImGui::TableNextRow();
            for (int k = 0; k < 3; ++k) {
                ImGui::TableSetColumnIndex(k);
                const int b = psx_table_button(row, k);
                ImGui::PushID(b);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(button_name(m, b));
                ImGui::SameLine(l);
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot == 1) ImGui::SameLine(0, 6);
                    // Second ID level below the button's, since the primary and alternate cells
                    // may show the same text.
                    ImGui::PushID(slot);
                    const char* text = key_text(m, p, b, slot);
                    const bool waiting = key_capture && m->capture_index == b && m->capture_slot == slot;
                    const bool bound = !unbound(text);
                    // The count includes this very slot, so only a value above 1 means the key is
                    // used elsewhere too.
                    const bool twice = bound && psx_key_text_uses(m, p, text) > 1;
                    // An empty alternate shows a short dash, while an empty primary keeps the
                    // "(unbound)" text.
                    const char* label = waiting ? "[ press... ]" : (slot == 1 && !bound) ? "-" : text;
                    // Counts the colours pushed, which may be none, so that the pop below matches
                    // in each case.
                    int colours = 0;
                    if (!waiting && slot == 1 && !bound) {
                        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
                        ++colours;
                    } else if (!waiting && twice) {
                        ImGui::PushStyleColor(ImGuiCol_Text, t.warn);
                        ++colours;
                    }
                    if (capture_button(label, 112, waiting, t)) {
                        m->map_all_active = 0;
                        launcher_model_begin_capture_slot(m, b, slot);
                    }
                    ImGui::PopStyleColor(colours);
                    // Must directly follow the button, as IsItemHovered refers to the last item
                    // drawn. Right-clicks are ignored during a capture, when a mouse button may be
                    // the input being bound.
                    if (!m->capture_active && bound && ImGui::IsItemHovered() &&
                        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                        launcher_binds_set_button_slot(m, m->config_player + 1, b, slot, 0);
                    if (!waiting) {
                        // The list from psx_also_bound is capped at 160 characters, and snprintf
                        // cuts the whole tip to fit.
                        char tip[400];
                        const char* which = slot == 0 ? "Primary" : "Alternate";
                        if (twice)
                            std::snprintf(tip, sizeof tip,
                                          "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                          "right-click to clear",
                                          which, text, psx_also_bound(m, p, b, slot).c_str());
                        else
                            std::snprintf(tip, sizeof tip,
                                          "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                                          which, text);
                        compat::item_tooltip(tip);
                    }
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, m->config_player + 1);
    right_aligned(120);
    if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_keyboard(m, p + 1);
        s_kb_profile_saved_until = launcher_console_stores_write_failed(m) ? 0.0 : ImGui::GetTime() + 2.5;
    }
    if (key_capture)
        ImGui::TextColored(t.warn, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                           m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                           button_name(m, m->capture_index), m->map_all_active ? kMapAllSuffix : "");
    if (ImGui::GetTime() < s_kb_profile_saved_until)
        ImGui::TextColored(t.accent_alt, "%s", tr("Input Profile Saved!"));
    failed_write_line(m, t);
}

}  // namespace

// The order table is stored column by column, eight buttons each: row 2 of column 1 reads entry 1
// * 8 + 2 = 10. Values outside 0..7 and 0..2 are not checked.
int psx_table_button(int row, int column) { return kPsxGamepadBindOrder[column * 8 + row]; }

// Counts slots, not buttons: a key that is primary on one button and alternate on another gives 2,
// and so does one filling both slots of a single button.
int psx_key_text_uses(const LauncherModel* m, int p, const char* text) {
    if (!text || unbound(text)) return 0;
    int uses = 0;
    for (int b = 0; b < 24; ++b)
        for (int slot = 0; slot < 2; ++slot) uses += std::strcmp(key_text(m, p, b, slot), text) == 0;
    return uses;
}

// Meant for a bound slot, because the "(unbound)" text would match every other empty slot. A
// button whose two slots both match is named twice, and the length cap may cut the last name
// short.
std::string psx_also_bound(const LauncherModel* m, int p, int button, int slot) {
    const char* text = key_text(m, p, button, slot);
    std::string names;
    for (int b = 0; b < 24; ++b)
        for (int s = 0; s < 2; ++s) {
            if ((b == button && s == slot) || std::strcmp(key_text(m, p, b, s), text) != 0) continue;
            if (!names.empty()) names += ", ";
            names += button_name(m, b);
        }
    if (names.size() > 160) names.resize(160);
    return names;
}

void draw_psx_binding_tables(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    // The clamp keeps the player index inside the arrays that the tables read without checks.
    const int p = std::clamp(m->config_player, 0, kLauncherMaxPlayers - 1);
    // Source 2 without a stored pad GUID still gets the keyboard table.
    if (m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0])
        draw_pad_table(m, t, p);
    else
        draw_key_table(m, t, p);
}

}  // namespace qui
