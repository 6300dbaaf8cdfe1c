/*
 * Sends JSON command lines to touch_tcp_command and checks both the reply and what reaches the
 * hub. A false return declines the line and leaves the reply as it was; a true return carries
 * either a result or an error reply. Single events are waiting in the hub at once, while taps,
 * drags and scripts are queued and must be played by draining frame after frame. All tests share
 * the one TouchHub instance, so the fixture resets it before each of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/json.h"
#include "host/touch_commands.h"
#include "host/touch_hub.h"

using namespace corvane;

namespace {

class TouchCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hub outlives each test, so a script or history left behind would show up in the next
        // one. The reset keeps the presentation, which therefore has to be set explicitly.
        hub().reset_for_tests();
        TouchPresentation p;  // 240 x 160 shown 4x at (160, 40)
        p.layout_x = 160;
        p.layout_y = 40;
        hub().set_presentation(p);
    }
    static TouchHub& hub() { return TouchHub::instance(); }

    // For lines that must be accepted. A declined line does not stop the test, but it returns the
    // marker text, so the caller's comparison fails as well.
    std::string answer(const std::string& line) {
        std::string reply = "untouched";
        EXPECT_TRUE(touch_tcp_command(line, reply)) << line;
        return reply;
    }

    // Plays the queued script: the events of every drain from frame 0 to `frames`.
    std::vector<TouchEvent> play(uint64_t frames) {
        std::vector<TouchEvent> all;
        // The first drain after queueing becomes the script's frame 0, so starting at 0 makes
        // drain frames and step frames the same.
        for (uint64_t f = 0; f <= frames; ++f) {
            for (const TouchEvent& e : hub().drain(f, 0).events) all.push_back(e);
        }
        return all;
    }
};

}  // namespace

TEST_F(TouchCommands, DeclinesLinesThatAreNotTouchCommands) {
    const char* lines[] = {
        R"({"cmd":"peek","addr":1})",                 // no touch_ or key_synth text
        R"({"cmd":"key_synthx"})",                    // key_synth not closed by a quote
        R"({"cmd":"touch_status"} x)",                // trailing characters
        R"({"cmd":"touch_status",})",                 // malformed
        R"(["touch_status"])",                        // not an object
        R"({"note":"touch_status","cmd":"peek"})",    // cmd is not a touch command
        R"({"cmd":42,"x":"touch_"})",                 // cmd is not a string
        R"("touch_)",                                 // too short
    };
    for (const char* line : lines) {
        std::string reply = "untouched";
        EXPECT_FALSE(touch_tcp_command(line, reply)) << line;
        EXPECT_EQ(reply, "untouched") << line;
    }
    // Blanks and a newline after the object are accepted, unlike the stray x above.
    EXPECT_EQ(answer("{\"cmd\":\"touch_status\"}  \n").substr(0, 11), R"({"ok":true,)");
}

TEST_F(TouchCommands, InspectionCommandsReturnTheHubDumps) {
    hub().record_key_synth({3, 1023, 1022, 1022});
    EXPECT_EQ(answer(R"({"cmd":"touch_status"})"), hub().status_json());
    EXPECT_EQ(answer(R"({"cmd":"touch_events","since":0,"limit":5})"), hub().events_json(0, 5));
    EXPECT_EQ(answer(R"({"cmd":"touch_gestures"})"), hub().gestures_json(0, 512));
    EXPECT_EQ(answer(R"({"cmd":"key_synth","since_frame":2})"),
              R"({"ok":true,"total":1,"samples":[{"frame":3,"host":1023,"synth":1022,"composed":1022}]})");
    // The touch_ prefix is enough to accept the line, so an unknown name gets an error reply
    // instead of being declined.
    EXPECT_EQ(answer(R"({"cmd":"touch_nonsense"})"), R"({"ok":false,"error":"unknown touch command"})");
}

TEST_F(TouchCommands, SingleEventsAreSubmittedAtOnce) {
    EXPECT_EQ(answer(R"({"cmd":"touch_down","pointer":5,"x":120,"y":80})"), R"({"ok":true})");
    EXPECT_EQ(answer(R"({"cmd":"touch_move","pointer":5,"x":700,"y":360,"space":"drawable"})"),
              R"({"ok":true})");
    EXPECT_EQ(answer(R"({"cmd":"touch_up","pointer":5,"x":-1,"y":80})"), R"({"ok":true})");
    const TouchDrain d = hub().drain(9, 0);
    ASSERT_EQ(d.events.size(), 3u);
    EXPECT_EQ(d.events[0].source, TouchSource::Tcp);
    EXPECT_EQ(d.events[0].pointer, 5);
    // View (120, 80) lands at 160 + 120 x 4 = 640 and 40 + 80 x 4 = 360.
    EXPECT_FLOAT_EQ(d.events[0].dx, 640);
    EXPECT_FLOAT_EQ(d.events[0].dy, 360);
    EXPECT_TRUE(d.events[0].in_view);
    // The move came in drawable pixels and is mapped the other way: (700 - 160) / 4 = 135.
    EXPECT_FLOAT_EQ(d.events[1].vx, 135);
    EXPECT_TRUE(d.events[1].in_view);
    // x = -1 lies left of the view. The event is still delivered, only marked as outside.
    EXPECT_FALSE(d.events[2].in_view);
    EXPECT_EQ(d.events[2].phase, TouchPhase::Up);

    // Back enters as a finished gesture without touch events, and the pointer given in the command
    // is not taken over.
    EXPECT_EQ(answer(R"({"cmd":"touch_back","pointer":9})"), R"({"ok":true})");
    const TouchDrain back = hub().drain(10, 0);
    ASSERT_EQ(back.gestures.size(), 1u);
    EXPECT_EQ(back.gestures[0].kind, GestureKind::Back);
    EXPECT_EQ(back.gestures[0].pointer, 0);
    EXPECT_EQ(back.gestures[0].source, TouchSource::Tcp);
}

TEST_F(TouchCommands, ScriptsQueueTheirSteps) {
    // A tap holds for 4 frames by default, and hold_frames 0 still gives 1, which keeps down and
    // up in separate frames. The drag spends 2 frames per point: down at 0, moves at 2 and 4, then
    // up at 5. In the last case the step without f counts as frame 0 and so plays before the one
    // listed ahead of it.
    const struct {
        const char* line;
        size_t steps;
        std::vector<std::pair<uint64_t, TouchPhase>> played;  // frame of drain, phase
    } cases[] = {
        {R"({"cmd":"touch_tap","x":120,"y":80})", 2, {{0, TouchPhase::Down}, {4, TouchPhase::Up}}},
        {R"({"cmd":"touch_tap","hold_frames":0})", 2, {{0, TouchPhase::Down}, {1, TouchPhase::Up}}},
        {R"({"cmd":"touch_long_press"})", 2, {{0, TouchPhase::Down}, {40, TouchPhase::Up}}},
        {R"({"cmd":"touch_drag","points":[[0,0],[10,0],[20,0]]})", 4,
         {{0, TouchPhase::Down}, {2, TouchPhase::Move}, {4, TouchPhase::Move}, {5, TouchPhase::Up}}},
        {R"({"cmd":"touch_script","steps":[{"f":5,"phase":"up"},{"phase":"down"}]})", 2,
         {{0, TouchPhase::Down}, {5, TouchPhase::Up}}},
    };
    for (const auto& c : cases) {
        // Each case must start its own script clock at frame 0, with no pointer or step left from
        // the case before.
        hub().reset_for_tests();
        std::string want = R"({"ok":true,"queued_steps":)" + std::to_string(c.steps) + "}";
        EXPECT_EQ(answer(c.line), want) << c.line;
        std::vector<std::pair<uint64_t, TouchPhase>> played;
        for (uint64_t f = 0; f <= 45; ++f)
            for (const TouchEvent& e : hub().drain(f, 0).events) played.emplace_back(f, e.phase);
        EXPECT_EQ(played, c.played) << c.line;
    }
}

TEST_F(TouchCommands, MultiFingerTapsUseTheirOwnPointers) {
    // Three downs and three ups make six steps. Pointer 7 is ignored in favour of 100 to 102,
    // placed 12 drawable pixels apart at x = 10, 22 and 34.
    EXPECT_EQ(answer(R"({"cmd":"touch_three_finger_tap","x":10,"y":20,"space":"drawable","pointer":7})"),
              R"({"ok":true,"queued_steps":6})");
    const std::vector<TouchEvent> events = play(4);
    ASSERT_EQ(events.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[static_cast<size_t>(i)].pointer, 100 + i);
        EXPECT_FLOAT_EQ(events[static_cast<size_t>(i)].dx, 10.0f + 12.0f * static_cast<float>(i));
        EXPECT_EQ(events[static_cast<size_t>(i)].phase, TouchPhase::Down);
        EXPECT_EQ(events[static_cast<size_t>(i + 3)].phase, TouchPhase::Up);
    }
    // Played on the script clock, the three taps make one host action.
    const auto actions = hub().take_host_actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, GestureKind::ThreeFingerTap);
}

TEST_F(TouchCommands, FaultyScriptsAreRefusedWholeAndQueueNothing) {
    // With a script already waiting, a refused command that cleared or replaced the queue would be
    // noticed.
    hub().queue_script({{100, TouchPhase::Down, 1, 0, 0, false}});
    // Several lines begin with a valid point or step, so queueing before the whole list is checked
    // would leave a partial script behind.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {R"({"cmd":"touch_drag","points":[[0,0]]})", "touch_drag needs points:[[x,y],...] (>=2)"},
        {R"({"cmd":"touch_drag"})", "touch_drag needs points:[[x,y],...] (>=2)"},
        {R"({"cmd":"touch_drag","points":[[0,0],[1]]})", "touch_drag point must be [x,y]"},
        {R"({"cmd":"touch_drag","points":[[0,0],["1",2]]})", "touch_drag point must be [x,y]"},
        {R"({"cmd":"touch_script","steps":{}})", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
        {R"({"cmd":"touch_script","steps":[{"phase":"down"},{"phase":"hover"}]})",
         "touch_script step needs phase down|move|up|cancel"},
        {R"({"cmd":"touch_script","steps":[{"phase":"down"},7]})",
         "touch_script step needs phase down|move|up|cancel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.line), json::error_reply(c.error)) << c.line;
    EXPECT_EQ(hub().script_pending(), 1u);  // the earlier script is still queued

    // An empty list is valid, and a new script replaces the queued one, so this clears the queue.
    EXPECT_EQ(answer(R"({"cmd":"touch_script","steps":[]})"), R"({"ok":true,"queued_steps":0})");
    EXPECT_EQ(hub().script_pending(), 0u);
}

TEST_F(TouchCommands, OutOfRangeNumbersSaturate) {
    // Converting a double to an integer type that cannot hold it is undefined in C++, so these
    // values must be clamped first: frame -5 plays as frame 0 and pointer 1e12 becomes INT32_MAX.
    EXPECT_EQ(answer(R"({"cmd":"touch_script","steps":[{"f":-5,"phase":"down","pointer":1e12},)"
                     R"({"f":1e15,"phase":"up","pointer":-1e12}]})"),
              R"({"ok":true,"queued_steps":2})");
    const std::vector<TouchEvent> events = play(1);
    ASSERT_EQ(events.size(), 1u);  // the negative frame plays first, the huge one never here
    EXPECT_EQ(events[0].pointer, INT32_MAX);
    // A number beyond the double range makes the line malformed.
    std::string reply = "untouched";
    EXPECT_FALSE(touch_tcp_command(R"({"cmd":"touch_down","x":1e400})", reply));
    EXPECT_EQ(reply, "untouched");
}
