// How big the emulated screen is: the widened view chosen once per run from
// the configuration, the environment and the game's limits, and the
// resize-driven view that lets a windowed run's view follow the window's
// shape (or a physical pixel size) at every present.
#pragma once

#include <cstdint>

namespace corvane {

struct RunState;

// What the resize-driven view needs to know to size the view.
struct ResizeViewRequest {
    int32_t drawable_width = 0;
    int32_t drawable_height = 0;
    float px_per_mm = 0;          // the window's drawable pixels per millimetre
    bool native = false;          // the game pins the view to 240 x 160
    bool density = false;         // keep each view pixel near mm_per_pixel
    uint16_t max_resize_width = 240;
    uint16_t max_view_height = 160;
    float mm_per_pixel = 0.3f;
    float view_zoom = 1.0f;
};

// A view size with the margins around the native 240 x 160 picture.
struct ViewSize {
    uint32_t width = 240, height = 160;
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const ViewSize&) const = default;
};

// The view the window's drawable asks for; pure, so it can be checked
// against any window size.
ViewSize choose_resize_view(const ResizeViewRequest& request);

// Decides the run's view width before any window exists, sets the picture
// unit's margins and the widened-view globals, and whether the
// resize-driven view may run (RunState::resize_capable).
void set_up_view(RunState& run);

// Applies the game's view policy to the window and, when the resize-driven
// view runs, resizes the view to the window. True when the view changed; the
// frame buffer then has the new size and holds no picture.
bool update_resize_view(RunState& run);

}  // namespace corvane
