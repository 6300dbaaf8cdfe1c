/*
 * Checks the key input trace from both ends: a recorder that turns per-frame key values into a
 * text file, a loader that parses such a file, a feed that pushes the loaded events into the
 * emulated I/O, and a setup step that picks between recording and replay from two environment
 * variables. The file format is the contract between the halves, so one test loads what the
 * recorder wrote instead of a hand-made text. Trace files live in a temporary folder owned by the
 * test, and the setup test hands one such file from block to block.
 */
#include "app/input_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gba/io.h"
#include "support/env_guard.h"
#include "temp_dir.h"

namespace {

using app_test::read_text;
using app_test::TempDir;
using corvane::ReplayEvent;
using test_support::EnvGuard;

TEST(InputRecord, HeaderThenOneLinePerChange) {
    TempDir dir;
    corvane::InputRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(dir / "keys.txt", &error));
    recorder.record(5, 0x3FF);  // the first call always writes
    recorder.record(6, 0x3FF);
    recorder.record(7, 0x3FE);
    recorder.record(8, 0x3FE);
    recorder.record(12, 0x3FF);
    // Frames 6 and 8 repeat the last written value and leave no line, while 0x3FF comes back at
    // frame 12 because it differs from 0x3FE. The recorder is still open here, so lines have to
    // reach the disk as they are recorded.
    EXPECT_EQ(
        read_text(dir / "keys.txt"),
        "# corvane-keyinput-v1\n# frame,keyinput_active_low\n5,0x03FF\n7,0x03FE\n12,0x03FF\n");

    // Missing parent folders are not created for a trace; the open fails and names the full path.
    EXPECT_FALSE(recorder.open(dir / "no/folder/keys.txt", &error));
    EXPECT_EQ(error, "could not create input trace " + (dir / "no/folder/keys.txt"));
}

TEST(InputReplay, ReadsWhatTheRecorderWrites) {
    TempDir dir;
    {
        // The inner scope destroys the recorder before the file is loaded. A null error pointer is
        // accepted.
        corvane::InputRecorder recorder;
        ASSERT_TRUE(recorder.open(dir / "keys.txt", nullptr));
        recorder.record(0, 0x3FF);
        recorder.record(10, 0x3F7);
    }
    std::vector<ReplayEvent> events;
    std::string error;
    ASSERT_TRUE(corvane::load_input_replay(dir / "keys.txt", &events, &error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].frame, 10u);
    EXPECT_EQ(events[1].keys, 0x3F7);
}

TEST(InputReplay, RefusedFiles) {
    TempDir dir;
    // 0x400 is one above the ten-bit limit 0x3FF, 1023 is that limit but without the hex prefix,
    // and frame 9 after frame 10 runs backwards.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# only\n# comments\n\n", "input trace has no events: "},
        {"12,0x400\n", "invalid input trace line: 12,0x400"},
        {"12,1023\n", "invalid input trace line: 12,1023"},
        {"10,0x3FF\n9,0x3FF\n", "invalid input trace line: 9,0x3FF"},
        {"garbage\n", "invalid input trace line: garbage"},
    };
    for (const auto& [text, message] : cases) {
        const std::string path = dir.write("t.txt", text);
        std::vector<ReplayEvent> events;
        std::string error;
        EXPECT_FALSE(corvane::load_input_replay(path, &events, &error)) << text;
        // A message that ends in a space stands for one that closes with the path, which is known
        // only inside the loop.
        const std::string expected = message.back() == ' ' ? message + path : message;
        EXPECT_EQ(error, expected);
    }
    std::string error;
    std::vector<ReplayEvent> events;
    EXPECT_FALSE(corvane::load_input_replay(dir / "none.txt", &events, &error));
    EXPECT_EQ(error, "could not open input trace " + (dir / "none.txt"));
}

TEST(InputReplay, FeedFollowsTheNewestEventAtOrBeforeTheFrame) {
    TempDir dir;
    // Mixes CRLF and LF endings and repeats frames 10 and 20: equal frames are accepted, unlike
    // falling ones.
    const std::string path =
        dir.write("t.txt", "# corvane-keyinput-v1\r\n10,0x3FF\r\n10,0x3FE\n20,0x3F0\n20,0x2FF\n");
    corvane::InputReplay replay;
    std::string error;
    ASSERT_TRUE(corvane::load_input_replay(path, &replay.events, &error)) << error;
    gba::GbaIo io;
    // 0x155 occurs in no event, so a feed that wrote too early would show.
    io.set_keyinput(0x155);
    corvane::replay_feed(replay, 9, io);
    EXPECT_EQ(io.host_keys, 0x155);  // before the first event: untouched
    corvane::replay_feed(replay, 10, io);
    EXPECT_EQ(io.host_keys, 0x3FE);  // the later of two events for one frame
    corvane::replay_feed(replay, 19, io);
    EXPECT_EQ(io.host_keys, 0x3FE);
    // Jumping from 19 to 500 passes both events of frame 20 in one call; the last, 0x2FF, wins.
    corvane::replay_feed(replay, 500, io);
    EXPECT_EQ(io.host_keys, 0x2FF);
}

TEST(InputTraceSetup, EnvironmentChoosesRecordOrReplay) {
    TempDir dir;
    EnvGuard record("CORVANE_INPUT_RECORD");
    EnvGuard replay("CORVANE_INPUT_REPLAY");
    {
        record.set((dir / "rec.txt").c_str());
        replay.set((dir / "rec.txt").c_str());
        corvane::InputTrace trace;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(corvane::setup_input_trace(true, &trace));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[corvane:runtime] CORVANE_INPUT_RECORD and CORVANE_INPUT_REPLAY are mutually "
                  "exclusive\n");
    }
    {
        // The replay variable is still set, so replay is chosen. Its failure to open also shows
        // that the refused setup above created no file.
        record.set("");  // empty counts as not set
        corvane::InputTrace trace;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(corvane::setup_input_trace(true, &trace));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[corvane:runtime] could not open input trace " + (dir / "rec.txt") + "\n");
    }
    {
        replay.set(nullptr);
        record.set((dir / "rec.txt").c_str());
        corvane::InputTrace trace;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(corvane::setup_input_trace(false, &trace));
        EXPECT_EQ(
            testing::internal::GetCapturedStdout(),
            "input_record=ENABLED path=\"" + (dir / "rec.txt") + "\"\ninput_replay=DISABLED\n");
        EXPECT_TRUE(trace.recording);
        EXPECT_FALSE(trace.replaying);
        // This single line is what the next block loads as events=1; the trace closes at the end
        // of the scope.
        trace.recorder.record(3, 0x3FF);
    }
    {
        record.set(nullptr);
        replay.set((dir / "rec.txt").c_str());
        corvane::InputTrace trace;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(corvane::setup_input_trace(false, &trace));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "input_replay=ENABLED path=\"" + (dir / "rec.txt") + "\" events=1\n");
        EXPECT_TRUE(trace.replaying);
    }
}

}  // namespace
