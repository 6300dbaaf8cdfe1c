// The one decoded form of a guest instruction. Both decoders produce it; the
// printer, cycle tables, interpreter, function finder and code generator read
// it and never look at the encoding again. Thumb instructions are expressed as
// the ARM operation they stand for, so consumers handle one operation set.
#pragma once

#include <cstdint>

namespace armv4t {

enum class Cond : uint8_t {
    Eq = 0, Ne, Cs, Cc, Mi, Pl, Vs, Vc, Hi, Ls, Ge, Lt, Gt, Le, Al, Nv
};

// The numeric order carries meaning that consumers test by range:
// 1-16 data processing (value = opcode + 1), 9-12 the compares, 17-22
// branches, 23-30 single transfers (loads at 23, 25, 27, 29, 30), 35-40
// multiplies.
enum class IrOp : uint16_t {
    Und = 0,
    And, Eor, Sub, Rsb, Add, Adc, Sbc, Rsc, Tst, Teq, Cmp, Cmn, Orr, Mov, Bic, Mvn,
    B, Bl, Bx, Blx, BlHi, BlLo,
    Ldr, Str, Ldrb, Strb, Ldrh, Strh, Ldrsb, Ldrsh,
    Ldm, Stm,
    Swp, Swpb,
    Mul, Mla, Umull, Umlal, Smull, Smlal,
    Swi, Mrs, Msr,
};

enum class ShiftType : uint8_t { Lsl = 0, Lsr = 1, Asr = 2, Ror = 3, Rrx = 4 };

// Shifter operand of data processing and of msr.
struct Op2 {
    bool is_reg;
    uint32_t imm;        // already rotated
    uint32_t imm_carry;  // 0 or 1, or 2: C passes through (rotation 0)
    uint8_t rm;
    ShiftType shift;
    bool shift_by_reg;
    uint8_t shift_amount;  // 5-bit amount, or the register holding it
};

inline constexpr uint32_t kImmCarryUnchanged = 2;

// Addressing of single loads and stores.
struct MemOperand {
    uint8_t base;
    bool pre_index;
    bool up;
    bool writeback;  // W set, or post-indexed
    bool byte;
    bool reg_offset;
    uint32_t offset;  // unsigned; `up` gives the sign
    uint8_t rm;
    ShiftType shift;
    uint8_t shift_amount;
};

// Addressing of ldm and stm.
struct BlockOperand {
    uint8_t base;
    bool pre_index;
    bool up;
    bool user_bank;  // "^": user-bank transfer, or exception return with r15
    bool writeback;
    bool load;
    uint16_t reg_list;
};

struct Instr {
    uint32_t pc;
    bool thumb;
    uint32_t raw;  // Thumb: the halfword, upper 16 bits 0
    Cond cond;
    IrOp op;
    bool set_flags;
    uint8_t rd;
    uint8_t rn;
    uint8_t rs;
    uint8_t rm;
    Op2 op2;
    MemOperand mem;
    BlockOperand block;
    uint32_t target;  // absolute branch target; bl.hi: the value put in r14
    bool link;
    bool exchange;
    uint32_t imm;         // swi comment; bl.lo: low offset in bytes
    uint8_t psr_fields;   // msr mask: bit0 c, bit1 x, bit2 s, bit3 f
    bool spsr;
    bool writes_pc;
    bool is_call;
    bool is_return;
    bool indirect;
    bool data_writes_pc;
    bool undefined;
};

inline constexpr bool is_data_processing(IrOp op) {
    return op >= IrOp::And && op <= IrOp::Mvn;
}
inline constexpr bool is_compare(IrOp op) { return op >= IrOp::Tst && op <= IrOp::Cmn; }
inline constexpr bool is_branch(IrOp op) { return op >= IrOp::B && op <= IrOp::BlLo; }
inline constexpr bool is_single_transfer(IrOp op) {
    return op >= IrOp::Ldr && op <= IrOp::Ldrsh;
}
inline constexpr bool is_single_load(IrOp op) {
    return op == IrOp::Ldr || op == IrOp::Ldrb || op == IrOp::Ldrh || op == IrOp::Ldrsb ||
           op == IrOp::Ldrsh;
}
inline constexpr bool is_multiply(IrOp op) { return op >= IrOp::Mul && op <= IrOp::Smlal; }

}  // namespace armv4t
