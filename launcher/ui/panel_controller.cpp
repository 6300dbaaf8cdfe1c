/*
 * Lays the player cards out in a grid, lets each choose its input source and pad mode, and draws
 * the switches of the input panel. panel_controller_draw works out the columns and calls
 * draw_player_panel per card, whose source combo is filled by draw_source_selectables. That
 * function gathers pads into one list by GUID, stores the choice in the model and then makes the
 * binding calls the platform needs. Between frames nothing is kept here: the model, g_pads and
 * g_pictures are read anew each time.
 */
#include "launcher/ui/panel_controller.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/binding_display.h"
#include "launcher/bindings_dispatch.h"
#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_capture.h"
#include "launcher/model_media.h"
#include "launcher/pad_profiles.h"
#include "launcher/snes_settings.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/screen_state.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// False when the profile or its id is missing, so callers can ask without testing either pointer.
bool platform_is(const LauncherModel* m, const char* id) {
    return m->system_profile && m->system_profile->platform_id && std::strcmp(m->system_profile->platform_id, id) == 0;
}

bool pad_modes_enabled(const LauncherModel* m) { return m->pad_mode_offered && m->per_player_pad_mode; }

bool has_mode_list(const LauncherModel* m) {
    return m->system_profile && m->system_profile->pad_types && m->system_profile->pad_type_count > 0;
}

// The ids are the values kept in settings.pad_mode: pad_picture_for tests for 2 and draw_pad_modes
// locks 1, so renumbering here means changing both.
const LauncherPadType kBuiltinModes[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

// Holds copies of the texts, because the psx loop reads GUID and name into buffers that end with
// each pass. instance is 0 for a known pad that isn't connected.
struct Candidate {
    char guid[40];
    char label[64];
    int instance;
    bool connected;
};

// The order of the tests matters. Without an analog picture in the profile the general one is
// used; a keyboard player without a mode list gets the digital pad whatever mode is stored,
// matching the Analog button that draw_pad_modes locks; only then does the stored mode decide.
const LauncherTexture& pad_picture_for(const LauncherModel* m, int p) {
    const LauncherSystemProfile* sp = m->system_profile;
    if (!sp || launcher_text::empty(sp->pad_image_analog)) return g_pictures.pad;
    if (m->settings.player_source[p] == 1 && !has_mode_list(m)) return g_pictures.pad_digital;
    if (m->settings.pad_mode[p] == 2) return g_pictures.pad_digital;
    return g_pictures.pad_analog;
}

void draw_pad_picture(const LauncherModel* m, int p) {
    const LauncherTexture& tex = pad_picture_for(m, p);
    const float avail = ImGui::GetContentRegionAvail().x;
    if (usable(tex)) {
        // The smaller ratio makes the picture fit a box of 120 by 78 without distortion. A 400 by
        // 300 picture gives 0.3 and 0.26, so it is drawn 104 by 78. Pictures smaller than the box
        // are scaled up.
        const float s = std::min(120.0f / static_cast<float>(tex.width), 78.0f / static_cast<float>(tex.height));
        const float w = static_cast<float>(tex.width) * s, h = static_cast<float>(tex.height) * s;
        if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex.name)), ImVec2(w, h));
    } else {
        if (avail > 120.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - 120.0f) * 0.5f);
        // Fills the same box when there is no picture, so the rows below don't move up.
        ImGui::Dummy(ImVec2(120, 78));
    }
    ImGui::Dummy(ImVec2(0, 6));
}

void draw_pad_modes(LauncherModel* m, const LauncherTheme& t, int p) {
    const bool list = has_mode_list(m);
    const LauncherPadType* modes = list ? m->system_profile->pad_types : kBuiltinModes;
    const int k = list ? std::min(m->system_profile->pad_type_count, 8) : 2;
    // Shares the line equally after taking out the gaps: three modes in 308 give (308 - 8) / 3 =
    // 100 each. A profile's list is cut at eight modes.
    const float w = (ImGui::GetContentRegionAvail().x - static_cast<float>(k - 1) * 4.0f) / static_cast<float>(k);
    for (int i = 0; i < k; ++i) {
        if (i) ImGui::SameLine(0.0f, 4.0f);
        ImGui::PushID(i);
        const bool chosen = m->settings.pad_mode[p] == modes[i].id;
        // Only the built-in Analog mode is locked, and only for a keyboard player. A profile's own
        // modes stay selectable even if one has id 1.
        const bool locked = m->settings.player_source[p] == 1 && !list && modes[i].id == 1;
        // Each branch pushes exactly four colours to match the single PopStyleColor(4) below. A
        // branch that pushed another number would unbalance ImGui's style stack.
        if (locked) {
            ImGui::PushStyleColor(ImGuiCol_Button, t.control);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.control);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.control);
            ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
            ImGui::BeginDisabled();
        } else if (chosen) {
            ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.accent);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.accent);
            ImGui::PushStyleColor(ImGuiCol_Text, t.on_accent);
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, t.control);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.control_hover);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.accent);
            ImGui::PushStyleColor(ImGuiCol_Text, t.text);
        }
        if (ImGui::Button(tr(modes[i].name), ImVec2(w, 28)) && !locked) launcher_model_set_pad_mode(m, p, modes[i].id);
        if (locked) ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

// Drops an entry with no GUID, one whose GUID is already listed, and any beyond 32. The first
// entry for a GUID wins, so the order of the calls decides which label and instance are kept, and
// two connected pads with equal GUIDs become one line.
void add_candidate(Candidate* list, int* n, const char* guid, const char* name, int instance, bool connected) {
    if (launcher_text::empty(guid) || *n >= 32) return;
    for (int i = 0; i < *n; ++i)
        if (std::strcmp(list[i].guid, guid) == 0) return;
    Candidate& c = list[(*n)++];
    launcher_text::copy(c.guid, guid);
    launcher_text::copy(c.label, launcher_text::empty(name) || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name);
    c.instance = instance;
    c.connected = connected;
}

// Returns a pointer into g_pads, or null for a missing, empty or unmatched GUID. With several
// matches it takes the first.
const LauncherPadState* connected_by_guid(const char* guid) {
    for (int i = 0; i < g_pad_count; ++i)
        if (guid && *guid && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

}  // namespace

// k cards need k * 300 + (k - 1) * gap, so adding one gap to the width lets a plain division count
// them. Width 1000 with gap 20 gives 1020 / 320, cut to 3, while width 250 gives 0 and is raised
// to 1. Two players then limit the 3 columns to 2.
int controller_columns(float width, float gap, int players) {
    int k = static_cast<int>((gap + width) / (300.0f + gap));
    if (k <= 0) k = 1;
    return std::min(k, std::max(players, 1));
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme& t) {
    if (m->controller_panel_switch) return;
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    const float gap = t.space_md;
    const float W = ImGui::GetContentRegionAvail().x;
    const int k = controller_columns(W, gap, n);
    float w = (W - static_cast<float>(k - 1) * gap) / static_cast<float>(k);
    if (w < 1.0f) w = W;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            // Card i starts a new line when it is a multiple of k: with three columns, cards 0 to
            // 2 share the first line and card 3 opens the second.
            if (i % k != 0)
                ImGui::SameLine(0.0f, gap);
            else
                ImGui::Dummy(ImVec2(0, gap));
        }
        char id[16];
        std::snprintf(id, sizeof id, "pc%d", i);
        // ImGui reads the child background when the child begins, so the colour can be popped at
        // once. Popping it before the card is drawn keeps the transparency off the bordered child
        // inside.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        compat::begin_auto_child(id, w, false);
        ImGui::PopStyleColor();
        draw_player_panel(m, t, i, w);
        compat::end_auto_child();
    }
}

void draw_player_panel(LauncherModel* m, const LauncherTheme& t, int p, float width) {
    char title[40];
    // In netplay the first card shows the local seat number, which need not be 1. The other cards
    // count on from their index.
    if (p == 0 && m->netplay_enabled)
        std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), netplay_local_seat_number(m), tr("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), p + 1);
    char id[16];
    std::snprintf(id, sizeof id, "player%d", p);
    compat::begin_auto_child(id, width, true);
    ImGui::PushID(p);
    eyebrow_tracked(title);
    draw_pad_picture(m, p);
    if (pad_modes_enabled(m)) draw_pad_modes(m, t, p);
    // A game that reads every input at once offers no source to choose; the
    // status then says what it reads.
    const bool fixed_source = !launcher_model_source_choice_offered(m);
    if (!fixed_source) {
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, p))) {
            draw_source_selectables(m, p);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 4));
    }
    const float half = (ImGui::GetContentRegionAvail().x - t.space_sm) * 0.5f;
    if (ImGui::Button(tr("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, p);
    ImGui::SameLine(0.0f, t.space_sm);
    const bool none = !fixed_source && m->settings.player_source[p] == 0;
    const char* status = fixed_source ? tr(g_pad_count > 0 ? "keyboard + controller" : "keyboard")
                                      : tr(none ? "not assigned" : "connected");
    const float lh = ImGui::GetTextLineHeight();
    const ImVec2 c = ImGui::GetCursorScreenPos();
    // Centres dot and text as one block in the right half: the dot is 10 wide and the text starts
    // at 18. A status 82 wide in a half of 200 starts at (200 - 100) / 2 = 50. When the block is
    // too wide, it starts at the left edge of the half.
    const ImVec2 at(c.x + std::max(0.0f, (half - (ImGui::CalcTextSize(status).x + 18.0f)) * 0.5f),
                    c.y + (32.0f - lh) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec4 tone = none ? t.text_dim : t.ok;
    if (none)
        dl->AddCircle(ImVec2(at.x + 5.0f, at.y + lh * 0.5f), 5.0f, col(tone), 0, 1.5f);
    else
        dl->AddCircleFilled(ImVec2(at.x + 5.0f, at.y + lh * 0.5f), 5.0f, col(tone));
    // Drawn at its place rather than laid out, so the text sits on the dot's
    // line and not on the button's baseline.
    dl->AddText(ImVec2(at.x + 18.0f, at.y), col(tone), status);
    // Draw list calls don't move the layout cursor, so this claims the space of the status and
    // lets the next row start below it.
    ImGui::Dummy(ImVec2(half, 32));
    // Ports are matched to players from zero: with two ports, players 0 and 1 get a picker.
    if (p < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
    }
    ImGui::PopID();
    compat::end_auto_child();
}

// player_source is 0 for none, 1 for keyboard and 2 for a pad. The source is stored before the
// bindings are refreshed; psx also refreshes after None and the plain Keyboard entry, n64 and snes
// only after a pad is chosen.
void draw_source_selectables(LauncherModel* m, int p) {
    const bool psx = platform_is(m, "psx"), snes = platform_is(m, "snes"), n64 = platform_is(m, "n64");
    const LauncherSettings& s = m->settings;
    if (ImGui::Selectable(tr("None"), s.player_source[p] == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // Both entries store source 1 and differ only in mouse_enabled. The mouse can only go to the
    // first player, so the others get the single Keyboard entry.
    if (p == 0 && m->mouse_offered) {
        if (ImGui::Selectable(tr("Keyboard + Mouse"), s.player_source[0] == 1 && s.mouse_enabled))
            launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable(tr("Keyboard"), s.player_source[0] == 1 && !s.mouse_enabled))
            launcher_model_set_mouse_source(m, 0);
    } else if (ImGui::Selectable(tr("Keyboard"), s.player_source[p] == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }

    // Here pads are listed one by one rather than merged by GUID, so two identical pads can go to
    // different players. The early return also means no disconnected entries and no check for pads
    // already taken.
    if (platform_is(m, "nes")) {
        for (int i = 0; i < g_pad_count; ++i) {
            ImGui::PushID(i);
            bool selected = false;
            if (s.player_source[p] == 2) {
                // pad_slot holds the instance id plus one, so instance 0 is stored as 1 and a 0
                // means no slot is recorded. Only then does the GUID decide, which marks identical
                // pads alike.
                if (s.pad_slot[p] != 0)
                    selected = g_pads[i].instance_id + 1 == s.pad_slot[p];
                else
                    selected = s.pad_guid[p][0] && g_pads[i].guid[0] && std::strcmp(s.pad_guid[p], g_pads[i].guid) == 0;
            }
            if (ImGui::Selectable(g_pads[i].name, selected))
                launcher_model_set_source(m, p, 2, g_pads[i].instance_id, g_pads[i].name, g_pads[i].guid);
            ImGui::PopID();
        }
        return;
    }

    Candidate list[32];
    int n = 0;
    // Known pads go in before the connected ones, because add_candidate keeps the first entry for
    // a GUID and so preserves the label settled here.
    if (psx) {
        const int known = launcher_binds_psx_known_count();
        for (int j = 0; j < known; ++j) {
            char guid[40], name[64];
            if (!launcher_binds_psx_known_at(j, guid, sizeof guid, name, sizeof name)) continue;
            const LauncherPadState* pad = connected_by_guid(guid);
            // A connected pad's reported name replaces the remembered one, unless that name is
            // custom or the pad reports only the generic "Gamepad".
            if (pad && !launcher_binds_psx_name_is_custom(guid) && pad->name[0] && std::strcmp(pad->name, "Gamepad") != 0)
                launcher_text::copy(name, pad->name);
            add_candidate(list, &n, guid, name, pad ? pad->instance_id : 0, pad != nullptr);
        }
        // Adds the player's chosen pad even if it is neither known nor plugged in, so the current
        // choice can still be seen in the list.
        if (s.player_source[p] == 2 && s.pad_guid[p][0]) {
            const LauncherPadState* pad = connected_by_guid(s.pad_guid[p]);
            add_candidate(list, &n, s.pad_guid[p], m->pad_name[p], pad ? pad->instance_id : m->pad_instance_id[p],
                          pad != nullptr);
        }
    }
    for (int i = 0; i < g_pad_count; ++i) add_candidate(list, &n, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);

    if (n == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
        return;
    }
    const int visible = launcher_model_visible_player_count(m);
    for (int i = 0; i < n; ++i) {
        const Candidate& c = list[i];
        char label[96];
        if (c.connected)
            std::snprintf(label, sizeof label, "%s", c.label);
        else
            std::snprintf(label, sizeof label, "%s %s", c.label, tr("(disconnected)"));
        const bool selected = s.player_source[p] == 2 && s.pad_guid[p][0] && std::strcmp(s.pad_guid[p], c.guid) == 0;
        bool taken = false;
        // A pad held by another visible player is greyed out. Players beyond the visible count
        // don't block it, and the second bound keeps the index inside the per-player arrays.
        for (int q = 0; q < visible && q < kLauncherMaxPlayers; ++q)
            if (q != p && s.player_source[q] == 2 && s.pad_guid[q][0] && std::strcmp(s.pad_guid[q], c.guid) == 0)
                taken = true;
        ImGui::PushID(i);
        if (taken) ImGui::BeginDisabled();
        if (ImGui::Selectable(label, selected) && !taken) {
            launcher_model_set_source(m, p, 2, c.instance, c.label, c.guid);
            if (psx) {
                // The profile is applied after the source is set and before the refresh. The snes
                // call takes a player number counted from one, so player 0 is passed as 1, while
                // the psx call takes the index itself.
                launcher_binds_apply_psx_pad_profile(m, p);
                launcher_binds_refresh(m);
            } else if (n64) {
                launcher_binds_refresh(m);
            } else if (snes) {
                launcher_binds_apply_snes_pad_profile(m, p + 1);
                launcher_binds_refresh(m);
            }
        }
        if (taken) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void panel_input_draw(LauncherModel* m, const LauncherTheme& t) {
    compat::begin_auto_child("input", 0.0f, true);
    eyebrow_tracked("INPUT");
    bool first = true;
    // Draws one switch, with a gap only before the second and later visible rows, so a hidden
    // first row leaves no blank space. toggle receives no target value and is therefore called
    // only when the box has really changed.
    auto row = [&](bool available, bool enabled, void (*toggle)(LauncherModel*), const char* label, const char* tip) {
        if (!available) return;
        if (!first) ImGui::Dummy(ImVec2(0, t.space_sm));
        first = false;
        bool value = enabled;
        if (ImGui::Checkbox(tr(label), &value) && value != enabled) toggle(m);
        if (tip) compat::item_tooltip(tip, compat::TooltipDelay::Normal, 320.0f);
    };
    row(launcher_model_multitap_available(m), launcher_model_multitap_enabled(m), launcher_model_toggle_multitap,
        "Multitap",
        "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
        "Netplay lobbies with 3 or more players always use multitap.");
    row(launcher_model_multitap_analog_available(m), launcher_model_multitap_analog_enabled(m),
        launcher_model_toggle_multitap_analog, "Multitap analog (hack)",
        "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
        "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    row(launcher_model_virtual_stylus_available(m), launcher_model_virtual_stylus_enabled(m),
        launcher_model_toggle_virtual_stylus, "Virtual Stylus", nullptr);
    compat::end_auto_child();
}

}  // namespace qui
