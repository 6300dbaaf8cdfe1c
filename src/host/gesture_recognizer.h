// Touch records and the gesture recognizer: per-pointer touch events go in,
// taps, long presses, drags, swipes, multi-finger taps and cancellations come
// out. No lock, no clock and no allocation of its own; the touch hub owns the
// one instance and feeds it under its mutex.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

enum class TouchPhase : uint8_t { Down = 0, Move = 1, Up = 2, Cancel = 3 };

enum class GestureKind : uint8_t {
    Tap = 0,
    LongPress = 1,
    DragBegin = 2,
    DragMove = 3,
    DragEnd = 4,
    Swipe = 5,
    TwoFingerTap = 6,
    ThreeFingerTap = 7,
    Back = 8,  // never made here: submitted whole by the host and debug commands
    Cancel = 9,
};

enum class TouchSource : uint8_t { Finger = 0, Mouse = 1, Tcp = 2 };

enum class SwipeDirection : uint8_t { None = 0, Left = 1, Right = 2, Up = 3, Down = 4 };

const char* touch_phase_name(TouchPhase phase);
const char* gesture_kind_name(GestureKind kind);
const char* touch_source_name(TouchSource source);
const char* swipe_direction_name(SwipeDirection direction);

// Drawable coordinates are renderer output pixels; view coordinates are
// pixels of the game picture (margins included).
struct TouchEvent {
    uint64_t seq = 0;  // given by the hub
    uint32_t t_ms = 0;
    uint64_t frame = 0;  // stamped by the hub at the drain
    int32_t pointer = 0;
    TouchPhase phase = TouchPhase::Down;
    TouchSource source = TouchSource::Finger;
    float dx = 0, dy = 0;
    float vx = 0, vy = 0;
    bool in_view = false;
};

struct Gesture {
    uint64_t seq = 0;
    GestureKind kind = GestureKind::Tap;
    int32_t pointer = 0;
    uint32_t t_ms = 0;
    uint64_t frame = 0;
    float x = 0, y = 0;              // current view position
    float start_x = 0, start_y = 0;  // view position at touch-down
    float drawable_x = 0, drawable_y = 0;
    float start_drawable_x = 0, start_drawable_y = 0;
    float velocity_x = 0, velocity_y = 0;  // view pixels per second
    uint32_t duration_ms = 0;
    SwipeDirection swipe = SwipeDirection::None;
    uint8_t fingers = 1;
    bool start_in_view = false;
    TouchSource source = TouchSource::Finger;
};

struct TouchPointSnapshot {
    int32_t pointer = 0;
    float x = 0, y = 0;
    float drawable_x = 0, drawable_y = 0;
    float start_x = 0, start_y = 0;
    uint32_t start_ms = 0;
    bool moved = false;
    bool long_pressed = false;
};

struct GestureConfig {
    float px_per_mm = 6.0f;            // drawable pixels per millimetre
    float view_per_drawable = 0.25f;   // view pixels per drawable pixel
    float slop_mm = 2.5f;              // movement that counts as moved
    uint32_t tap_ms = 350;             // kept and reported; no rule reads it
    uint32_t long_press_ms = 450;
    float swipe_min_mm = 8.0f;
    float swipe_min_mm_per_s = 120.0f;
    uint32_t multi_arrival_ms = 200;   // later fingers of a multi-finger tap
    uint32_t multi_tap_max_ms = 450;   // group start to last release
};

class GestureRecognizer {
  public:
    static constexpr int kSlots = 10;
    static constexpr int kHistory = 6;

    struct Pointer {
        bool active = false;
        int32_t id = 0;
        TouchSource source = TouchSource::Finger;
        float start_dx = 0, start_dy = 0;
        float start_vx = 0, start_vy = 0;
        float dx = 0, dy = 0;
        float vx = 0, vy = 0;
        bool start_in_view = false;
        uint32_t start_ms = 0, last_ms = 0;
        bool moved = false, dragging = false, long_pressed = false;
        float hist_x[kHistory] = {}, hist_y[kHistory] = {};
        uint32_t hist_t[kHistory] = {};
        int32_t hist_count = 0, hist_head = 0;
    };

    GestureConfig config;

    void on_event(const TouchEvent& event, std::vector<Gesture>& out);
    void advance(uint32_t now_ms, std::vector<Gesture>& out);
    void cancel_all(uint32_t now_ms, std::vector<Gesture>& out);
    void snapshot(std::vector<TouchPointSnapshot>& out) const;
    int active_count() const;
    bool multi() const { return multi_; }

  private:
    Pointer* find(int32_t id);
    Pointer* allocate(int32_t id);
    Gesture make(const Pointer& p, GestureKind kind, uint32_t t) const;
    void release_velocity(const Pointer& p, uint32_t t, float& vx, float& vy) const;
    void on_down(const TouchEvent& e, std::vector<Gesture>& out);
    void on_move_or_up(Pointer& p, const TouchEvent& e, std::vector<Gesture>& out);

    Pointer slots_[kSlots];
    bool group_open_ = false;
    uint32_t group_start_ms_ = 0;
    int32_t max_pointers_ = 0;
    bool group_spoiled_ = false;
    bool multi_ = false;
};

}  // namespace corvane
