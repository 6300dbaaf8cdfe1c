/*
 * Drives TouchHub directly, with a fresh hub for each test. Submitted events are numbered, kept in
 * a history ring and turned into gestures; drain then hands out what is pending, stamps it with
 * the frame and moves time on. Queued scripts feed the same path but replace host time with a
 * clock of their own while they run. The tests check the ring limits, the mapping between drawable
 * and view, the script timing, the host actions left over by claims, and what a reset keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/json.h"
#include "host/touch_hub.h"

using namespace corvane;

namespace {

// Positions are given in drawable pixels only. The source is left at its default, which the dumps
// show as finger.
TouchEvent event_at(TouchPhase phase, int32_t pointer, uint32_t t, float x = 10, float y = 10) {
    TouchEvent e;
    e.phase = phase;
    e.pointer = pointer;
    e.t_ms = t;
    e.dx = x;
    e.dy = y;
    return e;
}

json::Value parse_json(const std::string& text) {
    json::Value v;
    std::string error;
    EXPECT_TRUE(json::parse(text, v, &error)) << error << "\n" << text;
    return v;
}

// Goes straight to submit_gesture, so a kind can be tested without the touches that would produce
// it.
Gesture gesture_of(GestureKind kind) {
    Gesture g;
    g.kind = kind;
    return g;
}

// 960 x 640 shows the 240 x 160 view at 4 drawable pixels per view pixel, the factor behind the
// mapped values in the tests.
TouchPresentation layout_960x640_at(int32_t x, int32_t y) {
    TouchPresentation p;
    p.drawable_w = 1280;
    p.drawable_h = 720;
    p.layout_x = x;
    p.layout_y = y;
    p.layout_w = 960;
    p.layout_h = 640;
    return p;
}

}  // namespace

TEST(TouchHub, EmptyHistoryDumps) {
    TouchHub hub;
    // A limit of 0 does not mean an empty dump; it selects the default, 512 events or 1024 key
    // samples, as later tests show.
    EXPECT_EQ(hub.events_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"events":[]})");
    EXPECT_EQ(hub.gestures_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"gestures":[]})");
    EXPECT_EQ(hub.key_synth_json(0, 0), R"({"ok":true,"total":0,"samples":[]})");
    const json::Value status = parse_json(hub.status_json());
    // The fallback of -1 tells a missing key from a real 0.
    EXPECT_EQ(status.integer("claims", -1), 0);
    EXPECT_EQ(status.get("drawable")->items[0].number, 960);
    EXPECT_EQ(status.get("view")->items[1].number, 160);
    EXPECT_DOUBLE_EQ(status.num("px_per_mm", 0), 6.0);
    const json::Value diag = parse_json(hub.diagnostics_json());
    EXPECT_NE(diag.get("key_synth"), nullptr);
}

TEST(TouchHub, RingsKeepTheNewestEntries) {
    TouchHub hub;
    // Sequence numbers start at 1, so the event with time i has seq i + 1. The ring holds 8192
    // entries: after 10000 events the oldest one left is 10000 - 8192 + 1 = 1809, with time 1808.
    for (uint32_t i = 0; i < 10000; ++i) hub.submit(event_at(TouchPhase::Move, 3, i));
    const json::Value all = parse_json(hub.events_json(0, 0));
    EXPECT_EQ(all.integer("total", 0), 10000);
    EXPECT_EQ(all.integer("oldest", 0), 1809);
    EXPECT_EQ(all.integer("newest", 0), 10000);
    const auto& events = all.get("events")->items;
    // The dump begins at the oldest entry after since and stops at the limit, so a reader gets the
    // rest by asking again with the last seq it saw.
    ASSERT_EQ(events.size(), 512u);
    EXPECT_EQ(events.front().integer("seq", 0), 1809);
    EXPECT_EQ(events.front().integer("t_ms", 0), 1808);
    EXPECT_EQ(events.front().str("phase", ""), "move");
    EXPECT_EQ(events.front().str("source", ""), "finger");

    // since is exclusive: 10000 leaves nothing, and 9990 with a limit of 3 gives 9991 to 9993.
    EXPECT_TRUE(parse_json(hub.events_json(10000, 0)).get("events")->items.empty());
    const json::Value tail = parse_json(hub.events_json(9990, 3));
    ASSERT_EQ(tail.get("events")->items.size(), 3u);
    EXPECT_EQ(tail.get("events")->items[2].integer("seq", 0), 9993);

    // The pending list holds at most one ring's worth.
    const TouchDrain d = hub.drain(5, 0);
    EXPECT_EQ(d.events.size(), TouchHub::kEventRing);
    EXPECT_EQ(d.events.front().seq, 10000u - 8191u);
    EXPECT_EQ(d.events.front().frame, 5u);
    EXPECT_TRUE(hub.drain(6, 0).events.empty());
}

TEST(TouchHub, PresentationDrivesTheRecognizerScale) {
    TouchHub hub;
    TouchPresentation p;
    // A layout width of 0 must not end up as a divisor. The scale comes out as 0.25, the same as
    // 240 / 960, and the density 0.2 is raised to its lower bound of 0.5.
    p.layout_w = 0;
    p.px_per_mm = 0.2f;
    hub.set_presentation(p);
    EXPECT_FLOAT_EQ(hub.gesture_config().view_per_drawable, 0.25f);
    EXPECT_FLOAT_EQ(hub.gesture_config().px_per_mm, 0.5f);
    p.layout_w = 960;
    // NaN fails every ordered comparison, so a plain range check can let it through. It has to end
    // at the same bound of 0.5.
    p.px_per_mm = std::nanf("");
    hub.set_presentation(p);
    EXPECT_FLOAT_EQ(hub.gesture_config().view_per_drawable, 0.25f);
    EXPECT_FLOAT_EQ(hub.gesture_config().px_per_mm, 0.5f);
    // 240 view pixels across 480 drawable pixels give 0.5.
    p.layout_w = 480;
    p.px_per_mm = 8;
    hub.set_presentation(p);
    hub.set_timing(300, 700);
    const GestureConfig c = hub.gesture_config();
    EXPECT_FLOAT_EQ(c.view_per_drawable, 0.5f);
    EXPECT_FLOAT_EQ(c.px_per_mm, 8);
    EXPECT_EQ(c.tap_ms, 300u);
    EXPECT_EQ(c.long_press_ms, 700u);
}

TEST(TouchHub, MapsBetweenDrawableAndView) {
    TouchHub hub;
    hub.set_presentation(layout_960x640_at(160, 40));
    float vx = -1, vy = -1;
    EXPECT_TRUE(hub.drawable_to_view(640, 360, &vx, &vy));
    // (640 - 160) / 4 = 120 and (360 - 40) / 4 = 80.
    EXPECT_FLOAT_EQ(vx, 120);
    EXPECT_FLOAT_EQ(vy, 80);
    EXPECT_FALSE(hub.drawable_to_view(160 + 960, 360, &vx, nullptr));  // the right edge is outside
    // The position is written even when the point lies outside, so callers must look at the return
    // value and not at the numbers. Either output pointer may be null.
    EXPECT_FLOAT_EQ(vx, 240);
    EXPECT_TRUE(hub.drawable_to_view(160, 40, nullptr, nullptr));
    float x = 0, y = 0;
    hub.view_to_drawable(120, 80, &x, &y);
    EXPECT_FLOAT_EQ(x, 640);
    EXPECT_FLOAT_EQ(y, 360);

    TouchPresentation broken;
    // Without a view height there is no scale. Both directions then write 0 instead of leaving the
    // old values in place.
    broken.view_h = 0;
    hub.set_presentation(broken);
    EXPECT_FALSE(hub.drawable_to_view(5, 5, &vx, &vy));
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 0);
    hub.view_to_drawable(5, 5, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(TouchHub, ScriptsPlayOnTheFrameClock) {
    TouchHub hub;
    hub.set_presentation(layout_960x640_at(160, 40));
    // Each step is frame, phase, pointer, x, y and a flag that is true for drawable and false for
    // view coordinates. The up is listed first on purpose: steps are sorted by frame, but those of
    // the same frame stay in the order given.
    hub.queue_script({{4, TouchPhase::Up, 7, 10, 10, false},
                      {0, TouchPhase::Down, 7, 10, 10, false},
                      {0, TouchPhase::Move, 7, 300, 40, true}});
    EXPECT_TRUE(hub.script_active());
    EXPECT_EQ(hub.script_pending(), 3u);

    // The first drain ties the script to its surroundings: step frame 0 becomes frame 100 and
    // script time starts at host time 5000. The step for frame 4 is therefore due at drain 104,
    // and the host time 9999 passed later has no effect.
    TouchDrain d = hub.drain(100, 5000);
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].phase, TouchPhase::Down);  // equal frames keep their order
    EXPECT_EQ(d.events[0].t_ms, 5000u);
    EXPECT_EQ(d.events[0].source, TouchSource::Tcp);
    EXPECT_FLOAT_EQ(d.events[0].dx, 200);  // view (10, 10) in the drawable
    EXPECT_FLOAT_EQ(d.events[0].dy, 80);
    EXPECT_TRUE(d.events[0].in_view);
    EXPECT_EQ(d.events[1].phase, TouchPhase::Move);
    EXPECT_FLOAT_EQ(d.events[1].vx, 35);  // drawable (300, 40) in the view
    EXPECT_FLOAT_EQ(d.events[1].vy, 0);
    EXPECT_EQ(d.clock_ms, 5000u);
    ASSERT_EQ(d.points.size(), 1u);

    EXPECT_TRUE(hub.drain(103, 9999).events.empty());
    d = hub.drain(104, 9999);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].t_ms, 5067u);  // llround(4 x 16.7427)
    EXPECT_EQ(d.events[0].frame, 104u);
    // The drag that started with the move ends with the up.
    ASSERT_FALSE(d.gestures.empty());
    EXPECT_EQ(d.gestures.back().kind, GestureKind::DragEnd);

    // Run-out: no pointer is down, so the next drain uses the script clock
    // one last time and switches it off.
    d = hub.drain(105, 9999);
    // After the last step the clock goes on in whole steps of 17 ms from the time it had reached,
    // here 5067.
    EXPECT_EQ(d.clock_ms, 5067u + 17u);
    EXPECT_FALSE(hub.script_active());
    EXPECT_EQ(hub.drain(106, 9999).clock_ms, 9999u);
}

TEST(TouchHub, ScriptedLongPressFiresOnScriptTime) {
    TouchHub hub;
    // The press is due at 650 ms. Frame 38 is at llround(38 x 16.7427) = 636 ms, too early, and
    // frame 39 at 653 ms is the first to reach it.
    hub.set_timing(350, 650);
    hub.queue_script({{0, TouchPhase::Down, 1, 5, 5, false}, {40, TouchPhase::Up, 1, 5, 5, false}});
    hub.drain(0, 0);
    for (uint64_t f = 1; f <= 38; ++f) {
        EXPECT_TRUE(hub.drain(f, 0).gestures.empty()) << f;  // 38 frames: 636 ms
    }
    // Host time is ignored while the script clock runs.
    hub.advance(100000);
    TouchDrain d = hub.drain(39, 0);  // 653 ms
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::LongPress);
    EXPECT_EQ(d.gestures[0].t_ms, 653u);
    EXPECT_EQ(d.gestures[0].frame, 39u);
    d = hub.drain(40, 0);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].t_ms, 670u);
    EXPECT_TRUE(d.gestures.empty());  // a long press ends without a tap
    // 670 + 17 = 687. Counting from the start would give llround(41 x 16.7427) = 686, so the clock
    // after the last step adds up rounded frames.
    EXPECT_EQ(hub.drain(41, 0).clock_ms, 687u);
    EXPECT_FALSE(hub.script_active());
}

TEST(TouchHub, ScriptClockRunsOnWhileAPointerStaysDown) {
    TouchHub hub;
    // With no up in the script the pointer stays down. Switching back to host time now, 5 after
    // 1000, would make time run backwards in the middle of a touch.
    hub.queue_script({{0, TouchPhase::Down, 1, 5, 5, false}});
    EXPECT_EQ(hub.drain(7, 1000).clock_ms, 1000u);
    EXPECT_EQ(hub.drain(8, 5).clock_ms, 1017u);
    EXPECT_EQ(hub.drain(9, 5).clock_ms, 1034u);
    EXPECT_TRUE(hub.script_active());
    // A new script queued while the clock runs starts from the script clock.
    hub.queue_script({{0, TouchPhase::Up, 1, 5, 5, false}});
    const TouchDrain d = hub.drain(10, 5);
    // The new script's frame 0 takes the time already reached, 1034, without adding another frame.
    EXPECT_EQ(d.events[0].t_ms, 1034u);
}

TEST(TouchHub, HostActionsFollowTheClaims) {
    TouchHub hub;
    hub.submit_gesture(gesture_of(GestureKind::ThreeFingerTap));
    hub.submit_gesture(gesture_of(GestureKind::LongPress));
    hub.submit_gesture(gesture_of(GestureKind::Back));
    hub.submit_gesture(gesture_of(GestureKind::TwoFingerTap));
    // Three of the four gestures count as host actions. Taking them empties the list.
    EXPECT_EQ(hub.take_host_actions().size(), 3u);
    EXPECT_TRUE(hub.take_host_actions().empty());

    // A claimed kind is withheld from the host actions but still uses up a sequence number, which
    // the count below relies on.
    hub.set_claims(TouchHub::kClaimLongPress | TouchHub::kClaimBack);
    hub.submit_gesture(gesture_of(GestureKind::ThreeFingerTap));
    hub.submit_gesture(gesture_of(GestureKind::LongPress));
    hub.submit_gesture(gesture_of(GestureKind::Back));
    const auto actions = hub.take_host_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, GestureKind::ThreeFingerTap);

    // Seven gestures came before, so these get seq 8 to 72. The list holds 64 and drops its oldest
    // entry, not the newest.
    for (int i = 0; i < 65; ++i) hub.submit_gesture(gesture_of(GestureKind::ThreeFingerTap));
    const auto kept = hub.take_host_actions();
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.front().seq, 9u);  // seq 8 (the first of the 65) was dropped
    EXPECT_EQ(hub.claims(), 0x22u);
}

TEST(TouchHub, DrainStampsFramesOnPendingAndHistory) {
    TouchHub hub;
    hub.submit(event_at(TouchPhase::Down, 1, 100));
    hub.submit(event_at(TouchPhase::Up, 1, 120));
    TouchDrain d = hub.drain(42, 130);
    ASSERT_EQ(d.events.size(), 2u);
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::Tap);
    EXPECT_EQ(d.gestures[0].frame, 42u);
    const json::Value g = parse_json(hub.gestures_json(0, 0));
    // The event was already in the history when it was submitted, so the drain has to stamp the
    // frame there as well as on the pending copy.
    EXPECT_EQ(g.get("gestures")->items[0].integer("frame", 0), 42);
    EXPECT_EQ(g.get("gestures")->items[0].str("kind", ""), "tap");
    EXPECT_EQ(parse_json(hub.events_json(0, 0)).get("events")->items[1].integer("frame", 0), 42);

    // A long press fires at the drain's time.
    hub.submit(event_at(TouchPhase::Down, 2, 1000));
    // No event arrives after the down. The 500 ms that pass up to the drain's own time are enough
    // to fire the press.
    d = hub.drain(43, 1500);
    ASSERT_EQ(d.gestures.size(), 1u);
    EXPECT_EQ(d.gestures[0].kind, GestureKind::LongPress);
    hub.cancel_all(1600);
    EXPECT_EQ(hub.drain(44, 1600).gestures.back().kind, GestureKind::Cancel);
    EXPECT_TRUE(hub.points().empty());
}

TEST(TouchHub, KeySynthDumpFiltersByFrameAndLimit) {
    TouchHub hub;
    for (uint64_t f = 0; f < 20000; ++f)
        hub.record_key_synth({f, 1023, static_cast<uint16_t>(1023 - (f & 1)), 1022});
    const json::Value all = parse_json(hub.key_synth_json(0, 0));
    EXPECT_EQ(all.integer("total", 0), 20000);
    ASSERT_EQ(all.get("samples")->items.size(), 1024u);
    // The ring keeps 16384 samples, so the oldest one left is frame 20000 - 16384 = 3616.
    EXPECT_EQ(all.get("samples")->items[0].integer("frame", 0), 20000 - 16384);
    // The frame filter is inclusive, unlike since for events: 19998 returns frames 19998 and
    // 19999.
    const json::Value late = parse_json(hub.key_synth_json(19998, 10));
    ASSERT_EQ(late.get("samples")->items.size(), 2u);
    EXPECT_EQ(late.get("samples")->items[1].integer("synth", 0), 1022);
}

TEST(TouchHub, ResetKeepsPresentationAndTiming) {
    TouchHub hub;
    hub.set_presentation(layout_960x640_at(1, 2));
    hub.set_timing(111, 222);
    hub.set_claims(2);
    hub.submit(event_at(TouchPhase::Down, 1, 0));
    hub.queue_script({{0, TouchPhase::Down, 2, 0, 0, false}});
    hub.record_key_synth({});
    // Clears everything collected at run time, including claims, script, open pointers and pending
    // events. The presentation and timing set above must stay.
    hub.reset_for_tests();
    EXPECT_EQ(hub.claims(), 0u);
    EXPECT_FALSE(hub.script_active());
    EXPECT_TRUE(hub.points().empty());
    EXPECT_EQ(hub.events_json(0, 0), R"({"ok":true,"total":0,"oldest":0,"newest":0,"events":[]})");
    EXPECT_EQ(hub.presentation().layout_x, 1);
    EXPECT_EQ(hub.gesture_config().long_press_ms, 222u);
    hub.submit(event_at(TouchPhase::Down, 1, 0));
    // Numbering starts again at 1, and the first event drained is the new one, so nothing pending
    // survived the reset.
    EXPECT_EQ(hub.drain(0, 0).events[0].seq, 1u);
}

TEST(TouchHub, ClockCountsFromItsFirstUse) {
    const uint32_t a = touch_clock_ms();
    const uint32_t b = touch_clock_ms();
    // Both calls can fall into the same millisecond, so equal values are allowed.
    EXPECT_LE(a, b);
    EXPECT_LT(b, 60000u);
}
