/* Included by every self-heal overlay source. An overlay library reaches the
 * runtime only through the callback table that the loader hands to its
 * overlay_init (kept in g_ovl, which the overlay text defines); this header
 * gives the names the translated-code template uses their runtime meaning by
 * routing each through that table. It stands alone (the overlay compiler may
 * see no other header) and works as C (gcc, tcc) and as C++ (g++). The table
 * layout must stay identical to the runtime's GbaOverlayCallbacks. */
#ifndef OVERLAY_RUNTIME_ARM_H
#define OVERLAY_RUNTIME_ARM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The runtime and the overlay work on the same object through the table's cpu pointer, so the
   order, types and array sizes here must match the runtime's own structure. */
typedef struct ArmCpuState {
    uint32_t R[16];
    uint32_t cpsr;
    /* On ARM, user and system mode share one stack pointer and link register, while FIQ, IRQ,
       supervisor, abort and undefined mode each have their own, which makes six slots. */
    uint32_t banked_sp[6];
    uint32_t banked_lr[6];
    uint32_t spsr[6];
    /* Only FIQ mode has its own r8 to r12, five registers, so two copies are enough: one for FIQ
       and one shared by the other modes. */
    uint32_t usr_r8_r12[5];
    uint32_t fiq_r8_r12[5];
} ArmCpuState;

/* Members are found by offset alone. Adding, removing or moving one shifts those after it, and a
   library built with the old layout would then call through the wrong pointer. The mix of data
   pointers and function pointers is part of that layout. */
typedef struct GbaOverlayCallbacks {
    /* Being first, it keeps its offset whatever changes behind it. */
    uint32_t version;
    ArmCpuState* cpu;
    int* insn_trace;
    uint64_t* cycles;
    uint32_t* break_pc;
    uint32_t (*bus_read_u32)(uint32_t);
    uint32_t (*bus_read_u16)(uint32_t);
    uint32_t (*bus_read_u8)(uint32_t);
    /* The signatures carry no parameter names; the wrappers below give the order, address first
       and value second. The value travels as a full 32-bit word for the narrower writes too. */
    void (*bus_write_u32)(uint32_t, uint32_t);
    void (*bus_write_u16)(uint32_t, uint32_t);
    void (*bus_write_u8)(uint32_t, uint32_t);
    int (*arm_cond_passes)(uint32_t);
    uint32_t (*arm_shift_lsl)(uint32_t, uint32_t, int);
    uint32_t (*arm_shift_lsr)(uint32_t, uint32_t, int);
    uint32_t (*arm_shift_asr)(uint32_t, uint32_t, int);
    uint32_t (*arm_shift_ror)(uint32_t, uint32_t, int);
    void (*arm_set_nz)(uint32_t);
    void (*arm_set_nzc_logic)(uint32_t, uint32_t);
    void (*arm_set_nzcv_add)(uint32_t, uint32_t, uint32_t);
    /* The four words are first operand, second operand, carry and result. All have the same type,
       so the compiler does not notice two of them swapped. */
    void (*arm_set_nzcv_adc)(uint32_t, uint32_t, uint32_t, uint32_t);
    void (*arm_set_nzcv_sub)(uint32_t, uint32_t, uint32_t);
    void (*arm_set_nzcv_sbc)(uint32_t, uint32_t, uint32_t, uint32_t);
    void (*runtime_dispatch)(uint32_t);
    void (*runtime_dispatch_with_exchange)(uint32_t);
    void (*runtime_call_push_return)(uint32_t);
    int (*runtime_call_should_return)(uint32_t);
    void (*runtime_call_cancel_return)(uint32_t);
    void (*runtime_tick)(uint32_t);
    uint8_t (*should_yield)(void);
    uint32_t (*runtime_mem_cycles)(uint32_t, uint32_t, int);
    uint32_t (*runtime_mul_cycles)(uint32_t, int, uint32_t);
    void (*runtime_swi)(uint32_t);
    void (*runtime_irq)(uint32_t);
    uint32_t (*runtime_mrs_cpsr)(void);
    uint32_t (*runtime_mrs_spsr)(void);
    void (*runtime_msr_cpsr)(uint32_t, uint32_t);
    void (*runtime_msr_spsr)(uint32_t, uint32_t);
    uint32_t (*runtime_read_user_reg)(uint32_t);
    void (*runtime_write_user_reg)(uint32_t, uint32_t);
    void (*runtime_exception_return)(uint32_t);
    void (*runtime_restore_cpsr_from_spsr)(void);
    void (*runtime_insn_fp)(void);
    void (*runtime_trace_event)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*unimplemented_op)(const char*, uint32_t);
    /* A pointer to the hook variable, not the hook itself, so a hook the runtime sets or changes
       after loading is seen at the next use. */
    void (**fn_entry_hook)(uint32_t);
    void (*runtime_idle_backedge)(uint32_t);
    int (*gba_mod_function_entry)(uint32_t, int, ArmCpuState*);
    /* Also an address, so tracing can be switched while the overlay stays loaded. */
    int* trace_enabled;
} GbaOverlayCallbacks;

#ifdef __cplusplus
}
#endif

/* Hidden so that every overlay library keeps its own table pointer and
 * exports only overlay_abi, overlay_init and its function. */
extern const GbaOverlayCallbacks* g_ovl __attribute__((visibility("hidden")));

/* Expands to the object itself, so g_cpu.R[0] = 1 writes the runtime's register directly. Like
   everything below, it needs g_ovl to be set, so overlay_init must have stored the table before
   any translated code runs. */
#define g_cpu (*g_ovl->cpu)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
/* One dereference gives the current hook pointer, which the caller can test or call. */
#define g_runtime_fn_entry_hook (*g_ovl->fn_entry_hook)

/* Built into each library as plain numbers, unlike the callbacks, so a change here does not reach
   libraries already compiled. */
#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u
/* The masks follow the ARM status register: N is bit 31, Z is bit 30 and the Thumb state T is bit
   5. */
#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_T_BIT 0x20u

/* The carry flag is bit 29. With cpsr at 0x60000010 the shift gives 3 and the mask leaves 1. The
   result is 0 or 1, the form a carry operand takes, and it is read from the state directly, with
   no call through the table. */
static inline uint32_t cpsr_c(void) { return (g_ovl->cpu->cpsr >> 29) & 1u; }
static inline int runtime_trace_enabled(void) { return *g_ovl->trace_enabled != 0; }

/* The wrappers are static inline so that each overlay source has its own copies and none becomes
   an exported symbol. This one also widens the callback's 8-bit answer to 32 bits. */
static inline uint32_t runtime_should_yield(void) { return g_ovl->should_yield(); }
static inline void runtime_insn_fp(void) { g_ovl->runtime_insn_fp(); }
static inline void runtime_tick(uint32_t c) { g_ovl->runtime_tick(c); }
static inline int arm_cond_passes(uint32_t c) { return g_ovl->arm_cond_passes(c); }
static inline void arm_set_nz(uint32_t r) { g_ovl->arm_set_nz(r); }
static inline void arm_set_nzc_logic(uint32_t r, uint32_t c) { g_ovl->arm_set_nzc_logic(r, c); }
static inline void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t r) {
    g_ovl->arm_set_nzcv_add(a, b, r);
}
/* The carry comes before the result here and in arm_set_nzcv_sbc, whereas the add and sub forms
   have the result third. The result is worked out by the caller and passed in. */
static inline void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) {
    g_ovl->arm_set_nzcv_adc(a, b, c, r);
}
static inline void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) {
    g_ovl->arm_set_nzcv_sub(a, b, r);
}
static inline void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t c, uint32_t r) {
    g_ovl->arm_set_nzcv_sbc(a, b, c, r);
}
static inline uint32_t bus_read_u8(uint32_t a) { return g_ovl->bus_read_u8(a); }
static inline uint32_t bus_read_u16(uint32_t a) { return g_ovl->bus_read_u16(a); }
static inline uint32_t bus_read_u32(uint32_t a) { return g_ovl->bus_read_u32(a); }
static inline void bus_write_u8(uint32_t a, uint32_t v) { g_ovl->bus_write_u8(a, v); }
static inline void bus_write_u16(uint32_t a, uint32_t v) { g_ovl->bus_write_u16(a, v); }
static inline void bus_write_u32(uint32_t a, uint32_t v) { g_ovl->bus_write_u32(a, v); }
static inline uint32_t runtime_mem_cycles(uint32_t a, uint32_t w, int seq) {
    return g_ovl->runtime_mem_cycles(a, w, seq);
}
static inline uint32_t runtime_mul_cycles(uint32_t op, int sg, uint32_t extra) {
    return g_ovl->runtime_mul_cycles(op, sg, extra);
}
static inline void runtime_call_push_return(uint32_t r) { g_ovl->runtime_call_push_return(r); }
static inline int runtime_call_should_return(uint32_t t) {
    return g_ovl->runtime_call_should_return(t);
}
static inline void runtime_call_cancel_return(uint32_t r) { g_ovl->runtime_call_cancel_return(r); }
static inline void runtime_dispatch(uint32_t t) { g_ovl->runtime_dispatch(t); }
static inline void runtime_dispatch_with_exchange(uint32_t t) {
    g_ovl->runtime_dispatch_with_exchange(t);
}
static inline void runtime_idle_backedge(uint32_t head) { g_ovl->runtime_idle_backedge(head); }
/* The order kind, pc, addr, value, aux is fixed by the table entry, whose five words are all of
   one type. */
static inline void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value,
                                       uint32_t aux) {
    g_ovl->runtime_trace_event(kind, pc, addr, value, aux);
}
static inline void runtime_swi(uint32_t comment) { g_ovl->runtime_swi(comment); }
static inline uint32_t runtime_mrs_cpsr(void) { return g_ovl->runtime_mrs_cpsr(); }
static inline uint32_t runtime_mrs_spsr(void) { return g_ovl->runtime_mrs_spsr(); }
static inline void runtime_msr_cpsr(uint32_t v, uint32_t mask) { g_ovl->runtime_msr_cpsr(v, mask); }
static inline void runtime_msr_spsr(uint32_t v, uint32_t mask) { g_ovl->runtime_msr_spsr(v, mask); }
static inline uint32_t runtime_read_user_reg(uint32_t r) { return g_ovl->runtime_read_user_reg(r); }
static inline void runtime_write_user_reg(uint32_t r, uint32_t v) {
    g_ovl->runtime_write_user_reg(r, v);
}
static inline void runtime_exception_return(uint32_t t) { g_ovl->runtime_exception_return(t); }
static inline void runtime_restore_cpsr_from_spsr(void) { g_ovl->runtime_restore_cpsr_from_spsr(); }
/* The name is handed on as a pointer, with no copy made on this side. */
static inline void runtime_unimplemented_op(const char* name, uint32_t pc) {
    g_ovl->unimplemented_op(name, pc);
}
static inline int gba_mod_function_entry(uint32_t addr, int thumb, ArmCpuState* cpu) {
    return g_ovl->gba_mod_function_entry(addr, thumb, cpu);
}

#endif /* OVERLAY_RUNTIME_ARM_H */
