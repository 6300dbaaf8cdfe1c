/*
 * Decodes an ARM word in two steps: one test for branch and exchange, then a lookup in a table
 * that is filled at compile time from an ordered pattern list. The table yields a class decoder,
 * which starts from a zeroed record and fills in only the fields its class uses. The class
 * decoders share helpers for rotated immediates, shift kinds and marking writes to r15. They do
 * not check that the word belongs to them, except that the halfword decoder hands unnamed forms to
 * the undefined one. All tables are constant, so calls are independent of each other.
 */
#include "armv4t/arm_decoder.h"

#include <array>
#include <cstddef>

#include "armv4t/decode_fields.h"

namespace armv4t {

namespace {

using namespace decode_fields;

// Zero is handled apart because v << 32 would be undefined behaviour.
constexpr uint32_t ror32(uint32_t v, unsigned r) {
    r &= 31;
    return r == 0 ? v : (v >> r) | (v << (32 - r));
}

// No pattern tests the condition in bits 31-28, so a word with condition Nv is still decoded as
// its class and consumers must look at cond.
Instr blank(uint32_t raw, uint32_t addr) {
    return decode_fields::blank(raw, addr, false, static_cast<Cond>(bits(raw, 31, 28)));
}

// Rotated 8-bit immediate shared by data processing and msr.
Op2 rotated_immediate(uint32_t raw) {
    Op2 o{};
    const unsigned rot = bits(raw, 11, 8) * 2;
    o.imm = ror32(bits(raw, 7, 0), rot);
    // After a rotation the shifter carry is bit 31 of the result. Low bits 0x4FF give rot 8, imm
    // 0xFF000000 and carry 1; with rot 0 there is no shifter carry and C must survive.
    o.imm_carry = rot != 0 ? (o.imm >> 31) : kImmCarryUnchanged;
    return o;
}

// Encoded ROR #0 is the distinct RRX operation.
ShiftType immediate_shift_kind(uint32_t raw) {
    return bits(raw, 11, 5) == 0b0000011 ? ShiftType::Rrx : static_cast<ShiftType>(bits(raw, 6, 5));
}

// Indexed by the opcode in bits 24-21, so the order is that of the encoding and must not change.
constexpr IrOp kDpOps[16] = {
    IrOp::And, IrOp::Eor, IrOp::Sub, IrOp::Rsb, IrOp::Add, IrOp::Adc, IrOp::Sbc, IrOp::Rsc,
    IrOp::Tst, IrOp::Teq, IrOp::Cmp, IrOp::Cmn, IrOp::Orr, IrOp::Mov, IrOp::Bic, IrOp::Mvn,
};

using ClassDecoder = Instr (*)(uint32_t, uint32_t);

// A word matches when raw & mask equals value, so a bit set in value but not in mask would make
// the pattern unmatchable.
struct Pattern {
    uint32_t mask;
    uint32_t value;
    ClassDecoder decode;
};

// First match wins, so the narrow patterns stand ahead of the broad classes
// they carve out of.
constexpr Pattern kPatterns[] = {
    {0x0FFFFFF0, 0x012FFF10, &ArmDecoder::decode_branch_exchange},
    {0x0E000000, 0x0A000000, &ArmDecoder::decode_branch},
    {0x0F000000, 0x0F000000, &ArmDecoder::decode_software_interrupt},
    {0x0E000000, 0x08000000, &ArmDecoder::decode_block_data_transfer},
    {0x0E000010, 0x06000010, &ArmDecoder::decode_undefined},
    {0x0C000000, 0x04000000, &ArmDecoder::decode_single_data_transfer},
    {0x0F8000F0, 0x00000090, &ArmDecoder::decode_multiply},
    {0x0F8000F0, 0x00800090, &ArmDecoder::decode_multiply_long},
    {0x0FB000F0, 0x01000090, &ArmDecoder::decode_swap},
    // Every other xxxx1xx1 form, the rest of the 1001 space included; the
    // halfword decoder rejects what it cannot name.
    {0x0E000090, 0x00000090, &ArmDecoder::decode_halfword_transfer},
    {0x0D900000, 0x01000000, &ArmDecoder::decode_psr_transfer},
    {0x0C000000, 0x00000000, &ArmDecoder::decode_data_processing},
};

// Every pattern after the first tests only bits 27-20 and 7-4, so the first
// match for each value of those twelve bits can be settled once: a decode is
// then one test for branch and exchange and one lookup.
constexpr uint32_t kKeyBits = 0x0FF000F0;

constexpr bool later_patterns_test_key_bits_only() {
    for (size_t i = 1; i < std::size(kPatterns); ++i) {
        if ((kPatterns[i].mask & ~kKeyBits) != 0) return false;
    }
    return true;
}
// A later pattern that tested any other bit would be settled wrongly in the table, so the build
// stops instead.
static_assert(later_patterns_test_key_bits_only());

// Packs bits 27-20 into key bits 11-4 and bits 7-4 into key bits 3-0. For example 0xE0010392, a
// mul, has key 0x009.
constexpr uint32_t key_of(uint32_t raw) {
    return ((raw >> 16) & 0xFF0u) | ((raw >> 4) & 0xFu);
}

constexpr auto kByKey = [] {
    std::array<ClassDecoder, 4096> t{};
    for (uint32_t key = 0; key < t.size(); ++key) {
        // The inverse of key_of, with the bits outside the key left zero.
        const uint32_t raw = ((key & 0xFF0u) << 16) | ((key & 0xFu) << 4);
        // Keys that match nothing, such as the coprocessor space, keep this entry, so the lookup
        // never yields a null pointer.
        t[key] = &ArmDecoder::decode_undefined;
        for (size_t i = 1; i < std::size(kPatterns); ++i) {
            if ((raw & kPatterns[i].mask) == kPatterns[i].value) {
                t[key] = kPatterns[i].decode;
                break;
            }
        }
    }
    return t;
}();

}  // namespace

Instr ArmDecoder::decode(uint32_t raw, uint32_t addr) {
    const Pattern& bx = kPatterns[0];
    // This test must come before the lookup: bx shares key 0x121 with msr, and the table would
    // decode it as one.
    if ((raw & bx.mask) == bx.value) return bx.decode(raw, addr);
    return kByKey[key_of(raw)](raw, addr);
}

Op2 ArmDecoder::decode_op2(uint32_t raw) {
    if (bit(raw, 25)) return rotated_immediate(raw);
    Op2 o{};
    o.is_reg = true;
    o.rm = static_cast<uint8_t>(bits(raw, 3, 0));
    if (bit(raw, 4)) {
        o.shift = static_cast<ShiftType>(bits(raw, 6, 5));
        o.shift_by_reg = true;
        // Here the field holds the number of the register with the amount, not the amount itself.
        o.shift_amount = static_cast<uint8_t>(bits(raw, 11, 8));
    } else {
        o.shift = immediate_shift_kind(raw);
        // Lsr and Asr with an encoded amount of 0 mean a shift by 32 on ARM; the record keeps the
        // 0, so consumers must apply that rule.
        o.shift_amount = o.shift == ShiftType::Rrx ? 0 : static_cast<uint8_t>(bits(raw, 11, 7));
    }
    return o;
}

Instr ArmDecoder::decode_data_processing(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = kDpOps[bits(raw, 24, 21)];
    i.set_flags = bit(raw, 20);
    i.rd = static_cast<uint8_t>(bits(raw, 15, 12));
    i.rn = static_cast<uint8_t>(bits(raw, 19, 16));
    i.op2 = decode_op2(raw);
    // Compares write no register, so 15 in their rd field is no jump.
    if (i.rd == 15 && !is_compare(i.op)) set_pc_write_by_data(i);
    return i;
}

Instr ArmDecoder::decode_branch(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool link = bit(raw, 24);
    i.op = link ? IrOp::Bl : IrOp::B;
    // Sign-extend the 24-bit word offset; unsigned arithmetic wraps mod 2^32.
    const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(raw << 8) >> 6);
    // The 8 is the pipeline lead of r15. For 0xEAFFFFFE the offset is -8, so the target is addr
    // itself.
    i.target = addr + 8 + offset;
    i.writes_pc = true;
    i.link = link;
    i.is_call = link;
    return i;
}

Instr ArmDecoder::decode_branch_exchange(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    set_branch_exchange(i, static_cast<uint8_t>(bits(raw, 3, 0)));
    return i;
}

Instr ArmDecoder::decode_single_data_transfer(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool load = bit(raw, 20);
    const bool byte = bit(raw, 22);
    i.op = word_or_byte_transfer(load, byte);
    i.rd = static_cast<uint8_t>(bits(raw, 15, 12));
    i.mem.base = static_cast<uint8_t>(bits(raw, 19, 16));
    i.mem.pre_index = bit(raw, 24);
    i.mem.up = bit(raw, 23);
    // Post-indexed forms always update the base, whatever bit 21 says.
    i.mem.writeback = bit(raw, 21) || !i.mem.pre_index;
    i.mem.byte = byte;
    // The opposite sense to data processing, where a set bit 25 means an immediate.
    i.mem.reg_offset = bit(raw, 25);
    if (i.mem.reg_offset) {
        i.mem.rm = static_cast<uint8_t>(bits(raw, 3, 0));
        // Only immediate shifts occur here, since register forms with bit 4 set match the
        // undefined pattern first.
        i.mem.shift = immediate_shift_kind(raw);
        i.mem.shift_amount =
            i.mem.shift == ShiftType::Rrx ? 0 : static_cast<uint8_t>(bits(raw, 11, 7));
    } else {
        i.mem.offset = bits(raw, 11, 0);
    }
    if (load && i.rd == 15) set_pc_write_by_data(i);
    return i;
}

Instr ArmDecoder::decode_halfword_transfer(uint32_t raw, uint32_t addr) {
    const bool load = bit(raw, 20);
    const uint32_t sh = bits(raw, 6, 5);
    // Und serves as the "no match" mark: sh 0, and stores with sh 2 or 3, leave it in place and
    // are rejected.
    IrOp op = IrOp::Und;
    if (!load && sh == 1) op = IrOp::Strh;
    if (load && sh == 1) op = IrOp::Ldrh;
    if (load && sh == 2) op = IrOp::Ldrsb;
    if (load && sh == 3) op = IrOp::Ldrsh;
    if (op == IrOp::Und) return decode_undefined(raw, addr);

    Instr i = blank(raw, addr);
    i.op = op;
    i.rd = static_cast<uint8_t>(bits(raw, 15, 12));
    i.mem.base = static_cast<uint8_t>(bits(raw, 19, 16));
    i.mem.pre_index = bit(raw, 24);
    i.mem.up = bit(raw, 23);
    i.mem.writeback = bit(raw, 21) || !i.mem.pre_index;
    // In this class a clear bit 22 selects the register offset.
    i.mem.reg_offset = !bit(raw, 22);
    if (i.mem.reg_offset) {
        i.mem.rm = static_cast<uint8_t>(bits(raw, 3, 0));
    } else {
        // The 8-bit offset is split around the sh bits: nibbles 2 and 12 give 44.
        i.mem.offset = bits(raw, 11, 8) * 16 + bits(raw, 3, 0);
    }
    return i;
}

Instr ArmDecoder::decode_block_data_transfer(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    const bool load = bit(raw, 20);
    i.op = load ? IrOp::Ldm : IrOp::Stm;
    i.block.base = static_cast<uint8_t>(bits(raw, 19, 16));
    i.block.pre_index = bit(raw, 24);
    i.block.up = bit(raw, 23);
    i.block.user_bank = bit(raw, 22);
    i.block.writeback = bit(raw, 21);
    i.block.load = load;
    // An empty list stays 0 in the record, so consumers have to recognise that case themselves.
    i.block.reg_list = static_cast<uint16_t>(bits(raw, 15, 0));
    // An empty list transfers r15 alone.
    if (load && (bit(raw, 15) || i.block.reg_list == 0)) {
        set_pc_write_by_data(i);
        // Any block load of r15 counts as a return, whatever the base register; 0xE8BD8010, which
        // pops r4 and r15, is the usual form.
        i.is_return = true;
    }
    return i;
}

Instr ArmDecoder::decode_swap(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = bit(raw, 22) ? IrOp::Swpb : IrOp::Swp;
    i.rd = static_cast<uint8_t>(bits(raw, 15, 12));
    // The address register goes in rn and the stored one in rm; mem stays zero for swaps.
    i.rn = static_cast<uint8_t>(bits(raw, 19, 16));
    i.rm = static_cast<uint8_t>(bits(raw, 3, 0));
    return i;
}

Instr ArmDecoder::decode_multiply(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = bit(raw, 21) ? IrOp::Mla : IrOp::Mul;
    i.set_flags = bit(raw, 20);
    // Multiplies place rd in bits 19-16 and rn in bits 15-12, the reverse of data processing.
    i.rd = static_cast<uint8_t>(bits(raw, 19, 16));
    i.rn = static_cast<uint8_t>(bits(raw, 15, 12));
    i.rs = static_cast<uint8_t>(bits(raw, 11, 8));
    i.rm = static_cast<uint8_t>(bits(raw, 3, 0));
    return i;
}

Instr ArmDecoder::decode_multiply_long(uint32_t raw, uint32_t addr) {
    Instr i = decode_multiply(raw, addr);
    // Replaces the op chosen by decode_multiply, relying on the order Umull, Umlal, Smull, Smlal.
    // Bit 22 means signed and bit 21 accumulate, so both set give Umull + 3, which is Smlal. The
    // register fields stand: rd is the high half of the result and rn the low half.
    i.op = static_cast<IrOp>(static_cast<unsigned>(IrOp::Umull) + 2 * bit(raw, 22) + bit(raw, 21));
    return i;
}

// These encodings are the four compare opcodes with the S bit clear, which is why their pattern
// stands ahead of data processing.
Instr ArmDecoder::decode_psr_transfer(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.spsr = bit(raw, 22);
    if (!bit(raw, 21)) {
        i.op = IrOp::Mrs;
        i.rd = static_cast<uint8_t>(bits(raw, 15, 12));
        return i;
    }
    i.op = IrOp::Msr;
    i.psr_fields = static_cast<uint8_t>(bits(raw, 19, 16));
    if (bit(raw, 25)) {
        i.op2 = rotated_immediate(raw);
    } else {
        // The shift fields stay zero, which reads as Lsl by 0, the plain register value.
        i.op2.is_reg = true;
        i.op2.rm = static_cast<uint8_t>(bits(raw, 3, 0));
    }
    return i;
}

Instr ArmDecoder::decode_software_interrupt(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Swi;
    // writes_pc stays false, so consumers must recognise the transfer to the handler by op.
    i.imm = bits(raw, 23, 0);
    return i;
}

// The address, raw word and condition are kept, so a consumer can still report or conditionally
// skip the instruction.
Instr ArmDecoder::decode_undefined(uint32_t raw, uint32_t addr) {
    Instr i = blank(raw, addr);
    i.op = IrOp::Und;
    i.undefined = true;
    return i;
}

}  // namespace armv4t
