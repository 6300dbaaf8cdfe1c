// The overlay loader's face towards dispatch and self-heal: whether a
// natively compiled version of a missed function is installed or ready, the
// queue that requests compiles, and the counters the reports print. Until
// overlay compilation exists this answers "no overlay" everywhere.
#pragma once

#include <cstdint>

extern "C" {
// Runs the installed overlay for (pc, thumb); nonzero when one ran.
int overlay_try_dispatch(uint32_t pc, int thumb);
}

namespace corvane {

struct OverlayCounters {
    uint64_t healed_native = 0;
    uint64_t native_calls = 0;
    uint64_t inflight = 0;
    uint64_t failed = 0;
};

// Queues (pc, thumb) for compilation when overlay compilation is on; true
// when a native overlay for it is ready to run now.
bool overlay_request_compile(uint32_t pc, bool thumb);
// Installs overlays that finished compiling (the run slice calls it).
void overlay_drain_ready();
OverlayCounters overlay_counters();
bool overlay_query(uint32_t pc, bool thumb, uint64_t* calls);
bool overlay_was_enabled();
// Nanoseconds overlay compilation has spent on the game thread (it runs on
// a worker, so this stays 0).
uint64_t overlay_game_thread_compile_ns();

}  // namespace corvane
