// Converts between the runtime's guest CPU record and the interpreter's
// register file, so that the interpreter can execute an instruction on the
// live guest state. The two share their layout (the interpreter's status
// register is the architectural word as bit-fields), so a conversion is a
// copy plus the interpreter's mirror of the T bit.
#pragma once

#include <cstddef>
#include <cstring>

#include "armv4t/interpreter/cpu_state.h"
#include "runtime/cpu_state.h"

namespace corvane {

static_assert(offsetof(armv4t::CPUState, cpsr) == offsetof(ArmCpuState, cpsr));
static_assert(offsetof(armv4t::CPUState, fiq_r8_r12) == offsetof(ArmCpuState, fiq_r8_r12));
static_assert(offsetof(armv4t::CPUState, thumb) == sizeof(ArmCpuState));

// Fills every field of `out`; CPSR bits other than the flags and the mode
// are dropped, and `thumb` follows the T bit.
inline void load_arm_cpu_into_interp(const ArmCpuState& in, armv4t::CPUState& out) {
    std::memcpy(static_cast<void*>(&out), &in, sizeof in);
    out.cpsr = armv4t::CPSR::from_word(in.cpsr);
    out.thumb = out.cpsr.t;
}

// Writes every field of `out`; T comes from the status register, not from
// `thumb`.
inline void store_interp_into_arm_cpu(const armv4t::CPUState& in, ArmCpuState& out) {
    std::memcpy(&out, static_cast<const void*>(&in), sizeof out);
}

}  // namespace corvane
