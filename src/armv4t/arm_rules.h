/* The ARMv4T rules that every executor of guest code shares: condition
 * codes, status-flag arithmetic, register-specified shifts with their carry,
 * the mode-to-bank map, PSR field masks and transfers, the register-bank
 * exchange on a mode change, exception entry and return. The reference interpreter, the runtime that translated code
 * calls, and the fast paths inlined into translated units all use these, so
 * each rule exists once. Plain C (static inline) so generated C units can
 * include it; nothing here touches global state. */
#ifndef CORVANE_ARMV4T_ARM_RULES_H
#define CORVANE_ARMV4T_ARM_RULES_H

#include <stdint.h>

#define ARM_CPSR_N 0x80000000u
#define ARM_CPSR_Z 0x40000000u
#define ARM_CPSR_C 0x20000000u
#define ARM_CPSR_V 0x10000000u
#define ARM_CPSR_I 0x00000080u
#define ARM_CPSR_F 0x00000040u
#define ARM_CPSR_T 0x00000020u
#define ARM_CPSR_MODE 0x0000001Fu
/* The bits an ARM7TDMI implements; the rest read as zero whatever was written. */
#define ARM_CPSR_KEPT 0xF00000FFu

#define ARM_MODE_USER 0x10u
#define ARM_MODE_FIQ 0x11u
#define ARM_MODE_IRQ 0x12u
#define ARM_MODE_SVC 0x13u
#define ARM_MODE_ABT 0x17u
#define ARM_MODE_UND 0x1Bu
#define ARM_MODE_SYSTEM 0x1Fu

/* Bit NZCV of entry `cond` tells whether the condition holds for those flags. */
static const uint16_t kArmCondTable[16] = {0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF,
                                           0xAAAA, 0x5555, 0x0C0C, 0xF3F3, 0xAA55, 0x55AA,
                                           0x0A05, 0xF5FA, 0xFFFF, 0x0000};

static inline int arm_rule_cond_passes(uint32_t cond, uint32_t cpsr) {
    return (kArmCondTable[cond & 15u] >> (cpsr >> 28)) & 1;
}

/* ---- Flags ---------------------------------------------------------------- */

static inline uint32_t arm_rule_nz(uint32_t cpsr, uint32_t result) {
    return (cpsr & ~(ARM_CPSR_N | ARM_CPSR_Z)) | (result & ARM_CPSR_N) |
           (result == 0 ? ARM_CPSR_Z : 0u);
}

/* One mask for the four flags: translated code sets them at most
 * instructions. */
static inline uint32_t arm_rule_nzcv(uint32_t cpsr, uint32_t result, uint32_t carry,
                                     uint32_t overflow) {
    return (cpsr & ~(ARM_CPSR_N | ARM_CPSR_Z | ARM_CPSR_C | ARM_CPSR_V)) | (result & ARM_CPSR_N) |
           (result == 0 ? ARM_CPSR_Z : 0u) | (carry ? ARM_CPSR_C : 0u) |
           (overflow ? ARM_CPSR_V : 0u);
}

/* N and Z from the result, C from the shifter. */
static inline uint32_t arm_rule_nzc(uint32_t cpsr, uint32_t result, uint32_t carry) {
    return (cpsr & ~(ARM_CPSR_N | ARM_CPSR_Z | ARM_CPSR_C)) | (result & ARM_CPSR_N) |
           (result == 0 ? ARM_CPSR_Z : 0u) | (carry ? ARM_CPSR_C : 0u);
}

static inline uint32_t arm_rule_add_overflow(uint32_t a, uint32_t b, uint32_t result) {
    return (~(a ^ b) & (a ^ result)) >> 31;
}

static inline uint32_t arm_rule_sub_overflow(uint32_t a, uint32_t b, uint32_t result) {
    return ((a ^ b) & (a ^ result)) >> 31;
}

/* Carry out of a + b + carry_in. */
static inline uint32_t arm_rule_add_carry(uint32_t a, uint32_t b, uint32_t carry_in) {
    return (uint32_t)(((uint64_t)a + b + (carry_in ? 1u : 0u)) >> 32);
}

/* ---- Register-specified shifts --------------------------------------------
 * The amount is the whole value the caller passes (an ARM register shift
 * passes its low byte). *carry receives the shifter carry-out; an amount of 0
 * leaves both the value and *carry as they were. */

static inline uint32_t arm_rule_lsl(uint32_t v, uint32_t amount, uint32_t* carry) {
    if (amount == 0) return v;
    if (amount < 32) {
        *carry = (v >> (32 - amount)) & 1u;
        return v << amount;
    }
    *carry = amount == 32 ? (v & 1u) : 0u;
    return 0;
}

static inline uint32_t arm_rule_lsr(uint32_t v, uint32_t amount, uint32_t* carry) {
    if (amount == 0) return v;
    if (amount < 32) {
        *carry = (v >> (amount - 1)) & 1u;
        return v >> amount;
    }
    *carry = amount == 32 ? (v >> 31) : 0u;
    return 0;
}

static inline uint32_t arm_rule_asr(uint32_t v, uint32_t amount, uint32_t* carry) {
    if (amount == 0) return v;
    if (amount < 32) {
        *carry = (v >> (amount - 1)) & 1u;
        return (uint32_t)((int32_t)v >> amount);
    }
    *carry = v >> 31;
    return (v >> 31) ? 0xFFFFFFFFu : 0u;
}

static inline uint32_t arm_rule_ror(uint32_t v, uint32_t amount, uint32_t* carry) {
    uint32_t n;
    uint32_t r;
    if (amount == 0) return v;
    n = amount & 31u;
    r = n == 0 ? v : ((v >> n) | (v << (32u - n)));
    *carry = r >> 31;
    return r;
}

/* ---- Multiplier timing ---------------------------------------------------- */

/* `base` plus the number of significant bytes (1-4) of the multiplier
 * operand: the multiplier stops early once the remaining upper bits are all
 * zero (or, for signed forms, all one), eight bits per step. Inverting a
 * negative operand of a signed form turns its run of leading ones into
 * zeros, so one count serves both. */
static inline uint32_t arm_rule_mul_cycles(uint32_t operand, int is_signed, uint32_t base) {
    const uint32_t x = (is_signed && (operand >> 31)) ? ~operand : operand;
    return base + 1u + (x > 0xFFu) + (x > 0xFFFFu) + (x > 0xFFFFFFu);
}

/* ---- Block transfers ------------------------------------------------------ */

/* What an STM (Thumb: STMIA/PUSH) writes for r15 at instruction address
 * `pc`: the pipeline has advanced one step further than an operand read. */
static inline uint32_t arm_rule_stm_pc_value(uint32_t pc, int thumb) {
    return thumb ? ((pc + 4u) & ~2u) + 4u : pc + 12u;
}

/* ---- Modes, banks and PSR transfers --------------------------------------- */

/* Bank of a mode: FIQ 1, IRQ 2, Supervisor 3, Abort 4, Undefined 5; User,
 * System and every unassigned mode value share bank 0. */
static inline uint32_t arm_rule_bank_of_mode(uint32_t mode) {
    static const uint8_t kBank[11] = {1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5};
    mode &= ARM_CPSR_MODE;
    return (mode >= 0x11u && mode <= 0x1Bu) ? kBank[mode - 0x11u] : 0u;
}

/* Whether the mode bits name one of the seven modes; the processor holds no
 * other value in the CPSR. */
static inline int arm_rule_is_mode(uint32_t mode) {
    return (int)((0x888F0000u >> (mode & ARM_CPSR_MODE)) & 1u);
}

static inline int arm_rule_is_user_or_system(uint32_t mode) {
    return (int)((0x80010000u >> (mode & ARM_CPSR_MODE)) & 1u);
}

/* The PSR bits an MSR field mask selects: bit 0 control, 1 extension,
 * 2 status, 3 flags. */
static inline uint32_t arm_rule_msr_mask(uint32_t fields) {
    return ((fields & 1u) ? 0x000000FFu : 0u) | ((fields & 2u) ? 0x0000FF00u : 0u) |
           ((fields & 4u) ? 0x00FF0000u : 0u) | ((fields & 8u) ? 0xFF000000u : 0u);
}

/* The banked parts of a register file, in the order both register records
 * keep them. */
typedef struct ArmBankView {
    uint32_t* r; /* r0-r15 of the current mode */
    uint32_t* banked_sp;
    uint32_t* banked_lr;
    uint32_t* spsr; /* by bank; slot 0 belongs to no mode */
    uint32_t* usr_r8_r12;
    uint32_t* fiq_r8_r12;
} ArmBankView;

/* Saves r13, r14 (and r8-r12, into the FIQ or the non-FIQ copy) of the old
 * mode and loads the new mode's. Between two modes of one bank this is an
 * exchange with itself that refreshes the saved copies. */
static inline void arm_rule_swap_banks(ArmBankView v, uint32_t old_mode, uint32_t new_mode) {
    const uint32_t ob = arm_rule_bank_of_mode(old_mode);
    const uint32_t nb = arm_rule_bank_of_mode(new_mode);
    uint32_t* save = ob == 1u ? v.fiq_r8_r12 : v.usr_r8_r12;
    const uint32_t* load = nb == 1u ? v.fiq_r8_r12 : v.usr_r8_r12;
    int i;
    v.banked_sp[ob] = v.r[13];
    v.banked_lr[ob] = v.r[14];
    v.r[13] = v.banked_sp[nb];
    v.r[14] = v.banked_lr[nb];
    for (i = 0; i < 5; ++i) save[i] = v.r[8 + i];
    for (i = 0; i < 5; ++i) v.r[8 + i] = load[i];
}

/* A mode change by MSR: registers move only when the banks differ. */
static inline void arm_rule_switch_mode(ArmBankView v, uint32_t old_mode, uint32_t new_mode) {
    if (arm_rule_bank_of_mode(old_mode) != arm_rule_bank_of_mode(new_mode))
        arm_rule_swap_banks(v, old_mode, new_mode);
}

/* Where an LDM/STM with the S bit finds register `reg` (User-mode view). */
static inline uint32_t* arm_rule_user_reg(ArmBankView v, uint32_t mode, uint32_t reg) {
    reg &= 15u;
    if (reg >= 8 && reg <= 12 && (mode & ARM_CPSR_MODE) == ARM_MODE_FIQ)
        return &v.usr_r8_r12[reg - 8];
    if (reg >= 13 && reg <= 14 && !arm_rule_is_user_or_system(mode))
        return reg == 13 ? &v.banked_sp[0] : &v.banked_lr[0];
    return &v.r[reg];
}

/* Only the exception modes have a saved status register; User, System and
 * the unassigned mode values have none. */
static inline int arm_rule_has_spsr(uint32_t mode) { return arm_rule_bank_of_mode(mode) != 0u; }

/* What MRS reads in a CPSR's mode. The architecture leaves reading the SPSR
 * of a mode that has none unpredictable; the ARM7TDMI reads the CPSR there,
 * which is what CPU tests written on the hardware expect. */
static inline uint32_t arm_rule_mrs(ArmBankView v, uint32_t cpsr, int spsr) {
    if (!spsr || !arm_rule_has_spsr(cpsr)) return cpsr;
    return v.spsr[arm_rule_bank_of_mode(cpsr)];
}

/* MSR to the CPSR: the new CPSR, with the register banks moved for a mode
 * change. User mode reaches only the flags. */
static inline uint32_t arm_rule_msr_cpsr(ArmBankView v, uint32_t cpsr, uint32_t value,
                                         uint32_t fields) {
    const uint32_t old_mode = cpsr & ARM_CPSR_MODE;
    uint32_t mask = arm_rule_msr_mask(fields);
    uint32_t next;
    if (old_mode == ARM_MODE_USER) mask &= 0xFF000000u;
    next = ((cpsr & ~mask) | (value & mask)) & ARM_CPSR_KEPT;
    arm_rule_switch_mode(v, old_mode, next & ARM_CPSR_MODE);
    return next;
}

/* MSR to the SPSR of a CPSR's mode. A mode without one ignores it; an SPSR
 * holds the implemented bits only, as the CPSR does. */
static inline void arm_rule_msr_spsr(ArmBankView v, uint32_t cpsr, uint32_t value, uint32_t fields) {
    const uint32_t b = arm_rule_bank_of_mode(cpsr);
    const uint32_t mask = arm_rule_msr_mask(fields) & ARM_CPSR_KEPT;
    if (b == 0u) return;
    v.spsr[b] = (v.spsr[b] & ~mask) | (value & mask);
}

/* Exception entry from a CPSR into `mode`: the CPSR saved in the mode's
 * SPSR, the banks exchanged, lr and the vector in r14 and r15. Returns the
 * new CPSR: ARM state, IRQs masked, flags and the FIQ mask kept. */
static inline uint32_t arm_rule_enter_exception(ArmBankView v, uint32_t cpsr, uint32_t mode,
                                                uint32_t lr, uint32_t vector) {
    arm_rule_swap_banks(v, cpsr & ARM_CPSR_MODE, mode);
    v.spsr[arm_rule_bank_of_mode(mode)] = cpsr & ARM_CPSR_KEPT;
    v.r[14] = lr;
    v.r[15] = vector;
    return ((cpsr & ~(ARM_CPSR_T | ARM_CPSR_MODE)) | ARM_CPSR_I | (mode & ARM_CPSR_MODE)) &
           ARM_CPSR_KEPT;
}

/* An exception return's CPSR: the SPSR of the CPSR's mode, with the banks
 * exchanged for the mode it names. Callers leave User and System mode out
 * (there the CPSR stays). */
static inline uint32_t arm_rule_restore_cpsr(ArmBankView v, uint32_t cpsr) {
    const uint32_t next = v.spsr[arm_rule_bank_of_mode(cpsr)] & ARM_CPSR_KEPT;
    arm_rule_swap_banks(v, cpsr & ARM_CPSR_MODE, next & ARM_CPSR_MODE);
    return next;
}

#endif /* CORVANE_ARMV4T_ARM_RULES_H */
