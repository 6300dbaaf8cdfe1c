/* The contract between translated guest code and the guest CPU runtime: the
 * entry points that generated functions call, the globals they read and
 * write, the helper names the emitted template presumes, and the static
 * dispatch tables the build links in. Generated translation units include
 * this header and nothing else of the runtime; it is plain C so that the same
 * text compiles with gcc and tcc as C and with g++ as C++.
 *
 * Rules both sides keep (the reference interpreter is the arbiter):
 * - r15 holds the executing instruction's address while its code runs and the
 *   next instruction's address whenever runtime_tick runs.
 * - Only BX (runtime_dispatch_with_exchange) changes the instruction set from
 *   bit 0 of a target. MOV pc, LDR pc, LDM/POP {pc} keep the current set, as
 *   ARMv4T does: their targets arrive with bits 1-0 (ARM data processing and
 *   LDR) or bit 0 (Thumb, LDM) already cleared, and runtime_dispatch also
 *   ignores bit 0.
 * - Exception returns (S-form data processing into r15, LDM^ with r15 in a
 *   privileged mode) take the whole CPSR, T included, from the SPSR;
 *   runtime_exception_return stores the target into r15 exactly as given
 *   (data processing passes its result unmasked, LDM^ with bit 0 clear).
 * - A translated SWI ticks its 3 cycles before runtime_swi, with r15 already
 *   holding the next address; runtime_swi itself charges nothing more. */
#ifndef CORVANE_RUNTIME_RUNTIME_ARM_H
#define CORVANE_RUNTIME_RUNTIME_ARM_H

#include <stdint.h>
#include <string.h>

#include "armv4t/arm_rules.h"
#include "runtime/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Globals that translated code reads or writes ---------------------- */

/* Nonzero: the dispatched entry is a resume row; the function jumps there. */
extern uint32_t g_runtime_resume_pc;
/* overlay header: types */
/* Called with a translated function's guest address at its entry. */
typedef void (*RuntimeFnEntryHook)(uint32_t guest_address);
/* overlay header: end */
extern RuntimeFnEntryHook g_runtime_fn_entry_hook;
/* Nonzero: every instruction records a fingerprint first. */
extern int g_runtime_insn_trace;
/* Nonzero: stores and loop back edges record trace events. */
extern int g_runtime_trace_enabled;

/* ---- The 31 entry points of translated code --------------------------- */

/* Only the low byte of the answer counts. */
uint32_t runtime_should_yield(void);
void runtime_tick(uint32_t cycles);
uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, int sequential);
uint32_t runtime_mul_cycles(uint32_t operand, int is_signed, uint32_t extra);
void runtime_idle_backedge(uint32_t loop_head);

uint32_t bus_read_u8(uint32_t address);
uint32_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint32_t value);
void bus_write_u16(uint32_t address, uint32_t value);
void bus_write_u32(uint32_t address, uint32_t value);

int arm_cond_passes(uint32_t cond);
void arm_set_nz(uint32_t result);
void arm_set_nzc_logic(uint32_t result, uint32_t carry);
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);

uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
void runtime_msr_cpsr(uint32_t value, uint32_t field_mask);
void runtime_msr_spsr(uint32_t value, uint32_t field_mask);
void runtime_exception_return(uint32_t target);

void runtime_dispatch(uint32_t target);
void runtime_dispatch_with_exchange(uint32_t target);
void runtime_call_push_return(uint32_t return_address);
void runtime_call_cancel_return(uint32_t return_address);
int runtime_call_should_return(uint32_t target);

void runtime_swi(uint32_t comment);
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value,
                         uint32_t aux);
void runtime_insn_fp(void);

/* ---- Further entry points the emitted template can name ---------------- */

uint32_t runtime_read_user_reg(uint32_t reg);
void runtime_write_user_reg(uint32_t reg, uint32_t value);
void runtime_restore_cpsr_from_spsr(void);
/* Reports the operation and address and ends the process. */
void runtime_unimplemented_op(const char* name, uint32_t pc);
/* Nonzero: a mod hook ran the function in its place. */
int gba_mod_function_entry(uint32_t guest_address, int thumb, ArmCpuState* cpu);
/* The operand of a data-processing immediate fetched at run time. */
uint32_t runtime_thumb_alu_immediate(uint32_t pc, uint32_t imm);

/* Used by overlays, the interpreter bridge and the run loop only. */
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, int set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, int set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, int set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, int set_carry);
void runtime_irq(uint32_t return_address);

/* Used by the run loop and tools. */
void runtime_init(void* bus_handle);
void runtime_shutdown(void);
int runtime_has_static_entry(uint32_t pc, int thumb);
uint32_t runtime_call_stack_depth(void);
const uint32_t* runtime_call_stack_data(void);
void runtime_call_stack_restore(const uint32_t* values, uint32_t count);
void runtime_note_interpreted_exception_return(uint32_t old_mode);
uint32_t runtime_dispatch_miss(uint32_t pc);
uint32_t runtime_bridge_interpret(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t max_insns);
void runtime_force_interp_step(void);
/* Interpreted instructions until a yield check stops the guest. */
void runtime_force_interp_run(void);

/* ---- State the inline fast paths read --------------------------------- */

/* Cycles left until the earliest device event; the devices are caught up
 * when it reaches 0 or less. */
extern int64_t g_event_budget;
/* Guest cycles since the last trace reset. */
extern uint64_t g_runtime_cycles;
/* Nonzero while anything may make a yield check answer other than 0: a halt,
 * a frame to present, a quit, a break point, a diagnostic that looks at
 * every instruction. */
extern uint32_t g_runtime_attention;
/* The attention bit that mirrors g_runtime_insn_trace. */
#define RUNTIME_ATTENTION_INSN_TRACE 0x100u
/* Counts accesses that can disturb an idle loop. */
extern uint64_t g_idle_disturb_epoch;

/* One guest memory region as the inline access paths see it: offsets
 * (address AND mask) from `lo` on, of which the first count_w are valid
 * starts of a w-byte access, live at base + offset - lo. A count of 0 sends
 * every access of that width to the full path. */
typedef struct RuntimeMemWindow {
    uint8_t* base;
    uint32_t mask;
    uint32_t lo;
    uint32_t count1;
    uint32_t count2;
    uint32_t count4;
} RuntimeMemWindow;

/* Indexed by the top byte of an address below 0x10000000. */
extern RuntimeMemWindow g_runtime_read_window[16];
extern RuntimeMemWindow g_runtime_write_window[16];
/* Wait states by top-byte nibble: narrow non-sequential, narrow sequential,
 * word non-sequential, word sequential. */
extern const uint8_t (*g_runtime_wait)[4];

/* The out-of-line halves of the fast paths. */
uint32_t runtime_should_yield_slow(void);
void runtime_tick_slow(uint32_t cycles);

/* ---- Fast paths --------------------------------------------------------
 * The common case of the hottest entry points, written once here. The
 * runtime's own entry points are these same functions; translated units
 * built with CORVANE_RUNTIME_INLINE expand them at every call site. */

static inline uint32_t rt_should_yield(void) {
    /* BIOS code keeps the bus's prefetch latch current, which the full path does. */
    if (g_runtime_attention != 0 || g_cpu.R[15] <= 0x3FFFu) return runtime_should_yield_slow();
    return 0;
}

static inline void rt_tick(uint32_t cycles) {
    g_runtime_cycles += cycles;
    if ((g_event_budget -= (int64_t)cycles) <= 0) runtime_tick_slow(cycles);
}

static inline uint32_t rt_mem_cycles(uint32_t address, uint32_t size, int sequential) {
    const uint8_t* row = g_runtime_wait[(address >> 24) & 15u];
    return row[(size == 4u ? 2u : 0u) + (sequential ? 1u : 0u)];
}

static inline uint32_t rt_mul_cycles(uint32_t operand, int is_signed, uint32_t extra) {
    return arm_rule_mul_cycles(operand, is_signed, extra);
}

static inline int rt_cond_passes(uint32_t cond) { return arm_rule_cond_passes(cond, g_cpu.cpsr); }

static inline void rt_set_nz(uint32_t r) { g_cpu.cpsr = arm_rule_nz(g_cpu.cpsr, r); }

static inline void rt_set_nzc_logic(uint32_t r, uint32_t carry) {
    g_cpu.cpsr = (arm_rule_nz(g_cpu.cpsr, r) & ~ARM_CPSR_C) | (carry ? ARM_CPSR_C : 0u);
}

static inline void rt_set_nzcv_add(uint32_t a, uint32_t b, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, r < a, arm_rule_add_overflow(a, b, r));
}

static inline void rt_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, arm_rule_add_carry(a, b, carry_in),
                               arm_rule_add_overflow(a, b, r));
}

static inline void rt_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, a >= b, arm_rule_sub_overflow(a, b, r));
}

static inline void rt_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, arm_rule_add_carry(a, ~b, carry_in),
                               arm_rule_sub_overflow(a, b, r));
}

/* The window serving a `width`-byte access at `address`, or null. */
static inline uint8_t* rt_window_host(const RuntimeMemWindow* table, uint32_t address,
                                      uint32_t width) {
    const RuntimeMemWindow* w;
    uint32_t off;
    uint32_t count;
    if (address >= 0x10000000u) return 0;
    w = &table[address >> 24];
    off = (address & w->mask) - w->lo;
    count = width == 1u ? w->count1 : (width == 2u ? w->count2 : w->count4);
    return off < count ? w->base + off : 0;
}

static inline uint32_t rt_read_u8(uint32_t a) {
    const uint8_t* p = rt_window_host(g_runtime_read_window, a, 1);
    return p ? *p : bus_read_u8(a);
}

static inline uint32_t rt_read_u16(uint32_t a) {
    const uint8_t* p = rt_window_host(g_runtime_read_window, a, 2);
    uint16_t v;
    if (!p) return bus_read_u16(a);
    memcpy(&v, p, 2);
    return v;
}

static inline uint32_t rt_read_u32(uint32_t a) {
    const uint8_t* p = rt_window_host(g_runtime_read_window, a, 4);
    uint32_t v;
    if (!p) return bus_read_u32(a);
    memcpy(&v, p, 4);
    return v;
}

static inline void rt_write_u8(uint32_t a, uint32_t v) {
    uint8_t* p = rt_window_host(g_runtime_write_window, a, 1);
    if (!p) {
        bus_write_u8(a, v);
        return;
    }
    *p = (uint8_t)v;
    ++g_idle_disturb_epoch;
}

static inline void rt_write_u16(uint32_t a, uint32_t v) {
    uint8_t* p = rt_window_host(g_runtime_write_window, a, 2);
    uint16_t h = (uint16_t)v;
    if (!p) {
        bus_write_u16(a, v);
        return;
    }
    memcpy(p, &h, 2);
    ++g_idle_disturb_epoch;
}

static inline void rt_write_u32(uint32_t a, uint32_t v) {
    uint8_t* p = rt_window_host(g_runtime_write_window, a, 4);
    if (!p) {
        bus_write_u32(a, v);
        return;
    }
    memcpy(p, &v, 4);
    ++g_idle_disturb_epoch;
}

#ifdef CORVANE_RUNTIME_INLINE
/* Right after a yield check that took its fast path the compiler knows the
 * attention word is zero, so the fingerprint test folds away. */
#define g_runtime_insn_trace (g_runtime_attention & RUNTIME_ATTENTION_INSN_TRACE)
#define runtime_should_yield() rt_should_yield()
#define runtime_tick(c) rt_tick(c)
#define runtime_mem_cycles(a, s, q) rt_mem_cycles(a, s, q)
#define runtime_mul_cycles(o, s, e) rt_mul_cycles(o, s, e)
#define arm_cond_passes(c) rt_cond_passes(c)
#define arm_set_nz(r) rt_set_nz(r)
#define arm_set_nzc_logic(r, c) rt_set_nzc_logic(r, c)
#define arm_set_nzcv_add(a, b, r) rt_set_nzcv_add(a, b, r)
#define arm_set_nzcv_adc(a, b, c, r) rt_set_nzcv_adc(a, b, c, r)
#define arm_set_nzcv_sub(a, b, r) rt_set_nzcv_sub(a, b, r)
#define arm_set_nzcv_sbc(a, b, c, r) rt_set_nzcv_sbc(a, b, c, r)
#define bus_read_u8(a) rt_read_u8(a)
#define bus_read_u16(a) rt_read_u16(a)
#define bus_read_u32(a) rt_read_u32(a)
#define bus_write_u8(a, v) rt_write_u8(a, v)
#define bus_write_u16(a, v) rt_write_u16(a, v)
#define bus_write_u32(a, v) rt_write_u32(a, v)
#endif

/* ---- Names the template presumes in scope ------------------------------
 * Overlays see the same text, with g_cpu and the globals reached through
 * their callback table. */

/* overlay header: helpers */
#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u
#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_T_BIT 0x20u

static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }
static inline int runtime_trace_enabled(void) { return g_runtime_trace_enabled != 0; }
/* overlay header: end */

/* ---- Static dispatch tables -------------------------------------------- */

/* One row: a function's own entry, or a resume row inside a function (the
 * function then starts with g_runtime_resume_pc set to `pc`). */
typedef struct DispatchEntry {
    uint32_t pc; /* bit 0 always clear */
    uint8_t thumb;
    uint8_t resume;
    void (*fn)(void);
} DispatchEntry;

/* Sorted by pc; rows sharing a pc list the function's own row first. */
extern const DispatchEntry kDispatchTable[];
extern const uint32_t kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const uint32_t kBiosDispatchTableLen;

/* ---- Overlay callback table --------------------------------------------
 * Overlay libraries are compiled apart from the program and reach the
 * runtime only through this table, which the overlay loader fills once and
 * hands to every library's overlay_init. The order of the slots is the
 * binary interface and never changes within one ABI version.
 *
 * The slot list below is the one description of the table: the record is
 * declared from it here, the loader fills it from it (so every entry point
 * is checked against its prototype above), and the build generates the
 * overlay header from it (overlay_runtime_arm.h, which routes each name the
 * emitted text uses through its slot).
 *   DATA(type, slot, global)                the address of the runtime global
 *   FN(ret, name, entry, (params), (args))  the runtime function `entry`,
 *                                           called `name` by emitted text */

#define GBA_OVERLAY_ABI_VERSION 5u
#define GBA_OVERLAY_SLOT_COUNT 47

#define GBA_OVERLAY_SLOTS(DATA, FN)                                                              \
    DATA(ArmCpuState, cpu, g_cpu)                                                                 \
    DATA(int, insn_trace, g_runtime_insn_trace)                                                   \
    DATA(uint64_t, cycles, g_runtime_cycles)                                                      \
    DATA(uint32_t, break_pc, g_runtime_break_pc)                                                  \
    FN(uint32_t, bus_read_u32, bus_read_u32, (uint32_t address), (address))                       \
    FN(uint32_t, bus_read_u16, bus_read_u16, (uint32_t address), (address))                       \
    FN(uint32_t, bus_read_u8, bus_read_u8, (uint32_t address), (address))                         \
    FN(void, bus_write_u32, bus_write_u32, (uint32_t address, uint32_t value), (address, value))  \
    FN(void, bus_write_u16, bus_write_u16, (uint32_t address, uint32_t value), (address, value))  \
    FN(void, bus_write_u8, bus_write_u8, (uint32_t address, uint32_t value), (address, value))    \
    FN(int, arm_cond_passes, arm_cond_passes, (uint32_t cond), (cond))                            \
    FN(uint32_t, arm_shift_lsl, arm_shift_lsl, (uint32_t value, uint32_t amount, int set_carry),  \
       (value, amount, set_carry))                                                                \
    FN(uint32_t, arm_shift_lsr, arm_shift_lsr, (uint32_t value, uint32_t amount, int set_carry),  \
       (value, amount, set_carry))                                                                \
    FN(uint32_t, arm_shift_asr, arm_shift_asr, (uint32_t value, uint32_t amount, int set_carry),  \
       (value, amount, set_carry))                                                                \
    FN(uint32_t, arm_shift_ror, arm_shift_ror, (uint32_t value, uint32_t amount, int set_carry),  \
       (value, amount, set_carry))                                                                \
    FN(void, arm_set_nz, arm_set_nz, (uint32_t result), (result))                                 \
    FN(void, arm_set_nzc_logic, arm_set_nzc_logic, (uint32_t result, uint32_t carry),             \
       (result, carry))                                                                           \
    FN(void, arm_set_nzcv_add, arm_set_nzcv_add, (uint32_t a, uint32_t b, uint32_t result),       \
       (a, b, result))                                                                            \
    FN(void, arm_set_nzcv_adc, arm_set_nzcv_adc,                                                  \
       (uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result), (a, b, carry_in, result))    \
    FN(void, arm_set_nzcv_sub, arm_set_nzcv_sub, (uint32_t a, uint32_t b, uint32_t result),       \
       (a, b, result))                                                                            \
    FN(void, arm_set_nzcv_sbc, arm_set_nzcv_sbc,                                                  \
       (uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result), (a, b, carry_in, result))    \
    FN(void, runtime_dispatch, runtime_dispatch, (uint32_t target), (target))                     \
    FN(void, runtime_dispatch_with_exchange, runtime_dispatch_with_exchange, (uint32_t target),   \
       (target))                                                                                  \
    FN(void, runtime_call_push_return, runtime_call_push_return, (uint32_t return_address),       \
       (return_address))                                                                          \
    FN(int, runtime_call_should_return, runtime_call_should_return, (uint32_t target), (target))  \
    FN(void, runtime_call_cancel_return, runtime_call_cancel_return, (uint32_t return_address),   \
       (return_address))                                                                          \
    FN(void, runtime_tick, runtime_tick, (uint32_t cycles), (cycles))                             \
    FN(uint8_t, runtime_should_yield, ovl_should_yield, (void), ())                               \
    FN(uint32_t, runtime_mem_cycles, runtime_mem_cycles,                                          \
       (uint32_t address, uint32_t size, int sequential), (address, size, sequential))            \
    FN(uint32_t, runtime_mul_cycles, runtime_mul_cycles,                                          \
       (uint32_t operand, int is_signed, uint32_t extra), (operand, is_signed, extra))            \
    FN(void, runtime_swi, runtime_swi, (uint32_t comment), (comment))                             \
    FN(void, runtime_irq, runtime_irq, (uint32_t return_address), (return_address))              \
    FN(uint32_t, runtime_mrs_cpsr, runtime_mrs_cpsr, (void), ())                                  \
    FN(uint32_t, runtime_mrs_spsr, runtime_mrs_spsr, (void), ())                                  \
    FN(void, runtime_msr_cpsr, runtime_msr_cpsr, (uint32_t value, uint32_t field_mask),           \
       (value, field_mask))                                                                       \
    FN(void, runtime_msr_spsr, runtime_msr_spsr, (uint32_t value, uint32_t field_mask),           \
       (value, field_mask))                                                                       \
    FN(uint32_t, runtime_read_user_reg, runtime_read_user_reg, (uint32_t reg), (reg))             \
    FN(void, runtime_write_user_reg, runtime_write_user_reg, (uint32_t reg, uint32_t value),      \
       (reg, value))                                                                              \
    FN(void, runtime_exception_return, runtime_exception_return, (uint32_t target), (target))     \
    FN(void, runtime_restore_cpsr_from_spsr, runtime_restore_cpsr_from_spsr, (void), ())          \
    FN(void, runtime_insn_fp, runtime_insn_fp, (void), ())                                        \
    FN(void, runtime_trace_event, runtime_trace_event,                                            \
       (uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux),              \
       (kind, pc, address, value, aux))                                                           \
    FN(void, runtime_unimplemented_op, runtime_unimplemented_op, (const char* name, uint32_t pc), \
       (name, pc))                                                                                \
    DATA(RuntimeFnEntryHook, fn_entry_hook, g_runtime_fn_entry_hook)                              \
    FN(void, runtime_idle_backedge, runtime_idle_backedge, (uint32_t loop_head), (loop_head))     \
    FN(int, gba_mod_function_entry, gba_mod_function_entry,                                       \
       (uint32_t guest_address, int thumb, ArmCpuState* cpu), (guest_address, thumb, cpu))        \
    DATA(int, trace_enabled, g_runtime_trace_enabled)

/* Slot 28: runtime_should_yield reduced to the low byte that counts. */
uint8_t ovl_should_yield(void);

#define GBA_OVERLAY_SLOT_DATA(type, slot, global) type* slot;
#define GBA_OVERLAY_SLOT_FN(ret, name, entry, params, args) ret(*name) params;

typedef struct GbaOverlayCallbacks {
    uint32_t version;
    GBA_OVERLAY_SLOTS(GBA_OVERLAY_SLOT_DATA, GBA_OVERLAY_SLOT_FN)
} GbaOverlayCallbacks;

#undef GBA_OVERLAY_SLOT_DATA
#undef GBA_OVERLAY_SLOT_FN

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* CORVANE_RUNTIME_RUNTIME_ARM_H */
