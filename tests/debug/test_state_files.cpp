// What every caller of a whole-state load relies on besides the container:
// the resets after a load, the names of slot and suspend files, and the
// confinement of the paths debug clients send.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "app/temp_dir.h"
#include "debug/state_files.h"
#include "debug_machine.h"

namespace {

using namespace corvane::debug;
using debug_test::DebugMachine;

TEST(StateFiles, ALoadFromAFileFinishesWithTheRunsResets) {
    app_test::TempDir dir;
    DebugMachine m;
    m.run_frames(20);
    const std::string path = dir / "game.state1";
    std::string error;
    ASSERT_TRUE(save_state_file(path, m.snapshot(), &error)) << error;
    const uint64_t saved_frame = m.ppu->frame_count;
    m.run_frames(15);
    const uint64_t epoch = g_runtime_state_epoch;
    ASSERT_GT(g_runtime_cycles, 0u);
    ASSERT_TRUE(load_state_file(path, m.snapshot(), &error)) << error;
    EXPECT_EQ(m.ppu->frame_count, saved_frame);
    EXPECT_EQ(m.frame_mark, saved_frame);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_EQ(corvane::runtime_pending_cycles(), 0u);
    EXPECT_EQ(runtime_fp_count(), 0u);
    EXPECT_EQ(g_runtime_state_epoch, epoch + 1);
    // The machine runs on from the restarted counter without owing the
    // devices the cycles counted before the load.
    m.run_frames(5);
    EXPECT_EQ(m.ppu->frame_count, saved_frame + 5);
    EXPECT_LT(g_runtime_cycles, 6u * corvane::kFrameCycles);

    const uint64_t before = g_runtime_state_epoch;
    EXPECT_FALSE(load_state_file(dir / "missing.state", m.snapshot(), &error));
    EXPECT_EQ(g_runtime_state_epoch, before);
    EXPECT_GT(g_runtime_cycles, 0u);
}

TEST(StateFiles, RewindPointsRestoreInMemory) {
    DebugMachine m;
    m.run_frames(10);
    std::vector<uint8_t> point;
    std::string error;
    ASSERT_TRUE(capture_state(point, m.snapshot(), &error)) << error;
    const std::vector<uint8_t> saved = debug_test::machine_bytes(*m.bus, *m.ppu);
    m.run_frames(10);
    ASSERT_TRUE(restore_state(point, m.snapshot(), &error)) << error;
    EXPECT_TRUE(debug_test::machine_bytes(*m.bus, *m.ppu) == saved);
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_FALSE(restore_state({}, m.snapshot(), &error));
    EXPECT_EQ(error, "snapshot: empty/unreadable memory state");
}

// A state loaded from inside the guest's own call chain (a slot key handled
// while a frame is presented in place) must not let the translated code that
// was running go on with the loaded registers: the load unwinds to the run
// loop, and the guest then runs exactly as after a load between slices.
TEST(StateFiles, ALoadInsideTheGuestRunsOnAsALoadBetweenSlices) {
    DebugMachine m;
    std::vector<uint8_t> point;
    std::string error;
    bool load_now = false;
    int loads = 0;
    // The same hook in both runs, so that frames are presented in place in both.
    corvane::runtime_set_frame_present_hook([&] {
        if (load_now) {
            load_now = false;
            EXPECT_TRUE(restore_state(point, m.snapshot(), &error)) << error;
            ++loads;
        }
        return false;
    });
    m.run_frames(20);
    // Taken in the middle of the game's code, away from where frames are
    // presented: code that went on in place would run with registers that
    // belong elsewhere.
    for (int i = 0; i < 3000; ++i) {
        if (m.bus->io.halted)
            m.slice();
        else
            runtime_force_interp_step();
    }
    ASSERT_TRUE(capture_state(point, m.snapshot(), &error)) << error;

    m.run_frames(5);
    ASSERT_TRUE(restore_state(point, m.snapshot(), &error)) << error;
    m.run_frames(10);
    const std::vector<uint8_t> between_slices = debug_test::guest_bytes(*m.bus, *m.ppu);

    m.run_frames(5);
    // Code that goes on in place with registers from elsewhere may never
    // come back: the in-place load runs in a child process, given a minute.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        load_now = true;
        for (int guard = 0; loads == 0 && guard < 1000000; ++guard) m.slice();
        const uint64_t target = m.ppu->frame_count + 10;
        while (loads == 1 && m.ppu->frame_count < target) m.slice();
        const bool same = loads == 1 && debug_test::guest_bytes(*m.bus, *m.ppu) == between_slices;
        ::_exit(same ? 0 : 1);
    }
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    corvane::runtime_set_frame_present_hook({});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "after a load inside the guest the machine ran otherwise than after one between slices";
}

TEST(StateFiles, SlotAndSuspendFilesLieBesideTheCartridge) {
    EXPECT_EQ(slot_state_path("roms/game.gba", 3), "roms/game.state3");
    EXPECT_EQ(slot_state_path("roms/game.gba", 10), "roms/game.state10");
    EXPECT_EQ(slot_state_path("game", 1), "game.state1");
    EXPECT_EQ(slot_state_path("/x/my.game.gba", 2), "/x/my.game.state2");
    EXPECT_EQ(suspend_state_path("roms/game.gba"), "roms/game.suspend.state");
    EXPECT_EQ(suspend_marker_path("roms/game.gba"), "roms/game.suspend.pending");

    app_test::TempDir dir;
    const std::string rom = dir / "game.gba";
    EXPECT_FALSE(suspend_pending(rom));
    std::string error;
    ASSERT_TRUE(write_suspend_marker(rom, 1234, &error)) << error;
    EXPECT_EQ(app_test::read_text(suspend_marker_path(rom)), "1234\n");
    EXPECT_FALSE(suspend_pending(rom));  // no state yet
    dir.write("game.suspend.state", std::string("GBAS"));
    EXPECT_TRUE(suspend_pending(rom));
    remove_suspend_marker(rom);
    remove_suspend_marker(rom);  // a missing marker is no error
    EXPECT_FALSE(std::filesystem::exists(suspend_marker_path(rom)));
    EXPECT_TRUE(std::filesystem::exists(suspend_state_path(rom)));
    EXPECT_FALSE(write_suspend_marker(dir / "no/such/game.gba", 1, &error));
    EXPECT_NE(error.find("game.suspend.pending"), std::string::npos) << error;
}

TEST(StateFiles, RequestPathsStayInsideTheirFolder) {
    struct Case {
        std::string folder;
        std::string request;
        std::string resolved;  // empty: refused
        std::string error;
    };
    const Case cases[] = {
        {"states", "a.state", "states/a.state", ""},
        {"states", "sub/b.state", "states/sub/b.state", ""},
        {"", "a\"b", "a\"b", ""},
        {"states", "x..y/..z", "states/x..y/..z", ""},
        {"states", "", "", "missing path"},
        {"states", "/etc/passwd", "", "path must be relative to the states folder"},
        {"states", "\\\\server\\share", "", "path must be relative to the states folder"},
        {"states", "C:\\x", "", "path must be relative to the states folder"},
        {"states", "c:x", "", "path must be relative to the states folder"},
        {"states", "..", "", "path must stay inside the states folder"},
        {"states", "../a.state", "", "path must stay inside the states folder"},
        {"states", "sub/../../a", "", "path must stay inside the states folder"},
        {"states", "sub\\..\\..\\a", "", "path must stay inside the states folder"},
        {"states", "a/..", "", "path must stay inside the states folder"},
        {"states", std::string("a\0b", 3), "", "path holds control characters"},
        {"states", "a\nb", "", "path holds control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string resolved = "untouched", error;
        const bool ok = resolve_request_path(c.folder, c.request, resolved, error);
        EXPECT_EQ(ok, c.error.empty());
        if (ok) {
            EXPECT_EQ(resolved, c.resolved);
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(resolved, "untouched");
        }
    }
}

TEST(StateFiles, RequestPathsThatLeadOutOrWouldBlockAreRefused) {
    app_test::TempDir dir;
    app_test::TempDir outside_dir;
    const std::string folder = dir / "states";
    const std::string outside = outside_dir.write("victim.state", std::string("theirs"));
    dir.write("states/sub/kept.state", std::string("GBAS"));
    std::filesystem::create_directory_symlink(outside_dir.path(), folder + "/out");
    std::filesystem::create_symlink(outside, folder + "/link.state");
    dir.fifo("states/pipe.state");
    const std::string through_link =
        "path must stay inside the states folder (it leads through a symbolic link)";
    struct Case {
        std::string request;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"sub/kept.state", ""},
        {"sub/new.state", ""},
        {"new/deeper/x.state", ""},
        {"out/victim.state", through_link},
        {"out/new.state", through_link},
        {"link.state", through_link},
        {"pipe.state", "path names no regular file"},
        {"sub", "path names no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string resolved, error;
        EXPECT_EQ(resolve_request_path(folder, c.request, resolved, error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(app_test::read_text(outside), "theirs");
}

}  // namespace
