// Timer constants shared by the I/O block's timer logic and its callers.
// The timer state itself lives in gba::GbaIo next to the register image.
#pragma once

#include <cstdint>

namespace gba {

// Cycles per timer tick for TMCNT_H bits 0-1.
inline constexpr std::uint32_t kPrescale[4] = {1, 64, 256, 1024};

inline constexpr std::uint32_t kTimerEnable = 0x80;
inline constexpr std::uint32_t kTimerIrq = 0x40;
inline constexpr std::uint32_t kTimerCountUp = 0x04;

inline constexpr bool is_timer_offset(std::uint32_t offset) {
    return offset >= 0x100 && offset <= 0x10F;
}

}  // namespace gba
