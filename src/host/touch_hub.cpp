/*
 * Collects touch events and gestures under one mutex and hands them out once per frame. submit()
 * numbers an event, keeps it in a history ring and a pending list, and feeds the recognizer, whose
 * gestures take a similar path. drain() plays due script steps, advances the recognizer, stamps
 * the frame number and returns what is pending. While a script runs, time comes from the frame
 * count instead of the caller's clock. The JSON methods read the rings and do not consume
 * anything.
 */
#include "host/touch_hub.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/json.h"

namespace corvane {
namespace {

// Frame period of the script clock in milliseconds (the console's rate).
constexpr double kScriptFrameMs = 16.7427;
// Added per drain once the script is empty but its clock is still in use.
constexpr uint32_t kScriptRunOutMs = 17;

// Drops entries from the front, where the oldest are, until `limit` remain.
template <typename T>
void keep_newest(std::vector<T>& list, size_t limit) {
    if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<ptrdiff_t>(limit));
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

}  // namespace

// Milliseconds since the first call, which itself returns about 0. The 32-bit value wraps after
// roughly 49.7 days.
uint32_t touch_clock_ms() {
    static const auto t0 = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

TouchHub& TouchHub::instance() {
    static TouchHub hub;
    return hub;
}

// The rings are allocated once at full size; later writes reuse slots instead of growing them.
TouchHub::TouchHub()
    : event_ring_(std::make_unique<TouchEvent[]>(kEventRing)),
      gesture_ring_(std::make_unique<Gesture[]>(kGestureRing)),
      key_synth_ring_(std::make_unique<KeySynthSample[]>(kKeySynthRing)) {}

// The caller must hold the mutex, as for the other methods ending in _locked. A density that is
// NaN or below 0.5 becomes 0.5, so the recognizer gets a positive scale. A 240-wide view shown 960
// wide gives view_per_drawable 0.25, which is also the fallback when there is no layout.
void TouchHub::update_config_locked() {
    const float ppm = presentation_.px_per_mm;
    recognizer_.config.px_per_mm = std::isnan(ppm) ? 0.5f : std::max(0.5f, ppm);
    recognizer_.config.view_per_drawable =
        presentation_.layout_w > 0
            ? static_cast<float>(presentation_.view_w) / static_cast<float>(presentation_.layout_w)
            : 0.25f;
}

void TouchHub::set_presentation(const TouchPresentation& presentation) {
    std::lock_guard lock(mutex_);
    presentation_ = presentation;
    // Recomputed under the same lock, so the mapping and the recognizer's scale change together.
    update_config_locked();
}

TouchPresentation TouchHub::presentation() const {
    std::lock_guard lock(mutex_);
    return presentation_;
}

void TouchHub::set_claims(uint32_t claims) {
    std::lock_guard lock(mutex_);
    claims_ = claims;
}

uint32_t TouchHub::claims() const {
    std::lock_guard lock(mutex_);
    return claims_;
}

void TouchHub::set_timing(uint32_t tap_ms, uint32_t long_press_ms) {
    std::lock_guard lock(mutex_);
    recognizer_.config.tap_ms = tap_ms;
    recognizer_.config.long_press_ms = long_press_ms;
    update_config_locked();
}

GestureConfig TouchHub::gesture_config() const {
    std::lock_guard lock(mutex_);
    return recognizer_.config;
}

std::vector<TouchPointSnapshot> TouchHub::points() const {
    std::lock_guard lock(mutex_);
    std::vector<TouchPointSnapshot> out;
    recognizer_.snapshot(out);
    return out;
}

// Both directions of the mapping divide by one of these sizes, so all four must be positive.
bool TouchHub::mapping_valid_locked() const {
    const TouchPresentation& p = presentation_;
    return p.layout_w > 0 && p.layout_h > 0 && p.view_w > 0 && p.view_h > 0;
}

// Maps a drawable point into the view and tells whether it lies inside. With the layout at x = 100
// and 960 wide, a 240-wide view gets 580 as 480 * 240 / 960 = 120. Points outside are returned
// unclamped with false, so a finger in the margin keeps a usable position. An invalid mapping
// gives 0,0 and false, and either output may be null.
bool TouchHub::drawable_to_view_locked(float x, float y, float* vx, float* vy) const {
    const TouchPresentation& p = presentation_;
    if (!mapping_valid_locked()) {
        if (vx) *vx = 0;
        if (vy) *vy = 0;
        return false;
    }
    const float view_w = static_cast<float>(p.view_w), view_h = static_cast<float>(p.view_h);
    const float ox = ((x - static_cast<float>(p.layout_x)) * view_w) / static_cast<float>(p.layout_w);
    const float oy = ((y - static_cast<float>(p.layout_y)) * view_h) / static_cast<float>(p.layout_h);
    if (vx) *vx = ox;
    if (vy) *vy = oy;
    return ox >= 0 && oy >= 0 && ox < view_w && oy < view_h;
}

// The inverse of the mapping above: scale first, then add the layout origin. It gives 0,0 when the
// mapping is invalid.
void TouchHub::view_to_drawable_locked(float vx, float vy, float* x, float* y) const {
    const TouchPresentation& p = presentation_;
    const bool valid = mapping_valid_locked();
    if (x)
        *x = valid ? (static_cast<float>(p.layout_w) * vx) / static_cast<float>(p.view_w) +
                         static_cast<float>(p.layout_x)
                   : 0.0f;
    if (y)
        *y = valid ? (static_cast<float>(p.layout_h) * vy) / static_cast<float>(p.view_h) +
                         static_cast<float>(p.layout_y)
                   : 0.0f;
}

bool TouchHub::drawable_to_view(float x, float y, float* vx, float* vy) const {
    std::lock_guard lock(mutex_);
    return drawable_to_view_locked(x, y, vx, vy);
}

void TouchHub::view_to_drawable(float vx, float vy, float* x, float* y) const {
    std::lock_guard lock(mutex_);
    view_to_drawable_locked(vx, vy, x, y);
}

// Publishes finished gestures: each gets a number and goes to the history ring, to the list for
// the next drain and, where it applies, to the host's list. The input vector is emptied at the
// end, which leaves scratch_ ready for the next caller.
void TouchHub::push_gestures_locked(std::vector<Gesture>& gestures) {
    for (Gesture& g : gestures) {
        g.seq = next_gesture_seq_++;
        // Numbers start at 1, so number n lives in slot (n - 1) modulo the ring size; the JSON
        // methods and drain() find it by the same formula.
        gesture_ring_[(g.seq - 1) % kGestureRing] = g;
        ++gestures_total_;
        pending_gestures_.push_back(g);
        // A three-finger tap goes to the host whatever the claims are. A long press or Back goes
        // there only while its claim bit is clear. Claimed gestures still reach the pending list.
        const bool host_action =
            g.kind == GestureKind::ThreeFingerTap ||
            (g.kind == GestureKind::LongPress && !(claims_ & kClaimLongPress)) ||
            (g.kind == GestureKind::Back && !(claims_ & kClaimBack));
        if (host_action) host_actions_.push_back(g);
    }
    gestures.clear();
    // Both lists are capped so that they cannot grow without end while nobody collects them.
    keep_newest(pending_gestures_, kGestureRing);
    keep_newest(host_actions_, kMaxHostActions);
}

// The number is assigned before the event is copied to the ring and the pending list, because
// drain() later uses it to match the two copies. The recognizer runs last and may produce
// gestures, which are published in the same locked step.
void TouchHub::submit_locked(TouchEvent event) {
    event.seq = next_event_seq_++;
    event_ring_[(event.seq - 1) % kEventRing] = event;
    ++events_total_;
    pending_events_.push_back(event);
    keep_newest(pending_events_, kEventRing);
    recognizer_.on_event(event, scratch_);
    push_gestures_locked(scratch_);
}

void TouchHub::submit(TouchEvent event) {
    std::lock_guard lock(mutex_);
    submit_locked(event);
}

void TouchHub::submit_gesture(Gesture gesture) {
    std::lock_guard lock(mutex_);
    // The gesture skips the recognizer and joins the normal path through push_gestures_locked().
    scratch_.clear();
    scratch_.push_back(gesture);
    push_gestures_locked(scratch_);
}

void TouchHub::advance(uint32_t now_ms) {
    std::lock_guard lock(mutex_);
    // While the script clock runs, drain() alone moves the recognizer's time forward; mixing in
    // real time would disturb the script's tap and press lengths.
    if (script_clock_active_) return;
    recognizer_.advance(now_ms, scratch_);
    push_gestures_locked(scratch_);
}

// Gestures that the recognizer reports while cancelling are published like any others.
void TouchHub::cancel_all(uint32_t now_ms) {
    std::lock_guard lock(mutex_);
    recognizer_.cancel_all(now_ms, scratch_);
    push_gestures_locked(scratch_);
}

std::vector<Gesture> TouchHub::take_host_actions() {
    std::lock_guard lock(mutex_);
    std::vector<Gesture> out;
    // Swapping with an empty list hands each action out once.
    out.swap(host_actions_);
    return out;
}

bool TouchHub::script_active() const {
    std::lock_guard lock(mutex_);
    // Still true after the last step has been played, until the recognizer has no active pointers
    // and drain() releases the script clock.
    return !script_.empty() || script_clock_active_;
}

size_t TouchHub::script_pending() const {
    std::lock_guard lock(mutex_);
    return script_.size();
}

void TouchHub::queue_script(std::vector<TouchScriptStep> steps) {
    // The sort is stable, so steps for the same frame keep the order they were given in, such as a
    // press before a move. It works on the local copy, before the lock is taken.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.frame < b.frame; });
    std::lock_guard lock(mutex_);
    // A new script replaces any steps still waiting. Clearing script_started_ makes the next
    // drain() frame 0 of the new script.
    script_.assign(steps.begin(), steps.end());
    script_started_ = false;
}

void TouchHub::record_key_synth(const KeySynthSample& sample) {
    std::lock_guard lock(mutex_);
    // The running total doubles as the write position, so a full ring overwrites its oldest
    // sample.
    key_synth_ring_[key_synth_total_ % kKeySynthRing] = sample;
    ++key_synth_total_;
}

// Called with the current frame number. The order matters: due script steps are submitted first,
// then the recognizer's time moves on, and only then are frames stamped and the lists handed over,
// so that everything produced here belongs to this frame.
TouchDrain TouchHub::drain(uint64_t frame, uint32_t now_ms) {
    std::lock_guard lock(mutex_);
    uint32_t clock = now_ms;
    if (!script_.empty()) {
        uint64_t elapsed = 0;
        if (!script_started_) {
            script_started_ = true;
            script_base_frame_ = frame;
            // When the clock of an earlier script is still running, the new script carries on from
            // it, so the recognizer does not see time jump between the two.
            script_base_ms_ = script_clock_active_ ? script_clock_ms_ : now_ms;
            script_clock_active_ = true;
        } else {
            elapsed = frame - script_base_frame_;
        }
        // Computed from the base on every call, so rounding does not add up: 40 elapsed frames
        // give 669.708, rounded to 670 ms.
        clock = script_base_ms_ +
                static_cast<uint32_t>(std::llround(static_cast<double>(elapsed) * kScriptFrameMs));
        script_clock_ms_ = clock;
        // Using <= catches up on steps whose frame was passed between two drains. The steps played
        // in one call share the same time stamp.
        while (!script_.empty() && script_.front().frame <= elapsed) {
            const TouchScriptStep step = script_.front();
            script_.pop_front();
            TouchEvent e;
            e.t_ms = clock;
            e.source = TouchSource::Tcp;
            e.pointer = step.pointer;
            e.phase = step.phase;
            if (step.drawable) {
                e.dx = step.x;
                e.dy = step.y;
                e.in_view = drawable_to_view_locked(step.x, step.y, &e.vx, &e.vy);
            } else {
                e.vx = step.x;
                e.vy = step.y;
                view_to_drawable_locked(step.x, step.y, &e.dx, &e.dy);
                e.in_view = step.x >= 0 && step.y >= 0 &&
                            step.x < static_cast<float>(presentation_.view_w) &&
                            step.y < static_cast<float>(presentation_.view_h);
            }
            // The mutex is already held here, hence the _locked form.
            submit_locked(e);
        }
    } else if (script_clock_active_) {
        // The script is finished but fingers may still be down, so time keeps moving in fixed
        // steps. Once no pointer is active the clock is released; this call still uses script time
        // and the next one uses now_ms.
        script_clock_ms_ += kScriptRunOutMs;
        clock = script_clock_ms_;
        if (recognizer_.active_count() == 0) script_clock_active_ = false;
    }

    if (!recognizer_.multi()) {
        // Passing the chosen clock instead of now_ms makes a scripted long press depend on frames
        // and not on how fast the program runs.
        recognizer_.advance(clock, scratch_);
        push_gestures_locked(scratch_);
    }

    // An event gets its frame number only here, since submit() does not know it. The returned copy
    // and the one in the ring are both updated; comparing seq makes sure the slot still holds this
    // event and not a newer one.
    for (TouchEvent& e : pending_events_) {
        e.frame = frame;
        TouchEvent& kept = event_ring_[(e.seq - 1) % kEventRing];
        if (kept.seq == e.seq) kept.frame = frame;
    }
    for (Gesture& g : pending_gestures_) {
        g.frame = frame;
        Gesture& kept = gesture_ring_[(g.seq - 1) % kGestureRing];
        if (kept.seq == g.seq) kept.frame = frame;
    }
    TouchDrain out;
    out.events = std::move(pending_events_);
    out.gestures = std::move(pending_gestures_);
    // A moved-from vector has no guaranteed content, so both lists are cleared explicitly before
    // reuse.
    pending_events_.clear();
    pending_gestures_.clear();
    // Taken after the recognizer has advanced, so the points agree with the gestures in the same
    // result.
    recognizer_.snapshot(out.points);
    out.clock_ms = clock;
    return out;
}

std::string TouchHub::events_json(uint64_t since, uint64_t limit) const {
    std::lock_guard lock(mutex_);
    const uint64_t newest = next_event_seq_ - 1;
    // With a ring of 4 and newest = 10, the oldest event still held is 10 - 3 = 7. Both values are
    // 0 while nothing has been recorded.
    const uint64_t oldest = newest == 0 ? 0 : (newest >= kEventRing ? newest - (kEventRing - 1) : 1);
    if (limit == 0) limit = 512;
    std::string out;
    json::appendf(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"events\":[",
                  static_cast<unsigned long long>(events_total_),
                  static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(newest));
    uint64_t printed = 0;
    // `since` is exclusive, so a client passes the last number it received. If it has fallen
    // behind, reading starts at the oldest event still held: since = 3 with oldest = 7 starts at
    // 7, and `oldest` in the reply shows the gap.
    for (uint64_t s = std::max(since + 1, oldest); s <= newest && printed < limit; ++s, ++printed) {
        const TouchEvent& e = event_ring_[(s - 1) % kEventRing];
        json::appendf(out,
                      "%s{\"seq\":%llu,\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,\"phase\":\"%s\","
                      "\"source\":\"%s\",\"dx\":%.1f,\"dy\":%.1f,\"vx\":%.2f,\"vy\":%.2f,\"in_view\":%s}",
                      printed ? "," : "", static_cast<unsigned long long>(e.seq), e.t_ms,
                      static_cast<unsigned long long>(e.frame), e.pointer, touch_phase_name(e.phase),
                      touch_source_name(e.source), e.dx, e.dy, e.vx, e.vy, yes_no(e.in_view));
    }
    out += "]}";
    return out;
}

// Pages by number in the same way as events_json(), but with the gestures' own numbering and ring.
std::string TouchHub::gestures_json(uint64_t since, uint64_t limit) const {
    std::lock_guard lock(mutex_);
    const uint64_t newest = next_gesture_seq_ - 1;
    const uint64_t oldest = newest == 0 ? 0 : (newest >= kGestureRing ? newest - (kGestureRing - 1) : 1);
    if (limit == 0) limit = 512;
    std::string out;
    json::appendf(out, "{\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"newest\":%llu,\"gestures\":[",
                  static_cast<unsigned long long>(gestures_total_),
                  static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(newest));
    uint64_t printed = 0;
    for (uint64_t s = std::max(since + 1, oldest); s <= newest && printed < limit; ++s, ++printed) {
        const Gesture& g = gesture_ring_[(s - 1) % kGestureRing];
        json::appendf(out,
                      "%s{\"seq\":%llu,\"kind\":\"%s\",\"t_ms\":%u,\"frame\":%llu,\"pointer\":%d,"
                      "\"x\":%.2f,\"y\":%.2f,\"start_x\":%.2f,\"start_y\":%.2f,\"velocity_x\":%.1f,"
                      "\"velocity_y\":%.1f,\"duration_ms\":%u,\"swipe\":\"%s\",\"fingers\":%u,"
                      "\"start_in_view\":%s,\"source\":\"%s\"}",
                      printed ? "," : "", static_cast<unsigned long long>(g.seq),
                      gesture_kind_name(g.kind), g.t_ms, static_cast<unsigned long long>(g.frame),
                      g.pointer, g.x, g.y, g.start_x, g.start_y, g.velocity_x, g.velocity_y,
                      g.duration_ms, swipe_direction_name(g.swipe), static_cast<unsigned>(g.fingers),
                      yes_no(g.start_in_view), touch_source_name(g.source));
    }
    out += "]}";
    return out;
}

std::string TouchHub::key_synth_json(uint64_t since_frame, uint64_t limit) const {
    std::lock_guard lock(mutex_);
    if (limit == 0) limit = 1024;
    std::string out;
    json::appendf(out, "{\"ok\":true,\"total\":%llu,\"samples\":[",
                  static_cast<unsigned long long>(key_synth_total_));
    // Samples carry no number of their own and are counted from 0: with a ring of 4 and a total of
    // 10, those held are 6 to 9.
    const uint64_t first = key_synth_total_ > kKeySynthRing ? key_synth_total_ - kKeySynthRing : 0;
    uint64_t printed = 0;
    for (uint64_t n = first; n < key_synth_total_ && printed < limit; ++n) {
        const KeySynthSample& s = key_synth_ring_[n % kKeySynthRing];
        // Here `since_frame` is inclusive, unlike `since` above. Skipped samples do not count
        // towards the limit, which is why `printed` grows only at the end of the body.
        if (s.frame < since_frame) continue;
        json::appendf(out, "%s{\"frame\":%llu,\"host\":%u,\"synth\":%u,\"composed\":%u}",
                      printed ? "," : "", static_cast<unsigned long long>(s.frame), s.host, s.synth,
                      s.composed);
        ++printed;
    }
    out += "]}";
    return out;
}

std::string TouchHub::status_json() const {
    // One lock covers the whole reply, so its counters, clock state and layout describe the same
    // moment.
    std::lock_guard lock(mutex_);
    const TouchPresentation& p = presentation_;
    std::string out;
    json::appendf(
        out,
        "{\"ok\":true,\"claims\":%u,\"active_pointers\":%zu,\"script_pending\":%zu,"
        "\"script_clock\":%s,\"events\":%llu,\"gestures\":%llu,\"synth_frames\":%llu,"
        "\"drawable\":[%d,%d],\"layout\":[%d,%d,%d,%d],\"view\":[%d,%d],"
        "\"margins\":[%u,%u,%u,%u],\"px_per_mm\":%.3f,\"insets\":[%d,%d,%d,%d]}",
        claims_, static_cast<size_t>(recognizer_.active_count()), script_.size(),
        yes_no(script_clock_active_), static_cast<unsigned long long>(events_total_),
        static_cast<unsigned long long>(gestures_total_),
        static_cast<unsigned long long>(key_synth_total_), p.drawable_w, p.drawable_h, p.layout_x,
        p.layout_y, p.layout_w, p.layout_h, p.view_w, p.view_h, p.margins[0], p.margins[1],
        p.margins[2], p.margins[3], static_cast<double>(p.px_per_mm), p.insets[0], p.insets[1],
        p.insets[2], p.insets[3]);
    return out;
}

// Joins four replies into one object. It holds no lock across them: each part locks for itself, so
// input arriving in between can make the counts in "status" differ from the lists that follow.
// Passing the ring sizes as limits includes everything still held.
std::string TouchHub::diagnostics_json() const {
    std::string out = "{\"status\":";
    out += status_json();
    out += ",\"events\":";
    out += events_json(0, kEventRing);
    out += ",\"gestures\":";
    out += gestures_json(0, kGestureRing);
    out += ",\"key_synth\":";
    out += key_synth_json(0, kKeySynthRing);
    out += "}";
    return out;
}

void TouchHub::reset_for_tests() {
    std::lock_guard lock(mutex_);
    // Cancelling ends the active pointers; the gestures this may report are thrown away with
    // scratch_ instead of being published.
    recognizer_.cancel_all(0, scratch_);
    scratch_.clear();
    next_event_seq_ = next_gesture_seq_ = 1;
    events_total_ = gestures_total_ = key_synth_total_ = 0;
    // The rings are blanked along with the numbering, so no old entry can pass for a new one with
    // the same number.
    std::fill_n(event_ring_.get(), kEventRing, TouchEvent{});
    std::fill_n(gesture_ring_.get(), kGestureRing, Gesture{});
    std::fill_n(key_synth_ring_.get(), kKeySynthRing, KeySynthSample{});
    pending_events_.clear();
    pending_gestures_.clear();
    host_actions_.clear();
    script_.clear();
    script_started_ = script_clock_active_ = false;
    // The presentation and the gesture timing are not reset, so a test that depends on them must
    // set them itself.
    claims_ = 0;
}

}  // namespace corvane
