/*
 * Works directly on the settings inside a model and keeps no state beyond the label buffers. A
 * change first checks the model pointer and, where there is one, the host's switch; it then
 * clamps, flips or steps the stored value. Label functions repair an odd stored value only for
 * display and never write it back, so a damaged settings file stays unchanged until the user
 * changes that setting. Choices with several sources, such as aspect and renderer, try the host's
 * list first and built-in values last. Renderer operations must keep index and name in step when
 * the host gives ids, because the name decides after loading.
 */
#include "launcher/model_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/fixed_text.h"

// The value 0 is a real entry, shown as "Display refresh". Cycling runs from 0 up to 240 and then
// back to 0.
const int32_t kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
const int32_t kRewindIntervals[6] = {1, 4, 8, 12, 15, 30};

namespace {

// The window scale the game's window accepts (its "bigger" hotkey stops at 8
// as well), so the launcher, the settings file and the window agree.
constexpr int32_t kMaxScale = 8;
// Both the cycle and the validity test read this table. The label shows an unlisted depth as 50,
// the first entry.
constexpr int32_t kRewindDepths[4] = {50, 100, 150, 200};
const char* const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

// Gives write access to the settings through a short name. It dereferences the model at once, so
// callers test the pointer first.
LauncherSettings& S(LauncherModel* m) { return m->settings; }

// Treats each nonzero value as on: a stored 7 becomes 0, and the next flip gives 1.
void flip(int32_t& v) { v = v ? 0 : 1; }

// (1 for a negative value, else the value limited to n - 1, plus 1) modulo n.
int32_t next_in(int32_t v, int32_t n) {
    // Limiting comes before adding, so a huge stored value cannot overflow. With n = 4, the value
    // 1 gives 2, 3 gives 0, 9 is limited to 3 and gives 0, and -5 gives 1. n must be positive.
    return ((v < 0 ? 0 : std::min(v, n - 1)) + 1) % n;
}

// Finds the position of an exact match, or -1. Cycles use -1 to choose a fixed restart value
// instead of stepping from an unknown place.
template <typename T, int N>
int index_of(const T (&table)[N], T v) {
    for (int i = 0; i < N; ++i)
        if (table[i] == v) return i;
    return -1;
}

// A host list needs both the pointer and a positive count; when present it takes precedence over
// the aspect mask.
bool has_aspect_list(const LauncherModel* m) { return m->aspect_list && m->aspect_count > 0; }
// A stored adaptive flag counts only while the host offers the mode, so a setting left from
// another setup has no effect here.
bool adaptive_on(const LauncherModel* m) {
    return m->adaptive_view_offered && m->settings.adaptive_view;
}
// Tests the pointer only. The count may still be zero, so callers check it before they index the
// list.
bool has_ids(const LauncherModel* m) { return m->renderer_ids != nullptr; }

}  // namespace

// Accepts listed values only, without rounding: 12 is offered, 13 is not.
bool launcher_rewind_interval_offered(int32_t frames) { return index_of(kRewindIntervals, frames) >= 0; }
bool launcher_rewind_depth_offered(int32_t depth) { return index_of(kRewindDepths, depth) >= 0; }

void launcher_model_set_scale(LauncherModel* m, int32_t scale) {
    if (m) S(m).window_scale = std::clamp(scale, 1, kMaxScale);
}

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m) return;
    const int32_t v = S(m).window_scale;
    // The top value and stored values outside the range restart at 1: 7 gives 8, while 8, 20 and 0
    // all give 1.
    S(m).window_scale = v >= kMaxScale || v <= 0 ? 1 : v + 1;
}

void launcher_model_set_fullscreen(LauncherModel* m, int32_t mode) {
    if (m) S(m).fullscreen = std::clamp(mode, 0, 2);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    // Clamps before stepping, so -3 counts as 0 and gives 1, and 9 counts as 2 and gives 0.
    if (m) S(m).fullscreen = (std::clamp(S(m).fullscreen, 0, 2) + 1) % 3;
}

// Switches between off and borderless. Exclusive mode (2) goes to off, and this toggle never
// selects it.
void launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (m) S(m).fullscreen = S(m).fullscreen == 0 ? 1 : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    static const char* const kNames[3] = {"Off", "Borderless", "Exclusive"};
    return kNames[m ? std::clamp(m->settings.fullscreen, 0, 2) : 0];
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    flip(S(m).linear_filter);
    // Linear and sharp exclude each other, so turning linear on clears sharp. Otherwise the label
    // would go on showing the sharp filter, which it tests first.
    if (S(m).linear_filter && m->sharp_filter_offered) S(m).sharp_filter = 0;
}

// Steps nearest, linear, sharp and back to nearest over two separate flags. The sharp flag is
// tested first, so a state with both flags set also ends at nearest with both cleared.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->sharp_filter_offered) return;
    if (S(m).sharp_filter) {
        S(m).sharp_filter = 0;
        S(m).linear_filter = 0;
    } else if (S(m).linear_filter) {
        S(m).linear_filter = 0;
        S(m).sharp_filter = 1;
    } else {
        S(m).linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    if (m->settings.sharp_filter) return "Sharp fractional";
    return m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->affine_filter_offered) flip(S(m).affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->frame_blend_offered) flip(S(m).frame_blend);
}

// Limits the count to 0 through 4 frames: 9 is stored as 4 and -1 as 0.
void launcher_model_set_run_ahead(LauncherModel* m, int32_t frames) {
    if (m && m->run_ahead_offered) S(m).run_ahead = std::clamp(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->widescreen_offered) flip(S(m).widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->adaptive_view_offered) flip(S(m).adaptive_view);
}

// Steps through one combined sequence of picture shapes and, where offered, adaptive view as the
// last stop. The source of the shapes is chosen in order: the host's list, the aspect mask, then
// the plain widescreen flag.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = S(m);
    // Ends a pass through the fixed shapes. With adaptive view the aspect index stays as it was,
    // since the adaptive label hides it; without it, the sequence restarts at the given index.
    auto to_adaptive_or = [&](int32_t index) {
        if (m->adaptive_view_offered) {
            s.adaptive_view = 1;
        } else {
            s.adaptive_view = 0;
            s.aspect_index = index;
        }
    };
    // With three entries and adaptive view offered, index 0 goes to 1, 2, adaptive and back to 0.
    // The lower clamp is -1, so a negative index advances to the first entry.
    if (has_aspect_list(m)) {
        if (adaptive_on(m)) {
            s.aspect_index = 0;
            s.adaptive_view = 0;
        } else if (const int32_t current = std::clamp(s.aspect_index, -1, m->aspect_count - 1);
                   current + 1 < m->aspect_count) {
            s.aspect_index = current + 1;
        } else {
            to_adaptive_or(0);
        }
        return;
    }
    // No list, but a mask of built-in shapes. Leaving adaptive view returns to index 0, which
    // needs no mask bit.
    if (m->aspect_mask != 0) {
        if (adaptive_on(m)) {
            s.aspect_index = 0;
            s.adaptive_view = 0;
            return;
        }
        // Skips shapes the mask lacks. With mask 4, index 0 tries 1, finds it not offered and
        // stores 2. From 2 the loop does not run, and the sequence wraps.
        for (int32_t next = std::clamp(s.aspect_index, 0, 2) + 1; next <= 2; ++next)
            if (launcher_model_aspect_offered(m, next)) {
                s.aspect_index = next;
                return;
            }
        to_adaptive_or(0);
        return;
    }
    // Without a list or mask the order is native, widescreen, adaptive, native. Each step clears
    // the flag it leaves, so the two modes are not left on together.
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        s.widescreen = 0;
    } else if (s.widescreen) {
        s.widescreen = 0;
        s.adaptive_view = m->adaptive_view_offered ? 1 : 0;
    } else if (m->widescreen_offered) {
        s.widescreen = 1;
    } else if (m->adaptive_view_offered) {
        s.adaptive_view = 1;
    }
}

// Tests the sources in the same order as the view cycle, adaptive first, so the text names the
// mode that the next step starts from. Indexes are clamped before they reach a table.
const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (has_aspect_list(m)) return m->aspect_list[std::clamp(m->settings.aspect_index, 0, m->aspect_count - 1)];
    if (m->aspect_mask == 0) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return kAspectLabels[std::clamp(m->settings.aspect_index, 0, 2)];
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    // In fullscreen with adaptive view on, the fixed shape is left alone and the call does
    // nothing.
    if (adaptive_on(m) && m->settings.fullscreen != 0) return;
    int32_t& index = S(m).aspect_index;
    if (has_aspect_list(m)) {
        index = next_in(index, m->aspect_count);
        return;
    }
    if (m->aspect_mask == 0) return;
    // Bit value 2 stands for index 1 and bit value 4 for index 2. Index 0 is always allowed, so
    // its bit is not tested.
    const bool wide = (m->aspect_mask & 2) != 0;
    const bool ultra = (m->aspect_mask & 4) != 0;
    // Goes to the next offered shape, else back to 0. With mask 4 the index alternates between 0
    // and 2; with mask 2, between 0 and 1.
    if (index <= 0)
        index = wide ? 1 : ultra ? 2 : 0;
    else if (index == 1)
        index = ultra ? 2 : 0;
    else
        index = 0;
}

// Names the stored aspect even while adaptive view is on, unlike the view mode label.
const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (m && has_aspect_list(m))
        return m->aspect_list[std::clamp(m->settings.aspect_index, 0, m->aspect_count - 1)];
    return kAspectLabels[m ? std::clamp(m->settings.aspect_index, 0, 2) : 0];
}

int32_t launcher_model_aspect_offered(const LauncherModel* m, int32_t index) {
    if (index == 0) return 1;
    if (!m) return 0;
    if (index == 1) return (m->aspect_mask & 2) ? 1 : 0;
    if (index == 2) return (m->aspect_mask & 4) ? 1 : 0;
    return 0;
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (m && m->display_layout_list && m->display_layout_count > 0)
        S(m).display_layout = next_in(S(m).display_layout, m->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !m->display_layout_list || m->display_layout_count <= 0) return "Default";
    const char* label =
        m->display_layout_list[std::clamp(m->settings.display_layout, 0, m->display_layout_count - 1)];
    return launcher_text::or_empty(label);
}

int32_t launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta) {
    if (!m || !m->system_profile || !m->system_profile->ws_cells_offered) return 0;
    // A stored 0 stands for the default of 8, so a delta of 1 gives 9. The sum is made in 64 bits
    // because an extreme delta could overflow 32, and the result is held to 1 through 16. After a
    // change the stored value is therefore no longer 0.
    const int32_t current = S(m).ws_cells == 0 ? 8 : S(m).ws_cells;
    S(m).ws_cells = static_cast<int32_t>(std::clamp<int64_t>(int64_t(current) + delta, 1, 16));
    return S(m).ws_cells;
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char label[16];
    const int32_t v = m ? m->settings.ws_cells : 0;
    std::snprintf(label, sizeof label, "%d cells", v == 0 ? 8 : std::clamp(v, 1, 16));
    return label;
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return;
    static constexpr int32_t kWidths[4] = {960, 1280, 1600, 1920};
    const int i = index_of(kWidths, S(m).window_width);
    // An unlisted width, such as an unset 0, becomes 1280. The label shows 0 as 960, so this is
    // also the step the user expects.
    S(m).window_width = i < 0 ? 1280 : kWidths[(i + 1) % 4];
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char label[32];
    int32_t width = m ? m->settings.window_width : 0;
    if (width <= 0) width = 960;
    // Caps the width before the height is worked out: 1048576 times 9 is 9437184, which still fits
    // in 32 bits.
    width = std::min(width, 1 << 20);
    const int32_t index = m ? m->settings.aspect_index : 0;
    // Multiplies before dividing to keep precision. A width of 1280 gives 960 at index 0, 720 at
    // index 1 and 548 from index 2 on, where 11520 / 21 is rounded down.
    const int32_t height = index <= 0 ? width * 3 / 4 : index == 1 ? width * 9 / 16 : width * 9 / 21;
    std::snprintf(label, sizeof label, "%d \u00D7 %d", width, height);
    return label;
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    const int32_t v = S(m).supersampling;
    // Values of 0 and below are shown as 1x and so step to 2. From there the order is 3, 4 and
    // back to 1.
    S(m).supersampling = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char label[24];
    const int32_t v = m ? m->settings.supersampling : 1;
    if (v <= 1) return "1x";
    std::snprintf(label, sizeof label, "%dx", std::min(v, 4));
    return label;
}

void launcher_model_cycle_aa(LauncherModel* m) {
    if (!m) return;
    static constexpr int32_t kSteps[4] = {0, 2, 4, 8};
    const int i = index_of(kSteps, S(m).antialiasing);
    // The steps double, so the table supplies them instead of adding 1. An unlisted value, which
    // the label calls "On", returns to off.
    S(m).antialiasing = i < 0 ? 0 : kSteps[(i + 1) % 4];
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.antialiasing : 0) {
        case 0:
            return "Off";
        case 2:
            return "2x";
        case 4:
            return "4x";
        case 8:
            return "8x";
        default:
            return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (m) flip(S(m).texture_filter);
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->fmv_filter_offered) return;
    const int32_t v = S(m).fmv_filter;
    // Only 1 through 3 step upward; 4 and unlisted values restart at 1. This matches the label,
    // which shows everything outside 1 through 3 as "Bicubic", the last entry.
    S(m).fmv_filter = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 0) {
        case 1:
            return "Nearest";
        case 2:
            return "Bilinear";
        case 3:
            return "Sharp";
        default:
            return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->shader_offered) return;
    launcher_text::copy(S(m).shader_path, path);
    // An empty path ends here, so the output method and renderer keep their values.
    if (!S(m).shader_path[0]) return;
    // Choosing a shader also selects the second renderer. When the host gives ids, the second id
    // is stored with it, because the check after loading goes by name and would otherwise override
    // the index.
    S(m).output_method = 2;
    S(m).renderer_index = 1;
    const char* second = has_ids(m) && m->renderer_count > 1 ? m->renderer_ids[1] : nullptr;
    launcher_text::copy(S(m).renderer_name, second);
}

// Removes the path only. The output method and renderer that came with the shader stay selected.
void launcher_model_clear_shader_path(LauncherModel* m) {
    if (m && m->shader_offered) S(m).shader_path[0] = '\0';
}

int32_t launcher_model_toggle_geometry_correction(LauncherModel* m) {
    if (!m) return 0;
    flip(S(m).geometry_correction);
    return S(m).geometry_correction;
}

// Reports 1 when correction is switched on but supersampling is 1x or lower. At 2x or more, or
// with correction off, it reports 0.
int32_t launcher_model_geometry_correction_inert(const LauncherModel* m) {
    return m && m->settings.geometry_correction && m->settings.supersampling <= 1 ? 1 : 0;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
    if (m) flip(S(m).perspective_texturing);
}

namespace {

// The fallback of 4 matches the built-in names, which the label reads at indexes 0 through 3. A
// profile needs both a list and a positive count to replace them.
int32_t screen_kind_count(const LauncherModel* m) {
    const LauncherSystemProfile* sp = m->system_profile;
    return sp && sp->screen_kinds && sp->screen_kind_count > 0 ? sp->screen_kind_count : 4;
}

}  // namespace

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (m) S(m).screen_kind = next_in(S(m).screen_kind, screen_kind_count(m));
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    const LauncherSystemProfile* sp = m ? m->system_profile : nullptr;
    const int32_t v = m ? m->settings.screen_kind : 0;
    if (sp && sp->screen_kinds && sp->screen_kind_count > 0)
        return sp->screen_kinds[std::clamp(v, 0, sp->screen_kind_count - 1)];
    return kScreenKindNames[std::clamp(v, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
    if (!m || !m->scanlines_offered) return;
    flip(S(m).scanlines);
    // Turning scanlines on with strength 0 would leave them without a strength, so 50 is filled
    // in. A strength chosen earlier survives switching off and on.
    if (S(m).scanlines && S(m).scanline_strength_pct == 0) S(m).scanline_strength_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t percent) {
    if (m && m->scanlines_offered) S(m).scanline_strength_pct = std::clamp(percent, 1, 100);
}

// Reads a value outside 1 through 100 as 50 without storing it, so 0 and 250 both report 50.
int32_t launcher_model_scanline_strength_pct(const LauncherModel* m) {
    const int32_t v = m ? m->settings.scanline_strength_pct : 0;
    return v >= 1 && v <= 100 ? v : 50;
}

int32_t launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (!m) return 0;
    flip(S(m).frame_interp);
    return S(m).frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    if (!m) return;
    const int i = index_of(kInterpFpsTable, S(m).interp_fps);
    // An unlisted rate restarts at 90, the first fixed rate, and not at 0.
    S(m).interp_fps = i < 0 ? 90 : kInterpFpsTable[(i + 1) % 6];
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char label[24];
    const int32_t v = m ? m->settings.interp_fps : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", v);
    return label;
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->integer_scale_offered) flip(S(m).integer_scale);
}

void launcher_model_set_vsync(LauncherModel* m, int32_t mode) {
    // Modes outside 1 through 3 are ignored, not clamped, so a wrong argument leaves the setting
    // alone.
    if (m && m->vsync_offered && mode >= 1 && mode <= 3) S(m).vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->vsync_offered) return;
    const int32_t v = S(m).vsync;
    // The order is on (1), off (2), adaptive (3). An unlisted value is labelled "On" and therefore
    // steps to off, just as 1 does.
    S(m).vsync = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // Anything except off goes to off, adaptive included; off goes to on.
    if (m && m->vsync_offered) S(m).vsync = S(m).vsync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    const int32_t v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

int32_t launcher_model_renderer_offered(const LauncherModel* m) {
    if (!m || !m->renderer_offered) return 0;
    // An id list with no entries leaves nothing to choose, so the renderer row counts as not
    // offered. Without ids the built-in pair is enough.
    return has_ids(m) && m->renderer_count <= 0 ? 0 : 1;
}

int32_t launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    // With ids the count is exact and may be 0. Without ids or labels there are two choices,
    // matching the fallback pair of names.
    if (has_ids(m)) return std::max(m->renderer_count, 0);
    if (m->renderer_labels && m->renderer_count > 0) return m->renderer_count;
    return 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t i) {
    if (!m) return "";
    if (has_ids(m)) {
        if (i < 0 || i >= m->renderer_count) return "";
        // A blank label falls back to the id at the same index, so a host may supply labels for
        // only some entries.
        if (m->renderer_labels && !launcher_text::empty(m->renderer_labels[i])) return m->renderer_labels[i];
        return launcher_text::or_empty(m->renderer_ids[i]);
    }
    if (m->renderer_labels && m->renderer_count > 0)
        return i >= 0 && i < m->renderer_count ? launcher_text::or_empty(m->renderer_labels[i]) : "";
    const LauncherSystemProfile* sp = m->system_profile;
    // The profile's names are used only as a pair. If one is absent both built-in names apply, so
    // the two sources never mix.
    if (sp && sp->renderer_labels[0] && sp->renderer_labels[1])
        return i == 0 ? sp->renderer_labels[0] : sp->renderer_labels[1];
    return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    int32_t i = m->settings.renderer_index;
    // Only the label list is clamped here. With ids, an index outside the list yields an empty
    // text.
    if (!has_ids(m) && m->renderer_labels && m->renderer_count > 0)
        i = std::clamp(i, 0, m->renderer_count - 1);
    return launcher_model_renderer_label_at(m, i);
}

// With ids, index and name are stored together. Without ids the name is cleared, because the index
// alone identifies the choice. In the built-in pair, each positive index means 1.
void launcher_model_set_renderer(LauncherModel* m, int32_t i) {
    if (!m || !m->renderer_offered) return;
    if (has_ids(m)) {
        if (m->renderer_count <= 0) return;
        S(m).renderer_index = std::clamp(i, 0, m->renderer_count - 1);
        launcher_text::copy(S(m).renderer_name, m->renderer_ids[S(m).renderer_index]);
        return;
    }
    if (i <= 0)
        S(m).renderer_index = 0;
    else if (m->renderer_labels && m->renderer_count > 0)
        S(m).renderer_index = std::min(i, m->renderer_count - 1);
    else
        S(m).renderer_index = 1;
    S(m).renderer_name[0] = '\0';
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !m->renderer_offered || !has_ids(m) || !id) return;
    // Needs an exact, case-sensitive match and skips null entries. An unknown id changes nothing,
    // so the current renderer stays.
    for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_ids[i] && !std::strcmp(m->renderer_ids[i], id)) {
            S(m).renderer_index = i;
            launcher_text::copy(S(m).renderer_name, id);
            return;
        }
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_name : ""; }

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    if (has_ids(m) && m->renderer_count > 0) {
        // Clamps before stepping. With three entries a stored 9 counts as 2 and wraps to 0. The
        // name follows the index so that both describe the same entry.
        S(m).renderer_index = (std::clamp(S(m).renderer_index, 0, m->renderer_count - 1) + 1) % m->renderer_count;
        launcher_text::copy(S(m).renderer_name, m->renderer_ids[S(m).renderer_index]);
    } else if (m->renderer_labels && m->renderer_count > 0) {
        S(m).renderer_index = (std::clamp(S(m).renderer_index, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    } else {
        S(m).renderer_index = S(m).renderer_index == 0 ? 1 : 0;
    }
}

const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }

// Brings stored renderer settings in line with what the host offers now. With ids the name wins
// over the index, since the host's list may be ordered differently.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->renderer_offered) return;
    if (has_ids(m)) {
        if (S(m).renderer_name[0])
            for (int32_t i = 0; i < m->renderer_count; ++i)
                if (m->renderer_ids[i] && !std::strcmp(m->renderer_ids[i], S(m).renderer_name)) {
                    S(m).renderer_index = i;
                    return;
                }
        // The stored name is empty or no longer listed, so the first entry replaces both index and
        // name.
        S(m).renderer_index = 0;
        launcher_text::copy(S(m).renderer_name, m->renderer_count > 0 ? m->renderer_ids[0] : nullptr);
        return;
    }
    if (m->renderer_labels && m->renderer_count > 0) {
        // With labels only, an index inside the list is kept. For one outside it, the first label
        // containing "OpenGL" is chosen, or entry 0 when none does.
        if (S(m).renderer_index >= 0 && S(m).renderer_index < m->renderer_count) return;
        S(m).renderer_index = 0;
        for (int32_t i = 0; i < m->renderer_count; ++i)
            if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                S(m).renderer_index = i;
                break;
            }
        return;
    }
    S(m).renderer_index = S(m).renderer_index != 0 ? 1 : 0;
}

void launcher_model_cycle_freq(LauncherModel* m) {
    if (!m) return;
    static constexpr int32_t kRates[4] = {32000, 44100, 48000, 32040};
    const int i = index_of(kRates, S(m).audio_freq);
    // The order follows the table, not size: 48000 goes to 32040 and then back to 32000. An
    // unlisted rate becomes 32000.
    S(m).audio_freq = i < 0 ? 32000 : kRates[(i + 1) % 4];
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta) {
    // Adds in 64 bits and then limits to 0 through 100: 95 plus 10 gives 100, and an extreme delta
    // cannot overflow.
    if (m) S(m).volume = static_cast<int32_t>(std::clamp<int64_t>(int64_t(S(m).volume) + delta, 0, 100));
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) launcher_text::copy(S(m).audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    // An empty device name means the system's default output, so clearing the name is how to
    // return to it.
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) flip(S(m).spu_hq);
}

int32_t launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (!m) return 0;
    flip(S(m).skip_fmv);
    return S(m).skip_fmv;
}

int32_t launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (!m) return 0;
    flip(S(m).turbo_loads);
    return S(m).turbo_loads;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->rewind_offered) flip(S(m).rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (!m || !m->rewind_offered) return;
    const int i = index_of(kRewindDepths, S(m).rewind_depth);
    // The label shows an unlisted depth as 50, so the next step from it is 100.
    S(m).rewind_depth = i < 0 ? 100 : kRewindDepths[(i + 1) % 4];
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char label[16];
    const int32_t v = m ? m->settings.rewind_depth : 50;
    std::snprintf(label, sizeof label, "%d", launcher_rewind_depth_offered(v) ? v : 50);
    return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (!m || !m->rewind_offered) return;
    const int i = index_of(kRewindIntervals, S(m).rewind_interval);
    // The label shows an unlisted interval as 15, so the next step from it is 30.
    S(m).rewind_interval = i < 0 ? 30 : kRewindIntervals[(i + 1) % 6];
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char label[16];
    const int32_t v = m ? m->settings.rewind_interval : 15;
    std::snprintf(label, sizeof label, "%d", launcher_rewind_interval_offered(v) ? v : 15);
    return label;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (m && m->language_list && m->language_count > 0)
        S(m).language = next_in(S(m).language, m->language_count);
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || !m->language_list || m->language_count <= 0) return "";
    return launcher_text::or_empty(m->language_list[std::clamp(m->settings.language, 0, m->language_count - 1)]);
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return;
    // Rounds down to a multiple of 5, then adds 5: 12 becomes 10 and then 15. From 50 the sum is
    // 55, which the next line turns into 0.
    int32_t v = std::clamp(S(m).deadzone_pct[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    // The first entry decides the step and both receive the result, so differing values become
    // equal at the first press.
    S(m).deadzone_pct[0] = v;
    S(m).deadzone_pct[1] = v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char label[8];
    // Shows the clamped value without rounding, so a stored 12 reads "12%" until the next cycle
    // step.
    std::snprintf(label, sizeof label, "%d%%", m ? std::clamp(m->settings.deadzone_pct[0], 0, 50) : 0);
    return label;
}
