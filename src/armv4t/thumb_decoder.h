// Turns one 16-bit Thumb encoding and its address into an Instr that states
// the equivalent ARM operation, so consumers need no Thumb cases beyond the
// two halves of the long branch with link. Pure: no state, no memory access,
// no failure other than an undefined record. The format operations are named
// after the classic Thumb format list and assume the encoding is theirs.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"

namespace armv4t {

class ThumbDecoder {
  public:
    static Instr decode(uint16_t raw, uint32_t addr);
    static Instr undefined(uint16_t raw, uint32_t addr);

    static Instr fmt1_shift_imm(uint16_t raw, uint32_t addr);
    static Instr fmt2_add_sub(uint16_t raw, uint32_t addr);
    static Instr fmt3_alu_imm(uint16_t raw, uint32_t addr);
    static Instr fmt4_alu_reg(uint16_t raw, uint32_t addr);
    static Instr fmt5_hi_reg(uint16_t raw, uint32_t addr);
    static Instr fmt6_pc_rel_load(uint16_t raw, uint32_t addr);
    static Instr fmt7_ldst_reg(uint16_t raw, uint32_t addr);
    static Instr fmt8_ldst_sext_reg(uint16_t raw, uint32_t addr);
    static Instr fmt9_ldst_imm(uint16_t raw, uint32_t addr);
    static Instr fmt10_ldst_halfword_imm(uint16_t raw, uint32_t addr);
    static Instr fmt11_sp_rel(uint16_t raw, uint32_t addr);
    static Instr fmt12_load_address(uint16_t raw, uint32_t addr);
    static Instr fmt13_add_sub_sp(uint16_t raw, uint32_t addr);
    static Instr fmt14_pushpop(uint16_t raw, uint32_t addr);
    static Instr fmt15_multi_ldst(uint16_t raw, uint32_t addr);
    static Instr fmt16_cond_branch(uint16_t raw, uint32_t addr);
    static Instr fmt17_swi(uint16_t raw, uint32_t addr);
    static Instr fmt18_uncond_branch(uint16_t raw, uint32_t addr);
    static Instr fmt19_long_branch(uint16_t raw, uint32_t addr);
};

}  // namespace armv4t
