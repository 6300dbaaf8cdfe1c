// The --tcp mode's core thread under its command word, driven by a stand-in
// run slice that makes a frame every few slices (or never, or slowly).
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "debug/core_thread.h"
#include "runtime/runtime.h"

namespace {

using corvane::debug::CoreThread;
using namespace std::chrono_literals;

// A run slice that starts a frame every `per_frame` slices (0: never) and
// takes `delay` each.
struct FakeGuest {
    // The counters and settings are atomic because the core thread runs the slice while the test
    // thread reads and changes them. The lambdas in options() capture this, so each test declares
    // its guest before its core, which makes the guest the last to be destroyed.
    std::atomic<uint64_t> slices{0};
    std::atomic<uint64_t> frames_seen{0};
    std::atomic<int> per_frame{3};
    std::atomic<int> delay_ms{0};
    std::atomic<bool> block{false};
    // Zero until a slice has been entered, so it also tells a test that the core thread is inside
    // run_slice while block still holds slices at 0.
    std::atomic<size_t> stack_size{0};

    CoreThread::Options options() {
        CoreThread::Options o;
        o.run_slice = [this] {
            // Runs on the calling thread, so the size is that of the core thread's own stack. It
            // comes before the block loop so that a stuck slice has still reported it.
            if (stack_size == 0) {
                pthread_attr_t attr;
                pthread_getattr_np(pthread_self(), &attr);
                size_t size = 0;
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
                stack_size = size;
            }
            while (block) std::this_thread::sleep_for(1ms);
            if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
            const uint64_t n = ++slices;
            // The zero test comes first and keeps the modulo from dividing by zero. Slices count
            // from 1, so with per_frame 3 the counter rises on slices 3, 6, 9 and so on.
            if (per_frame && n % per_frame == 0) ++g_runtime_vblank_starts;
        };
        o.on_new_frame = [this] { ++frames_seen; };
        // Bounds a search for a frame: with per_frame 0 a step ends after exactly 1000 slices.
        o.slice_limit = 1000;
        return o;
    }
};

std::string run_word(const CoreThread& core) {
    const std::string s = core.status_json();
    const size_t at = s.find("\"run\":\"") + 7;
    return s.substr(at, s.find('"', at) - at);
}

// Polls 2000 times with 1 ms sleeps, so a condition that never holds ends in a failed expectation
// after two seconds or more instead of a hang.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(CoreThread, StartsParkedAndStepsExactlyOneFrame) {
    FakeGuest guest;
    CoreThread core(guest.options());
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(eventually([&] { return core.parked(); }));
    EXPECT_EQ(run_word(core), "paused");
    EXPECT_NE(core.status_json().find("\"parked\":true"), std::string::npos);
    EXPECT_EQ(guest.slices, 0u);
    // The counter is a process-wide global that other tests raise too, so only the difference
    // across the step means anything.
    const uint64_t vblanks = g_runtime_vblank_starts;
    EXPECT_TRUE(core.step_frame());
    EXPECT_EQ(g_runtime_vblank_starts, vblanks + 1);
    EXPECT_EQ(guest.slices, 3u);
    EXPECT_EQ(guest.frames_seen, 1u);
    EXPECT_EQ(core.command(), CoreThread::kPark);
    EXPECT_TRUE(core.step_frame());
    EXPECT_EQ(guest.slices, 6u);
    EXPECT_GE(guest.stack_size, size_t{16} << 20);
}

TEST(CoreThread, AStepThatFindsNoFrameParks) {
    FakeGuest guest;
    guest.per_frame = 0;
    CoreThread core(guest.options());
    ASSERT_TRUE(core.start());
    EXPECT_FALSE(core.step_frame());
    EXPECT_EQ(guest.slices, 1000u);
    EXPECT_TRUE(eventually([&] { return core.parked(); }));
    // A running core without frames parks itself too.
    core.resume();
    // The slice count matters as much as parked(): it proves that the core ran another 1000 slices
    // after resume() and is not just still parked from the step.
    EXPECT_TRUE(eventually([&] { return guest.slices >= 2000 && core.parked(); }));
    EXPECT_EQ(core.command(), CoreThread::kPark);
}

TEST(CoreThread, AStepThatTakesTooLongGivesUpAndParks) {
    FakeGuest guest;
    guest.per_frame = 0;
    guest.delay_ms = 5;
    CoreThread::Options o = guest.options();
    // At 5 ms a slice, the 1000-slice limit would take at least 5 s, so the 60 ms timeout is what
    // ends this step, after about a dozen slices.
    o.step_timeout = 60ms;
    CoreThread core(o);
    ASSERT_TRUE(core.start());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(core.step_frame());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(core.parked());
    const uint64_t after = guest.slices;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(guest.slices, after);
}

TEST(CoreThread, ResumePauseAndStatus) {
    FakeGuest guest;
    guest.delay_ms = 1;
    CoreThread core(guest.options());
    ASSERT_TRUE(core.start());
    core.pause();  // parked already: returns at once
    EXPECT_EQ(run_word(core), "paused");
    core.resume();
    EXPECT_TRUE(eventually([&] { return guest.slices > 10; }));
    EXPECT_EQ(run_word(core), "running");
    EXPECT_NE(core.status_json().find("\"parked\":false"), std::string::npos);
    core.pause();
    EXPECT_TRUE(core.parked());
    EXPECT_EQ(run_word(core), "paused");
    const uint64_t after = guest.slices;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(guest.slices, after);
}

TEST(CoreThread, PauseDuringAStepLetsTheStepFinish) {
    FakeGuest guest;
    guest.delay_ms = 10;
    CoreThread core(guest.options());
    ASSERT_TRUE(core.start());
    bool result = false;
    std::thread stepper([&] { result = core.step_frame(); });
    // Waiting for the first slice puts the pause inside the step, with two 10 ms slices still to
    // go before the frame at slice 3. The plain bool result is read only after join().
    EXPECT_TRUE(eventually([&] { return guest.slices >= 1; }));
    core.pause();
    stepper.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(guest.slices, 3u);
}

TEST(CoreThread, AWedgedCoreCannotBeParked) {
    FakeGuest guest;
    CoreThread::Options o = guest.options();
    o.park_timeout = 100ms;
    CoreThread core(o);
    ASSERT_TRUE(core.start());
    // Set before resume() so that the very first slice gets stuck and the core cannot park within
    // the 100 ms allowed.
    guest.block = true;
    core.resume();
    // In the slice (it notes its stack first), stuck.
    EXPECT_TRUE(eventually([&] { return guest.stack_size != 0; }));
    std::string error;
    bool worked = false;
    EXPECT_FALSE(core.with_core_parked([&] { worked = true; }, true, &error));
    EXPECT_FALSE(worked);
    EXPECT_EQ(error, "core not parked (running/wedged) \xE2\x80\x94 pause first");
    guest.block = false;
    EXPECT_TRUE(core.park(&error));
}

TEST(CoreThread, WorkWithTheCoreParkedLetsARunningCoreRunOn) {
    FakeGuest guest;
    guest.delay_ms = 1;
    CoreThread core(guest.options());
    ASSERT_TRUE(core.start());
    core.resume();
    EXPECT_TRUE(eventually([&] { return guest.slices > 3; }));
    std::string error;
    uint64_t during_a = 0, during_b = 0;
    ASSERT_TRUE(core.with_core_parked(
        [&] {
            during_a = guest.slices;
            // At 1 ms a slice, a core that was still running would add several slices during this
            // sleep, and the two counts would differ.
            std::this_thread::sleep_for(15ms);
            during_b = guest.slices;
        },
        true, &error));
    EXPECT_EQ(during_a, during_b);
    // The command in force before the work is restored: kRun here, kPark in the second call, which
    // starts from a parked core.
    EXPECT_EQ(core.command(), CoreThread::kRun);
    ASSERT_TRUE(core.park(&error));
    ASSERT_TRUE(core.with_core_parked([] {}, true, &error));
    EXPECT_EQ(core.command(), CoreThread::kPark);
}

TEST(CoreThread, ExitEndsARunningCore) {
    FakeGuest guest;
    guest.delay_ms = 1;
    CoreThread core(guest.options());
    ASSERT_TRUE(core.start());
    core.resume();
    EXPECT_TRUE(eventually([&] { return guest.slices > 3; }));
    core.exit_and_join();
    const uint64_t after = guest.slices;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(guest.slices, after);
    EXPECT_FALSE(core.step_frame());
    std::string error;
    EXPECT_FALSE(core.step_instruction(&error));
}

}  // namespace
