// Diagnostic rings beside the event trace: instruction fingerprints (the
// whole register file before every instruction, to compare two runs
// instruction by instruction), the interrupt log and the software-interrupt
// log, their files, and the hang dump the watchdog writes.
#pragma once

#include <cstdint>

extern "C" {

struct RuntimeFpRecord {
    uint64_t cycles;
    uint32_t pc;
    uint32_t cpsr;
    uint32_t r[16];
};

struct RuntimeIrqLogEntry {
    uint64_t cycles;
    uint32_t src;
    uint32_t ret;
    uint32_t cpsr;
    uint32_t from_halt;
};

// When set, called instead of recording a fingerprint: a checker that
// compares two runs instruction by instruction watches through it.
extern void (*g_runtime_insn_observer)(void);

void runtime_fp_reset(void);
uint32_t runtime_fp_count(void);
uint32_t runtime_fp_save_file(const char* path);
uint32_t runtime_fp_save_tail_csv(const char* path, uint32_t n);
uint32_t runtime_fp_query_pc(uint32_t pc, uint32_t n, uint64_t* out);

uint32_t runtime_irq_log_record(uint32_t src, uint32_t ret, uint32_t cpsr);
uint32_t runtime_irq_log_count(void);
uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, uint32_t n);
uint32_t runtime_irq_log_save_file(const char* path);

uint32_t runtime_swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2,
                                uint32_t lr, uint32_t iwflags);
uint32_t runtime_swi_log_save_file(const char* path);

}  // extern "C"

static_assert(sizeof(RuntimeFpRecord) == 80, "fingerprint files hold 80-byte records");
