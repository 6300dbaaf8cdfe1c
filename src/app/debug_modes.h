// The run's two debug-server modes: --tcp, where the main thread serves the
// localhost protocol and a core thread runs the guest under its command
// word, and the observing server beside a windowed run, whose save and load
// requests the host step carries out.
#pragma once

#include <cstdint>
#include <memory>
#include <pthread.h>

#include "debug/observe_handover.h"
#include "debug/save_state.h"
#include "debug/tcp_debug_server.h"

namespace corvane {

struct RunState;

// The run's snapshot template: bus, picture unit, cartridge digest and the
// three counters a state carries (slices, halted cycles, frame mark).
debug::SnapshotContext run_snapshot(RunState& run);

// --tcp: serves until a client quits, then ends the run (save flush,
// diagnostics, overlays, exit dumps). The exit code.
int32_t run_tcp_mode(RunState& run);

// The observing server of a windowed run, on a thread of its own.
class ObserveServer {
  public:
    ~ObserveServer() { stop(); }
    // Starts the server on `port` and prints the status line.
    bool start(RunState& run, int port);
    // Answers a waiting request "shutting down", stops and joins. Idempotent.
    void stop();
    debug::ObserveHandover& handover() { return handover_; }

  private:
    static void* entry(void* self);
    debug::ObserveHandover handover_;
    debug::TcpDebugServer server_;
    debug::TcpDebugServer::Context context_;
    int port_ = 0;
    pthread_t thread_{};
    bool running_ = false;
};

}  // namespace corvane
