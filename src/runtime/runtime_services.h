// Runtime services that the machine's devices read: the program counter of
// the instruction being executed and the guest cycle counter. The I/O block
// stamps its warning lines and capture records with them. Plain C names, so
// translated code and overlay libraries share the same symbols.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Address of the instruction being executed: what it stored into r15.
uint32_t runtime_current_pc(void);

// Guest cycles retired so far; only the runtime advances it.
extern uint64_t g_runtime_cycles;

#ifdef __cplusplus
}  // extern "C"
#endif
