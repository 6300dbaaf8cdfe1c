/*
 * Turns raw touch events into gestures. A Down claims a slot and opens a group, which lasts until
 * no pointer is active; Move and Up events update the slot and decide between tap, drag and swipe,
 * while advance() must be called with the current time because a finger held still sends no event
 * to trigger a long press. Once a second finger joins, multi_ stays set until the last one leaves,
 * and the group can then yield only a single multi-finger tap. Gestures are appended to the
 * caller's vector in the order they are recognised.
 */
#include "host/gesture_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane {

// The enum value is used directly as the table index, so the order of strings must follow the
// enum, and the bound in the test must grow with the table. The three functions below work the
// same way.
const char* touch_phase_name(TouchPhase phase) {
    static const char* const kNames[] = {"down", "move", "up", "cancel"};
    const auto i = static_cast<size_t>(phase);
    return i < 4 ? kNames[i] : "unknown";
}

const char* gesture_kind_name(GestureKind kind) {
    static const char* const kNames[] = {"tap",       "long_press", "drag_begin",     "drag_move",
                                         "drag_end",  "swipe",      "two_finger_tap", "three_finger_tap",
                                         "back",      "cancel"};
    const auto i = static_cast<size_t>(kind);
    return i < 10 ? kNames[i] : "unknown";
}

const char* touch_source_name(TouchSource source) {
    static const char* const kNames[] = {"finger", "mouse", "tcp"};
    const auto i = static_cast<size_t>(source);
    return i < 3 ? kNames[i] : "unknown";
}

const char* swipe_direction_name(SwipeDirection direction) {
    static const char* const kNames[] = {"none", "left", "right", "up", "down"};
    const auto i = static_cast<size_t>(direction);
    return i < 5 ? kNames[i] : "unknown";
}

// The active test matters because a released slot keeps its old id. The returned pointer refers
// into slots_ and stays usable until that slot is given to another touch.
GestureRecognizer::Pointer* GestureRecognizer::find(int32_t id) {
    for (Pointer& p : slots_)
        if (p.active && p.id == id) return &p;
    return nullptr;
}

// Reuses the slot if the id is already down, so one id never holds two. With all ten slots taken
// it returns null; that finger's Down is dropped, and its later events find no slot either.
GestureRecognizer::Pointer* GestureRecognizer::allocate(int32_t id) {
    if (Pointer* p = find(id)) return p;
    for (Pointer& p : slots_) {
        if (!p.active) {
            // Clears the moved, dragging and long_pressed flags left by the slot's previous touch.
            p = Pointer{};
            p.active = true;
            p.id = id;
            return &p;
        }
    }
    return nullptr;
}

int GestureRecognizer::active_count() const {
    int n = 0;
    for (const Pointer& p : slots_) n += p.active ? 1 : 0;
    return n;
}

// Copies the pointer's current state, so callers must update the position first. Velocity, swipe
// direction, seq and frame keep their defaults here.
Gesture GestureRecognizer::make(const Pointer& p, GestureKind kind, uint32_t t) const {
    Gesture g;
    g.kind = kind;
    g.t_ms = t;
    g.pointer = p.id;
    g.x = p.vx;
    g.y = p.vy;
    g.start_x = p.start_vx;
    g.start_y = p.start_vy;
    g.drawable_x = p.dx;
    g.drawable_y = p.dy;
    g.start_drawable_x = p.start_dx;
    g.start_drawable_y = p.start_dy;
    g.duration_ms = t - p.start_ms;
    g.fingers = 1;
    g.start_in_view = p.start_in_view;
    g.source = p.source;
    return g;
}

void GestureRecognizer::on_event(const TouchEvent& e, std::vector<Gesture>& out) {
    switch (e.phase) {
        case TouchPhase::Down:
            on_down(e, out);
            return;
        case TouchPhase::Move:
        case TouchPhase::Up:
            if (Pointer* p = find(e.pointer)) on_move_or_up(*p, e, out);
            return;
        case TouchPhase::Cancel: {
            Pointer* p = find(e.pointer);
            if (!p) return;
            // A Cancel is reported only when a drag or long press was already announced. In a
            // multi-finger group on_down has sent it already.
            if (!multi_ && (p->dragging || p->long_pressed))
                out.push_back(make(*p, GestureKind::Cancel, e.t_ms));
            p->active = false;
            if (active_count() == 0) group_open_ = multi_ = false;
            return;
        }
    }
}

void GestureRecognizer::on_down(const TouchEvent& e, std::vector<Gesture>& out) {
    Pointer* p = allocate(e.pointer);
    if (!p) return;
    p->source = e.source;
    p->start_dx = p->dx = e.dx;
    p->start_dy = p->dy = e.dy;
    p->start_vx = p->vx = e.vx;
    p->start_vy = p->vy = e.vy;
    p->start_in_view = e.in_view;
    p->start_ms = p->last_ms = e.t_ms;
    p->hist_x[0] = e.dx;
    p->hist_y[0] = e.dy;
    p->hist_t[0] = e.t_ms;
    p->hist_count = 1;
    p->hist_head = 0;

    // Counts the new pointer too, since allocate() has just marked it active.
    const int n = active_count();
    if (!group_open_) {
        group_open_ = true;
        group_start_ms_ = e.t_ms;
        group_spoiled_ = false;
        multi_ = false;
        max_pointers_ = std::max(1, n);
        return;
    }
    if (n > 1) {
        if (!multi_) {
            // The second finger turns a single-finger gesture into a group, so a drag or long
            // press in progress is called off before multi_ silences further single-finger output.
            for (Pointer& other : slots_) {
                if (!other.active || &other == p) continue;
                if (other.dragging || other.long_pressed)
                    out.push_back(make(other, GestureKind::Cancel, e.t_ms));
                other.dragging = false;
            }
        }
        multi_ = true;
        // A late finger spoils the tap but still counts as part of the group. With the default 200
        // ms, a finger landing 250 ms after the first rules out a multi-finger tap.
        if (e.t_ms - group_start_ms_ > config.multi_arrival_ms) group_spoiled_ = true;
    }
    max_pointers_ = std::max(max_pointers_, n);
}

// Measures speed over the oldest recorded sample that is at most 100 ms before release, in
// drawable pixels per second. For example, 120 pixels in 40 ms gives 120 * 1000 / 40 = 3000.
void GestureRecognizer::release_velocity(const Pointer& p, uint32_t t, float& vx, float& vy) const {
    int ref = p.hist_head;
    for (int back = 1; back < p.hist_count; ++back) {
        // Adding kHistory keeps the index from going negative: head 1 and back 3 give (1 - 3 + 6)
        // % 6 = 4.
        const int i = (p.hist_head - back + kHistory) % kHistory;
        if (t - p.hist_t[i] > 100) break;
        ref = i;
    }
    const uint32_t dt = t - p.hist_t[ref];
    // The release itself is the newest sample, so a finger that rested for more than 100 ms before
    // lifting leaves no other reference and gets zero velocity. This also avoids a division by
    // zero.
    if (dt == 0) {
        vx = vy = 0;
        return;
    }
    vx = (p.dx - p.hist_x[ref]) * 1000.0f / static_cast<float>(dt);
    vy = (p.dy - p.hist_y[ref]) * 1000.0f / static_cast<float>(dt);
}

void GestureRecognizer::on_move_or_up(Pointer& p, const TouchEvent& e, std::vector<Gesture>& out) {
    p.hist_head = (p.hist_head + 1) % kHistory;
    p.hist_x[p.hist_head] = e.dx;
    p.hist_y[p.hist_head] = e.dy;
    p.hist_t[p.hist_head] = e.t_ms;
    p.hist_count = std::min(p.hist_count + 1, kHistory);
    p.dx = e.dx;
    p.dy = e.dy;
    p.vx = e.vx;
    p.vy = e.vy;
    p.last_ms = e.t_ms;

    if (!p.moved) {
        const float ddx = e.dx - p.start_dx, ddy = e.dy - p.start_dy;
        const float slop = config.slop_mm * config.px_per_mm;
        // Compares squares to spare a square root. With the defaults the slop is 2.5 * 6 = 15
        // pixels, so a move of (12, 10) counts: 244 > 225. The flag is never taken back within a
        // touch, so returning to the start does not make a tap.
        if (ddx * ddx + ddy * ddy > slop * slop) {
            p.moved = true;
            group_spoiled_ = true;
        }
    }

    const bool up = e.phase == TouchPhase::Up;
    if (!multi_) {
        if (!up) {
            // After a long press, movement produces no drag, and the release below produces no
            // tap.
            if (!p.moved || p.long_pressed) return;
            if (!p.dragging) {
                p.dragging = true;
                out.push_back(make(p, GestureKind::DragBegin, e.t_ms));
            } else {
                out.push_back(make(p, GestureKind::DragMove, e.t_ms));
            }
            return;
        }
        // The slop may first be crossed by the Up event itself; the begin is sent now so that
        // every DragEnd has a DragBegin before it.
        if (p.moved && !p.long_pressed && !p.dragging) {
            p.dragging = true;
            out.push_back(make(p, GestureKind::DragBegin, e.t_ms));
        }
        if (p.dragging) {
            float vx = 0, vy = 0;
            release_velocity(p, e.t_ms, vx, vy);
            Gesture end = make(p, GestureKind::DragEnd, e.t_ms);
            end.velocity_x = vx * config.view_per_drawable;
            end.velocity_y = vy * config.view_per_drawable;
            out.push_back(end);
            const float ddx = e.dx - p.start_dx, ddy = e.dy - p.start_dy;
            const float dist = std::sqrt(ddx * ddx + ddy * ddy);
            const float speed = std::sqrt(vx * vx + vy * vy);
            // One axis must be at least twice the other: (60, 20) is straight, (60, 40) is not.
            // Distance and speed are compared in drawable pixels, by default 48 pixels and 720 per
            // second, and a swipe follows its DragEnd instead of replacing it.
            const bool straight = std::fabs(ddx) >= 2 * std::fabs(ddy) ||
                                  std::fabs(ddy) >= 2 * std::fabs(ddx);
            if (dist >= config.swipe_min_mm * config.px_per_mm &&
                speed >= config.swipe_min_mm_per_s * config.px_per_mm && straight) {
                Gesture swipe = end;
                swipe.kind = GestureKind::Swipe;
                if (std::fabs(ddx) > std::fabs(ddy))
                    swipe.swipe = ddx < 0 ? SwipeDirection::Left : SwipeDirection::Right;
                else
                    swipe.swipe = ddy < 0 ? SwipeDirection::Up : SwipeDirection::Down;
                out.push_back(swipe);
            }
        } else if (!p.moved && !p.long_pressed) {
            out.push_back(make(p, GestureKind::Tap, e.t_ms));
        }
    } else if (!up) {
        return;
    }

    // Freed before counting, so the last finger sees zero. The slot's data is still intact for
    // make() below.
    p.active = false;
    if (active_count() > 0) return;
    if (multi_ && !group_spoiled_ && e.t_ms - group_start_ms_ <= config.multi_tap_max_ms) {
        // Four or more fingers also report ThreeFingerTap; the fingers field carries the real peak
        // count.
        Gesture g = make(p, max_pointers_ <= 2 ? GestureKind::TwoFingerTap
                                               : GestureKind::ThreeFingerTap,
                         e.t_ms);
        g.fingers = static_cast<uint8_t>(max_pointers_);
        g.duration_ms = e.t_ms - group_start_ms_;
        out.push_back(g);
    }
    group_open_ = false;
    multi_ = false;
}

void GestureRecognizer::advance(uint32_t now_ms, std::vector<Gesture>& out) {
    if (multi_) return;
    for (Pointer& p : slots_) {
        if (!p.active || p.moved || p.long_pressed) continue;
        const uint32_t elapsed = now_ms - p.start_ms;
        // The upper bound rejects a now_ms slightly before start_ms: 1000 - 1005 wraps to
        // 4294967291 and would otherwise count as a very long press.
        if (elapsed >= config.long_press_ms && elapsed < 0x80000000u) {
            p.long_pressed = true;
            out.push_back(make(p, GestureKind::LongPress, now_ms));
        }
    }
}

// Drops every touch at once, sending Cancel under the same rule as a single cancelled pointer, and
// closes the group so the next Down starts afresh.
void GestureRecognizer::cancel_all(uint32_t now_ms, std::vector<Gesture>& out) {
    for (Pointer& p : slots_) {
        if (!p.active) continue;
        if (!multi_ && (p.dragging || p.long_pressed))
            out.push_back(make(p, GestureKind::Cancel, now_ms));
        p.active = false;
    }
    group_open_ = false;
    multi_ = false;
}

// Replaces the contents of out, unlike the gesture functions, which append. Entries come in slot
// order, not in order of touch-down.
void GestureRecognizer::snapshot(std::vector<TouchPointSnapshot>& out) const {
    out.clear();
    for (const Pointer& p : slots_) {
        if (!p.active) continue;
        TouchPointSnapshot s;
        s.pointer = p.id;
        s.x = p.vx;
        s.y = p.vy;
        s.drawable_x = p.dx;
        s.drawable_y = p.dy;
        s.start_x = p.start_vx;
        s.start_y = p.start_vy;
        s.start_ms = p.start_ms;
        s.moved = p.moved;
        s.long_pressed = p.long_pressed;
        out.push_back(s);
    }
}

}  // namespace corvane
