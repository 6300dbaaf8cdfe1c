// Which vector code the scanline renderer runs: the wide (AVX2) stages when
// the host has them, the baseline (SSE2) ones otherwise. Tests force the
// baseline so that both paths are compared with the reference renderer on
// the same host.
#pragma once

namespace gba {

// Whether the AVX2 stages run: the host supports them and the baseline is
// not forced.
bool ppu_wide_vectors();

// Forces the baseline stages (true) or restores the choice by host (false).
void ppu_force_baseline_vectors(bool force);

}  // namespace gba
