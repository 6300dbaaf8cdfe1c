/*
 * Serves the debug protocol over a running guest in two ways. In the blocking mode the calling
 * thread sits in the server while a core thread runs slices and updates the counters the server
 * reports; once serving ends, the core is joined and the save and reports are written. In the
 * observing mode the server gets a thread of its own beside the windowed run and passes its
 * requests through the handover object. Both modes build their context from the same snapshot
 * template and command hook.
 */
#include "app/debug_modes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/exit_diagnostics.h"
#include "app/run_state.h"
#include "app/save_file.h"
#include "debug/core_thread.h"
#include "debug/server_modes.h"
#include "heal/overlay_loader.h"
#include "host/touch_commands.h"
#include "runtime/runtime.h"

namespace corvane {

namespace {

// Touch commands first, then the game's own command callback.
std::function<bool(const std::string&, std::string&)> command_hook(const RunOptions& options) {
    // The closure keeps its own copy of the callback, so it does not depend on the options object
    // staying alive.
    const GameCommandCallback game = options.game_command_callback;
    return [game](const std::string& line, std::string& reply) {
        if (touch_tcp_command(line, reply)) return true;
        if (!game) return false;
        std::string collected;
        const TextSink sink = [](void* target, const char* bytes, std::size_t length) {
            static_cast<std::string*>(target)->append(bytes, length);
        };
        // Zero means the game did not take the command. Whatever it had collected is then dropped,
        // and the reply is not replaced.
        if (game(line.c_str(), sink, &collected) == 0) return false;
        reply = std::move(collected);
        return true;
    };
}

}  // namespace

// The context points into the run and copies no counter, so it shows live values. The run must
// outlive it, and the digest string must not change while it is in use.
debug::SnapshotContext run_snapshot(RunState& run) {
    debug::SnapshotContext s;
    s.bus = run.bus.get();
    s.ppu = run.ppu.get();
    s.rom_sha1 = run.rom_sha1.c_str();
    s.steps = &run.counters.slices;
    s.cycles = &run.counters.halted_cycles;
    s.sync_frames = &run.frame_mark;
    return s;
}

int32_t run_tcp_mode(RunState& run) {
    // Started from a state as a windowed run is, before the core can run.
    if (!run.args.load_state.empty() && !load_state_argument(run)) return 1;
    run.last_flush_frame = run.frame();
    debug::CoreThread::Options options;
    // The frame mark is refreshed after each slice because the snapshot and the server setup both
    // hold pointers to it.
    options.run_slice = [&run] {
        runtime_run_slice(run.counters);
        run.frame_mark = run.frame();
    };
    options.on_new_frame = [&run] {
        if (run.trace.is_open()) run.trace.step();
        flush_save_when_due(run);
    };
    debug::CoreThread core(options);
    if (!core.start()) {
        std::fprintf(stderr, "[corvane:runtime] --tcp: could not start the core thread\n");
        return 1;
    }
    // Counters this build never advances; the protocol still reports them.
    uint64_t swi_entries = 0, vblank_irqs_raised = 0;
    debug::ServerModeSetup setup;
    setup.snapshot = run_snapshot(run);
    setup.slices = &run.counters.slices;
    setup.halted_slices = &run.counters.halted_slices;
    setup.last_halt_cycles = &run.counters.last_halt_cycles;
    setup.frame_mark = &run.frame_mark;
    setup.swi_entries = &swi_entries;
    setup.vblank_irqs_raised = &vblank_irqs_raised;
    setup.command_hook = command_hook(run.options);
    bool served = false;
    {
        // The inner scope destroys the server before the core is joined, while the counters and
        // setup it was given still exist.
        debug::TcpDebugServer server;
        // Ctrl+C and SIGTERM arrive as a stop request, which the server,
        // waiting in its socket calls, would never see: it is stopped from
        // here, and the run then ends as a quit ends it.
        std::atomic<bool> serving{true};
        // The watcher polls about every 20 ms and holds the server by reference. It must therefore
        // be joined before this scope ends, and clearing the flag lets it leave when no stop was
        // requested.
        std::thread watcher([&] {
            while (serving.load()) {
                if (runtime_stop_requested()) {
                    std::fprintf(stderr, "[corvane:runtime] interrupted; ending the run\n");
                    server.stop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        served = server.run(run.args.tcp_port, debug::make_tcp_context(core, setup));
        serving.store(false);
        watcher.join();
    }
    // The core thread has to be finished first: the flush and the dumps below read guest memory
    // that it would otherwise still be changing.
    core.exit_and_join();
    const bool flushed = flush_save(run);
    write_session_diagnostics(run.options, "exit", run.frame());
    overlay_loader_shutdown();
    write_self_heal_reports(run.header.game_code.c_str());
    run.reports_written = true;
    write_exit_dumps(*run.bus);
    return served && flushed ? 0 : 1;
}

bool ObserveServer::start(RunState& run, int port) {
    debug::ServerModeSetup setup;
    setup.snapshot = run_snapshot(run);
    setup.command_hook = command_hook(run.options);
    context_ = debug::make_observe_context(handover_, setup);
    port_ = port;
    // The port and context are set before the thread exists, since it reads them at once. On
    // failure the running flag stays false and stop() has nothing to join.
    if (pthread_create(&thread_, nullptr, &ObserveServer::entry, this) != 0) {
        std::fprintf(stderr, "[corvane:runtime] could not start the observe server\n");
        return false;
    }
    running_ = true;
    std::fprintf(stderr,
                 "[corvane:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game "
                 "commands, queued savestates; no step)\n",
                 port);
    return true;
}

void* ObserveServer::entry(void* self) {
    auto* s = static_cast<ObserveServer*>(self);
    s->server_.run(s->port_, s->context_);
    return nullptr;
}

// The handover is shut down first, so that a server thread waiting there for an answer is
// released; otherwise the join could wait forever.
void ObserveServer::stop() {
    if (!running_) return;
    handover_.shut_down();
    server_.stop();
    pthread_join(thread_, nullptr);
    running_ = false;
}

}  // namespace corvane
