// Turns one 32-bit ARM (ARMv4T) encoding and its address into an Instr.
// A pure function of its arguments: no state, no memory access, and no
// failure other than an undefined record. Only `decode` classifies; the class
// decoders assume the encoding belongs to their class.
#pragma once

#include <cstdint>

#include "armv4t/instr.h"

namespace armv4t {

class ArmDecoder {
  public:
    static Instr decode(uint32_t raw, uint32_t addr);

    static Op2 decode_op2(uint32_t raw);

    static Instr decode_data_processing(uint32_t raw, uint32_t addr);
    static Instr decode_branch(uint32_t raw, uint32_t addr);
    static Instr decode_branch_exchange(uint32_t raw, uint32_t addr);
    static Instr decode_single_data_transfer(uint32_t raw, uint32_t addr);
    static Instr decode_halfword_transfer(uint32_t raw, uint32_t addr);
    static Instr decode_block_data_transfer(uint32_t raw, uint32_t addr);
    static Instr decode_swap(uint32_t raw, uint32_t addr);
    static Instr decode_multiply(uint32_t raw, uint32_t addr);
    static Instr decode_multiply_long(uint32_t raw, uint32_t addr);
    static Instr decode_psr_transfer(uint32_t raw, uint32_t addr);
    static Instr decode_software_interrupt(uint32_t raw, uint32_t addr);
    static Instr decode_undefined(uint32_t raw, uint32_t addr);
};

}  // namespace armv4t
