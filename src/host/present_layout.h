// Where a frame of the view goes in the drawable: three fitting rules, one
// per kind of view, all keeping the view's aspect.
#pragma once

#include <cstdint>

namespace corvane {

enum class ViewFit {
    Native,        // 240 x 160 with the renderer's logical size letterboxing it
    Custom,        // fixed widened view: whole multiples of the aspect unit
    ResizeDriven,  // the view follows the window: fill one axis
};

struct PresentLayout {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t integer_scale = 0;  // exact whole-number view->drawable factor, 0 = none

    bool operator==(const PresentLayout&) const = default;
};

// `top_inset` applies when `anchor_top` is set, the drawable is portrait and
// the view is custom or resize-driven: the picture then sits at the top.
PresentLayout compute_present_layout(ViewFit fit, int32_t dw, int32_t dh, int32_t vw, int32_t vh,
                                     bool anchor_top, int32_t top_inset);

}  // namespace corvane
