// Native answers to the BIOS's arithmetic, memory-set-up and decompression
// software interrupts, and the CPU state the BIOS leaves when it hands over to
// the cartridge. The answers work on g_cpu and reach guest memory only
// through the runtime's bus entry points (so wait states, I/O effects and
// idle-loop disturbance still apply), and charge the cycles the BIOS routine
// would have taken through runtime_tick. Every SWI not answered here runs the
// translated BIOS.
#pragma once

#include <cstdint>

// Installed by bios_hle_set_mode; runtime_swi offers every SWI to it first.
// (number, comment low byte) -> nonzero when the SWI was handled.
extern "C" int (*g_bios_hle_hook)(uint32_t number, uint32_t comment_low);

namespace gba {

enum class BiosHleMode : std::uint32_t {
    Lle = 0,  // every SWI runs the translated BIOS
    Hle = 1,  // the SWIs listed in bios_hle.cpp answered natively, the rest translated
};

// Stores the mode and installs the dispatcher as g_bios_hle_hook in Hle mode,
// clears the hook in any other.
void bios_hle_set_mode(BiosHleMode mode);
BiosHleMode bios_hle_mode();
// "LLE (recompiled BIOS)", "HLE (with LLE fallback)", or "unknown".
const char* bios_hle_mode_name(BiosHleMode mode);

// Puts the machine into the state the BIOS leaves when it jumps to the
// cartridge at `entry` (gba/bios_hand_over.h): g_cpu in System mode, ARM,
// interrupts enabled, the three BIOS stacks set; the top of internal work
// RAM (with the interrupt handler pointer at 0x03007FFC) cleared; the I/O
// registers the BIOS leaves set. Every path that skips the intro goes
// through here.
void bios_hle_boot_skip(std::uint32_t entry);

// The hook itself: 1 when SWI `number` was answered (registers, memory and
// cycles done), 0 when the translated BIOS must run it (nothing touched).
int bios_hle_dispatch(std::uint32_t number, std::uint32_t comment_low);

}  // namespace gba
