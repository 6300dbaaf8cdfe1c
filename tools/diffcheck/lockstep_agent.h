/* The face of one checked machine. The differential check loads the whole
 * runtime and machine twice, each copy in a link namespace of its own with
 * the translated code of the image, so the two runs share no state: one runs
 * the translated code, the other the interpreter back end. Each copy exports
 * these functions; the checker drives both and compares them at the start of
 * every guest instruction. */
#ifndef CORVANE_DIFFCHECK_LOCKSTEP_AGENT_H
#define CORVANE_DIFFCHECK_LOCKSTEP_AGENT_H

#include <stdint.h>

#include "runtime/runtime_arm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LsaWrite {
    uint32_t address;
    uint32_t width;
    uint32_t value;
} LsaWrite;

/* One interrupt taken: where it returns to and what was requested. */
typedef struct LsaIrq {
    uint32_t vector;  /* the exception vector it entered */
    uint32_t ret;     /* the address the handler returns to */
    uint32_t src;     /* IE AND IF when it was taken */
    uint32_t cpsr;    /* the CPSR it interrupted */
} LsaIrq;

typedef struct LsaCoverage {
    uint64_t dispatch_misses;     /* dispatches that found no translated function */
    uint64_t distinct_misses;     /* addresses among them */
    uint64_t interpreted;         /* instructions the self-heal bridge ran */
    uint32_t first_misses[8];     /* the lowest missed addresses */
    uint32_t first_miss_count;
    uint32_t symbols;             /* entries of the registered code-symbol map */
} LsaCoverage;

/* Builds the machine: cartridge (and BIOS, may be empty), started from the
 * BIOS's reset vector or from the state the BIOS leaves, with the save chip
 * the cartridge's signature names (`save_size` bytes, 0: the kind's usual
 * size); `interpreted` runs
 * every instruction on the interpreter and dispatches nothing. Returns 0 and
 * fills `error` (at most error_size bytes) when the cartridge is refused. */
int lsa_setup(const uint8_t* rom, uint64_t rom_size, const uint8_t* bios, uint64_t bios_size,
              uint64_t save_size, int from_reset, int interpreted, const DispatchEntry* cart,
              uint32_t cart_len,
              const DispatchEntry* bios_table, uint32_t bios_len, char* error, uint32_t error_size);

/* Answers the BIOS's arithmetic and decompression calls natively (both
 * sides alike). */
void lsa_set_bios_hle(int on);

/* Runs the machine until lsa_stop; `observer` is called at the start of every
 * guest instruction (translated, bridged or interpreted). Needs a big stack. */
void lsa_run(void (*observer)(void* user), void* user);
/* Makes lsa_run return soon (called from the observer). */
void lsa_stop(void);

void lsa_cpu(ArmCpuState* out);
uint64_t lsa_cycles(void);
/* The writes to guest memory and registers since the last call, oldest first. */
const LsaWrite* lsa_take_writes(uint32_t* count);
/* The interrupts taken since the last call, oldest first: their number
 * (which may exceed max; the newest max are copied). */
uint32_t lsa_take_irqs(LsaIrq* out, uint32_t max);
/* Interrupt handlers the runtime holds open (entered, not yet returned). */
uint32_t lsa_irq_depth(void);
/* A word of guest memory, read without side effects (no I/O registers). */
uint32_t lsa_peek32(uint32_t address);
/* The raw instruction bits at r15 in the current state, read without side effects. */
uint32_t lsa_peek_code(uint32_t address, int thumb);
void lsa_coverage(LsaCoverage* out);
/* Instructions the self-heal bridge has run so far. */
uint64_t lsa_bridged(void);
/* The memory-write trace events recorded since the last call (translated
 * code announces every store it makes; tracing is on in the translated
 * copy only), at most `max`, oldest first: pc, address, value, width. */
uint32_t lsa_take_trace_writes(LsaWrite* out, uint32_t* pcs, uint32_t max);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_DIFFCHECK_LOCKSTEP_AGENT_H */
