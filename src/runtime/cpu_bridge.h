// Converts between the runtime's guest CPU record and the interpreter's
// register file, so that the interpreter can execute an instruction on the
// live guest state. The two share their layout (the interpreter's status
// register is the architectural word as bit-fields), so a conversion is a
// copy plus the interpreter's mirror of the T bit; a caller of the
// interpreter's core can also step on the record in place through
// GuestRegisterFile.
#pragma once

#include <cstddef>
#include <cstring>

#include "armv4t/interpreter/cpu_state.h"
#include "runtime/cpu_state.h"

namespace corvane {

static_assert(offsetof(armv4t::CPUState, cpsr) == offsetof(ArmCpuState, cpsr));
static_assert(offsetof(armv4t::CPUState, fiq_r8_r12) == offsetof(ArmCpuState, fiq_r8_r12));
static_assert(offsetof(armv4t::CPUState, thumb) == sizeof(ArmCpuState));

// The guest CPU record seen as the interpreter core's register file: the
// same words under the interpreter's names, without the T mirror (the core
// keeps that only where the type has it). It may alias the record, which is
// how it is used: interp_view(g_cpu).
struct __attribute__((may_alias)) GuestRegisterFile {
    uint32_t r[16];
    armv4t::CPSR cpsr;
    uint32_t banked_sp[6];
    uint32_t banked_lr[6];
    uint32_t spsr[6];
    uint32_t usr_r8_r12[5];
    uint32_t fiq_r8_r12[5];
};

static_assert(sizeof(GuestRegisterFile) == sizeof(ArmCpuState));
static_assert(offsetof(GuestRegisterFile, cpsr) == offsetof(ArmCpuState, cpsr));
static_assert(offsetof(GuestRegisterFile, banked_sp) == offsetof(ArmCpuState, banked_sp));
static_assert(offsetof(GuestRegisterFile, banked_lr) == offsetof(ArmCpuState, banked_lr));
static_assert(offsetof(GuestRegisterFile, spsr) == offsetof(ArmCpuState, spsr));
static_assert(offsetof(GuestRegisterFile, usr_r8_r12) == offsetof(ArmCpuState, usr_r8_r12));
static_assert(offsetof(GuestRegisterFile, fiq_r8_r12) == offsetof(ArmCpuState, fiq_r8_r12));

inline GuestRegisterFile& interp_view(ArmCpuState& cpu) {
    return *reinterpret_cast<GuestRegisterFile*>(&cpu);
}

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
