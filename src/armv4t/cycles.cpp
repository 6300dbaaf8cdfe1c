#include "armv4t/cycles.h"

#include "armv4t/arm_rules.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace armv4t {

namespace {

constexpr size_t kOpCount = static_cast<size_t>(IrOp::Msr) + 1;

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

constexpr auto kBaseCycles = make_base_table();

// A data-side write of r15 refills the pipeline. Unlike the record's
// data_writes_pc this counts the halfword and signed loads too; compares
// and stores name r15 without writing it.
bool refills_from_data(const Instr& ins) {
    const IrOp op = ins.op;
    if ((is_data_processing(op) && !is_compare(op)) || is_single_load(op)) return ins.rd == 15;
    // An empty list transfers r15 alone.
    if (op == IrOp::Ldm) return ins.block.reg_list == 0 || (ins.block.reg_list & 0x8000u) != 0;
    return false;
}

}  // namespace

uint32_t instr_cycle_base(IrOp op) {
    const auto i = static_cast<size_t>(op);
    return i < kOpCount ? kBaseCycles[i] : 1;
}

uint32_t instr_fixed_cycles(const Instr& ins) {
    uint32_t n = instr_cycle_base(ins.op);
    if (is_data_processing(ins.op) && ins.op2.is_reg && ins.op2.shift_by_reg) n += 1;
    if (refills_from_data(ins)) n += 2;
    return n;
}

uint32_t mul_wait_cycles(uint32_t operand, bool is_signed, uint32_t base) {
    return arm_rule_mul_cycles(operand, is_signed ? 1 : 0, base);
}

}  // namespace armv4t
