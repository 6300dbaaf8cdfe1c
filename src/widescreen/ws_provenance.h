// The tilemap provenance probe: a diagnostic that answers whether the game's
// background-1 tilemap could supply the extra columns of a widened view. It
// watches the game's metatile-drawing routine, records which world metatile
// each tilemap slot was last drawn with, and writes a report that classifies
// every column of the widened span as correct, aliased (the 32-column ring
// wrapped round), wrong owner or untracked. It changes nothing in the game or
// the picture.
//
// Armed only by CORVANE_WS_PROBE_DRAWMETATILE (and the optional
// CORVANE_WS_PROBE_* addresses). Game thread only.
#pragma once

namespace corvane {

// Arms once per process when the routine address is named.
void ws_provenance_init_from_env();
bool ws_provenance_armed();

// Writes the report for a view widened by extra_px pixels per side; 1 when
// written, else 0.
int ws_provenance_dump(const char* path, int extra_px);

// Forgets the arming, the settings and the owner table, so that a test can
// arm again. The run never calls it.
void ws_provenance_reset_for_tests();

}  // namespace corvane
