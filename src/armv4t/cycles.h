// The instruction-independent part of the guest cycle model, shared by the
// reference interpreter, emitted code and the runtime's multiply pricing so
// that all of them charge the same numbers. Memory wait states come from the
// bus and are added by the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "armv4t/instr.h"

namespace armv4t {

namespace cycles_detail {

inline constexpr size_t kOpCount = static_cast<size_t>(IrOp::Msr) + 1;

constexpr std::array<uint8_t, kOpCount> make_base_table() {
    std::array<uint8_t, kOpCount> t{};
    for (auto& c : t) c = 1;
    // Branches and swi refill the pipeline; swaps do a read and a write.
    for (IrOp op :
         {IrOp::B, IrOp::Bl, IrOp::Bx, IrOp::Blx, IrOp::BlLo, IrOp::Swp, IrOp::Swpb, IrOp::Swi})
        t[static_cast<size_t>(op)] = 3;
    // Loads spend an internal cycle moving the datum into the register file.
    for (IrOp op : {IrOp::Ldr, IrOp::Ldrb, IrOp::Ldrh, IrOp::Ldrsb, IrOp::Ldrsh, IrOp::Ldm})
        t[static_cast<size_t>(op)] = 2;
    return t;
}

inline constexpr auto kBaseCycles = make_base_table();

}  // namespace cycles_detail

// Fixed cost of an operation before memory, multiplier and r15-refill terms.
// Inline: the interpreter prices every instruction with it.
inline uint32_t instr_cycle_base(IrOp op) {
    const auto i = static_cast<size_t>(op);
    return i < cycles_detail::kOpCount ? cycles_detail::kBaseCycles[i] : 1;
}

// The whole cost of an executed instruction except its memory accesses and
// multiplier: the base, the internal cycle of a register-specified shift and
// the pipeline refill of a data-side write to r15.
uint32_t instr_fixed_cycles(const Instr& ins);

// `base` plus the number of significant bytes (1-4) of the multiplier
// operand; `is_signed` lets a run of leading ones end early as well.
uint32_t mul_wait_cycles(uint32_t operand, bool is_signed, uint32_t base);

// The arguments mul_wait_cycles takes for one of the six multiplies: the
// register holding the multiplier operand, and the cycles the accumulate and
// long forms add on top.
struct MulPricing {
    uint8_t operand_reg;
    bool is_signed;
    uint32_t extra;
};

constexpr MulPricing mul_pricing(const Instr& ins) {
    switch (ins.op) {
        case IrOp::Mla:
            return {ins.rs, true, 1};
        case IrOp::Umull:
            return {ins.rs, false, 1};
        case IrOp::Umlal:
            return {ins.rs, false, 2};
        case IrOp::Smull:
            return {ins.rs, true, 1};
        case IrOp::Smlal:
            return {ins.rs, true, 2};
        default:
            // A Thumb MUL's multiplier operand is its destination, which the
            // record holds in rm.
            return {ins.thumb ? ins.rm : ins.rs, true, 0};
    }
}

}  // namespace armv4t
