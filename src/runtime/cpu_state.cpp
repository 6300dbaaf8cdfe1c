/*
 * Defines the one shared guest CPU record.
 */
#include "runtime/cpu_state.h"

extern "C" {
// Starts all zero, so its CPSR names no valid mode yet.
ArmCpuState g_cpu{};
}
