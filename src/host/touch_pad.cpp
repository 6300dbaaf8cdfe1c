/*
 * Turns the drawable size, safe insets and game picture rectangle into one PadLayout in pixels,
 * which both the hit tests and the drawing then read, so the buttons a finger presses are the ones
 * on screen. No state is kept between calls: the caller holds the layout and must compute it again
 * when the geometry changes. Landscape puts the controls at the sides at full size, while portrait
 * stacks them at the bottom and may shrink them. Touch areas reach beyond the drawn shapes.
 */
#include "host/touch_pad.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// Sizes in millimetres before the portrait scale k.
constexpr float kCrossHalfMm = 11.5f, kCrossArmMm = 9.0f, kButtonRadiusMm = 6.5f, kMarginMm = 4.0f;
constexpr float kShoulderWMm = 18.0f, kShoulderHMm = 7.5f;
constexpr float kSmallButtonWMm = 11.0f, kSmallButtonHMm = 4.5f;
constexpr float kToggleWMm = 8.0f, kToggleHMm = 5.76f;
// Width the portrait pad needs at full size, and its height.
constexpr float kPortraitFullWidthMm = 63.95f, kPortraitHeightMm = 50.0f;
// Half the width of the A and B pair: 1.15 radii from its middle to a button's centre plus one
// radius, 2.15 x 6.5 mm. It must follow kButtonRadiusMm and the 1.15 used in the landscape layout.
constexpr float kFaceButtonsHalfMm = 13.975f;

const OverlayColor kFace = overlay_rgba(12, 16, 28, 150);
const OverlayColor kOutline = overlay_rgba(240, 244, 252, 210);
const OverlayColor kHeld = overlay_rgba(255, 214, 74, 230);
const OverlayColor kLabel = overlay_rgba(255, 255, 255, 235);
const OverlayColor kAFace = overlay_rgba(196, 52, 64, 190);
const OverlayColor kBFace = overlay_rgba(40, 120, 200, 190);

// Edges count as inside, and e widens the rectangle on every side.
bool in_rect(const PadRect& r, float x, float y, float e) {
    return x >= r.x - e && y >= r.y - e && x <= r.x + r.w + e && y <= r.y + r.h + e;
}

void draw_button(HostOverlay& o, const PadRect& r, bool held, const char* label, float radius,
                 float t, float px_per_mm) {
    o.fill_rect(r.x, r.y, r.w, r.h, radius, held ? kHeld : kFace, kOverlayDrawable);
    o.stroke_rect(r.x, r.y, r.w, r.h, radius, t, kOutline, kOverlayDrawable);
    if (o.text_supported()) {
        // The height limit keeps labels inside low buttons. At 6 px/mm a 45 px shoulder gets 20.4
        // px text, a 27 px Select button 16.74 px.
        const float size = std::min(3.4f * px_per_mm, 0.62f * r.h);
        o.text(r.x + r.w / 2, r.y + (r.h - size) / 2, size, kLabel, label, 1, kOverlayDrawable);
    }
}

void draw_face_button(HostOverlay& o, float x, float y, float radius, bool held, OverlayColor face,
                      float t) {
    o.fill_circle(x, y, radius, held ? kHeld : face, kOverlayDrawable);
    // The ring uses trunc(radius) segments within 8..96.
    o.stroke_circle(x, y, radius, std::max(1.0f, t), kOutline, kOverlayDrawable);
}

}  // namespace

PadLayout compute_pad_layout(const PadGeometry& g) {
    // The floor of one pixel per millimetre keeps the divisions by s below valid when the density
    // is zero.
    const float s = std::max(1.0f, g.px_per_mm);
    const float W = static_cast<float>(g.drawable_w), H = static_cast<float>(g.drawable_h);
    const float SL = static_cast<float>(g.insets[0]), ST = static_cast<float>(g.insets[1]);
    const float SR = W - static_cast<float>(g.insets[2]);
    const float SB = H - static_cast<float>(g.insets[3]);
    const float SW = SR - SL;
    const float GB = static_cast<float>(g.game_y + g.game_h);
    const float below = SB - GB;

    // A square drawable counts as landscape, where k stays 1.
    const bool portrait = H > W;
    float k = 1.0f;
    if (portrait) {
        // Shrinks the pad to the safe width: 50 mm gives k = 50 / 63.95, about 0.78. The floor of
        // 0.65 stops the buttons from getting too small to hit.
        k = std::min(1.0f, std::max(0.65f, SW / s / kPortraitFullWidthMm));
        // 32.5 mm is 0.65 x 50 mm, so fitting the height never takes k below the same floor. With
        // less room under the picture the height is ignored and the pad overlaps the picture
        // instead.
        if (below / s >= 32.5f) k = std::min(k, below / s / kPortraitHeightMm);
    }
    const float ks = k * s;
    const float d = kCrossHalfMm * ks, a = kCrossArmMm * ks, R = kButtonRadiusMm * ks;
    const float m = kMarginMm * ks;
    const float shoulder_w = kShoulderWMm * ks, shoulder_h = kShoulderHMm * ks;
    const float small_w = kSmallButtonWMm * ks, small_h = kSmallButtonHMm * ks;

    PadLayout p;
    p.dpad_half = d;
    p.dpad_arm = a;
    p.a_radius = p.b_radius = R;
    float y0 = 0;
    if (!portrait) {
        const float left_room = std::max(0.0f, static_cast<float>(g.game_x) - SL);
        // Centres the cross beside the picture if its margins fit there, else pins it to the safe
        // edge, over the picture if need be. At 6 px/mm the limit is 186 px: 200 px of room puts
        // the centre 100 px in, 120 px puts it 93 px in.
        p.dpad_x = left_room >= 2 * (m + d) ? SL + left_room / 2 : SL + m + d;
        // The extra 6 mm lifts the cross clear of the Select and Start row, whose top is 8.5 mm
        // above the safe bottom; the cross ends at 10 mm.
        p.dpad_y = SB - m - d - 6 * s;
        const float right_room = std::max(0.0f, SR - static_cast<float>(g.game_x + g.game_w));
        const float cx = right_room >= 2 * (kFaceButtonsHalfMm * s + m)
                             ? SR - right_room / 2
                             : SR - m - kFaceButtonsHalfMm * s;
        p.a_x = cx + 1.15f * R;
        p.a_y = p.dpad_y - 0.9f * R;
        p.b_x = cx - 1.15f * R;
        p.b_y = p.dpad_y + 0.9f * R;
        p.l = PadRect{SL + m, ST + m, shoulder_w, shoulder_h};
        p.r = PadRect{SR - m - shoulder_w, ST + m, shoulder_w, shoulder_h};
        y0 = SB - m - small_h;
    } else {
        const float pad_h = kPortraitHeightMm * ks;
        // Starts right under the picture when the pad fits, else rises from the safe bottom.
        const float top = pad_h > below ? SB - pad_h : GB;
        p.l = PadRect{SL + m, top, shoulder_w, shoulder_h};
        p.r = PadRect{SR - m - shoulder_w, top, shoulder_w, shoulder_h};
        y0 = SB - 0.75f * m - small_h;
        // Midway between the shoulders' lower edge and the top of the Select and Start row.
        const float cy = (top + shoulder_h + y0) / 2;
        p.dpad_x = SL + m + d;
        p.dpad_y = cy;
        p.a_x = SR - m - R;
        p.a_y = cy - 0.9f * R;
        // 3.3 radii puts B 2.3 radii left of A, the same spacing as in landscape.
        p.b_x = SR - m - 3.3f * R;
        p.b_y = cy + 0.9f * R;
    }
    const float mid = (SL + SR) / 2;
    p.select = PadRect{mid - small_w - 3 * s, y0, small_w, small_h};
    p.start = PadRect{mid + 3 * s, y0, small_w, small_h};

    // Uses s rather than ks, so the toggle keeps its physical size when the pad shrinks.
    const float tw = kToggleWMm * s, th = kToggleHMm * s;
    float tx = g.toggle_custom ? SL + g.toggle_x * SW : SR - 7 * s;
    float ty = g.toggle_custom ? ST + g.toggle_y * (SB - ST) : SB - 3 * s - th / 2;
    // Keeps the whole toggle inside the safe area. Should that area be narrower than the toggle,
    // the inner max makes the left edge win.
    tx = tx < SL + tw / 2 ? SL + tw / 2 : std::min(tx, std::max(SR - tw / 2, SL + tw / 2));
    ty = ty < ST + th / 2 ? ST + th / 2 : std::min(ty, std::max(SB - th / 2, ST + th / 2));
    p.toggle = PadRect{tx - tw / 2, ty - th / 2, tw, th};
    return p;
}

uint16_t pad_buttons_at(const PadLayout& p, float x, float y, float slop) {
    uint16_t bits = 0;
    const float d = p.dpad_half;
    const float dx = x - p.dpad_x, dy = y - p.dpad_y;
    // The touch area is a square reaching 1.35 half-lengths from the centre, so it also takes in
    // the corners between the arms.
    if (std::fabs(dx) <= 1.35f * d && std::fabs(dy) <= 1.35f * d) {
        const float z = 0.18f * d;
        // The larger offset picks the axis, so one finger gives at most one direction; a tie goes
        // to vertical. With d = 69, offsets of 20 and 10 press Right, while nothing within 12.42
        // px of the centre on both axes counts.
        if (std::fabs(dx) > std::fabs(dy)) {
            if (dx > z) bits |= kPadRight;
            if (dx < -z) bits |= kPadLeft;
        } else {
            if (dy < -z) bits |= kPadUp;
            if (dy > z) bits |= kPadDown;
        }
    }
    const auto in_circle = [&](float cx, float cy, float r) {
        // Compares squares to avoid a root. The reach is 1.3 radii each, while A and B lie about
        // 2.92 radii apart, so one point cannot press both.
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= (1.3f * r) * (1.3f * r);
    };
    if (in_circle(p.a_x, p.a_y, p.a_radius)) bits |= kPadA;
    if (in_circle(p.b_x, p.b_y, p.b_radius)) bits |= kPadB;
    const float e = 2 * slop;
    if (in_rect(p.select, x, y, e)) bits |= kPadSelect;
    if (in_rect(p.start, x, y, e)) bits |= kPadStart;
    if (in_rect(p.r, x, y, e)) bits |= kPadR;
    if (in_rect(p.l, x, y, e)) bits |= kPadL;
    return bits;
}

bool pad_toggle_hit(const PadLayout& p, float x, float y, float grow) {
    return in_rect(p.toggle, x, y, grow);
}

void draw_touch_pad(HostOverlay& o, const PadLayout& p, const PadDrawState& st) {
    const float t = std::max(2.0f, 0.45f * st.px_per_mm);
    if (st.draw_pad) {
        const float d = p.dpad_half, a = p.dpad_arm;
        const float cx = p.dpad_x, cy = p.dpad_y;
        o.fill_rect(cx - a / 2, cy - d, a, 2 * d, 0, kFace, kOverlayDrawable);
        o.fill_rect(cx - d, cy - a / 2, 2 * d, a, 0, kFace, kOverlayDrawable);
        // Each highlight runs from the arm's tip to the central square, which stays unlit. The
        // outlines come afterwards so that the highlights don't cover them.
        if (st.held & kPadUp) o.fill_rect(cx - a / 2, cy - d, a, d - a / 2, 0, kHeld, kOverlayDrawable);
        if (st.held & kPadDown)
            o.fill_rect(cx - a / 2, cy + a / 2, a, d - a / 2, 0, kHeld, kOverlayDrawable);
        if (st.held & kPadLeft) o.fill_rect(cx - d, cy - a / 2, d - a / 2, a, 0, kHeld, kOverlayDrawable);
        if (st.held & kPadRight)
            o.fill_rect(cx + a / 2, cy - a / 2, d - a / 2, a, 0, kHeld, kOverlayDrawable);
        o.stroke_rect(cx - a / 2, cy - d, a, 2 * d, 0, t, kOutline, kOverlayDrawable);
        o.stroke_rect(cx - d, cy - a / 2, 2 * d, a, 0, t, kOutline, kOverlayDrawable);

        draw_face_button(o, p.a_x, p.a_y, p.a_radius, st.held & kPadA, kAFace, t);
        draw_face_button(o, p.b_x, p.b_y, p.b_radius, st.held & kPadB, kBFace, t);

        const float shoulder_radius = 2 * st.px_per_mm;
        draw_button(o, p.l, st.held & kPadL, "L", shoulder_radius, t, st.px_per_mm);
        draw_button(o, p.r, st.held & kPadR, "R", shoulder_radius, t, st.px_per_mm);
        draw_button(o, p.select, st.held & kPadSelect, "SELECT", p.select.h / 2, t, st.px_per_mm);
        draw_button(o, p.start, st.held & kPadStart, "START", p.start.h / 2, t, st.px_per_mm);
    }
    // Independent of draw_pad, so the toggle can still be shown while the pad is hidden.
    if (st.draw_toggle) {
        const PadRect& r = p.toggle;
        // A finger on the toggle takes precedence over the colour for a visible pad.
        const OverlayColor fill = st.toggle_held   ? overlay_rgba(80, 210, 255, 170)
                                  : st.pad_visible ? overlay_rgba(255, 214, 74, 120)
                                                   : overlay_rgba(20, 26, 38, 110);
        o.fill_rect(r.x, r.y, r.w, r.h, 0, fill, kOverlayDrawable);
        o.stroke_rect(r.x, r.y, r.w, r.h, 0, 1.5f, overlay_rgba(230, 238, 248, 150), kOverlayDrawable);
        const OverlayColor icon = overlay_rgba(230, 238, 248, 190);
        // The icon, a small cross and two dots, scales with the toggle: u is 18% of its height.
        const float u = 0.18f * r.h, ix = r.x + 0.32f * r.w, iy = r.y + r.h / 2;
        o.fill_rect(ix - 0.4f * u, iy - 1.2f * u, 0.8f * u, 2.4f * u, 0, icon, kOverlayDrawable);
        o.fill_rect(ix - 1.2f * u, iy - 0.4f * u, 2.4f * u, 0.8f * u, 0, icon, kOverlayDrawable);
        o.fill_circle(r.x + 0.68f * r.w, iy - 0.5f * u, 0.55f * u, icon, kOverlayDrawable);
        o.fill_circle(r.x + 0.8f * r.w, iy + 0.5f * u, 0.55f * u, icon, kOverlayDrawable);
    }
}

}  // namespace corvane
