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

/* Cycles left until the earliest device event, less one: the devices are
 * caught up when it goes negative (the inline tick then tests one sign). */
extern int64_t g_event_countdown;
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
 * every access of that width to the full path. `wait` holds the region's
 * wait states (as g_runtime_wait's row), so that pricing an access and
 * serving it read one entry. */
typedef struct RuntimeMemWindow {
    uint8_t* base;
    uint32_t mask;
    uint32_t lo;
    uint32_t count1;
    uint32_t count2;
    uint32_t count4;
    uint8_t wait[4];
} RuntimeMemWindow;

/* Indexed by the top byte of an address; every byte has its entry, so the
 * lookup needs no range test. */
extern RuntimeMemWindow g_runtime_read_window[256];
extern RuntimeMemWindow g_runtime_write_window[256];
/* Wait states by top-byte nibble: narrow non-sequential, narrow sequential,
 * word non-sequential, word sequential. */
extern uint8_t g_runtime_wait[16][4];

/* Nonzero: the runtime's tick only counts, into its shadow counter. */
extern int g_runtime_shadow_tick;

/* One idle-loop site (the loop head of a marked back edge) as idle-loop
 * elision keeps it: the state at the last pass and the measured period. The
 * sites live in a fixed open-addressed table of RUNTIME_IDLE_SITES slots,
 * each site from its home slot on, so that the inline back-edge path finds
 * a site in its home slot without a call. */
typedef struct RuntimeIdleSite {
    uint32_t regs[16]; /* r0-r14 at the last pass; the last word is not compared */
    uint32_t cpsr;
    uint32_t key; /* loop head | 1; 0 while the slot is empty */
    uint64_t cycles;
    uint64_t epoch;
    uint64_t period;
    int32_t repeats;
    uint8_t period_known;
    uint8_t valid;
    uint8_t reserved0[2];
    uint64_t wait_epoch; /* the access timings the period was measured under */
    uint8_t reserved[8]; /* a slot is 128 bytes: the index is a shift */
} RuntimeIdleSite;

#define RUNTIME_IDLE_SITES 4096u
extern RuntimeIdleSite g_runtime_idle_sites[RUNTIME_IDLE_SITES];
/* Nonzero while elision may act on a back edge: switched on and not in
 * session mode (shadow mode is tested on its own). */
extern uint32_t g_runtime_idle_active;

/* A loop head passed with bit 0 set names a loop that is its branch alone. */
static inline uint32_t rt_idle_home(uint32_t site) { return ((site & ~1u) * 0x9E3779B1u) >> 20; }

/* The out-of-line halves of the fast paths. */
uint32_t runtime_should_yield_slow(void);
void runtime_tick_slow(uint32_t cycles);

/* ---- Fast paths --------------------------------------------------------
 * The common case of the hottest entry points, written once here. The
 * runtime's own entry points are these same functions; translated units
 * built with CORVANE_RUNTIME_INLINE expand them at every call site, even in
 * the largest translated functions, where the compiler would otherwise stop
 * inlining. */

#if defined(__GNUC__) && !defined(__TINYC__)
#define RT_INLINE static inline __attribute__((always_inline))
#else
#define RT_INLINE static inline
#endif

/* Nonzero when the yield check must take its full path. BIOS code keeps the
 * bus's prefetch latch current, which the full path does. */
RT_INLINE int rt_yield_check_due(void) {
    return g_runtime_attention != 0 || g_cpu.R[15] <= 0x3FFFu;
}

RT_INLINE uint32_t rt_should_yield(void) {
    if (rt_yield_check_due()) return runtime_should_yield_slow();
    return 0;
}

/* Counts an instruction's cycles; nonzero when the full path is due. */
RT_INLINE int rt_count_cycles(uint32_t cycles) {
    g_runtime_cycles += cycles;
    return (g_event_countdown -= (int64_t)cycles) < 0;
}

RT_INLINE void rt_tick(uint32_t cycles) {
    if (rt_count_cycles(cycles)) runtime_tick_slow(cycles);
}

RT_INLINE uint32_t rt_mem_cycles(uint32_t address, uint32_t size, int sequential) {
    const uint8_t* row = g_runtime_read_window[address >> 24].wait;
    return row[(size == 4u ? 2u : 0u) + (sequential ? 1u : 0u)];
}

RT_INLINE uint32_t rt_mul_cycles(uint32_t operand, int is_signed, uint32_t extra) {
    return arm_rule_mul_cycles(operand, is_signed, extra);
}

RT_INLINE int rt_cond_passes(uint32_t cond) { return arm_rule_cond_passes(cond, g_cpu.cpsr); }

RT_INLINE void rt_set_nz(uint32_t r) { g_cpu.cpsr = arm_rule_nz(g_cpu.cpsr, r); }

RT_INLINE void rt_set_nzc_logic(uint32_t r, uint32_t carry) {
    g_cpu.cpsr = arm_rule_nzc(g_cpu.cpsr, r, carry);
}

RT_INLINE void rt_set_nzcv_add(uint32_t a, uint32_t b, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, r < a, arm_rule_add_overflow(a, b, r));
}

RT_INLINE void rt_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, arm_rule_add_carry(a, b, carry_in),
                               arm_rule_add_overflow(a, b, r));
}

RT_INLINE void rt_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, a >= b, arm_rule_sub_overflow(a, b, r));
}

RT_INLINE void rt_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t r) {
    g_cpu.cpsr = arm_rule_nzcv(g_cpu.cpsr, r, arm_rule_add_carry(a, ~b, carry_in),
                               arm_rule_sub_overflow(a, b, r));
}

/* Nonzero when the window serves a `width`-byte access at `address`;
 * *host then points at its bytes. */
RT_INLINE int rt_window(const RuntimeMemWindow* table, uint32_t address, uint32_t width,
                        uint8_t** host) {
    const RuntimeMemWindow* w = &table[address >> 24];
    const uint32_t off = (address & w->mask) - w->lo;
    const uint32_t count = width == 1u ? w->count1 : (width == 2u ? w->count2 : w->count4);
    *host = w->base + off;
    return off < count;
}

/* The window serving a `width`-byte access at `address`, or null. */
RT_INLINE uint8_t* rt_window_host(const RuntimeMemWindow* table, uint32_t address,
                                  uint32_t width) {
    uint8_t* p;
    return rt_window(table, address, width, &p) ? p : 0;
}

RT_INLINE uint32_t rt_read_u8(uint32_t a) {
    uint8_t* p;
    return rt_window(g_runtime_read_window, a, 1, &p) ? *p : bus_read_u8(a);
}

RT_INLINE uint32_t rt_read_u16(uint32_t a) {
    uint8_t* p;
    uint16_t v;
    if (!rt_window(g_runtime_read_window, a, 2, &p)) return bus_read_u16(a);
    memcpy(&v, p, 2);
    return v;
}

RT_INLINE uint32_t rt_read_u32(uint32_t a) {
    uint8_t* p;
    uint32_t v;
    if (!rt_window(g_runtime_read_window, a, 4, &p)) return bus_read_u32(a);
    memcpy(&v, p, 4);
    return v;
}

RT_INLINE void rt_write_u8(uint32_t a, uint32_t v) {
    uint8_t* p;
    if (!rt_window(g_runtime_write_window, a, 1, &p)) {
        bus_write_u8(a, v);
        return;
    }
    *p = (uint8_t)v;
    ++g_idle_disturb_epoch;
}

RT_INLINE void rt_write_u16(uint32_t a, uint32_t v) {
    uint8_t* p;
    uint16_t h = (uint16_t)v;
    if (!rt_window(g_runtime_write_window, a, 2, &p)) {
        bus_write_u16(a, v);
        return;
    }
    memcpy(p, &h, 2);
    ++g_idle_disturb_epoch;
}

RT_INLINE void rt_write_u32(uint32_t a, uint32_t v) {
    uint8_t* p;
    if (!rt_window(g_runtime_write_window, a, 4, &p)) {
        bus_write_u32(a, v);
        return;
    }
    memcpy(p, &v, 4);
    ++g_idle_disturb_epoch;
}

/* Nonzero when r0-r14 or the CPSR differ from the site's last pass. */
#if defined(__GNUC__) && !defined(__TINYC__) && defined(__SSE2__)
typedef uint32_t RtWords4 __attribute__((vector_size(16)));
RT_INLINE RtWords4 rt_words4(const uint32_t* p) {
    RtWords4 v;
    memcpy(&v, p, sizeof v);
    return v;
}
RT_INLINE int rt_words4_differ(RtWords4 d) {
    uint64_t lo;
    uint64_t hi;
    memcpy(&lo, &d, 8);
    memcpy(&hi, (const char*)&d + 8, 8);
    return (lo | hi) != 0;
}
RT_INLINE int rt_idle_state_differs(const RuntimeIdleSite* s) {
    static const RtWords4 not_r15 = {~0u, ~0u, ~0u, 0u};
    /* Loop counters and loaded values mostly sit in r0-r3: decided there first. */
    if (rt_words4_differ(rt_words4(&g_cpu.R[0]) ^ rt_words4(&s->regs[0]))) return 1;
    return rt_words4_differ((rt_words4(&g_cpu.R[4]) ^ rt_words4(&s->regs[4])) |
                            (rt_words4(&g_cpu.R[8]) ^ rt_words4(&s->regs[8])) |
                            ((rt_words4(&g_cpu.R[12]) ^ rt_words4(&s->regs[12])) & not_r15)) ||
           g_cpu.cpsr != s->cpsr;
}
#else
RT_INLINE int rt_idle_state_differs(const RuntimeIdleSite* s) {
    return memcmp(g_cpu.R, s->regs, 15 * sizeof(uint32_t)) != 0 || g_cpu.cpsr != s->cpsr;
}
#endif

/* A pass whose state differs from the last pass's cannot match; it only
 * takes the snapshot, which is all the full path would do with it (a period
 * measured before stays known there too). */
RT_INLINE void rt_idle_backedge(uint32_t site) {
    RuntimeIdleSite* s = &g_runtime_idle_sites[rt_idle_home(site)];
    if (s->key == (site | 1u) && g_runtime_idle_active && !g_runtime_shadow_tick &&
        rt_idle_state_differs(s)) {
        memcpy(s->regs, g_cpu.R, sizeof s->regs);
        s->cpsr = g_cpu.cpsr;
        s->cycles = g_runtime_cycles;
        s->epoch = g_idle_disturb_epoch;
        s->repeats = 0;
        return;
    }
    runtime_idle_backedge(site);
}

#ifdef CORVANE_RUNTIME_INLINE
/* Right after a yield check that took its fast path the compiler knows the
 * attention word is zero, so the fingerprint test folds away. */
#define g_runtime_insn_trace (g_runtime_attention & RUNTIME_ATTENTION_INSN_TRACE)
#define runtime_should_yield() rt_should_yield()
#define runtime_tick(c) rt_tick(c)
#define runtime_mem_cycles(a, s, q) rt_mem_cycles(a, s, q)
#define runtime_mul_cycles(o, s, e) rt_mul_cycles(o, s, e)
#define runtime_idle_backedge(pc) rt_idle_backedge(pc)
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

/* Plain static inline: this block is copied into the overlay header, which
 * has no RT_INLINE. */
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
