#include "armv4t/cycles.h"

#include "armv4t/arm_rules.h"

namespace armv4t {

namespace {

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
