/*
 * Plays scripted finger tracks through a GestureRecognizer and checks which gestures come out, in
 * what order and for which pointer. Player turns a list of Steps into touch events, clock ticks
 * and cancels, keeps the full gestures and also returns them as short words that are easy to
 * compare. Time comes from the timestamps in the track, so the results do not depend on how fast
 * the test runs. Later tests read the stored gestures for positions, times, velocities and finger
 * counts, which the words leave out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gesture_recognizer.h"

using namespace corvane;

namespace {

// One line of a recorded track: an event, or (phase "advance") a clock tick.
struct Step {
    uint32_t t;
    const char* phase;  // "down", "move", "up", "cancel", "advance", "cancel_all"
    // Stays at its default for "advance" and "cancel_all", which act on the whole recognizer and
    // not on one finger.
    int32_t pointer = 0;
    float x = 0, y = 0;  // drawable pixels; view = drawable / 4
};

// Plays a track and returns the gestures as "kind@pointer" words.
struct Player {
    // Lives as long as the Player, so fingers left down by one play() are still down in the next.
    GestureRecognizer r;  // 6 px per mm: slop 15 px, swipe 48 px and 720 px/s
    // Gestures of the latest play() in the order they were emitted, so out[3] belongs to the
    // fourth returned word.
    std::vector<Gesture> out;

    std::vector<std::string> play(const std::vector<Step>& track) {
        out.clear();
        for (const Step& s : track) {
            const std::string phase = s.phase;
            if (phase == "advance") {
                // A long press has to fire while the finger lies still and sends no events, so the
                // time must be handed in separately.
                r.advance(s.t, out);
                continue;
            }
            if (phase == "cancel_all") {
                r.cancel_all(s.t, out);
                continue;
            }
            TouchEvent e;
            e.t_ms = s.t;
            e.pointer = s.pointer;
            // Any phase word not matched here plays as Cancel, so a misspelt one would not be
            // reported as an error.
            e.phase = phase == "down" ? TouchPhase::Down
                      : phase == "move" ? TouchPhase::Move
                      : phase == "up"   ? TouchPhase::Up
                                        : TouchPhase::Cancel;
            e.dx = s.x;
            e.dy = s.y;
            // This fixed factor of 4 is the source of the 0.25 in the velocity checks: a drawable
            // x of 400 becomes a view x of 100.
            e.vx = s.x / 4;
            e.vy = s.y / 4;
            e.in_view = true;
            r.on_event(e, out);
        }
        std::vector<std::string> words;
        for (const Gesture& g : out)
            words.push_back(std::string(gesture_kind_name(g.kind)) + "@" + std::to_string(g.pointer));
        return words;
    }
};

using Words = std::vector<std::string>;

}  // namespace

// Cases sit close to the limits. Jitter of (10, 10) is about 14.1 px of travel and stays a tap
// under the 15 px slop, while the slow drag passes 10 px silently and begins at 20 px. The long
// press is absent at 449 ms, fires at 450 ms and is not repeated at 500 ms; the move after it
// starts no drag.
TEST(GestureRecognizer, TracksBecomeTheirGestures) {
    const struct {
        const char* what;
        // A swipe needs distance, speed and a clear axis at release. The one-event flick covers
        // 100 px in 40 ms, or 2,500 px/s, so its up event alone yields begin, end and swipe. The
        // diagonal covers 80 by 60 px and is too slanted, however fast.
        std::vector<Step> track;
        // A group tap carries the pointer of the last finger to lift, hence "@2" for the four
        // fingers. An empty list means silence: a spoiled group does not fall back to single taps.
        Words want;
    } cases[] = {
        {"quick tap", {{0, "down", 1, 100, 100}, {1, "up", 1, 101, 100}}, {"tap@1"}},
        {"slow tap without advance", {{0, "down", 1, 100, 100}, {2000, "up", 1, 100, 100}}, {"tap@1"}},
        {"jitter inside the slop", {{0, "down", 1, 100, 100}, {30, "move", 1, 110, 110}, {60, "up", 1, 100, 100}}, {"tap@1"}},
        {"long press",
         {{0, "down", 1, 100, 100}, {449, "advance"}, {450, "advance"}, {500, "advance"},
          {600, "move", 1, 180, 100}, {700, "up", 1, 180, 100}},
         {"long_press@1"}},
        {"slow drag",
         {{0, "down", 2, 100, 100}, {100, "move", 2, 110, 100}, {200, "move", 2, 120, 100},
          {300, "move", 2, 140, 100}, {700, "up", 2, 140, 100}},
         {"drag_begin@2", "drag_move@2", "drag_end@2"}},
        {"fast swipe left",
         {{0, "down", 3, 400, 100}, {16, "move", 3, 370, 102}, {33, "move", 3, 330, 104}, {50, "up", 3, 290, 106}},
         {"drag_begin@3", "drag_move@3", "drag_end@3", "swipe@3"}},
        {"flick in one event",
         {{0, "down", 3, 100, 400}, {40, "up", 3, 100, 300}},
         {"drag_begin@3", "drag_end@3", "swipe@3"}},
        {"fast diagonal never swipes",
         {{0, "down", 3, 100, 100}, {20, "move", 3, 140, 130}, {40, "up", 3, 180, 160}},
         {"drag_begin@3", "drag_end@3"}},
        {"resting before lift kills the swipe",
         {{0, "down", 3, 100, 100}, {20, "move", 3, 200, 100}, {150, "up", 3, 200, 100}},
         {"drag_begin@3", "drag_end@3"}},
        {"two finger tap",
         {{0, "down", 1, 100, 100}, {80, "down", 2, 200, 100}, {200, "up", 1, 100, 100}, {300, "up", 2, 200, 100}},
         {"two_finger_tap@2"}},
        {"four fingers count as three or more",
         {{0, "down", 1, 10, 10}, {10, "down", 2, 60, 10}, {20, "down", 3, 110, 10}, {30, "down", 4, 160, 10},
          {100, "up", 4, 160, 10}, {110, "up", 3, 110, 10}, {120, "up", 1, 10, 10}, {130, "up", 2, 60, 10}},
         {"three_finger_tap@2"}},
        {"late second finger spoils the group",
         {{0, "down", 1, 100, 100}, {250, "down", 2, 200, 100}, {300, "up", 1, 100, 100}, {320, "up", 2, 200, 100}},
         {}},
        {"moving finger spoils the group",
         {{0, "down", 1, 100, 100}, {50, "down", 2, 200, 100}, {100, "move", 2, 260, 100},
          {200, "up", 1, 100, 100}, {220, "up", 2, 260, 100}},
         {}},
        {"too slow a multi tap",
         {{0, "down", 1, 100, 100}, {50, "down", 2, 200, 100}, {300, "up", 1, 100, 100}, {460, "up", 2, 200, 100}},
         {}},
        {"second finger cancels a drag",
         {{0, "down", 1, 100, 100}, {50, "move", 1, 200, 100}, {100, "down", 2, 300, 300},
          {150, "move", 1, 250, 100}, {200, "up", 1, 250, 100}, {210, "up", 2, 300, 300}},
         {"drag_begin@1", "cancel@1"}},
        {"no long press in a group",
         {{0, "down", 1, 100, 100}, {20, "down", 2, 200, 100}, {1000, "advance"}, {1100, "up", 1, 100, 100},
          {1110, "up", 2, 200, 100}},
         {}},
        {"cancel of a dragging pointer",
         {{0, "down", 1, 100, 100}, {50, "move", 1, 200, 100}, {60, "cancel", 1, 200, 100}, {70, "up", 1, 200, 100}},
         {"drag_begin@1", "cancel@1"}},
        {"cancel_all ends drags and long presses",
         {{0, "down", 1, 100, 100}, {10, "move", 1, 200, 100}, {1000, "cancel_all"},
          {1100, "down", 2, 50, 50}, {1600, "advance"}, {1700, "cancel_all"}, {1800, "down", 3, 60, 60},
          {1900, "cancel_all"}},
         {"drag_begin@1", "cancel@1", "long_press@2", "cancel@2"}},
        {"a second finger cancels a long press",
         {{0, "down", 1, 100, 100}, {500, "advance"}, {600, "down", 2, 60, 60}, {700, "up", 1, 100, 100},
          {710, "up", 2, 60, 60}},
         {"long_press@1", "cancel@1"}},
        {"events for unknown pointers",
         {{0, "move", 7, 1, 1}, {10, "up", 7, 1, 1}, {20, "cancel", 7, 1, 1}},
         {}},
    };
    // A new Player per case keeps fingers and timers of one track out of the next.
    for (const auto& c : cases) {
        Player p;
        EXPECT_EQ(p.play(c.track), c.want) << c.what;
        // The tracks end with their fingers lifted or cancelled, so spoiled groups and unknown
        // pointers must not leave an entry behind.
        EXPECT_EQ(p.r.active_count(), 0) << c.what;
    }
}

TEST(GestureRecognizer, GesturesCarryPositionsTimesAndVelocity) {
    Player p;
    p.play({{1000, "down", 5, 400, 200}, {1016, "move", 5, 360, 200}, {1032, "move", 5, 320, 200},
            {1048, "up", 5, 280, 200}});
    // The first move travels 40 px and begins the drag, the second is a drag_move, and the lift
    // adds drag_end and then swipe.
    ASSERT_EQ(p.out.size(), 4u);
    const Gesture& swipe = p.out[3];
    EXPECT_EQ(swipe.kind, GestureKind::Swipe);
    EXPECT_EQ(swipe.swipe, SwipeDirection::Left);
    EXPECT_EQ(swipe.t_ms, 1048u);
    EXPECT_EQ(swipe.duration_ms, 48u);
    EXPECT_FLOAT_EQ(swipe.start_drawable_x, 400);
    EXPECT_FLOAT_EQ(swipe.drawable_x, 280);
    EXPECT_FLOAT_EQ(swipe.start_x, 100);
    EXPECT_FLOAT_EQ(swipe.x, 70);
    // 120 drawable px over 48 ms, reported in view pixels (x 0.25).
    EXPECT_FLOAT_EQ(swipe.velocity_x, -120.0f * 1000.0f / 48.0f * 0.25f);
    EXPECT_FLOAT_EQ(swipe.velocity_y, 0);
    EXPECT_EQ(p.out[2].velocity_x, swipe.velocity_x);
    EXPECT_EQ(p.out[0].velocity_x, 0);  // only drag_end and swipe carry it
    EXPECT_TRUE(swipe.start_in_view);
    EXPECT_EQ(swipe.fingers, 1);

    // Only samples from the last 100 ms count toward the release velocity.
    Player q;
    // At the lift (200 ms) the samples at 0 and 10 ms are too old. What remains is 110 to 120 px
    // between 150 and 200 ms: 200 px/s, or 50 view px/s.
    q.play({{0, "down", 1, 0, 0}, {10, "move", 1, 0, 100}, {150, "move", 1, 0, 110}, {200, "up", 1, 0, 120}});
    // The finger travelled 120 px, but 200 px/s is below the swipe speed, so nothing follows the
    // drag_end.
    ASSERT_EQ(q.out.back().kind, GestureKind::DragEnd);
    EXPECT_FLOAT_EQ(q.out.back().velocity_y, 10.0f * 1000.0f / 50.0f * 0.25f);

    Player m;
    m.play({{500, "down", 1, 10, 10}, {600, "down", 2, 60, 10}, {700, "down", 3, 90, 10},
            {800, "up", 1, 10, 10}, {850, "up", 3, 90, 10}, {900, "up", 2, 60, 10}});
    ASSERT_EQ(m.out.size(), 1u);
    EXPECT_EQ(m.out[0].fingers, 3);
    // Counted from the first finger down (500) to the last finger up (900), not from the last
    // finger to land.
    EXPECT_EQ(m.out[0].duration_ms, 400u);
}

TEST(GestureRecognizer, DirectionsOfStraightSwipes) {
    // Each flick moves 100 px along one axis in 50 ms. y grows downward, so ending at y 100 from
    // 200 is Up.
    const struct {
        float x1, y1;
        SwipeDirection dir;
    } cases[] = {{300, 200, SwipeDirection::Right}, {100, 200, SwipeDirection::Left},
                 {200, 100, SwipeDirection::Up},    {200, 300, SwipeDirection::Down}};
    for (const auto& c : cases) {
        Player p;
        p.play({{0, "down", 1, 200, 200}, {50, "up", 1, c.x1, c.y1}});
        // With no move in the track, the up event alone gives drag_begin, drag_end and swipe,
        // which puts the swipe at index 2.
        ASSERT_EQ(p.out.size(), 3u);
        EXPECT_EQ(p.out[2].swipe, c.dir);
    }
}

TEST(GestureRecognizer, EleventhFingerIsIgnored) {
    Player p;
    std::vector<Step> track;
    for (int i = 0; i < 11; ++i) track.push_back({static_cast<uint32_t>(i), "down", i, 10.0f * i, 0});
    p.play(track);
    EXPECT_EQ(p.r.active_count(), 10);
    std::vector<TouchPointSnapshot> points;
    p.r.snapshot(points);
    ASSERT_EQ(points.size(), 10u);
    // The ten fingers already down keep their places; the late one, pointer 10, is dropped instead
    // of replacing another.
    EXPECT_EQ(points.back().pointer, 9);
    // Same Player, so the ten fingers are still down. Lifting the ignored finger must not remove
    // one of them.
    p.play({{20, "up", 10, 100, 0}});
    EXPECT_EQ(p.r.active_count(), 10);
}

TEST(GestureRecognizer, NamesOfEnumerations) {
    EXPECT_STREQ(gesture_kind_name(GestureKind::ThreeFingerTap), "three_finger_tap");
    EXPECT_STREQ(gesture_kind_name(GestureKind::Back), "back");
    // A number outside the named kinds must give a printable word, not a null pointer or a read
    // past a name table.
    EXPECT_STREQ(gesture_kind_name(static_cast<GestureKind>(10)), "unknown");
    EXPECT_STREQ(touch_phase_name(TouchPhase::Cancel), "cancel");
    EXPECT_STREQ(touch_phase_name(static_cast<TouchPhase>(4)), "unknown");
    EXPECT_STREQ(touch_source_name(TouchSource::Tcp), "tcp");
    EXPECT_STREQ(swipe_direction_name(SwipeDirection::Down), "down");
}
