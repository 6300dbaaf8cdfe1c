// The debug server in the run's two modes over a real machine running the
// demo cartridge: --tcp, where a core thread runs the guest and the server
// parks it whenever it touches guest state, and the observing form, whose
// state requests the host step carries out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/temp_dir.h"
#include "debug/server_modes.h"
#include "debug/state_files.h"
#include "debug_machine.h"
#include "host/json.h"
#include "tcp_client.h"

namespace {

using corvane::debug::CoreThread;
using corvane::debug::ServerModeSetup;
using debug_test::DebugMachine;
using debug_test::LineClient;
using debug_test::ServerThread;
using namespace std::chrono_literals;

corvane::json::Value parse(const std::string& reply) {
    corvane::json::Value v;
    std::string error;
    EXPECT_TRUE(corvane::json::parse(reply, v, &error)) << reply.substr(0, 200) << ": " << error;
    return v;
}

bool ok(const std::string& reply) {
    const corvane::json::Value v = parse(reply);
    return v.get("ok") && v.get("ok")->boolean;
}

// The memory hashes of a state_hash reply (the cycle count restarts at a
// load, so the combined hash does not compare across one).
std::string memory_hashes(const std::string& reply) {
    const corvane::json::Value v = parse(reply);
    return v.str("iwram", "") + v.str("ewram", "") + v.str("vram", "") + v.str("pal", "") +
           v.str("oam", "");
}

// The --tcp mode as the run wires it, on the demo machine.
struct TcpMode {
    app_test::TempDir dir;
    DebugMachine machine;
    uint64_t swi = 0, vblank_irqs = 0;
    CoreThread core;
    std::unique_ptr<ServerThread> server;
    std::atomic<uint64_t> frames_seen{0};

    TcpMode() : core(options()) {
        EXPECT_TRUE(core.start());
        ServerModeSetup setup;
        setup.snapshot = machine.snapshot();
        setup.slices = &machine.counters.slices;
        setup.halted_slices = &machine.counters.halted_slices;
        setup.last_halt_cycles = &machine.counters.last_halt_cycles;
        setup.frame_mark = &machine.frame_mark;
        setup.swi_entries = &swi;
        setup.vblank_irqs_raised = &vblank_irqs;
        setup.state_folder = (dir.path() / "states").string();
        std::filesystem::create_directories(setup.state_folder);
        server = std::make_unique<ServerThread>(corvane::debug::make_tcp_context(core, setup));
    }
    ~TcpMode() {
        server.reset();
        core.exit_and_join();
    }

    CoreThread::Options options() {
        CoreThread::Options o;
        o.run_slice = [this] { machine.slice(); };
        o.on_new_frame = [this] { ++frames_seen; };
        return o;
    }
};

TEST(TcpMode, AClientStepsInspectsSavesAndLoads) {
    TcpMode t;
    LineClient c(t.server->port());
    EXPECT_NE(c.request(R"({"cmd":"run_status"})").find(R"("run":"paused","parked":true)"),
              std::string::npos);
    corvane::json::Value v = parse(c.request(R"({"cmd":"run_frames","n":30})"));
    EXPECT_TRUE(v.get("ok")->boolean);
    EXPECT_EQ(v.integer("frames", -1), 30);
    EXPECT_EQ(t.frames_seen, 30u);
    EXPECT_EQ(g_runtime_vblank_starts, 30u);
    // The frame counter moves on at the end of a frame, after its VBlank.
    const int64_t frame = v.integer("frame", -1);
    EXPECT_EQ(frame, 29);
    v = parse(c.request(R"({"cmd":"counters"})"));
    EXPECT_EQ(v.integer("sync_frames", -1), frame);
    EXPECT_EQ(v.integer("steps", -1), static_cast<int64_t>(t.machine.counters.slices));
    EXPECT_EQ(v.integer("swi_entries", -1), 0);
    EXPECT_GT(v.integer("irq_entries", -1), 0);

    const std::string regs = c.request(R"({"cmd":"registers"})");
    EXPECT_EQ(parse(regs).integer("r15", -1), g_cpu.R[15]);
    EXPECT_TRUE(ok(c.request(R"({"cmd":"read_iwram","addr":"0x03000000","len":64})")));

    const std::string hash_at_save = c.request(R"({"cmd":"state_hash"})");
    EXPECT_EQ(c.request(R"({"cmd":"savestate_save","path":"one.state"})"),
              R"({"ok":true,"saved":"one.state"})");
    EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "states/one.state"));
    EXPECT_TRUE(ok(c.request(R"({"cmd":"run_frames","n":20})")));
    EXPECT_NE(memory_hashes(c.request(R"({"cmd":"state_hash"})")), memory_hashes(hash_at_save));

    v = parse(c.request(R"({"cmd":"savestate_load","path":"one.state"})"));
    EXPECT_TRUE(v.get("ok")->boolean);
    EXPECT_EQ(v.integer("frame", -1), frame);
    EXPECT_EQ(v.integer("pc", -1), parse(regs).integer("r15", -2));
    EXPECT_EQ(memory_hashes(c.request(R"({"cmd":"state_hash"})")), memory_hashes(hash_at_save));
    EXPECT_EQ(parse(c.request(R"({"cmd":"state_hash"})")).integer("cycles", -1), 0);
    // The game runs on from the loaded state.
    v = parse(c.request(R"({"cmd":"run_frames","n":2})"));
    EXPECT_EQ(v.integer("frame", -1), frame + 2);

    // Bad states and paths: an error reply, the machine as it was.
    const std::string before = c.request(R"({"cmd":"state_hash"})");
    std::ofstream(t.dir.path() / "states/bad.state", std::ios::binary)
        << "GBAS\x02\x00\x00\x00 truncated";
    struct Case {
        const char* line;
        const char* error_start;
    };
    const Case cases[] = {
        {R"({"cmd":"savestate_load","path":"bad.state"})", "snapshot: ROM SHA-1 mismatch"},
        {R"({"cmd":"savestate_load","path":"none.state"})", "snapshot: cannot open for read: "},
        {R"({"cmd":"savestate_load","path":"../one.state"})",
         "path must stay inside the states folder"},
        {R"({"cmd":"savestate_save","path":"/tmp/x.state"})",
         "path must be relative to the states folder"},
        {R"({"cmd":"savestate_save","path":"no/folder/x.state"})",
         "snapshot: cannot open for write: "},
    };
    for (const Case& k : cases) {
        const corvane::json::Value e = parse(c.request(k.line));
        EXPECT_FALSE(e.get("ok")->boolean) << k.line;
        EXPECT_EQ(e.str("error", "").rfind(k.error_start, 0), 0u) << e.str("error", "");
    }
    EXPECT_EQ(c.request(R"({"cmd":"state_hash"})"), before);

    EXPECT_EQ(c.request(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
    EXPECT_TRUE(t.server->ended_within(5s));
    EXPECT_EQ(t.server->result(), 1);
}

TEST(TcpMode, RunningPausingAndSingleSteps) {
    TcpMode t;
    LineClient c(t.server->port());
    EXPECT_EQ(c.request(R"({"cmd":"continue"})"), R"({"ok":true,"run":"running"})");
    std::this_thread::sleep_for(50ms);
    std::string status = c.request(R"({"cmd":"run_status"})");
    EXPECT_NE(status.find(R"("run":"running","parked":false)"), std::string::npos) << status;
    // Taking samples out of the ring parks the core for a moment only.
    corvane::json::Value v = parse(c.request(R"({"cmd":"audio_samples","max":100})"));
    EXPECT_TRUE(v.get("ok")->boolean);
    EXPECT_NE(c.request(R"({"cmd":"run_status"})").find(R"("run":"running")"), std::string::npos);
    EXPECT_TRUE(ok(c.request(R"({"cmd":"misses"})")));
    EXPECT_NE(c.request(R"({"cmd":"run_status"})").find(R"("run":"running")"), std::string::npos);

    status = c.request(R"({"cmd":"pause"})");
    EXPECT_NE(status.find(R"("run":"paused","parked":true)"), std::string::npos) << status;
    const uint64_t vblanks = g_runtime_vblank_starts;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g_runtime_vblank_starts, vblanks);

    // One instruction at a time, on the core thread.
    const uint64_t cycles = g_runtime_cycles;
    v = parse(c.request(R"({"cmd":"step_inst"})"));
    EXPECT_TRUE(v.get("ok")->boolean);
    EXPECT_EQ(v.integer("pc", -1), g_cpu.R[15]);
    EXPECT_NE(v.get("r14"), nullptr);
    EXPECT_GT(g_runtime_cycles, cycles);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(ok(c.request(R"({"cmd":"step_inst"})")));
    EXPECT_NE(c.request(R"({"cmd":"run_status"})").find(R"("run":"paused","parked":true)"),
              std::string::npos);
    // A break point does not hold the single step at its own address.
    const std::string at = std::to_string(g_cpu.R[15]);
    EXPECT_TRUE(ok(c.request(R"({"cmd":"set_break_pc","value":)" + at + "}")));
    EXPECT_TRUE(ok(c.request(R"({"cmd":"step_inst"})")));
    EXPECT_TRUE(ok(c.request(R"({"cmd":"set_break_pc","value":0})")));
    // A step after single steps runs to the next frame's start. (A single
    // step of a halted CPU is its advance to the wake, which may be a frame
    // start of its own.)
    const uint64_t before_step =
        parse(c.request(R"({"cmd":"run_status"})")).integer("vblank_starts", -1);
    v = parse(c.request(R"({"cmd":"step"})"));
    EXPECT_TRUE(v.get("ok")->boolean);
    EXPECT_EQ(parse(c.request(R"({"cmd":"run_status"})")).integer("vblank_starts", -1),
              before_step + 1);
    EXPECT_EQ(static_cast<uint64_t>(v.integer("frame", -1)), t.machine.ppu->frame_count);
}

// The observing form: requests that touch guest state wait for the host
// step on the game thread; everything else answers at once.
TEST(ObserveMode, StateRequestsAreCarriedOutByTheHostStep) {
    app_test::TempDir dir;
    DebugMachine machine;
    machine.run_frames(10);
    corvane::debug::ObserveHandover handover;
    ServerModeSetup setup;
    setup.snapshot = machine.snapshot();
    setup.state_folder = dir.path().string();
    ServerThread server(corvane::debug::make_observe_context(handover, setup));
    LineClient c(server.port());

    EXPECT_NE(c.request(R"({"cmd":"run_status"})").find(R"("run":"windowed","parked":false)"),
              std::string::npos);
    EXPECT_EQ(parse(c.request(R"({"cmd":"step"})")).str("error", ""), "step callback not wired");
    EXPECT_EQ(parse(c.request(R"({"cmd":"counters"})")).integer("steps", -1), 0);
    EXPECT_EQ(parse(c.request(R"({"cmd":"frame"})")).integer("frame", -1), 10);

    // The game thread: host steps until the request was served.
    std::atomic<bool> running{true};
    std::atomic<int> loads{0};
    std::thread game([&] {
        while (running) {
            if (handover.serve(machine.snapshot())) ++loads;
            std::this_thread::sleep_for(1ms);
        }
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.request(R"({"cmd":"savestate_save","path":"o.state"})"),
              R"({"ok":true,"saved":"o.state"})");
    EXPECT_TRUE(ok(c.request(R"({"cmd":"savestate_load","path":"o.state"})")));
    EXPECT_FALSE(ok(c.request(R"({"cmd":"savestate_load","path":"missing.state"})")));
    EXPECT_TRUE(ok(c.request(R"({"cmd":"misses"})")));
    EXPECT_TRUE(ok(c.request(R"({"cmd":"audio_samples"})")));
    const std::string out = testing::internal::GetCapturedStdout();
    running = false;
    game.join();
    EXPECT_EQ(loads, 1);
    const std::string p = dir / "o.state";
    EXPECT_NE(out.find("observer_savestate_saved path=\"" + p + "\" ok=1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("observer_savestate_loaded path=\"" + p + "\" ok=1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("observer_savestate_loaded path=\"" + dir / "missing.state" + "\" ok=0\n"),
              std::string::npos);

    // Shutting down answers a waiting request and refuses later ones.
    std::string waiting;
    std::thread client(
        [&] { waiting = c.request(R"({"cmd":"savestate_save","path":"late.state"})"); });
    std::this_thread::sleep_for(50ms);
    handover.shut_down();
    client.join();
    EXPECT_EQ(waiting, R"({"ok":false,"error":"shutting down"})");
    EXPECT_EQ(c.request(R"({"cmd":"savestate_save","path":"x"})"),
              R"({"ok":false,"error":"shutting down"})");
}

TEST(ObserveMode, OneRequestWaitsAtATime) {
    corvane::debug::ObserveHandover handover;
    corvane::debug::ObserveStateRequest first, second;
    first.kind = second.kind = corvane::debug::ObserveStateRequest::Kind::Misses;
    bool first_ok = false;
    std::thread a([&] { first_ok = handover.submit(first); });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(handover.submit(second));
    EXPECT_EQ(second.error, "another request pending");
    DebugMachine machine;
    EXPECT_FALSE(handover.serve(machine.snapshot()));
    a.join();
    EXPECT_TRUE(first_ok);
    EXPECT_TRUE(first.done);
    EXPECT_FALSE(handover.serve(machine.snapshot()));  // nothing pending
}

}  // namespace
