// The guest CPU record shared by translated code, the runtime, the
// interpreter bridge, overlays, save states and the debug server. Save states
// copy it byte for byte, so its layout is fixed: 45 consecutive u32 words.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* overlay header: types */
typedef struct ArmCpuState {
    uint32_t R[16];          /* r0-r15 of the current mode; R[15] is the pc */
    uint32_t cpsr;           /* N31 Z30 C29 V28 I7 F6 T5 mode4-0 */
    uint32_t banked_sp[6];   /* banks: 0 USR/SYS, 1 FIQ, 2 IRQ, 3 SVC, 4 ABT, 5 UND */
    uint32_t banked_lr[6];
    uint32_t spsr[6];        /* slot 0 serves every mode without a bank of its own */
    uint32_t usr_r8_r12[5];  /* r8-r12 of the non-FIQ register set */
    uint32_t fiq_r8_r12[5];  /* r8-r12 of FIQ mode */
} ArmCpuState;
/* overlay header: end */

extern ArmCpuState g_cpu;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(ArmCpuState) == 180, "ArmCpuState must stay 180 bytes");
#endif

#ifdef __cplusplus
#include "armv4t/arm_rules.h"

namespace corvane {

inline ArmBankView bank_view(ArmCpuState& s) {
    return {s.R, s.banked_sp, s.banked_lr, s.spsr, s.usr_r8_r12, s.fiq_r8_r12};
}

// Whether a record from outside (a save state) can become the CPU: its
// CPSR names a mode. Every other value is one the processor could hold
// (any register, any SPSR, any program counter), and a guest started from
// it may misbehave but cannot break the host.
inline bool cpu_state_loadable(const ArmCpuState& s) { return arm_rule_is_mode(s.cpsr) != 0; }

// The record as the processor holds it: CPSR bits it does not implement
// read as zero.
inline void cpu_state_as_held(ArmCpuState& s) { s.cpsr &= ARM_CPSR_KEPT; }

}  // namespace corvane
#endif
