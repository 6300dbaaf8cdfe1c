/*
 * Checks the display, audio and timing options of the launcher model: what setters clamp to, how
 * cycles step and wrap, and which label each value shows. A table of small cases covers the plain
 * options, each prepared, acted on and read on a freshly initialised model. Options with more
 * state, such as view mode, aspect and renderer, have tests of their own that walk through several
 * steps. Many options depend on an "offered" flag in the model, and without it the call leaves the
 * setting as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/model_display.h"
#include "model_fixture.h"

namespace {

using Fn = void (*)(LauncherModel*);
using Read = int32_t (*)(const LauncherModel*);

// One row of the table: setup puts the model in a starting state, act makes the call under test,
// and read fetches the field compared with expected. The members are plain function pointers, so
// the lambdas stored in them cannot capture anything from the test.
struct OpCase {
    const char* name;
    Fn setup;
    Fn act;
    Read read;
    int32_t expected;
};

// The cast keeps an empty SET() free of an unused-parameter warning. Several statements may be
// joined with semicolons, but a comma outside parentheses would be taken as a second macro
// argument.
#define SET(body) [](LauncherModel* m) { (void)m; body; }
// The field is pasted after "settings.", so an array element such as deadzone_pct[1] works as
// well.
#define GET(field) [](const LauncherModel* m) -> int32_t { return m->settings.field; }

class ModelDisplay : public launcher_test::ModelTest {
  protected:
    ModelDisplay() { init(); }
    // The model is initialised again for every row. Rows that expect a missing gate come after
    // rows that set the same gate, so leftovers would make them fail.
    void run(const OpCase* cases, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            launcher_model_init(m, nullptr, &profile, nullptr);
            cases[i].setup(m);
            cases[i].act(m);
            EXPECT_EQ(cases[i].read(m), cases[i].expected) << cases[i].name;
        }
    }
};

// Some rows check a side effect instead of the option they change. The deadzone row starting at 47
// sets player 0 and reads player 1, since the cycle writes both. Linear and sharp filtering
// exclude each other, so switching one on is read through the other. Choosing a shader moves the
// renderer to index 1, and switching scanlines on raises a strength of 0 to 50.
TEST_F(ModelDisplay, SettersCyclesAndToggles) {
    // Setters clamp: scale 9 becomes 8, run ahead 9 becomes 4, and volume 95 plus 20 becomes 100.
    // Cycles move to the next choice and wrap at the end, so width 1000 goes to 1280 and 1920 back
    // to 960. A stored value outside the choices still needs a defined successor: rewind interval
    // 7 is treated like 15 and goes to 30, supersampling 9 restarts at 1, and a negative screen
    // kind counts as 0 and steps to 1.
    const OpCase cases[] = {
        // The window scale follows the game window's own range, 1..8.
        {"scale 9", SET(), SET(launcher_model_set_scale(m, 9)), GET(window_scale), 8},
        {"scale 0", SET(), SET(launcher_model_set_scale(m, 0)), GET(window_scale), 1},
        {"cycle scale from 8", SET(m->settings.window_scale = 8), SET(launcher_model_cycle_scale(m)), GET(window_scale), 1},
        {"cycle scale from 6", SET(m->settings.window_scale = 6), SET(launcher_model_cycle_scale(m)), GET(window_scale), 7},
        {"cycle scale from 0", SET(m->settings.window_scale = 0), SET(launcher_model_cycle_scale(m)), GET(window_scale), 1},
        {"fullscreen 5", SET(), SET(launcher_model_set_fullscreen(m, 5)), GET(fullscreen), 2},
        {"cycle fullscreen from 2", SET(m->settings.fullscreen = 2), SET(launcher_model_cycle_fullscreen(m)), GET(fullscreen), 0},
        {"cycle fullscreen from -4", SET(m->settings.fullscreen = -4), SET(launcher_model_cycle_fullscreen(m)), GET(fullscreen), 1},
        {"toggle fullscreen 2", SET(m->settings.fullscreen = 2), SET(launcher_model_toggle_fullscreen(m)), GET(fullscreen), 0},
        {"linear on clears sharp", SET(m->sharp_filter_offered = 1; m->settings.sharp_filter = 1),
         SET(launcher_model_toggle_filter(m)), GET(sharp_filter), 0},
        {"scaling filter linear to sharp", SET(m->sharp_filter_offered = 1; m->settings.linear_filter = 1),
         SET(launcher_model_cycle_scaling_filter(m)), GET(sharp_filter), 1},
        {"scaling filter needs its gate", SET(), SET(launcher_model_cycle_scaling_filter(m)), GET(linear_filter), 0},
        {"affine needs its gate", SET(), SET(launcher_model_toggle_affine_filter(m)), GET(affine_filter), 0},
        {"affine offered", SET(m->affine_filter_offered = 1), SET(launcher_model_toggle_affine_filter(m)), GET(affine_filter), 1},
        {"run ahead 9", SET(m->run_ahead_offered = 1), SET(launcher_model_set_run_ahead(m, 9)), GET(run_ahead), 4},
        {"freq from 22050", SET(m->settings.audio_freq = 22050), SET(launcher_model_cycle_freq(m)), GET(audio_freq), 32000},
        {"freq from 48000", SET(m->settings.audio_freq = 48000), SET(launcher_model_cycle_freq(m)), GET(audio_freq), 32040},
        {"volume delta", SET(m->settings.volume = 95), SET(launcher_model_volume_delta(m, 20)), GET(volume), 100},
        {"volume huge delta", SET(m->settings.volume = 5), SET(launcher_model_volume_delta(m, INT32_MIN)), GET(volume), 0},
        {"rewind interval 15 to 30", SET(m->rewind_offered = 1; m->settings.rewind_interval = 15),
         SET(launcher_model_cycle_rewind_interval(m)), GET(rewind_interval), 30},
        {"rewind interval 30 to 1", SET(m->rewind_offered = 1; m->settings.rewind_interval = 30),
         SET(launcher_model_cycle_rewind_interval(m)), GET(rewind_interval), 1},
        {"rewind interval 7 to 30", SET(m->rewind_offered = 1; m->settings.rewind_interval = 7),
         SET(launcher_model_cycle_rewind_interval(m)), GET(rewind_interval), 30},
        {"rewind depth 75", SET(m->rewind_offered = 1; m->settings.rewind_depth = 75),
         SET(launcher_model_cycle_rewind_depth(m)), GET(rewind_depth), 100},
        {"rewind needs its gate", SET(m->settings.rewind_depth = 50), SET(launcher_model_cycle_rewind_depth(m)), GET(rewind_depth), 50},
        {"deadzone 47", SET(m->settings.deadzone_pct[0] = 47), SET(launcher_model_cycle_deadzone_pct(m)), GET(deadzone_pct[1]), 50},
        {"deadzone 50", SET(m->settings.deadzone_pct[0] = 50), SET(launcher_model_cycle_deadzone_pct(m)), GET(deadzone_pct[0]), 0},
        {"supersampling 0", SET(), SET(launcher_model_cycle_supersampling(m)), GET(supersampling), 2},
        {"supersampling 9", SET(m->settings.supersampling = 9), SET(launcher_model_cycle_supersampling(m)), GET(supersampling), 1},
        {"aa 3", SET(m->settings.antialiasing = 3), SET(launcher_model_cycle_aa(m)), GET(antialiasing), 0},
        {"aa 8", SET(m->settings.antialiasing = 8), SET(launcher_model_cycle_aa(m)), GET(antialiasing), 0},
        {"window size 1000", SET(m->settings.window_width = 1000), SET(launcher_model_cycle_window_size(m)), GET(window_width), 1280},
        {"window size 1920", SET(m->settings.window_width = 1920), SET(launcher_model_cycle_window_size(m)), GET(window_width), 960},
        {"interp 100", SET(m->settings.interp_fps = 100), SET(launcher_model_cycle_interp_fps(m)), GET(interp_fps), 90},
        {"interp 240", SET(m->settings.interp_fps = 240), SET(launcher_model_cycle_interp_fps(m)), GET(interp_fps), 0},
        {"vsync cycle 3", SET(m->vsync_offered = 1; m->settings.vsync = 3), SET(launcher_model_cycle_vsync(m)), GET(vsync), 1},
        {"vsync set 4", SET(m->vsync_offered = 1; m->settings.vsync = 3), SET(launcher_model_set_vsync(m, 4)), GET(vsync), 3},
        {"fmv filter 9", SET(m->fmv_filter_offered = 1; m->settings.fmv_filter = 9), SET(launcher_model_cycle_fmv_filter(m)), GET(fmv_filter), 1},
        {"screen kind wraps at 5", SET(m->settings.screen_kind = 4), SET(launcher_model_cycle_screen_kind(m)), GET(screen_kind), 0},
        {"screen kind negative", SET(m->settings.screen_kind = -2), SET(launcher_model_cycle_screen_kind(m)), GET(screen_kind), 1},
        {"scanlines on sets 50", SET(m->scanlines_offered = 1), SET(launcher_model_toggle_scanlines(m)), GET(scanline_strength_pct), 50},
        {"scanline strength 0", SET(m->scanlines_offered = 1), SET(launcher_model_set_scanline_strength_pct(m, 0)), GET(scanline_strength_pct), 1},
        {"shader sets renderer", SET(m->shader_offered = 1), SET(launcher_model_set_shader_path(m, "crt.glslp")), GET(renderer_index), 1},
        {"ws cells need the table", SET(), SET(launcher_model_ws_cells_delta(m, 3)), GET(ws_cells), 0},
        {"widescreen needs its gate", SET(), SET(launcher_model_toggle_widescreen(m)), GET(widescreen), 0},
    };
    // The row count comes from the array itself, so rows can be added without touching anything
    // else.
    run(cases, std::size(cases));
}

TEST_F(ModelDisplay, ViewModeOfThisGame) {
    // Neither the widened nor the adaptive view is offered: Native stays.
    launcher_model_cycle_view_mode(m);
    // Cycling with nothing offered must be harmless, because the fixed and adaptive views are each
    // skipped when their flag is unset.
    EXPECT_STREQ(launcher_model_view_mode_label(m), "Native");
    m->widescreen_offered = 1;
    m->adaptive_view_offered = 1;
    // Starts from Native. The fourth entry repeats the first to show that the wrap really cleared
    // both view settings.
    const char* expected[] = {"16:9 fixed", "Adaptive", "Native", "16:9 fixed"};
    for (const char* label : expected) {
        launcher_model_cycle_view_mode(m);
        EXPECT_STREQ(launcher_model_view_mode_label(m), label);
    }
}

TEST_F(ModelDisplay, AspectChoices) {
    // Each bit stands for the aspect of the same index, so 4 is bit 2. Index 0 can be reached
    // without its bit, which is why the cycle runs from 0 to 2 and back to 0, and index 1 is not
    // offered.
    m->aspect_mask = 4;  // 21:9 only
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.aspect_index, 2);
    EXPECT_STREQ(launcher_model_aspect_label(m), "21:9 (Ultrawide)");
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.aspect_index, 0);
    EXPECT_EQ(launcher_model_aspect_offered(m, 1), 0);
    const char* const list[] = {"Wide", "Tall"};
    // A list from the host takes the place of the mask. The mask is still 4 here, yet index 1
    // becomes reachable below.
    m->aspect_list = list;
    m->aspect_count = 2;
    // A negative index is read as 0, giving "Wide", and the next step therefore lands on 1.
    m->settings.aspect_index = -5;
    EXPECT_STREQ(launcher_model_aspect_label(m), "Wide");
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.aspect_index, 1);
    // All three conditions are set together: adaptive view offered, switched on, and the game in
    // fullscreen. The cycle then leaves the index at 1.
    m->adaptive_view_offered = 1;
    m->settings.adaptive_view = 1;
    m->settings.fullscreen = 1;
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.aspect_index, 1);  // no aspect choice in fullscreen adaptive
}

TEST_F(ModelDisplay, Labels) {
    // The height follows from the width and the 21:9 aspect at index 2: 1600 times 9 divided by 21
    // is 685.7, cut to 685.
    m->settings.window_width = 1600;
    m->settings.aspect_index = 2;
    EXPECT_STREQ(launcher_model_window_size_label(m), "1600 \u00D7 685");
    m->settings.rewind_interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m), "30");
    // An unlisted interval shows "15", in line with the cycle, which treats 7 as 15 and moves on
    // to 30.
    m->settings.rewind_interval = 7;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m), "15");
    EXPECT_STREQ(launcher_model_screen_kind_label(m), "Raw");
    // Stored values beyond the range must still give a readable label, as a lookup with the raw
    // index would run past the names.
    m->settings.screen_kind = 9;
    EXPECT_STREQ(launcher_model_screen_kind_label(m), "Classic");
    m->settings.fullscreen = 9;
    EXPECT_STREQ(launcher_model_fullscreen_label(m), "Exclusive");
    EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
    // The label stops at 50%, the last step of the deadzone cycle, although the settings field
    // itself can hold more.
    m->settings.deadzone_pct[0] = 80;
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m), "50%");
    // Without a model the label functions answer with a default text instead of reading through
    // the pointer.
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
    EXPECT_STREQ(launcher_model_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(launcher_model_display_layout_label(m), "Default");
    EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
}

TEST_F(ModelDisplay, RendererChoices) {
    // Before the host offers a list, two built-in renderers are named.
    EXPECT_STREQ(launcher_model_renderer_label_at(m, 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(m, 1), "OpenGL");
    const char* const ids[] = {"sw", "gl", "vk"};
    const char* const labels[] = {"", "OpenGL 3", "Vulkan"};
    m->renderer_offered = 1;
    // The ids and labels are parallel arrays, so both need renderer_count entries. An empty label,
    // as at index 0, falls back to the id "sw", and index 3 past the end gives an empty text.
    m->renderer_ids = ids;
    m->renderer_labels = labels;
    m->renderer_count = 3;
    EXPECT_STREQ(launcher_model_renderer_label_at(m, 0), "sw");
    EXPECT_STREQ(launcher_model_renderer_label_at(m, 3), "");
    // Index 7 is clamped to the last entry, 2.
    launcher_model_set_renderer(m, 7);
    EXPECT_EQ(m->settings.renderer_index, 2);
    EXPECT_STREQ(launcher_model_renderer_id(m), "vk");
    launcher_model_set_renderer_id(m, "gl");
    EXPECT_EQ(m->settings.renderer_index, 1);
    // With three renderers the toggle steps to the next one, here from 1 to 2, instead of flipping
    // between two.
    launcher_model_toggle_renderer(m);
    EXPECT_STREQ(launcher_model_renderer_id(m), "vk");
    // A saved name that is no longer in the list must not leave the old index standing, so
    // applying it selects entry 0.
    std::snprintf(m->settings.renderer_name, sizeof m->settings.renderer_name, "missing");
    launcher_model_apply_renderer_settings(m);
    EXPECT_EQ(m->settings.renderer_index, 0);
    EXPECT_STREQ(launcher_model_renderer_id(m), "sw");
    // The offered flag is still 1, but an empty list leaves nothing to choose, so the option
    // counts as not offered.
    m->renderer_count = 0;
    EXPECT_EQ(launcher_model_renderer_offered(m), 0);
}

}  // namespace
