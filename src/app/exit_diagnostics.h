// What a run leaves behind for diagnosis when it ends: the self-heal review
// and coverage files, the rings and logs that were asked for, and the small
// JSON session record of why and when the run stopped.
#pragma once

#include <cstdint>

#include "app/run_options.h"

namespace gba {
class GbaBus;
}

namespace corvane {

// The self-heal review proposal and coverage report, written on every way
// out of a run once overlays are shut down; named after the game code.
void write_self_heal_reports(const char* game_code);

// On request: the fingerprint ring, the interrupt and software-interrupt
// logs and a raw dump of internal work RAM.
void write_exit_dumps(const gba::GbaBus& bus);

// The session record in "diagnostics" (the eight newest kept), only for
// games with touch mapping or a diagnostics callback and only when
// CORVANE_SESSION_DIAGNOSTICS is on.
void write_session_diagnostics(const RunOptions& options, const char* reason, uint64_t frame);

}  // namespace corvane
