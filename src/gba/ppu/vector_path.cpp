/*
 * Answers how wide the vector code may go: the CPU's own level, detected on first use and kept,
 * lowered by a process-wide cap. Each query of the current level reads the cap afresh, so a change
 * shows at the next call.
 */
#include "gba/ppu/vector_path.h"

#include <algorithm>
#include <atomic>

namespace gba {

namespace {

std::atomic<int> g_cap{static_cast<int>(PpuVectorLevel::kAvx512)};

int host_level() {
    static const int level = [] {
        if (!__builtin_cpu_supports("avx2")) return static_cast<int>(PpuVectorLevel::kBaseline);
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")) {
            return static_cast<int>(PpuVectorLevel::kAvx512);
        }
        return static_cast<int>(PpuVectorLevel::kAvx2);
    }();
    return level;
}

int level_now() {
    // A cap lowers the level but cannot raise it past the host: an AVX2 host under the cap kAvx512
    // gives min(1, 2) = 1, kAvx2.
    return std::min(host_level(), g_cap.load(std::memory_order_relaxed));
}

}  // namespace

PpuVectorLevel ppu_host_vector_level() {
    return static_cast<PpuVectorLevel>(host_level());
}

PpuVectorLevel ppu_vector_level() {
    return static_cast<PpuVectorLevel>(level_now());
}

bool ppu_wide_vectors() {
    return level_now() >= static_cast<int>(PpuVectorLevel::kAvx2);
}

bool ppu_avx512_vectors() {
    return level_now() >= static_cast<int>(PpuVectorLevel::kAvx512);
}

void ppu_cap_vector_level(PpuVectorLevel cap) {
    g_cap.store(static_cast<int>(cap), std::memory_order_relaxed);
}

void ppu_force_baseline_vectors(bool force) {
    ppu_cap_vector_level(force ? PpuVectorLevel::kBaseline : PpuVectorLevel::kAvx512);
}

}  // namespace gba
