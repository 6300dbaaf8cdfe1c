// The debug server's Context in the run's two server modes, filled from
// plain parameters: --tcp, where a core thread runs the guest and the server
// parks it for everything that touches guest state, and the observing form
// beside a windowed run, whose requests that touch guest state go to the
// host step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "debug/core_thread.h"
#include "debug/observe_handover.h"
#include "debug/save_state.h"
#include "debug/tcp_debug_server.h"

namespace corvane::debug {

struct ServerModeSetup {
    // The run's snapshot template: bus, picture unit, cartridge digest and
    // its three counters; the process-wide mod registry is added per use.
    SnapshotContext snapshot;
    // Run-loop counters (--tcp only; may be null).
    std::uint64_t* slices = nullptr;
    std::uint64_t* halted_slices = nullptr;
    std::uint32_t* last_halt_cycles = nullptr;
    std::uint64_t* frame_mark = nullptr;
    std::uint64_t* swi_entries = nullptr;
    std::uint64_t* vblank_irqs_raised = nullptr;
    // Touch commands, then the game's command callback.
    std::function<bool(const std::string& line, std::string& reply)> command_hook;
    // Where request paths are confined; empty: the working folder.
    std::string state_folder;
};

// --tcp: save, load, single step, fingerprint file, misses and the sound
// ring are served with the core parked; save, load and step leave it
// parked, the others let a running core run on.
TcpDebugServer::Context make_tcp_context(CoreThread& core, const ServerModeSetup& setup);

// Beside a windowed run: reads, touch and game commands, and requests handed
// to the host step (save, load, misses, sound ring); no stepping, pausing or
// counters.
TcpDebugServer::Context make_observe_context(ObserveHandover& handover,
                                             const ServerModeSetup& setup);

}  // namespace corvane::debug
