/*
 * Answers one line of the debug protocol at a time. A quick text search turns away most unrelated
 * lines before the JSON is parsed, and then the "cmd" field selects the action. Queries return
 * JSON made by the touch hub, single pointer events are submitted at once with the current time,
 * and the remaining commands are turned into a list of frame-numbered steps. That list is queued
 * only after it has been built completely, so a bad request leaves the running script alone.
 */
#include "host/touch_commands.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/json.h"
#include "host/touch_hub.h"

namespace corvane {
namespace {

bool mentions_touch_command(const std::string& line) {
    // Seven characters is the length of the shorter search text, the quote plus touch_.
    if (line.size() < 7) return false;
    // A match anywhere in the line is enough here, even inside another value; touch_tcp_command()
    // checks the real command name after parsing.
    return line.find("\"touch_") != std::string::npos ||
           line.find("\"key_synth\"") != std::string::npos;
}

// Frame counts and pointer ids travel as 32-bit values; a request's 64-bit
// number saturates instead of wrapping into a far-away frame or another id.
uint32_t frame_value(int64_t v) {
    // For example, -5 becomes 0 and 5000000000 becomes 4294967295.
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

int32_t pointer_value(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A negative limit becomes 0, which the hub's JSON methods replace with their default limit.
uint64_t count_value(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

// Keeps a release at least one frame after the press, so that both do not fall due on the same
// frame.
uint32_t at_least_one(uint32_t frames) { return frames == 0 ? 1 : frames; }

// Matches the exact lower-case names and leaves `out` untouched when none fits.
bool phase_from_name(const std::string& name, TouchPhase& out) {
    static const std::pair<const char*, TouchPhase> kPhases[] = {
        {"down", TouchPhase::Down}, {"move", TouchPhase::Move},
        {"up", TouchPhase::Up},     {"cancel", TouchPhase::Cancel}};
    for (const auto& [text, phase] : kPhases) {
        if (name == text) {
            out = phase;
            return true;
        }
    }
    return false;
}

std::string queued_reply(size_t steps) {
    std::string out;
    json::appendf(out, "{\"ok\":true,\"queued_steps\":%zu}", steps);
    return out;
}

// Sends one event with both coordinate pairs filled in: the request gives one pair and the hub's
// current mapping supplies the other.
void submit_single(const json::Value& req, TouchPhase phase, bool drawable) {
    TouchHub& hub = TouchHub::instance();
    const auto x = static_cast<float>(req.num("x", 0));
    const auto y = static_cast<float>(req.num("y", 0));
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    e.source = TouchSource::Tcp;
    e.pointer = pointer_value(req.integer("pointer", 0));
    e.phase = phase;
    if (drawable) {
        e.dx = x;
        e.dy = y;
        e.in_view = hub.drawable_to_view(x, y, &e.vx, &e.vy);
    } else {
        e.vx = x;
        e.vy = y;
        hub.view_to_drawable(x, y, &e.dx, &e.dy);
        const TouchPresentation p = hub.presentation();
        // The same half-open test that the hub applies to drawable input: a 240-wide view accepts
        // x from 0 up to, but not including, 240.
        e.in_view = x >= 0 && y >= 0 && x < static_cast<float>(p.view_w) &&
                    y < static_cast<float>(p.view_h);
    }
    hub.submit(e);
}

// Builds the script of a scripted command; false with `error` set when the
// request is unusable, in which case nothing may be queued.
bool build_script(const std::string& cmd, const json::Value& req, bool drawable,
                  std::vector<TouchScriptStep>& steps, std::string& error) {
    const int32_t pointer = pointer_value(req.integer("pointer", 0));
    const auto x = static_cast<float>(req.num("x", 0));
    const auto y = static_cast<float>(req.num("y", 0));
    auto step = [&](uint32_t frame, TouchPhase phase, int32_t id, float sx, float sy) {
        steps.push_back(TouchScriptStep{frame, phase, id, sx, sy, drawable});
    };
    if (cmd == "touch_tap" || cmd == "touch_long_press") {
        // At the script clock's 16.7427 ms per frame, 4 frames last about 67 ms and 40 frames
        // about 670 ms. The request may replace either through hold_frames.
        const int64_t fallback = cmd == "touch_tap" ? 4 : 40;
        const uint32_t hold = at_least_one(frame_value(req.integer("hold_frames", fallback)));
        step(0, TouchPhase::Down, pointer, x, y);
        step(hold, TouchPhase::Up, pointer, x, y);
        return true;
    }
    if (cmd == "touch_two_finger_tap" || cmd == "touch_three_finger_tap") {
        const int n = cmd == "touch_two_finger_tap" ? 2 : 3;
        // The fingers use ids from 100 upwards, whatever "pointer" says, and sit 12 units apart: x
        // = 50 gives 50, 62 and 74 for three fingers.
        for (int i = 0; i < n; ++i) step(0, TouchPhase::Down, 100 + i, x + 12.0f * i, y);
        for (int i = 0; i < n; ++i) step(4, TouchPhase::Up, 100 + i, x + 12.0f * i, y);
        return true;
    }
    if (cmd == "touch_drag") {
        const json::Value* points = req.get("points");
        // Two points are the minimum because the first is the press and only the later ones are
        // moves.
        if (!points || points->kind != json::Value::kArray || points->items.size() < 2) {
            error = "touch_drag needs points:[[x,y],...] (>=2)";
            return false;
        }
        const uint32_t per_point = at_least_one(frame_value(req.integer("frames_per_point", 2)));
        const uint32_t hold_end = at_least_one(frame_value(req.integer("hold_end_frames", 1)));
        float px = 0, py = 0;
        uint32_t frame = 0;
        for (size_t i = 0; i < points->items.size(); ++i) {
            const json::Value& pt = points->items[i];
            if (pt.kind != json::Value::kArray || pt.items.size() < 2 ||
                pt.items[0].kind != json::Value::kNumber || pt.items[1].kind != json::Value::kNumber) {
                // Steps from earlier points may already be in the list at this moment; the caller
                // drops the whole list on failure.
                error = "touch_drag point must be [x,y]";
                return false;
            }
            px = static_cast<float>(pt.items[0].number);
            py = static_cast<float>(pt.items[1].number);
            // With 2 frames per point and hold_end 1, three points fall on frames 0, 2 and 4 and
            // the release on frame 5.
            frame = static_cast<uint32_t>(i) * per_point;
            step(frame, i == 0 ? TouchPhase::Down : TouchPhase::Move, pointer, px, py);
        }
        // px, py and frame still hold the last point, so the finger lifts where the drag ended.
        step(frame + hold_end, TouchPhase::Up, pointer, px, py);
        return true;
    }
    if (cmd == "touch_script") {
        const json::Value* list = req.get("steps");
        if (!list || list->kind != json::Value::kArray) {
            error = "touch_script needs steps:[{f,phase,pointer,x,y}]";
            return false;
        }
        // Steps may come in any order, since queue_script() sorts them by frame. An empty list is
        // accepted too, and queuing it clears whatever script was pending.
        for (const json::Value& entry : list->items) {
            TouchPhase phase = TouchPhase::Down;
            if (entry.kind != json::Value::kObject || !phase_from_name(entry.str("phase", ""), phase)) {
                error = "touch_script step needs phase down|move|up|cancel";
                return false;
            }
            step(frame_value(entry.integer("f", 0)), phase, pointer_value(entry.integer("pointer", 0)),
                 static_cast<float>(entry.num("x", 0)), static_cast<float>(entry.num("y", 0)));
        }
        return true;
    }
    error = "unknown touch command";
    return false;
}

}  // namespace

bool touch_tcp_command(const std::string& line, std::string& reply) {
    if (!mentions_touch_command(line)) return false;
    json::Value req;
    if (!json::parse(line, req) || req.kind != json::Value::kObject) return false;
    const std::string cmd = req.str("cmd", "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (cmd != "key_synth" && cmd.rfind("touch_", 0) != 0) return false;

    TouchHub& hub = TouchHub::instance();
    // Any value other than "drawable", or none, means view coordinates.
    const bool drawable = req.str("space", "view") == "drawable";

    if (cmd == "touch_status") {
        reply = hub.status_json();
    } else if (cmd == "touch_events") {
        reply = hub.events_json(count_value(req.integer("since", 0)),
                                count_value(req.integer("limit", 512)));
    } else if (cmd == "touch_gestures") {
        reply = hub.gestures_json(count_value(req.integer("since", 0)),
                                  count_value(req.integer("limit", 512)));
    } else if (cmd == "key_synth") {
        reply = hub.key_synth_json(count_value(req.integer("since_frame", 0)),
                                   count_value(req.integer("limit", 1024)));
    } else if (cmd == "touch_back") {
        // The gesture goes directly to the hub with no pointer events behind it, so the recognizer
        // never sees it.
        Gesture g;
        g.kind = GestureKind::Back;
        g.t_ms = touch_clock_ms();
        g.source = TouchSource::Tcp;
        g.fingers = 1;
        hub.submit_gesture(g);
        reply = "{\"ok\":true}";
    } else if (cmd == "touch_down" || cmd == "touch_move" || cmd == "touch_up" ||
               cmd == "touch_cancel") {
        TouchPhase phase = TouchPhase::Down;
        // Dropping the six characters of "touch_" leaves a name from the phase table, so the
        // lookup cannot fail here.
        phase_from_name(cmd.substr(6), phase);
        submit_single(req, phase, drawable);
        reply = "{\"ok\":true}";
    } else {
        std::vector<TouchScriptStep> steps;
        std::string error;
        if (!build_script(cmd, req, drawable, steps, error)) {
            reply = json::error_reply(error);
            // True even though the request failed: the command belongs to this handler and the
            // reply carries the error.
            return true;
        }
        // The count must be read before the vector is moved into the hub.
        const size_t n = steps.size();
        hub.queue_script(std::move(steps));
        reply = queued_reply(n);
    }
    return true;
}

}  // namespace corvane
