// The instruction-independent part of the guest cycle model, shared by the
// reference interpreter, emitted code and the runtime's multiply pricing so
// that all of them charge the same numbers. Memory wait states come from the
// bus and are added by the caller.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"

namespace armv4t {

// Fixed cost of an operation before memory, multiplier and r15-refill terms.
uint32_t instr_cycle_base(IrOp op);

// `base` plus the number of significant bytes (1-4) of the multiplier
// operand; `is_signed` lets a run of leading ones end early as well.
uint32_t mul_wait_cycles(uint32_t operand, bool is_signed, uint32_t base);

}  // namespace armv4t
