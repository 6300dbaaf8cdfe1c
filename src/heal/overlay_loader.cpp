#include "heal/overlay_loader.h"

extern "C" int overlay_try_dispatch(uint32_t, int) { return 0; }

namespace corvane {

bool overlay_request_compile(uint32_t, bool) { return false; }
void overlay_drain_ready() {}
OverlayCounters overlay_counters() { return {}; }
bool overlay_query(uint32_t, bool, uint64_t* calls) {
    if (calls) *calls = 0;
    return false;
}
bool overlay_was_enabled() { return false; }
uint64_t overlay_game_thread_compile_ns() { return 0; }

}  // namespace corvane
