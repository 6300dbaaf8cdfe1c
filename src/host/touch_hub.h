// The process-wide touch hub: every touch event and gesture of the process
// flows through it. It numbers them, keeps recent history in fixed rings for
// inspection, holds what arrived since the last per-frame drain, collects the
// gestures the host acts on, plays scripted touches on a frame clock and maps
// positions between drawable and view coordinates. One mutex guards it all:
// the game thread and the debug server's threads use it side by side.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/gesture_recognizer.h"

namespace corvane {

// Where the view lies in the drawable, published by the host window.
struct TouchPresentation {
    int32_t drawable_w = 960, drawable_h = 640;
    int32_t layout_x = 0, layout_y = 0;
    int32_t layout_w = 960, layout_h = 640;
    int32_t integer_scale = 4;
    int32_t view_w = 240, view_h = 160;
    uint32_t margins[4] = {0, 0, 0, 0};  // left, right, top, bottom
    float px_per_mm = 6.0f;
    int32_t insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// One frame's key masks (active low, ten bits; 1023 = nothing pressed).
struct KeySynthSample {
    uint64_t frame = 0;
    uint16_t host = 1023;
    uint16_t synth = 1023;
    uint16_t composed = 1023;
};

struct TouchScriptStep {
    uint32_t frame = 0;  // frames after the script start
    TouchPhase phase = TouchPhase::Down;
    int32_t pointer = 0;
    float x = 0, y = 0;
    bool drawable = false;  // x, y are drawable coordinates, else view
};

struct TouchDrain {
    std::vector<TouchEvent> events;
    std::vector<Gesture> gestures;
    std::vector<TouchPointSnapshot> points;
    uint32_t clock_ms = 0;
};

// Milliseconds on the steady clock since the first call (wraps at 2^32).
uint32_t touch_clock_ms();

class TouchHub {
  public:
    static constexpr size_t kEventRing = 8192;
    static constexpr size_t kGestureRing = 4096;
    static constexpr size_t kKeySynthRing = 16384;
    static constexpr size_t kMaxHostActions = 64;
    static constexpr uint32_t kClaimLongPress = 0x2;
    static constexpr uint32_t kClaimBack = 0x20;

    static TouchHub& instance();

    TouchHub();
    TouchHub(const TouchHub&) = delete;
    TouchHub& operator=(const TouchHub&) = delete;

    void set_presentation(const TouchPresentation& presentation);
    TouchPresentation presentation() const;
    void set_claims(uint32_t claims);
    uint32_t claims() const;
    void set_timing(uint32_t tap_ms, uint32_t long_press_ms);
    GestureConfig gesture_config() const;
    std::vector<TouchPointSnapshot> points() const;

    // Either output may be null. drawable_to_view answers whether the point
    // lies inside the view.
    bool drawable_to_view(float x, float y, float* vx, float* vy) const;
    void view_to_drawable(float vx, float vy, float* x, float* y) const;

    void submit(TouchEvent event);
    void submit_gesture(Gesture gesture);
    void advance(uint32_t now_ms);
    void cancel_all(uint32_t now_ms);
    std::vector<Gesture> take_host_actions();

    bool script_active() const;
    size_t script_pending() const;
    void queue_script(std::vector<TouchScriptStep> steps);
    void record_key_synth(const KeySynthSample& sample);
    TouchDrain drain(uint64_t frame, uint32_t now_ms);

    std::string events_json(uint64_t since, uint64_t limit) const;
    std::string gestures_json(uint64_t since, uint64_t limit) const;
    std::string key_synth_json(uint64_t since_frame, uint64_t limit) const;
    std::string status_json() const;
    std::string diagnostics_json() const;

    void reset_for_tests();

  private:
    void update_config_locked();
    void submit_locked(TouchEvent event);
    void push_gestures_locked(std::vector<Gesture>& gestures);
    bool mapping_valid_locked() const;
    bool drawable_to_view_locked(float x, float y, float* vx, float* vy) const;
    void view_to_drawable_locked(float vx, float vy, float* x, float* y) const;

    mutable std::mutex mutex_;
    GestureRecognizer recognizer_;
    TouchPresentation presentation_;
    uint32_t claims_ = 0;
    uint64_t next_event_seq_ = 1, next_gesture_seq_ = 1;
    uint64_t events_total_ = 0, gestures_total_ = 0, key_synth_total_ = 0;
    std::unique_ptr<TouchEvent[]> event_ring_;
    std::unique_ptr<Gesture[]> gesture_ring_;
    std::unique_ptr<KeySynthSample[]> key_synth_ring_;
    std::vector<TouchEvent> pending_events_;
    std::vector<Gesture> pending_gestures_;
    std::vector<Gesture> host_actions_;
    std::vector<Gesture> scratch_;  // recognizer output, reused
    std::deque<TouchScriptStep> script_;
    bool script_started_ = false;
    uint64_t script_base_frame_ = 0;
    uint32_t script_base_ms_ = 0;
    bool script_clock_active_ = false;
    uint32_t script_clock_ms_ = 0;
};

}  // namespace corvane
