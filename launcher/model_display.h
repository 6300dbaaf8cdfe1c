// The launcher's video, audio and system pages change the model's settings
// only through these operations: setters that clamp, cycles through fixed
// lists, toggles, and the labels shown for the current values. An operation
// gated by a host switch does nothing without it. Labels are static texts or
// static buffers valid until the next call of the same operation.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// Six frame rates in cycle order. The first, 0, follows the display instead of naming a fixed
// rate.
extern const int32_t kInterpFpsTable[6];
// The rewind intervals the launcher offers, in cycle order.
extern const int32_t kRewindIntervals[6];
// For checking a stored interval before use. Only exact table values pass; nothing is rounded to a
// neighbour.
bool launcher_rewind_interval_offered(int32_t frames);
bool launcher_rewind_depth_offered(int32_t depth);

// Window and picture.
void launcher_model_set_scale(LauncherModel* model, int32_t scale);
void launcher_model_cycle_scale(LauncherModel* model);
// Mode 0 is off, 1 borderless and 2 exclusive; values beyond either end take the nearest of these.
void launcher_model_set_fullscreen(LauncherModel* model, int32_t mode);
void launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
void launcher_model_toggle_filter(LauncherModel* model);
// Needs the sharp filter to be offered. Hosts without it have the two-way toggle above.
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int32_t frames);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
// Moves through the fixed shapes and adaptive view as one sequence. The aspect cycle below changes
// only the fixed shape and leaves the adaptive flag alone.
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
// Answers from the aspect mask alone, not from a host's aspect list. Index 0 is offered even for a
// null model; indexes above 2 are not.
int32_t launcher_model_aspect_offered(const LauncherModel* model, int32_t index);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
// Returns the new count, between 1 and 16, or 0 when there is no profile that offers the setting.
int32_t launcher_model_ws_cells_delta(LauncherModel* model, int32_t delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
// A non-empty path also changes the output method and renderer. Clearing the path does not change
// them back.
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int32_t launcher_model_toggle_geometry_correction(LauncherModel* model);
// Returns 1 while geometry correction is on but supersampling is 1x, so a page can point out the
// combination.
int32_t launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int32_t percent);
// Returns a usable strength from 1 to 100 even for a null model or an unset value, where it gives
// 50.
int32_t launcher_model_scanline_strength_pct(const LauncherModel* model);
int32_t launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
void launcher_model_toggle_integer_scale(LauncherModel* model);
// Mode 1 is on, 2 off and 3 adaptive; other values are ignored.
void launcher_model_set_vsync(LauncherModel* model, int32_t mode);
void launcher_model_cycle_vsync(LauncherModel* model);
// Leaves adaptive mode for off and does not return to it; only the cycle or the setter selects
// adaptive.
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);

// Renderer.
int32_t launcher_model_renderer_offered(const LauncherModel* model);
int32_t launcher_model_renderer_count(const LauncherModel* model);
// Valid indexes run from 0 to one less than the renderer count. With a host list, others give an
// empty text.
const char* launcher_model_renderer_label_at(const LauncherModel* model, int32_t index);
const char* launcher_model_renderer_label(const LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int32_t index);
// Works only when the host supplies renderer ids, and leaves the choice unchanged when the id is
// not among them.
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
const char* launcher_model_renderer_id(const LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
// Call it once the stored settings and the host's renderer list are both in the model. It replaces
// a choice the list does not contain.
void launcher_model_apply_renderer_settings(LauncherModel* model);

// Audio, language and system.
void launcher_model_cycle_freq(LauncherModel* model);
// Takes a relative step, negative to lower the volume; the result stays within 0 to 100.
void launcher_model_volume_delta(LauncherModel* model, int32_t delta);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
// Returns the new state, 1 or 0, so a caller need not read the settings again. A null model gives
// 0.
int32_t launcher_model_toggle_skip_fmv(LauncherModel* model);
int32_t launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
// Sets both deadzone entries to the same percentage, in steps of 5 from 0 to 50 and then back to
// 0.
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
