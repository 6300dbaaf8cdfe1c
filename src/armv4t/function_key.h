// The key under which a guest function is filed: its address and instruction
// set in one integer. The finder files functions under it and the emitters
// look call targets up by it, so both include this and neither the other.
#pragma once

#include <cstdint>

namespace corvane {

enum class CpuMode : uint8_t { Arm = 0, Thumb = 1 };

inline constexpr uint64_t function_key(uint32_t address, bool thumb) {
    return uint64_t(address) * 2 + (thumb ? 1u : 0u);
}

inline constexpr uint64_t function_key(uint32_t address, CpuMode mode) {
    return function_key(address, mode == CpuMode::Thumb);
}

}  // namespace corvane
