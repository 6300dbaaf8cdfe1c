/*
 * Draws the picture settings card and passes changes to the model. panel_video_draw opens the
 * child window, then draw_display_controls picks the plain layout or, once the model offers an
 * option that only the rich one draws, the rich layout. Both build their lines from the same small
 * helpers: row places the caption, and check_row, button_row or choice_combo adds the control.
 * Most controls act on a click, but window scale, fullscreen and run-ahead hand their value to the
 * model on each frame they are drawn.
 */
#include "launcher/ui/panel_display.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/caption_lookup.h"
#include "launcher/model_display.h"
#include "launcher/model_media.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"
#include "launcher/ui/screen_state.h"
#include "launcher/ui/shader_presets.h"

namespace qui {

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// value is the number kept in the settings, and label is the text passed through tr when the entry
// is drawn.
struct Choice {
    int value;
    const char* label;
};

constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Listed in display order, not by value: Off is stored as 2 and On as 1. Code that tests vsync for
// zero to find Off would be wrong.
constexpr Choice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

constexpr const char* kT1 =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
// Tooltip for the two-state checkbox of the plain layout; kT6 is the longer form for the rich
// layout's combo, which adds Adaptive. The space after each escaped dash matters, since a hex
// escape goes on for as long as hex digits follow.
constexpr const char* kT2 =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
constexpr const char* kT3 =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
constexpr const char* kT4 =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
constexpr const char* kT5 =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
    "when the\nwindow is at least twice the console's line count tall.";
constexpr const char* kT6 =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
constexpr const char* kT7 =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
constexpr const char* kT8 =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
constexpr const char* kT9 =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
constexpr const char* kT10 =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";

// Caption in the dim colour, then the cursor placed so a control `width`
// wide ends at the right edge.
void row(const LauncherTheme& t, const char* caption, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", tr(caption));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.space_md, ImGui::GetContentRegionAvail().x - width));
}

// Returns true only on the frame of the click. The ticked copy is thrown away, so the caller must
// change the model, and the next frame shows what the model then holds.
bool check_row(const LauncherTheme& t, const char* caption, const char* id, bool ticked) {
    row(t, caption, ImGui::GetFrameHeight());
    bool v = ticked;
    return ImGui::Checkbox(id, &v);
}

// The button's label is the current value, and ImGui derives the item's id from it. Two rows that
// both read "Off" would share one id and clash, so rows at risk pass a scope to keep them apart.
bool button_row(const LauncherTheme& t, const char* caption, const char* label, float width, const char* scope = nullptr) {
    row(t, caption, width);
    if (scope) ImGui::PushID(scope);
    const bool pressed = ImGui::Button(label, ImVec2(width, 30));
    if (scope) ImGui::PopID();
    return pressed;
}

// A combo over `choices` that writes the chosen (or current) value back
// every frame, so the model clamps a stored value out of range at once.
template <std::size_t N>
int choice_combo(const char* id, const Choice (&choices)[N], int current, int selected_value) {
    // Stays empty when current matches no choice, so a stored value outside the table shows a
    // blank box.
    const char* preview = "";
    for (const Choice& c : choices)
        if (c.value == current) preview = tr(c.label);
    // Starts from current, so the caller gets the same number back on frames without a pick.
    // selected_value only controls which entry is highlighted.
    int value = current;
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo(id, preview)) {
        for (const Choice& c : choices)
            if (ImGui::Selectable(tr(c.label), c.value == selected_value)) value = c.value;
        ImGui::EndCombo();
    }
    return value;
}

// True when the model offers nothing that only rich_layout draws. A new row added to that layout
// alone needs its flag here too; otherwise a model offering just that option would get the plain
// layout and the row wouldn't appear.
bool plain_offers_none(const LauncherModel* m) {
    return !(m->window_size_offered || launcher_model_renderer_offered(m) || m->supersampling_offered ||
             m->antialias_offered || m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered ||
             m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered ||
             m->perspective_texturing_offered || m->rewind_offered);
}

// Either source is enough: a list with entries or a non-zero mask. draw_aspect_row and the card's
// sizing both ask here, so they agree on whether the row exists.
bool aspect_shown(const LauncherModel* m) { return (m->aspect_list && m->aspect_count > 0) || m->aspect_mask != 0; }

void renderer_row(LauncherModel* m, const LauncherTheme& t) {
    row(t, "Renderer", 150);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
        const int n = launcher_model_renderer_count(m);
        for (int i = 0; i < n; ++i) {
            const char* label = launcher_model_renderer_label_at(m, i);
            // Unnamed renderers are skipped but still counted, so i remains the model's own index
            // for both the selected mark and launcher_model_set_renderer.
            if (!label || !*label) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(label, i == m->settings.renderer_index)) launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Must stay ahead of the note, because ImGui hover tests refer to the item drawn last.
    compat::item_tooltip(launcher_model_renderer_label(m));
    const char* note = launcher_model_renderer_note(m);
    if (note && *note) ImGui::TextColored(t.text_dim, "%s", note);
}

void plain_hd_row(LauncherModel* m, const LauncherTheme& t) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    char shown[192];
    // Sets aside 78 for the Browse button plus a small gap, with a minimum of 50 for the path.
    // With 400 left and a gap of 8, the path gets 314.
    elide_left(m->settings.hdpack_dir[0] ? m->settings.hdpack_dir : "(not set)",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t.space_sm), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", shown);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 78.0f);
    // The pick's callback captures the model pointer by value, so the model has to live until the
    // callback runs. A null path keeps the folder already set.
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
        ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* path) {
            if (path) launcher_model_set_hdpack_dir(m, path);
        });
}

// Shows only the last part of the folder and offers no Browse button; the full path is in the
// tooltip, which is left out when no folder is set.
void rich_hd_row(LauncherModel* m, const LauncherTheme& t) {
    bool on = m->settings.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0.0f, 14.0f);
    const char* dir = m->settings.hdpack_dir;
    const char* name = dir;
    for (const char* c = dir; *c; ++c)
        if ((*c == '/' || *c == '\\') && c[1]) name = c + 1;
    char shown[192];
    elide_left(dir[0] ? name : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_dim, "%s", shown);
    if (dir[0]) compat::item_tooltip(dir, compat::TooltipDelay::None);
}

void plain_layout(LauncherModel* m, const LauncherTheme& t) {
    LauncherSettings& s = m->settings;
    row_window_scale(m, t);
    row_fullscreen(m, t);
    // button_row draws its row as it is evaluated, so the offered test has to stand on the left:
    // when it fails, the row is skipped altogether. The same holds for the other rows written this
    // way.
    if (m->display_layout_count > 0 &&
        button_row(t, "Screen layout", launcher_model_display_layout_label(m), 180, "screen_layout"))
        launcher_model_cycle_display_layout(m);
    draw_aspect_row(m, t);
    if (m->integer_scale_offered && check_row(t, "Integer scaling", "##intscale", s.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
    // One filter row appears, not both: the sharp filter's button takes the place of the linear
    // checkbox.
    if (m->sharp_filter_offered) {
        if (button_row(t, "Scaling filter", launcher_model_scaling_filter_label(m), 180))
            launcher_model_cycle_scaling_filter(m);
    } else if (check_row(t, "Linear filtering", "##filter", s.linear_filter != 0)) {
        launcher_model_toggle_filter(m);
    }
    if (m->affine_filter_offered && check_row(t, "Affine background smoothing", "##affine_filter", s.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
    if (m->frame_blend_offered) {
        if (check_row(t, "Frame blending", "##frame_blend", s.frame_blend != 0)) launcher_model_toggle_frame_blend(m);
        compat::item_tooltip(kT1);
    }
    if (m->run_ahead_offered) row_run_ahead(m, t);
    if (m->vsync_offered) {
        // Any stored value but 2 shows as ticked, so Adaptive, stored as 3, looks the same as On
        // in this layout.
        if (check_row(t, "VSync", "##vsync", s.vsync != 2)) launcher_model_toggle_vsync(m);
        compat::item_tooltip(kT2);
    }
    if (m->shader_offered) draw_shader_row(m, t, 0.0f);
    if (m->hdpack_offered) plain_hd_row(m, t);
}

void rich_layout(LauncherModel* m, const LauncherTheme& t) {
    // A reference to the live settings, not a copy, so tests further down see what a toggle
    // earlier in the same frame has changed.
    LauncherSettings& s = m->settings;
    // A model that offers window sizes gets this button in place of the integer scale combo.
    if (m->window_size_offered) {
        if (button_row(t, "Window size", launcher_model_window_size_label(m), 150)) launcher_model_cycle_window_size(m);
    } else {
        row_window_scale(m, t);
    }
    if (m->integer_scale_offered && check_row(t, "Integer scaling", "##intscale", s.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
    if (launcher_model_renderer_offered(m)) renderer_row(m, t);
    if (m->supersampling_offered) {
        if (button_row(t, "Supersampling", launcher_model_supersampling_label(m), 150, "supersampling"))
            launcher_model_cycle_supersampling(m);
        compat::item_tooltip(kT3);
    }
    row_fullscreen(m, t);
    if (m->display_layout_count > 0 &&
        button_row(t, "Screen layout", launcher_model_display_layout_label(m), 180, "screen_layout"))
        launcher_model_cycle_display_layout(m);
    draw_aspect_row(m, t);
    // Exactly one of three rows is drawn: the sharp filter wins over texture filtering, and the
    // linear checkbox remains when neither is offered.
    if (m->sharp_filter_offered) {
        if (button_row(t, "Scaling filter", launcher_model_scaling_filter_label(m), 150))
            launcher_model_cycle_scaling_filter(m);
    } else if (m->texture_filter_offered) {
        if (button_row(t, "Texture filtering", launcher_model_texture_filter_label(m), 150))
            launcher_model_toggle_texture_filter(m);
    } else if (check_row(t, "Linear filtering", "##filter", s.linear_filter != 0)) {
        launcher_model_toggle_filter(m);
    }
    if (m->frame_blend_offered) {
        if (check_row(t, "Frame blending", "##frame_blend", s.frame_blend != 0)) launcher_model_toggle_frame_blend(m);
        compat::item_tooltip(kT1);
    }
    if (m->antialias_offered && button_row(t, "Antialiasing", launcher_model_aa_label(m), 150, "antialiasing"))
        launcher_model_cycle_aa(m);
    if (m->fmv_filter_offered) {
        // Antialiasing that is offered but set to 0 forces hard pixels on video. The button then
        // reads Nearest and is disabled, while the stored FMV filter is left untouched and shows
        // again once antialiasing is on. If antialiasing isn't offered, its stored value has no
        // effect here.
        const bool hard = m->antialias_offered && s.antialiasing == 0;
        row(t, "FMV filtering", 150);
        ImGui::PushID("fmv_filter");
        if (hard) ImGui::BeginDisabled();
        if (ImGui::Button(hard ? tr("Nearest") : launcher_model_fmv_filter_label(m), ImVec2(150, 30)) && !hard)
            launcher_model_cycle_fmv_filter(m);
        if (hard) ImGui::EndDisabled();
        ImGui::PopID();
        if (hard)
            compat::item_tooltip("Antialiasing is off, so video is presented with hard pixels.", compat::TooltipDelay::None);
    }
    if (m->affine_filter_offered && check_row(t, "Affine background smoothing", "##affine_filter", s.affine_filter != 0))
        launcher_model_toggle_affine_filter(m);
    if (m->shader_offered) draw_shader_row(m, t, 0.0f);
    if (m->perspective_texturing_offered) {
        if (check_row(t, "Perspective textures", "##persptex", s.perspective_texturing != 0))
            launcher_model_toggle_perspective_texturing(m);
        compat::item_tooltip(kT4, compat::TooltipDelay::None);
    }
    if (m->screen_kind_offered && button_row(t, "Screen model", launcher_model_screen_kind_label(m), 220))
        launcher_model_cycle_screen_kind(m);
    if (m->scanlines_offered) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(t.text_dim, "%s", tr("Scanlines"));
        ImGui::SameLine(0.0f, t.space_md);
        bool on = s.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
        compat::item_tooltip(kT5);
        // The strength slider exists only while scanlines are on.
        if (s.scanlines) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(t.text_dim, "%s", tr("Scanline strength"));
            ImGui::SameLine(0.0f, t.space_md);
            ImGui::PushID("scanline_strength");
            ImGui::SetNextItemWidth(150);
            int pct = launcher_model_scanline_strength_pct(m);
            // The slider runs from 1 to 100, so dragging can't reach zero; the checkbox above is
            // the way to switch the effect off. The model is written only when the value changes.
            if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
                launcher_model_set_scanline_strength_pct(m, pct);
            ImGui::PopID();
        }
    }
    // Hidden for the first renderer, index 0, even when the model offers interpolation. The target
    // row below also needs the switch to be on.
    if (m->frame_interp_offered && s.renderer_index != 0) {
        if (check_row(t, "Frame interpolation", "##fi", s.frame_interp != 0)) launcher_model_toggle_frame_interp(m);
        if (s.frame_interp && button_row(t, "Presentation target", launcher_model_interp_fps_label(m), 150))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->vsync_offered) {
        row(t, "VSync", 150);
        ImGui::SetNextItemWidth(150);
        if (ImGui::BeginCombo("##vsync_mode", launcher_model_vsync_label(m))) {
            for (const Choice& c : kVsync)
                if (ImGui::Selectable(tr(c.label), c.value == s.vsync)) launcher_model_set_vsync(m, c.value);
            ImGui::EndCombo();
        }
        compat::item_tooltip(kT6);
    }
    if (m->skip_fmv_offered && check_row(t, "Skip FMVs", "##skipfmv", s.skip_fmv != 0)) launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) {
        if (check_row(t, "Rewind", "##rewind_enabled", s.rewind_enabled != 0)) launcher_model_toggle_rewind_enabled(m);
        compat::item_tooltip(kT7);
        // Read after the checkbox, so it takes in a click from this frame. Keeping it in one local
        // gives the BeginDisabled and EndDisabled pairs below the same answer, whatever the cycle
        // calls do to the model.
        const bool off = s.rewind_enabled == 0;
        if (off) ImGui::BeginDisabled();
        if (button_row(t, "Rewind buffer", launcher_model_rewind_depth_label(m), 150)) launcher_model_cycle_rewind_depth(m);
        if (off) ImGui::EndDisabled();
        compat::item_tooltip(kT8);
        if (off) ImGui::BeginDisabled();
        if (button_row(t, "Rewind interval", launcher_model_rewind_interval_label(m), 150))
            launcher_model_cycle_rewind_interval(m);
        if (off) ImGui::EndDisabled();
        compat::item_tooltip(kT9);
    }
    if (m->run_ahead_offered) row_run_ahead(m, t);
    if (m->hdpack_offered) rich_hd_row(m, t);
}

}  // namespace

bool display_uses_rich_layout(const LauncherModel* m) { return !plain_offers_none(m); }

// False leaves just the plain layout's three fixed rows: window scale, fullscreen and linear
// filtering. Any optional row makes the card grow with its content, so a row added to plain_layout
// needs its condition here as well.
bool display_panel_sized_by_content(const LauncherModel* m) {
    return !plain_offers_none(m) || aspect_shown(m) || m->shader_offered || m->sharp_filter_offered ||
           m->affine_filter_offered || m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered ||
           m->integer_scale_offered || m->hdpack_offered || m->display_layout_count > 0;
}

void panel_video_draw(LauncherModel* m, const LauncherTheme& t) {
    const bool by_content = !g_settings_two_col || display_panel_sized_by_content(m);
    bool visible;
    if (by_content)
        visible = compat::begin_auto_child("disp", 0.0f, true);
    else
        visible = ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The controls are skipped when the child is collapsed or clipped, but the matching end call
    // below still runs, because ImGui requires EndChild whatever BeginChild returned.
    if (visible) draw_display_controls(m, t);
    if (by_content)
        compat::end_auto_child();
    else
        ImGui::EndChild();
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& t) {
    eyebrow_tracked("DISPLAY");
    if (display_uses_rich_layout(m))
        rich_layout(m, t);
    else
        plain_layout(m, t);
}

void row_window_scale(LauncherModel* m, const LauncherTheme& t) {
    row(t, "Window scale", 150);
    const int current = m->settings.window_scale;
    // A stored 0 or negative scale shows as 1x, and the call below then writes 1 to the model
    // without any click. A stored 7 is in no entry, so the box is blank and 7 itself is handed
    // over.
    const int shown = current <= 1 ? 1 : current;
    const int value = choice_combo("##scale", kScaleChoices, shown, std::max(1, current));
    launcher_model_set_scale(m, value);
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& t) {
    row(t, "Fullscreen", 150);
    const int current = m->settings.fullscreen;
    launcher_model_set_fullscreen(m, choice_combo("##fullscreen", kFullscreenChoices, current, current));
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& t) {
    row(t, "Run-ahead", 150);
    const int current = m->settings.run_ahead;
    const int value = choice_combo("##run_ahead", kRunAheadChoices, current, current);
    // Placed before the model call so that it directly follows the combo it describes.
    compat::item_tooltip(kT10);
    launcher_model_set_run_ahead(m, value);
}

// Draws nothing for a null model or one without aspect choices, so both layouts can call it
// unconditionally.
void draw_aspect_row(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !aspect_shown(m)) return;
    const char* caption = m->aspect_caption && *m->aspect_caption ? m->aspect_caption : "Aspect ratio";
    // Reserves room for the tag and the gap of 8 before it, so button and tag together end at the
    // right edge. A tag text 90 wide makes the reserved width 180 + 98 = 278. The gap must match
    // the SameLine below.
    const float tag = m->aspect_experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8.0f : 0.0f;
    row(t, caption, 180.0f + tag);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
    if (m->aspect_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(t.warn, "EXPERIMENTAL");
    }
    if (m->aspect_tooltip && *m->aspect_tooltip) compat::item_tooltip(m->aspect_tooltip);
    ImGui::PopID();
}

}  // namespace qui
