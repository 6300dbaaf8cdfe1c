#include "gba/ppu/vector_path.h"

#include <atomic>

namespace gba {

namespace {

std::atomic<bool> g_force_baseline{false};

bool host_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

bool ppu_wide_vectors() {
    return host_has_avx2() && !g_force_baseline.load(std::memory_order_relaxed);
}

void ppu_force_baseline_vectors(bool force) {
    g_force_baseline.store(force, std::memory_order_relaxed);
}

}  // namespace gba
