/*
 * Defines the guest cycle counter and answers pc queries from r15.
 */
#include "runtime/runtime_services.h"

#include "runtime/cpu_state.h"

extern "C" {

uint64_t g_runtime_cycles = 0;

uint32_t runtime_current_pc(void) {
    return g_cpu.R[15];
}

}  // extern "C"
