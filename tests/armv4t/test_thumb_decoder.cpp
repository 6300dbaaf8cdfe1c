/*
 * Checks the Thumb decoder in two ways. A table pairs chosen halfwords with the exact Instr
 * expected: each row's function fills in a blank instruction through small builder helpers, and
 * the result is compared field by field with what the decoder returns. A sweep then decodes all
 * 65,536 halfwords and checks rules that need no table, above all which encodings are undefined.
 * The decoder is called statically with a halfword and an address, so rows don't depend on each
 * other or on their order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/instr_expect.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t {
namespace {

using testing::blank_instr;
using testing::data_pc_write;
using testing::imm_op2;
using testing::instr_diff;
using testing::reg_op2;

// Address used by nearly every row. Even the longest backward offset stays above zero from here,
// so the row that tests wrap-around needs its own low address, 0x100.
constexpr uint32_t kRom = 0x08000000;

// One row of the table. The function is a plain pointer, so the lambdas in the rows can't capture
// anything and may use only constants and the Instr they are given.
struct ThumbCase {
    const char* name;
    uint16_t raw;
    uint32_t addr;
    void (*fill)(Instr&);  // fields beyond pc/raw/thumb/cond Al
};

// Fills a data-processing expectation. Rows without a separate first operand repeat rd as rn, even
// for Mov and Mvn, and compares put the tested register in both. Negation has no op of its own:
// "neg r2,r5" is Rsb with rn 5 and immediate 0, that is 0 - r5.
void dp(Instr& i, IrOp op, bool s, uint8_t rd, uint8_t rn, Op2 op2) {
    i.op = op;
    i.set_flags = s;
    i.rd = rd;
    i.rn = rn;
    i.op2 = op2;
}

// Every Thumb single transfer here adds its offset before the access and has no writeback. The
// offset is in bytes, already scaled: 0x4FFF holds 255 words, so the row expects 1020.
void ldst(Instr& i, IrOp op, uint8_t rd, uint8_t base, uint32_t offset) {
    i.op = op;
    i.rd = rd;
    i.mem.base = base;
    i.mem.pre_index = true;
    i.mem.up = true;
    i.mem.offset = offset;
}

// Goes through ldst with offset 0, because the distance comes from rm. The byte flag is true for
// strb and ldrb only; ldrsb passes false and is told apart by its op.
void ldst_reg(Instr& i, IrOp op, uint8_t rd, uint8_t base, uint8_t rm, bool byte) {
    ldst(i, op, rd, base, 0);
    i.mem.reg_offset = true;
    i.mem.rm = rm;
    i.mem.byte = byte;
}

// Thumb block transfers always write the base back. Bit n of the list stands for register n, so
// pushing lr sets 0x4000 and popping pc sets 0x8000, although both come from bit 8 of the
// halfword.
void block(Instr& i, IrOp op, uint8_t base, bool pre, bool up, uint16_t list) {
    i.op = op;
    i.block.base = base;
    i.block.pre_index = pre;
    i.block.up = up;
    i.block.writeback = true;
    // Derived from op, so a row can't state a load flag that contradicts its operation.
    i.block.load = op == IrOp::Ldm;
    i.block.reg_list = list;
}

// Register shifts are expected as a flag-setting Mov with a shifted operand: "lsr r2,r3" becomes
// r2 = r2 shifted right by r3.
void shift_reg(Instr& i, ShiftType kind, uint8_t rd, uint8_t rs) {
    dp(i, IrOp::Mov, true, rd, rd, reg_op2(rd));
    // Must follow dp, which replaces the whole operand and would wipe these shift fields.
    i.op2.shift = kind;
    i.op2.shift_by_reg = true;
    // With shift_by_reg set, this field holds a register number and not a bit count.
    i.op2.shift_amount = rs;
}

// clang-format off
const ThumbCase kCases[] = {
    // 1: move shifted register
    {"lsl r0,r0,#0", 0x0000, kRom, [](Instr& i) { dp(i, IrOp::Mov, true, 0, 0, reg_op2(0)); }},
    {"lsr #0 keeps lsr", 0x0800, kRom, [](Instr& i) {
         // The kind must survive a zero amount, since in the ARM shift encoding LSR #0 means a
         // shift by 32, while LSL #0 leaves the value alone.
         dp(i, IrOp::Mov, true, 0, 0, reg_op2(0)); i.op2.shift = ShiftType::Lsr; }},
    {"asr r0,r1,#31", 0x17C8, kRom, [](Instr& i) {
         dp(i, IrOp::Mov, true, 0, 0, reg_op2(1));
         i.op2.shift = ShiftType::Asr; i.op2.shift_amount = 31; }},
    // 2: add/subtract
    {"add r0,r1,r2", 0x1888, kRom, [](Instr& i) { dp(i, IrOp::Add, true, 0, 1, reg_op2(2)); }},
    {"sub r0,r1,#1", 0x1E48, kRom, [](Instr& i) { dp(i, IrOp::Sub, true, 0, 1, imm_op2(1)); }},
    // 3: immediate operations
    {"mov r0,#255", 0x20FF, kRom, [](Instr& i) { dp(i, IrOp::Mov, true, 0, 0, imm_op2(255)); }},
    {"cmp r1,#1", 0x2901, kRom, [](Instr& i) { dp(i, IrOp::Cmp, true, 1, 1, imm_op2(1)); }},
    {"add r2,#16", 0x3210, kRom, [](Instr& i) { dp(i, IrOp::Add, true, 2, 2, imm_op2(16)); }},
    {"sub r3,#255", 0x3BFF, kRom, [](Instr& i) { dp(i, IrOp::Sub, true, 3, 3, imm_op2(255)); }},
    // 4: ALU operations
    {"and r0,r1", 0x4008, kRom, [](Instr& i) { dp(i, IrOp::And, true, 0, 0, reg_op2(1)); }},
    {"lsl r0,r1", 0x4088, kRom, [](Instr& i) { shift_reg(i, ShiftType::Lsl, 0, 1); }},
    {"lsr r2,r3", 0x40DA, kRom, [](Instr& i) { shift_reg(i, ShiftType::Lsr, 2, 3); }},
    {"asr r4,r5", 0x412C, kRom, [](Instr& i) { shift_reg(i, ShiftType::Asr, 4, 5); }},
    {"ror r0,r1", 0x41C8, kRom, [](Instr& i) { shift_reg(i, ShiftType::Ror, 0, 1); }},
    {"sbc r7,r6", 0x41B7, kRom, [](Instr& i) { dp(i, IrOp::Sbc, true, 7, 7, reg_op2(6)); }},
    {"tst r0,r1", 0x4208, kRom, [](Instr& i) { dp(i, IrOp::Tst, true, 0, 0, reg_op2(1)); }},
    {"neg r0,r0", 0x4240, kRom, [](Instr& i) { dp(i, IrOp::Rsb, true, 0, 0, imm_op2(0)); }},
    {"neg r2,r5", 0x426A, kRom, [](Instr& i) { dp(i, IrOp::Rsb, true, 2, 5, imm_op2(0)); }},
    {"mul r0,r1", 0x4348, kRom, [](Instr& i) {
         i.op = IrOp::Mul; i.set_flags = true; i.rs = 1; }},
    {"mul r5,r2", 0x4355, kRom, [](Instr& i) {
         // The destination is also a factor, so r5 appears as rd, rn and rm, and only rs names the
         // other register.
         i.op = IrOp::Mul; i.set_flags = true; i.rd = i.rn = i.rm = 5; i.rs = 2; }},
    {"mvn r0,r1", 0x43C8, kRom, [](Instr& i) { dp(i, IrOp::Mvn, true, 0, 0, reg_op2(1)); }},
    // 5: high registers and bx
    {"bx lr", 0x4770, kRom, [](Instr& i) {
         i.op = IrOp::Bx; i.rm = 14; i.exchange = i.writes_pc = i.indirect = i.is_return = true; }},
    {"bx r0", 0x4700, kRom, [](Instr& i) {
         // Same as "bx lr" but without is_return: only the branch through r14 counts as a return.
         i.op = IrOp::Bx; i.exchange = i.writes_pc = i.indirect = true; }},
    {"bx ignores bit 7", 0x47F0, kRom, [](Instr& i) {
         // 0x47F0 is 0x4770 with bit 7 set, and must decode to the same fields.
         i.op = IrOp::Bx; i.rm = 14; i.exchange = i.writes_pc = i.indirect = i.is_return = true; }},
    {"add sp,r0", 0x4485, kRom, [](Instr& i) { dp(i, IrOp::Add, false, 13, 13, reg_op2(0)); }},
    {"add pc,r3", 0x449F, kRom, [](Instr& i) {
         dp(i, IrOp::Add, false, 15, 15, reg_op2(3)); data_pc_write(i); }},
    {"cmp r6,r8", 0x4546, kRom, [](Instr& i) { dp(i, IrOp::Cmp, true, 6, 6, reg_op2(8)); }},
    {"cmp pc,lr writes no pc", 0x45F7, kRom, [](Instr& i) {
         // The destination field is 15, but a compare stores no result, so data_pc_write is left
         // out.
         dp(i, IrOp::Cmp, true, 15, 15, reg_op2(14)); }},
    {"mov pc,lr is a data write, not a return", 0x46F7, kRom, [](Instr& i) {
         dp(i, IrOp::Mov, false, 15, 15, reg_op2(14)); data_pc_write(i); }},
    // 6: PC-relative load
    {"ldr r0,[pc,#4]", 0x4801, kRom, [](Instr& i) { ldst(i, IrOp::Ldr, 0, 15, 4); }},
    {"ldr r7,[pc,#1020]", 0x4FFF, kRom, [](Instr& i) { ldst(i, IrOp::Ldr, 7, 15, 1020); }},
    // 7, 8: register offset
    {"str r0,[r1,r2]", 0x5088, kRom, [](Instr& i) { ldst_reg(i, IrOp::Str, 0, 1, 2, false); }},
    {"strb", 0x5488, kRom, [](Instr& i) { ldst_reg(i, IrOp::Strb, 0, 1, 2, true); }},
    {"ldr", 0x5888, kRom, [](Instr& i) { ldst_reg(i, IrOp::Ldr, 0, 1, 2, false); }},
    {"ldrb r0,[r1,r2]", 0x5C88, kRom, [](Instr& i) { ldst_reg(i, IrOp::Ldrb, 0, 1, 2, true); }},
    {"strh r0,[r1,r2]", 0x5288, kRom, [](Instr& i) { ldst_reg(i, IrOp::Strh, 0, 1, 2, false); }},
    {"ldrsb", 0x5688, kRom, [](Instr& i) { ldst_reg(i, IrOp::Ldrsb, 0, 1, 2, false); }},
    {"ldrh", 0x5A88, kRom, [](Instr& i) { ldst_reg(i, IrOp::Ldrh, 0, 1, 2, false); }},
    {"ldrsh r7,[r6,r5]", 0x5F77, kRom, [](Instr& i) { ldst_reg(i, IrOp::Ldrsh, 7, 6, 5, false); }},
    // 9: immediate offset (words scaled, bytes not)
    {"str r0,[r1,#4]", 0x6048, kRom, [](Instr& i) { ldst(i, IrOp::Str, 0, 1, 4); }},
    {"ldr r0,[r1,#124]", 0x6FC8, kRom, [](Instr& i) { ldst(i, IrOp::Ldr, 0, 1, 124); }},
    {"strb r0,[r1,#1]", 0x7048, kRom, [](Instr& i) { ldst(i, IrOp::Strb, 0, 1, 1); }},
    {"ldrb r0,[r1,#31]", 0x7FC8, kRom, [](Instr& i) { ldst(i, IrOp::Ldrb, 0, 1, 31); }},
    // 10: halfword immediate
    {"ldrh r0,[r1,#2]", 0x8848, kRom, [](Instr& i) { ldst(i, IrOp::Ldrh, 0, 1, 2); }},
    {"strh r0,[r1,#62]", 0x87C8, kRom, [](Instr& i) { ldst(i, IrOp::Strh, 0, 1, 62); }},
    // 11: SP-relative
    {"ldr r0,[sp,#4]", 0x9801, kRom, [](Instr& i) { ldst(i, IrOp::Ldr, 0, 13, 4); }},
    {"str r1,[sp,#1020]", 0x91FF, kRom, [](Instr& i) { ldst(i, IrOp::Str, 1, 13, 1020); }},
    // 12, 13: address arithmetic without flags
    {"add r0,pc,#4", 0xA001, kRom + 2, [](Instr& i) {
         // The PC stays a symbolic base, register 15, with the scaled offset beside it; the
         // decoder isn't expected to fold in the address, even at this halfword-aligned one.
         dp(i, IrOp::Add, false, 0, 15, imm_op2(4)); }},
    {"add r1,sp,#1020", 0xA9FF, kRom, [](Instr& i) {
         dp(i, IrOp::Add, false, 1, 13, imm_op2(1020)); }},
    {"add sp,#16", 0xB004, kRom, [](Instr& i) { dp(i, IrOp::Add, false, 13, 13, imm_op2(16)); }},
    {"sub sp,#508", 0xB0FF, kRom, [](Instr& i) { dp(i, IrOp::Sub, false, 13, 13, imm_op2(508)); }},
    // 14: push/pop
    {"push {lr}", 0xB500, kRom, [](Instr& i) { block(i, IrOp::Stm, 13, true, false, 0x4000); }},
    {"push {r4-r7,lr}", 0xB5F0, kRom, [](Instr& i) {
         block(i, IrOp::Stm, 13, true, false, 0x40F0); }},
    {"push {r0}", 0xB401, kRom, [](Instr& i) { block(i, IrOp::Stm, 13, true, false, 0x0001); }},
    {"pop {pc}", 0xBD00, kRom, [](Instr& i) {
         // Unlike "mov pc,lr", loading pc from the stack is marked as a return on top of the data
         // write.
         block(i, IrOp::Ldm, 13, false, true, 0x8000); data_pc_write(i); i.is_return = true; }},
    {"pop {r0}", 0xBC01, kRom, [](Instr& i) { block(i, IrOp::Ldm, 13, false, true, 0x0001); }},
    // 15: multiple load/store
    {"stmia r1!,{r0-r7}", 0xC1FF, kRom, [](Instr& i) {
         block(i, IrOp::Stm, 1, false, true, 0xFF); }},
    {"ldmia r7!,{r1}", 0xCF02, kRom, [](Instr& i) { block(i, IrOp::Ldm, 7, false, true, 0x02); }},
    // 16, 17: conditional branch and swi
    {"beq self", 0xD0FE, kRom, [](Instr& i) {
         // Offsets count from the instruction's address plus 4. The low byte 0xFE is -2 halfwords,
         // or -4 bytes, which lands back on the branch itself.
         i.op = IrOp::B; i.cond = Cond::Eq; i.target = kRom; i.writes_pc = true; }},
    {"bne forward max", 0xD17F, kRom, [](Instr& i) {
         // The largest positive offset byte is 0x7F, and 127 halfwords make 254 bytes.
         i.op = IrOp::B; i.cond = Cond::Ne; i.target = kRom + 4 + 254; i.writes_pc = true; }},
    {"cond 1110 is always", 0xDEFE, kRom, [](Instr& i) {
         // cond isn't set here, so it keeps the Al of the blank instruction.
         i.op = IrOp::B; i.target = kRom; i.writes_pc = true; }},
    {"swi 5", 0xDF05, kRom, [](Instr& i) { i.op = IrOp::Swi; i.imm = 5; }},
    // 18: unconditional branch
    {"b self", 0xE7FE, kRom, [](Instr& i) { i.op = IrOp::B; i.target = kRom; i.writes_pc = true; }},
    {"b forward max", 0xE3FF, kRom, [](Instr& i) {
         i.op = IrOp::B; i.target = kRom + 4 + 0x7FE; i.writes_pc = true; }},
    // 19: long branch with link
    {"bl.hi +0", 0xF000, kRom, [](Instr& i) {
         i.op = IrOp::BlHi; i.target = kRom + 4; i.link = i.writes_pc = i.is_call = true; }},
    {"bl.hi negative", 0xF7FF, kRom, [](Instr& i) {
         // The first half of the pair adds its sign-extended 11 bits times 0x1000: 0x7FF is -1, so
         // 0x08000004 - 0x1000 = 0x07FFF004.
         i.op = IrOp::BlHi; i.target = 0x07FFF004; i.link = i.writes_pc = i.is_call = true; }},
    {"bl.hi wraps", 0xF400, 0x100, [](Instr& i) {
         // 0x400 is the most negative field, -0x400000. From 0x104 the sum drops below zero and
         // must wrap modulo 2^32.
         i.op = IrOp::BlHi; i.target = 0xFFC00104; i.link = i.writes_pc = i.is_call = true; }},
    {"bl.lo 0", 0xF800, kRom, [](Instr& i) {
         // No target is expected, because the second half jumps relative to lr, which is known
         // only at run time.
         i.op = IrOp::BlLo; i.link = i.writes_pc = i.is_call = true; }},
    {"bl.lo max", 0xFFFF, kRom, [](Instr& i) {
         // The immediate is kept in bytes: 0x7FF * 2 = 0xFFE.
         i.op = IrOp::BlLo; i.imm = 0xFFE; i.link = i.writes_pc = i.is_call = true; }},
};
// clang-format on

TEST(ThumbDecoder, DecodesEveryFormatAsTabled) {
    for (const ThumbCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The blank comes first so that a row can override the defaults, as the conditional
        // branches do with cond.
        Instr want = blank_instr(c.raw, c.addr, true, Cond::Al);
        c.fill(want);
        // Matching instructions give an empty difference text. EXPECT lets the remaining rows run
        // after a mismatch.
        EXPECT_EQ(instr_diff(ThumbDecoder::decode(c.raw, c.addr), want), "");
    }
}

// The holes of the Thumb map: the unused 1011 rows and 11101.
bool expect_undefined(uint16_t raw) {
    // Covers 0xE800 to 0xEFFF.
    if ((raw & 0xF800) == 0xE800) return true;
    if ((raw & 0xF000) != 0xB000) return false;
    // Bits 11 to 8 pick the row: 0 adjusts sp, 4 and 5 push, C and D pop. So 0xB500 is defined and
    // 0xB100 is not.
    switch ((raw >> 8) & 0xF) {
        case 0x0:
        case 0x4:
        case 0x5:
        case 0xC:
        case 0xD:
            return false;
        default:
            return true;
    }
}

TEST(ThumbDecoder, EveryEncodingDecodesAndOnlyTheHolesAreUndefined) {
    constexpr uint32_t kAddr = 0x08001234 & ~1u;
    // The counter is wider than the halfword; a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
        const auto hw = static_cast<uint16_t>(raw);
        const Instr a = ThumbDecoder::decode(hw, kAddr);
        const Instr b = ThumbDecoder::decode(hw, kAddr);
        // Compares raw bytes, padding included, so a field left uninitialised by the decoder can
        // show up here as a difference between two identical calls.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << std::hex << raw;
        ASSERT_TRUE(a.thumb);
        ASSERT_EQ(a.raw, raw);
        ASSERT_EQ(a.pc, kAddr);
        ASSERT_EQ(a.undefined, expect_undefined(hw)) << std::hex << raw;
        if (a.undefined) {
            // An undefined encoding may carry nothing but its flag; a half-decoded register or op
            // left behind fails the comparison.
            Instr u = blank_instr(raw, kAddr, true, Cond::Al);
            u.undefined = true;
            ASSERT_EQ(instr_diff(a, u), "") << std::hex << raw;
            continue;
        }
        ASSERT_NE(a.op, IrOp::Und) << std::hex << raw;
        // Only the conditional branch carries a condition of its own.
        if ((raw & 0xF000) != 0xD000) {
            // The whole 0xD000 block is skipped, so swi and condition 1110 are held to Al by their
            // table rows instead.
            ASSERT_EQ(a.cond, Cond::Al) << std::hex << raw;
        }
        // Thumb never reaches the ARM-only operations.
        for (IrOp arm_only :
             {IrOp::Bl, IrOp::Blx, IrOp::Swp, IrOp::Swpb, IrOp::Mla, IrOp::Umull, IrOp::Umlal,
              IrOp::Smull, IrOp::Smlal, IrOp::Mrs, IrOp::Msr, IrOp::Rsc, IrOp::Teq}) {
            ASSERT_NE(a.op, arm_only) << std::hex << raw;
        }
    }
}

}  // namespace
}  // namespace armv4t
