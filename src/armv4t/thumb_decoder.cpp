/*
 * Decodes a Thumb halfword by indexing a 256-entry table with its top byte and calling the format
 * function found there. The table is built at compile time from an ordered list of mask and value
 * pairs. The chosen function starts from a blank record with condition Al, fills in its format's
 * fields and returns the record by value. No state passes between calls, so the two halves of a
 * long branch come out as separate records that the consumer has to join.
 */
#include "armv4t/thumb_decoder.h"

#include <array>

#include "armv4t/decode_fields.h"

namespace armv4t {

namespace {

using namespace decode_fields;

// Flipping the sign bit and subtracting it again borrows through the upper bits only when it was
// set. With width 8, 0xFE becomes 0x7E, then 0xFFFFFFFE (-2), while 0x05 becomes 0x85, then 5.
// Bits of v above width must be zero.
constexpr uint32_t sign_extend(uint32_t v, unsigned width) {
    const uint32_t m = 1u << (width - 1);
    return (v ^ m) - m;
}

constexpr uint8_t reg(uint32_t raw, unsigned lo) {
    return static_cast<uint8_t>(bits(raw, lo + 2, lo));
}

Instr blank(uint16_t raw, uint32_t addr) {
    return decode_fields::blank(raw, addr, true, Cond::Al);
}

Op2 reg_operand(uint8_t rm) {
    Op2 o{};
    o.is_reg = true;
    o.rm = rm;
    return o;
}

// Thumb immediates are never rotated, so C passes through.
Op2 imm_operand(uint32_t imm) {
    Op2 o{};
    o.imm = imm;
    o.imm_carry = kImmCarryUnchanged;
    return o;
}

// Thumb transfers all add an offset to the base before the access.
void pre_indexed_up(Instr& i, uint8_t rd, uint8_t base) {
    i.rd = rd;
    i.mem.base = base;
    i.mem.pre_index = true;
    i.mem.up = true;
}

constexpr IrOp kFmt3Ops[4] = {IrOp::Mov, IrOp::Cmp, IrOp::Add, IrOp::Sub};

// Indexed by bits 9-6. The four Mov entries (2, 3, 4 and 7) are the register shifts, stated as a
// move of a shifted operand, and Rsb at 9 is NEG.
constexpr IrOp kFmt4Ops[16] = {
    IrOp::And, IrOp::Eor, IrOp::Mov, IrOp::Mov, IrOp::Mov, IrOp::Adc, IrOp::Sbc, IrOp::Mov,
    IrOp::Tst, IrOp::Rsb, IrOp::Cmp, IrOp::Cmn, IrOp::Orr, IrOp::Mul, IrOp::Bic, IrOp::Mvn,
};

// Shift kind of the four register-shift ALU forms (LSL, LSR, ASR, ROR).
constexpr ShiftType fmt4_shift(uint32_t alu) {
    switch (alu) {
        case 2:
            return ShiftType::Lsl;
        case 3:
            return ShiftType::Lsr;
        case 4:
            return ShiftType::Asr;
        default:
            return ShiftType::Ror;
    }
}

constexpr IrOp kFmt5Ops[4] = {IrOp::Add, IrOp::Cmp, IrOp::Mov, IrOp::Bx};

// Indexed by H (bit 11) * 2 + S (bit 10).
constexpr IrOp kFmt8Ops[4] = {IrOp::Strh, IrOp::Ldrsb, IrOp::Ldrh, IrOp::Ldrsh};

using FormatDecoder = Instr (*)(uint16_t, uint32_t);

struct Pattern {
    uint16_t mask;
    uint16_t value;
    FormatDecoder decode;
};

// First match wins: the narrow patterns stand ahead of the broad ones that
// contain them (format 2 inside format 1's space, swi inside the
// conditional branches).
constexpr Pattern kPatterns[] = {
    {0xF800, 0x1800, &ThumbDecoder::fmt2_add_sub},
    {0xE000, 0x0000, &ThumbDecoder::fmt1_shift_imm},
    {0xE000, 0x2000, &ThumbDecoder::fmt3_alu_imm},
    {0xFC00, 0x4000, &ThumbDecoder::fmt4_alu_reg},
    {0xFC00, 0x4400, &ThumbDecoder::fmt5_hi_reg},
    {0xF800, 0x4800, &ThumbDecoder::fmt6_pc_rel_load},
    {0xF200, 0x5000, &ThumbDecoder::fmt7_ldst_reg},
    {0xF200, 0x5200, &ThumbDecoder::fmt8_ldst_sext_reg},
    {0xE000, 0x6000, &ThumbDecoder::fmt9_ldst_imm},
    {0xF000, 0x8000, &ThumbDecoder::fmt10_ldst_halfword_imm},
    {0xF000, 0x9000, &ThumbDecoder::fmt11_sp_rel},
    {0xF000, 0xA000, &ThumbDecoder::fmt12_load_address},
    {0xFF00, 0xB000, &ThumbDecoder::fmt13_add_sub_sp},
    {0xF600, 0xB400, &ThumbDecoder::fmt14_pushpop},
    {0xF000, 0xC000, &ThumbDecoder::fmt15_multi_ldst},
    {0xFF00, 0xDF00, &ThumbDecoder::fmt17_swi},
    {0xF000, 0xD000, &ThumbDecoder::fmt16_cond_branch},
    {0xF800, 0xE000, &ThumbDecoder::fmt18_uncond_branch},
    {0xF000, 0xF000, &ThumbDecoder::fmt19_long_branch},
};

// Every pattern above tests bits 15-8 only, so the first match for each
// value of the top byte can be settled once, leaving one lookup per decode.
constexpr bool patterns_test_top_byte_only() {
    for (const Pattern& p : kPatterns) {
        if ((p.mask & 0x00FF) != 0) return false;
    }
    return true;
}
// A mask reaching into bits 7-0 stops the build here, because the table is filled by probing with
// a zero low byte and gives one answer per top byte.
static_assert(patterns_test_top_byte_only());

constexpr auto kByTopByte = [] {
    std::array<FormatDecoder, 256> t{};
    for (unsigned hi = 0; hi < 256; ++hi) {
        const auto raw = static_cast<uint16_t>(hi << 8);
        t[hi] = &ThumbDecoder::undefined;
        for (const Pattern& p : kPatterns) {
            // 0xBD00 masked with 0xF600 is 0xB400, so 0xBD selects format 14; 0xB1 matches nothing
            // and keeps undefined.
            if ((raw & p.mask) == p.value) {
                t[hi] = p.decode;
                break;
            }
        }
    }
    return t;
}();

}  // namespace

Instr ThumbDecoder::decode(uint16_t raw, uint32_t addr) {
    return kByTopByte[raw >> 8](raw, addr);
}

Instr ThumbDecoder::undefined(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Und;
    i.undefined = true;
    return i;
}

// 0x0088 gives Mov r0 from r1 shifted left by 2. Shift kind 3 doesn't arrive through decode(),
// since those encodings match format 2 first.
Instr ThumbDecoder::fmt1_shift_imm(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Mov;
    i.set_flags = true;
    i.rd = reg(raw, 0);
    i.op2 = reg_operand(reg(raw, 3));
    // LSR #0 and ASR #0 keep amount 0: they execute as shifts by 32.
    i.op2.shift = static_cast<ShiftType>(bits(raw, 12, 11));
    i.op2.shift_amount = static_cast<uint8_t>(bits(raw, 10, 6));
    return i;
}

Instr ThumbDecoder::fmt2_add_sub(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = bit(raw, 9) ? IrOp::Sub : IrOp::Add;
    i.set_flags = true;
    i.rd = reg(raw, 0);
    i.rn = reg(raw, 3);
    i.op2 = bit(raw, 10) ? imm_operand(bits(raw, 8, 6)) : reg_operand(reg(raw, 6));
    return i;
}

Instr ThumbDecoder::fmt3_alu_imm(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = kFmt3Ops[bits(raw, 12, 11)];
    i.set_flags = true;
    i.rd = i.rn = reg(raw, 8);
    i.op2 = imm_operand(bits(raw, 7, 0));
    return i;
}

Instr ThumbDecoder::fmt4_alu_reg(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const uint32_t alu = bits(raw, 9, 6);
    const uint8_t rd = reg(raw, 0);
    const uint8_t rs = reg(raw, 3);
    i.op = kFmt4Ops[alu];
    i.set_flags = true;
    i.rd = i.rn = rd;
    switch (alu) {
        case 2:
        case 3:
        case 4:
        case 7:
            // The old Rd is the value being shifted, and Rs holds the count. With shift_by_reg
            // set, shift_amount carries a register number, not a count: 0x4091 shifts r1 left by
            // r2, with shift_amount 2.
            i.op2 = reg_operand(rd);
            i.op2.shift = fmt4_shift(alu);
            i.op2.shift_by_reg = true;
            i.op2.shift_amount = rs;
            break;
        case 9:  // NEG is 0 - Rs
            // Rsb subtracts rn from op2, so Rs has to replace the Rd placed in rn above.
            i.rn = rs;
            i.op2 = imm_operand(0);
            break;
        case 13:  // MUL: the old Rd is the multiplicand
            i.rs = rs;
            i.rm = rd;
            break;
        default:
            i.op2 = reg_operand(rs);
            break;
    }
    return i;
}

Instr ThumbDecoder::fmt5_hi_reg(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    // Bits 7 and 6 are the top bits of the two register numbers. 0x46F7 gives hd 15 and hs 14, a
    // move of lr into pc.
    const uint8_t hd = static_cast<uint8_t>(bit(raw, 7) * 8 + bits(raw, 2, 0));
    const uint8_t hs = static_cast<uint8_t>(bit(raw, 6) * 8 + bits(raw, 5, 3));
    i.op = kFmt5Ops[bits(raw, 9, 8)];
    if (i.op == IrOp::Bx) {
        set_branch_exchange(i, hs);
        return i;
    }
    i.rd = i.rn = hd;
    i.op2 = reg_operand(hs);
    // ADD and MOV in this format leave the flags alone, unlike the low-register ALU formats.
    i.set_flags = i.op == IrOp::Cmp;
    // CMP with r15 only reads it, so it must not be marked as a pc write.
    if (hd == 15 && i.op != IrOp::Cmp) set_pc_write_by_data(i);
    return i;
}

// The record names r15 as the base instead of resolving the address, so whoever forms it has to
// supply pc rounded down to a word, as Thumb defines it. The offset is unsigned and reaches 1020
// bytes forward.
Instr ThumbDecoder::fmt6_pc_rel_load(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Ldr;
    pre_indexed_up(i, reg(raw, 8), 15);
    i.mem.offset = bits(raw, 7, 0) * 4;
    return i;
}

Instr ThumbDecoder::fmt7_ldst_reg(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool load = bit(raw, 11);
    const bool byte = bit(raw, 10);
    i.op = word_or_byte_transfer(load, byte);
    pre_indexed_up(i, reg(raw, 0), reg(raw, 3));
    i.mem.byte = byte;
    i.mem.reg_offset = true;
    i.mem.rm = reg(raw, 6);
    return i;
}

Instr ThumbDecoder::fmt8_ldst_sext_reg(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    // Bit 11 isn't a load flag here as it is in format 7: three of the four combinations load and
    // only 0 stores. 0x5600 has index 1, Ldrsb.
    i.op = kFmt8Ops[bits(raw, 11, 10)];
    pre_indexed_up(i, reg(raw, 0), reg(raw, 3));
    i.mem.reg_offset = true;
    i.mem.rm = reg(raw, 6);
    return i;
}

Instr ThumbDecoder::fmt9_ldst_imm(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool load = bit(raw, 11);
    const bool byte = bit(raw, 12);
    i.op = word_or_byte_transfer(load, byte);
    pre_indexed_up(i, reg(raw, 0), reg(raw, 3));
    // The field counts units of the access size, so 5 means 5 bytes for a byte transfer and 20 for
    // a word.
    i.mem.offset = bits(raw, 10, 6) * (byte ? 1 : 4);
    return i;
}

Instr ThumbDecoder::fmt10_ldst_halfword_imm(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = bit(raw, 11) ? IrOp::Ldrh : IrOp::Strh;
    pre_indexed_up(i, reg(raw, 0), reg(raw, 3));
    i.mem.offset = bits(raw, 10, 6) * 2;
    return i;
}

Instr ThumbDecoder::fmt11_sp_rel(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = bit(raw, 11) ? IrOp::Ldr : IrOp::Str;
    pre_indexed_up(i, reg(raw, 8), 13);
    i.mem.offset = bits(raw, 7, 0) * 4;
    return i;
}

Instr ThumbDecoder::fmt12_load_address(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Add;
    i.rd = reg(raw, 8);
    i.rn = bit(raw, 11) ? 13 : 15;
    i.op2 = imm_operand(bits(raw, 7, 0) * 4);
    return i;
}

Instr ThumbDecoder::fmt13_add_sub_sp(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = bit(raw, 7) ? IrOp::Sub : IrOp::Add;
    i.rd = i.rn = 13;
    // The field is a magnitude and bit 7 its sign: 0xB082 lowers sp by 8.
    i.op2 = imm_operand(bits(raw, 6, 0) * 4);
    return i;
}

Instr ThumbDecoder::fmt14_pushpop(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool pop = bit(raw, 11);
    // The extra bit means lr on a push but pc on a pop. 0xB510 pushes r4 and lr, giving list
    // 0x4010.
    const bool extra = bit(raw, 8);
    i.op = pop ? IrOp::Ldm : IrOp::Stm;
    i.block.base = 13;
    i.block.writeback = true;
    i.block.load = pop;
    i.block.reg_list = static_cast<uint16_t>(bits(raw, 7, 0));
    if (!pop) {  // full descending stack: STMDB sp!
        i.block.pre_index = true;
        if (extra) i.block.reg_list |= 1u << 14;
        return i;
    }
    i.block.up = true;  // LDMIA sp!
    if (extra) {
        i.block.reg_list |= 1u << 15;
        set_pc_write_by_data(i);
        i.is_return = true;
    }
    return i;
}

// Writeback is set even when the base is also in the list, and an empty list is passed on as it
// is.
Instr ThumbDecoder::fmt15_multi_ldst(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool load = bit(raw, 11);
    i.op = load ? IrOp::Ldm : IrOp::Stm;
    i.block.base = reg(raw, 8);
    i.block.up = true;
    i.block.writeback = true;
    i.block.load = load;
    i.block.reg_list = static_cast<uint16_t>(bits(raw, 7, 0));
    return i;
}

Instr ThumbDecoder::fmt16_cond_branch(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::B;
    i.cond = static_cast<Cond>(bits(raw, 11, 8));
    // Pc reads as addr + 4 in Thumb state, and the offset counts halfwords. For 0xD0FE the offset
    // is -2, so the target is addr + 4 - 4, the branch itself. Unsigned wraparound makes negative
    // offsets work.
    i.target = addr + 4 + sign_extend(bits(raw, 7, 0), 8) * 2;
    i.writes_pc = true;
    return i;
}

Instr ThumbDecoder::fmt17_swi(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Swi;
    i.imm = bits(raw, 7, 0);
    return i;
}

Instr ThumbDecoder::fmt18_uncond_branch(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::B;
    i.target = addr + 4 + sign_extend(bits(raw, 10, 0), 11) * 2;
    i.writes_pc = true;
    return i;
}

// Bit 11 clear is the first half, whose target is only a partial sum; the second half's imm has to
// be added to it. 0xF000 at 0x1000 gives 0x1004, and 0xF802 after it gives imm 4, so the call goes
// to 0x1008.
Instr ThumbDecoder::fmt19_long_branch(uint16_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const uint32_t offset = bits(raw, 10, 0);
    if (bit(raw, 11)) {
        i.op = IrOp::BlLo;
        i.imm = offset * 2;
    } else {
        i.op = IrOp::BlHi;
        i.target = addr + 4 + sign_extend(offset, 11) * 4096;
    }
    i.link = true;
    i.writes_pc = true;
    i.is_call = true;
    return i;
}

}  // namespace armv4t
