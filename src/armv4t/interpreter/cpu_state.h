// The ARMv4T register file the reference interpreter works on: the current
// mode's registers, the status register as flag bits and a mode field, and
// the banked copies of every other mode. Bank order and array lengths match
// the runtime's guest CPU record so the two convert field by field.
#pragma once

#include <cstdint>

namespace armv4t {

inline constexpr uint8_t kModeUser = 0x10;
inline constexpr uint8_t kModeFiq = 0x11;
inline constexpr uint8_t kModeIrq = 0x12;
inline constexpr uint8_t kModeSvc = 0x13;
inline constexpr uint8_t kModeAbt = 0x17;
inline constexpr uint8_t kModeUnd = 0x1B;
inline constexpr uint8_t kModeSystem = 0x1F;

inline constexpr uint32_t kCpsrN = 1u << 31;
inline constexpr uint32_t kCpsrZ = 1u << 30;
inline constexpr uint32_t kCpsrC = 1u << 29;
inline constexpr uint32_t kCpsrV = 1u << 28;
inline constexpr uint32_t kCpsrI = 1u << 7;
inline constexpr uint32_t kCpsrF = 1u << 6;
inline constexpr uint32_t kCpsrT = 1u << 5;
inline constexpr uint32_t kCpsrMode = 0x1Fu;

struct CPSR {
    bool n : 1;
    bool z : 1;
    bool c : 1;
    bool v : 1;
    bool i : 1;
    bool f : 1;
    bool t : 1;
    uint8_t : 0;
    uint8_t mode : 5;

    // Architectural word; bits outside the flags and mode read as 0.
    constexpr uint32_t word() const {
        return (n ? kCpsrN : 0u) | (z ? kCpsrZ : 0u) | (c ? kCpsrC : 0u) | (v ? kCpsrV : 0u) |
               (i ? kCpsrI : 0u) | (f ? kCpsrF : 0u) | (t ? kCpsrT : 0u) | mode;
    }

    // Bits outside the flags and mode are dropped.
    static constexpr CPSR from_word(uint32_t w) {
        CPSR p{};
        p.n = (w & kCpsrN) != 0;
        p.z = (w & kCpsrZ) != 0;
        p.c = (w & kCpsrC) != 0;
        p.v = (w & kCpsrV) != 0;
        p.i = (w & kCpsrI) != 0;
        p.f = (w & kCpsrF) != 0;
        p.t = (w & kCpsrT) != 0;
        p.mode = static_cast<uint8_t>(w & kCpsrMode);
        return p;
    }
};

static_assert(sizeof(CPSR) == 2, "CPSR keeps the flags in one byte and the mode in the next");

struct CPUState {
    uint32_t r[16];  // r15: address of the instruction about to execute
    CPSR cpsr;
    uint32_t banked_sp[6];  // banks: 0 USR/SYS, 1 FIQ, 2 IRQ, 3 SVC, 4 ABT, 5 UND
    uint32_t banked_lr[6];
    uint32_t spsr[6];        // slot 0 exists although User/System have no SPSR
    uint32_t usr_r8_r12[5];  // non-FIQ r8-r12 while FIQ mode is current
    uint32_t fiq_r8_r12[5];  // FIQ r8-r12 while another mode is current
    bool thumb;              // mirror of cpsr.t
};

inline constexpr uint8_t kBankOfMode[11] = {1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5};

// Bank index of a mode value; User, System and every unassigned value share 0.
inline constexpr uint32_t bank_of_mode(uint32_t mode) {
    return (mode >= 0x11 && mode <= 0x1B) ? kBankOfMode[mode - 0x11] : 0u;
}

inline constexpr bool is_user_or_system(uint32_t mode) {
    return mode == kModeUser || mode == kModeSystem;
}

}  // namespace armv4t
