// The overlay loader: when overlay compilation is switched on, functions the
// translation missed are compiled to native code in the background and run
// from then on. It decides once per run whether overlays are on, loads the
// overlays earlier runs left in the cache, hands compile requests to one
// worker thread (code in RAM is compiled on the calling thread), installs
// finished overlays on the thread that runs guest code, and runs an
// installed overlay when dispatch asks for one. An overlay for code in RAM
// runs only while the RAM still holds the bytes it was compiled from.
#pragma once

#include <cstdint>
#include <string>

namespace gba {
class GbaBios;
}

extern "C" {
// Runs the installed overlay for (pc, thumb); nonzero when one ran.
int overlay_try_dispatch(uint32_t pc, int thumb);
}

namespace corvane {

struct OverlayCounters {
    uint64_t healed_native = 0;  // installed overlays
    uint64_t native_calls = 0;   // calls into overlays
    uint64_t inflight = 0;       // compiles queued or running
    uint64_t failed = 0;         // functions that stay on the interpreter bridge
};

// Start of a run, on the thread that runs guest code, with the active bus
// already installed: reads the switches, prepares the private cache folder
// <cache_base>/<rom_sha1>/<gcc|tcc>/linux-x64/abi5-ram3, loads the cached
// overlays that match the current images, starts the compile worker and
// prints one status line. A second start-up begins a new run with empty
// tables.
void overlay_loader_init(const std::string& cache_base, const std::string& rom_sha1,
                         const gba::GbaBios* bios);
// End of a run, before the bus is released: lets the compile in progress
// finish (queued requests are dropped), joins the worker, installs what
// finished and switches overlays off. Installed overlays stay known to the
// reports. Harmless when the loader was never started.
void overlay_loader_shutdown();

// Called for every dispatch miss: queues (pc, thumb) for compilation when
// overlays are on; true when an overlay for it is installed and current now.
bool overlay_request_compile(uint32_t pc, bool thumb);
// Installs overlays that finished compiling (every run slice calls it).
void overlay_drain_ready();

OverlayCounters overlay_counters();
bool overlay_query(uint32_t pc, bool thumb, uint64_t* calls);
bool overlay_enabled();
bool overlay_was_enabled();
// Time the game thread spent compiling in the current frame; compiles that
// block it are not accounted separately, so always 0.
uint64_t overlay_game_thread_compile_ns();

}  // namespace corvane
