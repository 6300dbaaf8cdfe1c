// What the console's BIOS leaves behind when it jumps to the cartridge at the
// end of its start-up: the stacks of the modes it sets up, the cleared top of
// internal work RAM, and the I/O registers its reset of the machine and its
// sound set-up leave other than 0. Starting a cartridge without the intro
// must recreate all of it, or programs that rely on it (a bitmap mode drawn
// through the affine unit's identity matrix, say) start in a state no
// console ever shows them.
#pragma once

#include <cstdint>

namespace gba {

// The cartridge starts in System mode, ARM state, interrupts enabled.
inline constexpr uint32_t kHandOverCpsr = 0x1F;
inline constexpr uint32_t kHandOverStackSystem = 0x03007F00;
inline constexpr uint32_t kHandOverStackIrq = 0x03007FA0;
inline constexpr uint32_t kHandOverStackSupervisor = 0x03007FE0;

// The stacks, the interrupt handler pointer at 0x03007FFC and the flags
// IntrWait checks all live here; the BIOS zeroes it on every start.
inline constexpr uint32_t kHandOverClearedStart = 0x03007E00;
inline constexpr uint32_t kHandOverClearedBytes = 0x200;

struct HandOverWrite {
    uint32_t address;
    uint8_t width;  // 1 or 2: POSTFLG shares its halfword with HALTCNT
    uint16_t value;
};

// In the order the BIOS writes them. Every register not named here is 0.
inline constexpr HandOverWrite kHandOverIo[] = {
    {0x04000000, 2, 0x0080},  // DISPCNT: forced blank, left by the machine reset
    {0x04000020, 2, 0x0100},  // BG2PA: the affine backgrounds' identity matrix
    {0x04000026, 2, 0x0100},  // BG2PD
    {0x04000030, 2, 0x0100},  // BG3PA
    {0x04000036, 2, 0x0100},  // BG3PD
    {0x04000082, 2, 0x880E},  // SOUNDCNT_H: full volumes, both sample FIFOs reset
    {0x04000088, 2, 0x0200},  // SOUNDBIAS: the output's mid level
    {0x04000134, 2, 0x8000},  // RCNT: the serial port's general-purpose mode
    {0x04000300, 1, 0x01},    // POSTFLG: past the first boot
};

}  // namespace gba
