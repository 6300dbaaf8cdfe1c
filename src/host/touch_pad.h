// The on-screen GBA pad: its layout in physical sizes around the game picture
// and inside the safe insets, the hit test that turns a finger position into
// pressed buttons, and its drawing on an overlay surface.
#pragma once

#include <cstdint>

#include "host/host_overlay.h"

namespace corvane {

// Pad key bits, active high, in key-register order.
constexpr uint16_t kPadA = 0x001, kPadB = 0x002, kPadSelect = 0x004, kPadStart = 0x008;
constexpr uint16_t kPadRight = 0x010, kPadLeft = 0x020, kPadUp = 0x040, kPadDown = 0x080;
constexpr uint16_t kPadR = 0x100, kPadL = 0x200;

struct PadRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct PadLayout {
    float dpad_x = 0, dpad_y = 0;
    float dpad_half = 0;  // half the length of each bar of the cross
    float dpad_arm = 0;   // width of each bar
    float a_x = 0, a_y = 0, a_radius = 0;
    float b_x = 0, b_y = 0, b_radius = 0;
    PadRect l, r, select, start;
    PadRect toggle;  // show/hide button
};

// What the layout depends on, in drawable pixels.
struct PadGeometry {
    float px_per_mm = 0;
    int32_t insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t drawable_w = 0, drawable_h = 0;
    int32_t game_x = 0, game_y = 0, game_w = 0, game_h = 0;
    bool toggle_custom = false;
    float toggle_x = 0, toggle_y = 0;  // fractions of the safe area
};

PadLayout compute_pad_layout(const PadGeometry& g);

// Key bits under the drawable point; Select, Start and the shoulders accept
// touches up to 2 x slop outside their rectangles.
uint16_t pad_buttons_at(const PadLayout& layout, float x, float y, float slop);

// Whether (x, y) hits the toggle, grown by `grow` on every side (edges count).
bool pad_toggle_hit(const PadLayout& layout, float x, float y, float grow);

struct PadDrawState {
    bool draw_pad = false;     // the pad is visible and touch controls are on
    bool draw_toggle = false;  // the game takes touch and a touch feature is on
    bool pad_visible = false;
    bool toggle_held = false;
    uint16_t held = 0;  // pad key bits held by fingers
    float px_per_mm = 0;
};

void draw_touch_pad(HostOverlay& overlay, const PadLayout& layout, const PadDrawState& state);

}  // namespace corvane
