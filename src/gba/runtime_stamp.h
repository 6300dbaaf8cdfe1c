// The runtime's program counter and cycle count, as the I/O block stamps them
// on its warning lines and capture records.
#pragma once

#include <cstdint>

#include "runtime/runtime_services.h"

namespace gba {

inline std::uint32_t stamp_pc() { return runtime_current_pc(); }
inline std::uint64_t stamp_cycles() { return g_runtime_cycles; }

}  // namespace gba
