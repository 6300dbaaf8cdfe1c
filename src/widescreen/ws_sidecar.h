// The widened view's tilemap sidecar. The game's tilemap buffers only hold
// what the native screen shows, and a text background wraps every 256
// pixels, so the margins of a widened view would repeat the map. The sidecar
// watches the game's metatile-drawing routine to learn which world tile each
// tilemap slot holds, keeps a cache of tilemap entries keyed by world tile,
// and answers the picture unit's tilemap provider with the true entry for a
// margin position. In active mode it also makes the game draw the missing
// margin metatiles itself, once per frame, in a shadow run of that routine,
// and blanks the margins outside overworld play.
//
// Armed only by environment variables that name the guest addresses of the
// game's routine and data (CORVANE_WS_SIDECAR, CORVANE_WS_SC_*); without them
// nothing is installed. Game thread only; the shadow runs happen between run
// slices, never inside guest execution.
#pragma once

#include <cstdint>

namespace corvane {

// Arms once per process (later calls do nothing): installs the function-entry
// hook and the tilemap provider when the routine and the pointer table are
// named, else prints why not.
void ws_sidecar_init_from_env();

bool ws_sidecar_enabled();
bool ws_sidecar_active_mode();

// Once per new frame, from the run loop: outside active mode the sync copies
// the entries of every slot whose world tile is known into the cache; in
// active mode (view wider than 240 pixels) the active fill draws the margin
// metatiles through the game's routine.
void ws_sidecar_sync_frame();
void ws_sidecar_active_fill();

// The tilemap provider: (background 1..3, screen pixel outside the native
// area) -> 1 with *out set when the cache holds that world tile, else 0.
int ws_sidecar_tilemap_entry(std::uint32_t bg, std::int32_t x, std::int32_t y, std::uint16_t* out);

// Writes the verify report; 1 when written.
int ws_sidecar_dump(const char* path, int extra_px);

// Forgets the arming, the settings, the grids and the counters, so that a test
// can arm again with other settings. The run never calls it.
void ws_sidecar_reset_for_tests();

}  // namespace corvane
