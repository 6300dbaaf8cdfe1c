// Which vector code the scanline renderer runs: the widest the host has of
// the baseline (SSE2), the AVX2 and the AVX-512 stages. Tests cap the level
// so that every path is compared with the reference renderer on one host.
#pragma once

namespace gba {

enum class PpuVectorLevel : int {
    kBaseline = 0,  // SSE2
    kAvx2 = 1,      // AVX2
    kAvx512 = 2,    // AVX-512 F, BW, VL and VBMI, with AVX2
};

// The widest level the host supports.
PpuVectorLevel ppu_host_vector_level();

// The level the stages run at: the host's, capped by ppu_cap_vector_level.
PpuVectorLevel ppu_vector_level();

// Whether the AVX2 stages run (and the AVX-512 ones).
bool ppu_wide_vectors();
bool ppu_avx512_vectors();

// Caps the level the stages run at; kAvx512 lifts the cap.
void ppu_cap_vector_level(PpuVectorLevel cap);

// Forces the baseline stages (true) or lifts the cap (false).
void ppu_force_baseline_vectors(bool force);

}  // namespace gba
