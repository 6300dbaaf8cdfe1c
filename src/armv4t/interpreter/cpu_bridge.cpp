/*
 * Copies the guest CPU record to and from the interpreter's register file one array at a time,
 * converting the status register separately.
 */
#include "armv4t/interpreter/cpu_bridge.h"

#include <cstring>

namespace corvane {

namespace {

// Both parameters share N, so arrays of different lengths fail to compile, and sizeof(dst) covers
// the whole array.
template <typename T, std::size_t N>
void copy_array(T (&dst)[N], const T (&src)[N]) {
    std::memcpy(dst, src, sizeof(dst));
}

}  // namespace

void load_arm_cpu_into_interp(const ArmCpuState& in, armv4t::CPUState& out) {
    copy_array(out.r, in.R);
    out.cpsr = armv4t::CPSR::from_word(in.cpsr);
    // Must follow the cpsr assignment, whose T bit it mirrors.
    out.thumb = out.cpsr.t;
    copy_array(out.banked_sp, in.banked_sp);
    copy_array(out.banked_lr, in.banked_lr);
    copy_array(out.spsr, in.spsr);
    copy_array(out.usr_r8_r12, in.usr_r8_r12);
    copy_array(out.fiq_r8_r12, in.fiq_r8_r12);
}

void store_interp_into_arm_cpu(const armv4t::CPUState& in, ArmCpuState& out) {
    copy_array(out.R, in.r);
    out.cpsr = in.cpsr.word();
    copy_array(out.banked_sp, in.banked_sp);
    copy_array(out.banked_lr, in.banked_lr);
    copy_array(out.spsr, in.spsr);
    copy_array(out.usr_r8_r12, in.usr_r8_r12);
    copy_array(out.fiq_r8_r12, in.fiq_r8_r12);
}

}  // namespace corvane
