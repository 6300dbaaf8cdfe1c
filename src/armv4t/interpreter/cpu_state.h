// The ARMv4T register file the reference interpreter works on: the current
// mode's registers, the status register as flag bits and a mode field, and
// the banked copies of every other mode. Bank order and array lengths match
// the runtime's guest CPU record so the two convert field by field.
#pragma once

#include <cstdint>
#include <cstring>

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

// The status register, bit for bit in its architectural places (the host
// allocates bit-fields from the low bit up), so the interpreter's register
// file has the guest CPU record's layout and converts by copying.
struct CPSR {
    uint32_t mode : 5;
    uint32_t t : 1;
    uint32_t f : 1;
    uint32_t i : 1;
    uint32_t : 20;
    uint32_t v : 1;
    uint32_t c : 1;
    uint32_t z : 1;
    uint32_t n : 1;

    // Architectural word; bits outside the flags and mode read as 0.
    uint32_t word() const {
        uint32_t w;
        std::memcpy(&w, this, sizeof w);
        return w;
    }

    // Bits outside the flags and mode are dropped.
    static CPSR from_word(uint32_t w) {
        w &= ARM_CPSR_KEPT;
        CPSR p;
        std::memcpy(&p, &w, sizeof p);
        return p;
    }
};

static_assert(sizeof(CPSR) == 4, "CPSR is the architectural word");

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
