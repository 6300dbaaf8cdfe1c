// Flags, conditions, shifts, PSR transfers and mode changes for translated
// code and overlays. The rules themselves live in armv4t/arm_rules.h, shared
// with the interpreter; this file applies them to the guest CPU record and
// notices when a change may let a pending interrupt in.
#include <cstdio>

#include "runtime/runtime_internal.h"

namespace corvane::rt {

namespace {

void write_cpsr(uint32_t value) {
    const uint32_t old = g_cpu.cpsr;
    g_cpu.cpsr = value & ARM_CPSR_KEPT;
    // Clearing I may let a pending interrupt in at the next tick.
    if ((old & ARM_CPSR_I) && !(g_cpu.cpsr & ARM_CPSR_I)) runtime_request_irq_check();
}

}  // namespace

void restore_cpsr_from_spsr_impl() { write_cpsr(arm_rule_restore_cpsr(bank_view(g_cpu), g_cpu.cpsr)); }

void enter_exception(uint32_t mode, uint32_t lr, uint32_t vector) {
    g_cpu.cpsr = arm_rule_enter_exception(bank_view(g_cpu), g_cpu.cpsr, mode, lr, vector);
}

void take_undefined(uint32_t pc, bool thumb) {
    static bool s_noticed = false;
    if (!s_noticed) {
        s_noticed = true;
        std::fprintf(stderr,
                     "runtime: undefined instruction at pc=0x%08X (%s); the guest takes the "
                     "undefined-instruction exception (vector 0x04)\n",
                     pc, thumb ? "thumb" : "arm");
    }
    enter_exception(ARM_MODE_UND, pc + (thumb ? 2u : 4u), 0x04);
}

void note_irq_return(uint32_t old_mode) {
    if ((old_mode & ARM_CPSR_MODE) != ARM_MODE_IRQ) return;
    g_irq_iret_depth = g_irq_nest_depth;
    if (g_context) context_irq_return();
}

}  // namespace corvane::rt

namespace corvane {

void runtime_take_undefined_instruction(uint32_t pc, bool thumb) { rt::take_undefined(pc, thumb); }

}  // namespace corvane

extern "C" {

int arm_cond_passes(uint32_t cond) { return rt_cond_passes(cond); }
void arm_set_nz(uint32_t r) { rt_set_nz(r); }
void arm_set_nzc_logic(uint32_t r, uint32_t carry) { rt_set_nzc_logic(r, carry); }
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t r) { rt_set_nzcv_add(a, b, r); }
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) {
    rt_set_nzcv_adc(a, b, c, r);
}
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) { rt_set_nzcv_sub(a, b, r); }
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) {
    rt_set_nzcv_sbc(a, b, c, r);
}

static uint32_t shift_with_carry(uint32_t (*rule)(uint32_t, uint32_t, uint32_t*), uint32_t value,
                                 uint32_t amount, int set_carry) {
    uint32_t carry = (g_cpu.cpsr >> 29) & 1u;
    const uint32_t r = rule(value, amount, &carry);
    if (set_carry) g_cpu.cpsr = (g_cpu.cpsr & ~ARM_CPSR_C) | (carry ? ARM_CPSR_C : 0u);
    return r;
}

uint32_t arm_shift_lsl(uint32_t v, uint32_t n, int c) { return shift_with_carry(arm_rule_lsl, v, n, c); }
uint32_t arm_shift_lsr(uint32_t v, uint32_t n, int c) { return shift_with_carry(arm_rule_lsr, v, n, c); }
uint32_t arm_shift_asr(uint32_t v, uint32_t n, int c) { return shift_with_carry(arm_rule_asr, v, n, c); }
uint32_t arm_shift_ror(uint32_t v, uint32_t n, int c) { return shift_with_carry(arm_rule_ror, v, n, c); }

uint32_t runtime_mrs_cpsr(void) { return arm_rule_mrs(corvane::bank_view(g_cpu), g_cpu.cpsr, 0); }

uint32_t runtime_mrs_spsr(void) { return arm_rule_mrs(corvane::bank_view(g_cpu), g_cpu.cpsr, 1); }

void runtime_msr_cpsr(uint32_t value, uint32_t fields) {
    corvane::rt::write_cpsr(arm_rule_msr_cpsr(corvane::bank_view(g_cpu), g_cpu.cpsr, value, fields));
}

void runtime_msr_spsr(uint32_t value, uint32_t fields) {
    arm_rule_msr_spsr(corvane::bank_view(g_cpu), g_cpu.cpsr, value, fields);
}

uint32_t runtime_read_user_reg(uint32_t reg) {
    return *arm_rule_user_reg(corvane::bank_view(g_cpu), g_cpu.cpsr, reg);
}

void runtime_write_user_reg(uint32_t reg, uint32_t value) {
    *arm_rule_user_reg(corvane::bank_view(g_cpu), g_cpu.cpsr, reg) = value;
}

void runtime_restore_cpsr_from_spsr(void) {
    if (arm_rule_is_user_or_system(g_cpu.cpsr)) return;
    corvane::rt::restore_cpsr_from_spsr_impl();
}

void runtime_exception_return(uint32_t target) {
    const uint32_t old_mode = g_cpu.cpsr & ARM_CPSR_MODE;
    if (arm_rule_is_user_or_system(old_mode)) {
        g_cpu.R[15] = target;
        return;
    }
    corvane::rt::restore_cpsr_from_spsr_impl();
    g_cpu.R[15] = target;
    corvane::rt::note_irq_return(old_mode);
}

void runtime_note_interpreted_exception_return(uint32_t old_mode) {
    corvane::rt::note_irq_return(old_mode);
    // The interpreter restored the CPSR itself; I may have been cleared.
    corvane::runtime_request_irq_check();
}

}  // extern "C"
