// What a game build sees of every frame: the frame-start callback with the
// view geometry and the I/O registers, and the touch-mapping callback that
// turns the frame's touches into key presses at VBlank. The run installs the
// runtime hooks only when the build supplies the callbacks.
#pragma once

#include <cstdint>

#include "host/gesture_recognizer.h"

namespace corvane {

struct RunState;

struct GameFrameInfo {
    uint64_t frame = 0;
    uint32_t view_width = 240;
    uint32_t margin_left = 0;
    uint32_t margin_right = 0;
    uint32_t view_height = 160;
    uint32_t margin_top = 0;
    uint32_t margin_bottom = 0;
    const uint8_t* io = nullptr;
    uint64_t io_size = 0;
    uint64_t state_epoch = 0;  // changes after every state load
};

struct TouchFrameInput {
    uint64_t frame = 0;
    uint32_t clock_ms = 0;
    uint16_t host_keys = 0x3FF;
    uint32_t view_width = 240, view_height = 160;
    uint32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    int32_t drawable_width = 0, drawable_height = 0;
    int32_t layout_x = 0, layout_y = 0, layout_width = 0, layout_height = 0;
    uint32_t integer_scale = 1;
    float px_per_mm = 0;
    float view_px_per_mm = 0;
    int32_t safe_left = 0, safe_top = 0, safe_right = 0, safe_bottom = 0;
    uint8_t touch_pad_visible = 0;
    const TouchEvent* events = nullptr;
    uint64_t event_count = 0;
    const Gesture* gestures = nullptr;
    uint64_t gesture_count = 0;
    const TouchPointSnapshot* points = nullptr;
    uint64_t point_count = 0;
};

// Installs the frame-start and vblank-input hooks the build's callbacks ask
// for (the frame-start callback runs once right away); with touch mapping it
// also sets the hub's claims and publishes the native view's presentation
// until a window publishes its own. The run's exit clears both hooks.
void install_game_hooks(RunState& run);

// Hands the build's frame-start callback, when it has one, the view and the
// I/O registers as they are now.
void call_frame_start(RunState& run);

}  // namespace corvane
