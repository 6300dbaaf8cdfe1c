// The ARMv4T register file the reference interpreter works on: the current
// mode's registers, the status register as flag bits and a mode field, and
// the banked copies of every other mode. Bank order and array lengths match
// the runtime's guest CPU record so the two convert field by field.
#pragma once

#include <cstdint>

#include "armv4t/arm_rules.h"

namespace armv4t {

inline constexpr uint8_t kModeUser = ARM_MODE_USER;
inline constexpr uint8_t kModeFiq = ARM_MODE_FIQ;
inline constexpr uint8_t kModeIrq = ARM_MODE_IRQ;
inline constexpr uint8_t kModeSvc = ARM_MODE_SVC;
inline constexpr uint8_t kModeAbt = ARM_MODE_ABT;
inline constexpr uint8_t kModeUnd = ARM_MODE_UND;
inline constexpr uint8_t kModeSystem = ARM_MODE_SYSTEM;

inline constexpr uint32_t kCpsrN = ARM_CPSR_N;
inline constexpr uint32_t kCpsrZ = ARM_CPSR_Z;
inline constexpr uint32_t kCpsrC = ARM_CPSR_C;
inline constexpr uint32_t kCpsrV = ARM_CPSR_V;
inline constexpr uint32_t kCpsrI = ARM_CPSR_I;
inline constexpr uint32_t kCpsrF = ARM_CPSR_F;
inline constexpr uint32_t kCpsrT = ARM_CPSR_T;
inline constexpr uint32_t kCpsrMode = ARM_CPSR_MODE;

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

// Bank index of a mode value; User, System and every unassigned value share 0.
inline uint32_t bank_of_mode(uint32_t mode) { return arm_rule_bank_of_mode(mode); }

inline bool is_user_or_system(uint32_t mode) { return arm_rule_is_user_or_system(mode) != 0; }

}  // namespace armv4t
