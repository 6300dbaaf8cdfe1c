/*
 * Checks the ARM decoder by comparing whole instruction records rather than single fields. The
 * table pairs an encoding with a small function that fills in the expected fields on top of a
 * zeroed record, so whatever a row leaves out is expected to be zero. The table test decodes a
 * row, builds that record and asks instr_diff for the differences. Two further tests cover the
 * condition field and rules that must hold for random encodings, where no expected record is
 * written out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr_expect.h"

namespace armv4t {
namespace {

using testing::blank_instr;
using testing::data_pc_write;
using testing::imm_op2;
using testing::instr_diff;
using testing::reg_op2;

// Start of cartridge ROM on the GBA. Most rows decode at this address, and the branch rows work
// out their targets from it.
constexpr uint32_t kRom = 0x08000000;

// The fill member is a plain function pointer, so the lambdas in the table cannot capture
// anything; they may still use constants such as kRom.
struct ArmCase {
    const char* name;
    uint32_t raw;
    uint32_t addr;
    void (*fill)(Instr&);  // fields beyond pc/raw/cond/thumb
};

// Leaves offset, byte and the register-offset fields at zero for the row to set. Post-indexed rows
// pass wb as true even when the encoding's W bit is clear, because post-indexing writes the base
// back anyway.
void mem(Instr& i, uint8_t rd, uint8_t base, bool pre, bool up, bool wb) {
    i.rd = rd;
    i.mem.base = base;
    i.mem.pre_index = pre;
    i.mem.up = up;
    i.mem.writeback = wb;
}

// Takes the load flag from i.op, so a row has to set op before it calls this.
void block(Instr& i, uint8_t base, bool pre, bool up, bool user, bool wb, uint16_t list) {
    i.block.base = base;
    i.block.pre_index = pre;
    i.block.up = up;
    i.block.user_bank = user;
    i.block.writeback = wb;
    i.block.load = i.op == IrOp::Ldm;
    i.block.reg_list = list;
}

// Register order follows the encoding from bit 19 down. In the long multiplies that makes rd the
// high half of the result and rn the low half: 0xE0810392 has 1, 0, 3 and 2 in those places.
void mul(Instr& i, IrOp op, bool s, uint8_t rd, uint8_t rn, uint8_t rs, uint8_t rm) {
    i.op = op;
    i.set_flags = s;
    i.rd = rd;
    i.rn = rn;
    i.rs = rs;
    i.rm = rm;
}

// clang-format off
const ArmCase kCases[] = {
    // Branch and exchange
    {"bx lr", 0xE12FFF1E, kRom, [](Instr& i) {
         // Going through r14 is what makes this a return; the same instruction with r0 or r3 is
         // just an indirect jump.
         i.op = IrOp::Bx; i.rm = 14; i.exchange = i.writes_pc = i.indirect = i.is_return = true; }},
    {"bx r0", 0xE12FFF10, kRom, [](Instr& i) {
         i.op = IrOp::Bx; i.exchange = i.writes_pc = i.indirect = true; }},
    {"bxne r3", 0x112FFF13, kRom, [](Instr& i) {
         i.op = IrOp::Bx; i.rm = 3; i.exchange = i.writes_pc = i.indirect = true; }},
    // Branches
    {"bl +0", 0xEB000000, kRom, [](Instr& i) {
         // The ARM pc reads 8 bytes ahead of the instruction, so an offset of zero lands at kRom +
         // 8.
         i.op = IrOp::Bl; i.target = kRom + 8; i.writes_pc = i.link = i.is_call = true; }},
    {"b self", 0xEAFFFFFE, kRom, [](Instr& i) {
         // The offset field 0xFFFFFE is -2 words, or -8 bytes, which cancels the 8 of the pc.
         i.op = IrOp::B; i.target = kRom; i.writes_pc = true; }},
    {"b wraps below 0", 0xEAFFFFFB, 0, [](Instr& i) {
         // The field is -5 words: 0 + 8 - 20 = -12, which wraps to 0xFFFFFFF4 in 32 bits.
         i.op = IrOp::B; i.target = 0xFFFFFFF4; i.writes_pc = true; }},
    {"blgt max forward", 0xCB7FFFFF, kRom, [](Instr& i) {
         // The largest positive field, 0x7FFFFF words, is 0x1FFFFFC bytes.
         i.op = IrOp::Bl;
         i.target = kRom + 8 + 0x1FFFFFC; i.writes_pc = i.link = i.is_call = true; }},
    // Software interrupt
    {"swi", 0xEF123456, kRom, [](Instr& i) { i.op = IrOp::Swi; i.imm = 0x123456; }},
    // Block transfers
    {"ldmia sp!,{pc}", 0xE8BD8000, kRom, [](Instr& i) {
         // Loading r15 from the list counts as a data-side pc write and also as a return.
         i.op = IrOp::Ldm; block(i, 13, false, true, false, true, 0x8000);
         data_pc_write(i); i.is_return = true; }},
    {"ldmia sp!,{lr}", 0xE8BD4000, kRom, [](Instr& i) {
         i.op = IrOp::Ldm; block(i, 13, false, true, false, true, 0x4000); }},
    {"ldmia r0,{} loads pc", 0xE8900000, kRom, [](Instr& i) {
         // With an empty list the load goes to pc, yet reg_list stays 0. Code that looks at bit 15
         // of the list alone would miss the jump, so the flags have to tell it.
         i.op = IrOp::Ldm; block(i, 0, false, true, false, false, 0);
         data_pc_write(i); i.is_return = true; }},
    {"stmia r0,{} no flags", 0xE8800000, kRom, [](Instr& i) {
         i.op = IrOp::Stm; block(i, 0, false, true, false, false, 0); }},
    {"stmdb sp!,{r4,lr}", 0xE92D4010, kRom, [](Instr& i) {
         i.op = IrOp::Stm; block(i, 13, true, false, false, true, 0x4010); }},
    {"ldmfd sp!,{r0,pc}^", 0xE8FD8001, kRom, [](Instr& i) {
         // The S bit goes into user_bank even with pc in the list, where ARM uses it to restore
         // CPSR from SPSR instead of choosing the user registers.
         i.op = IrOp::Ldm; block(i, 13, false, true, true, true, 0x8001);
         data_pc_write(i); i.is_return = true; }},
    // Single transfers
    {"ldr r0,[r0]", 0xE5900000, kRom, [](Instr& i) {
         i.op = IrOp::Ldr; mem(i, 0, 0, true, true, false); }},
    {"ldr r0,[r0],#4 writes back", 0xE4900004, kRom, [](Instr& i) {
         // The W bit is clear in this encoding, but the record still says writeback.
         i.op = IrOp::Ldr; mem(i, 0, 0, false, true, true); i.mem.offset = 4; }},
    {"str r1,[r2,#-0xfff]!", 0xE5221FFF, kRom, [](Instr& i) {
         // The offset is a magnitude; the minus sign is carried by up being false.
         i.op = IrOp::Str; mem(i, 1, 2, true, false, true); i.mem.offset = 0xFFF; }},
    {"ldrb r2,[r1,r3,lsl #2]", 0xE7D12103, kRom, [](Instr& i) {
         i.op = IrOp::Ldrb; mem(i, 2, 1, true, true, false); i.mem.byte = true;
         i.mem.reg_offset = true; i.mem.rm = 3; i.mem.shift_amount = 2; }},
    {"strb r0,[r1],-r2,asr #32", 0xE6410042, kRom, [](Instr& i) {
         // A shift field of 0 with asr means 32. The record keeps the 0, so whoever reads it has
         // to apply that meaning.
         i.op = IrOp::Strb; mem(i, 0, 1, false, false, true); i.mem.byte = true;
         i.mem.reg_offset = true; i.mem.rm = 2; i.mem.shift = ShiftType::Asr; }},
    {"ldr r0,[r1,r3,rrx]", 0xE7910063, kRom, [](Instr& i) {
         // Rotate right by an immediate 0 is the encoding of rrx, and the decoder gives it a shift
         // type of its own.
         i.op = IrOp::Ldr; mem(i, 0, 1, true, true, false);
         i.mem.reg_offset = true; i.mem.rm = 3; i.mem.shift = ShiftType::Rrx; }},
    {"ldr pc,[pc,#4]", 0xE59FF004, kRom, [](Instr& i) {
         i.op = IrOp::Ldr;
         mem(i, 15, 15, true, true, false); i.mem.offset = 4; data_pc_write(i); }},
    {"str pc is no pc write", 0xE58FF004, kRom, [](Instr& i) {
         // Here r15 is the value being stored, so none of the pc flags are set.
         i.op = IrOp::Str; mem(i, 15, 15, true, true, false); i.mem.offset = 4; }},
    {"register offset with bit 4 is undefined", 0xE6000010, kRom, [](Instr& i) {
         // An undefined record has no other field filled in, not even the registers its bits would
         // name.
         i.undefined = true; }},
    // Halfword and signed transfers
    {"ldrh r0,[r0,#2]", 0xE1D000B2, kRom, [](Instr& i) {
         // The 8-bit offset is split in the encoding: bits 11-8 are the high half and bits 3-0 the
         // low half.
         i.op = IrOp::Ldrh; mem(i, 0, 0, true, true, false); i.mem.offset = 2; }},
    {"ldrsb r0,[r1,r2]", 0xE19100D2, kRom, [](Instr& i) {
         i.op = IrOp::Ldrsb;
         mem(i, 0, 1, true, true, false); i.mem.reg_offset = true; i.mem.rm = 2; }},
    {"ldrsh r0,[r1,#-0xff]!", 0xE1710FFF, kRom, [](Instr& i) {
         i.op = IrOp::Ldrsh; mem(i, 0, 1, true, false, true); i.mem.offset = 0xFF; }},
    {"strh r0,[r1],#4", 0xE0C100B4, kRom, [](Instr& i) {
         i.op = IrOp::Strh; mem(i, 0, 1, false, true, true); i.mem.offset = 4; }},
    {"ldrh pc is no pc write", 0xE1DFF0B0, kRom, [](Instr& i) {
         // Unlike ldr, the halfword load leaves the pc flags clear even though rd is 15.
         i.op = IrOp::Ldrh; mem(i, 15, 15, true, true, false); }},
    {"store with signed halfword form is undefined", 0xE1C000D0, kRom, [](Instr& i) {
         // Bit 20 is clear, which makes this a store, and a store has no signed form.
         i.undefined = true; }},
    {"1001 with bits 27-23 00010 and bits 21-20 10 is undefined", 0xE1200090, kRom, [](Instr& i) {
         i.undefined = true; }},
    // Swaps
    {"swp r0,r0,[r0]", 0xE1000090, kRom, [](Instr& i) { i.op = IrOp::Swp; }},
    {"swpb r2,r3,[r1]", 0xE1412093, kRom, [](Instr& i) {
         // The address register goes into rn rather than mem.base, since swaps do not use the mem
         // part of the record.
         i.op = IrOp::Swpb; i.rd = 2; i.rn = 1; i.rm = 3; }},
    // Multiplies
    {"mul r0,r0,r0", 0xE0000090, kRom, [](Instr& i) { mul(i, IrOp::Mul, false, 0, 0, 0, 0); }},
    {"mlas r1,r4,r3,r2", 0xE0312394, kRom, [](Instr& i) { mul(i, IrOp::Mla, true, 1, 2, 3, 4); }},
    {"umull", 0xE0810392, kRom, [](Instr& i) { mul(i, IrOp::Umull, false, 1, 0, 3, 2); }},
    {"umlal", 0xE0A10392, kRom, [](Instr& i) { mul(i, IrOp::Umlal, false, 1, 0, 3, 2); }},
    {"smull", 0xE0C10392, kRom, [](Instr& i) { mul(i, IrOp::Smull, false, 1, 0, 3, 2); }},
    {"smlals", 0xE0F10392, kRom, [](Instr& i) { mul(i, IrOp::Smlal, true, 1, 0, 3, 2); }},
    // PSR transfers
    {"mrs r0,cpsr", 0xE10F0000, kRom, [](Instr& i) { i.op = IrOp::Mrs; }},
    {"mrs r1,spsr", 0xE14F1000, kRom, [](Instr& i) { i.op = IrOp::Mrs; i.rd = 1; i.spsr = true; }},
    {"mrs with odd bits 19-16 is still mrs", 0xE1002000, kRom, [](Instr& i) {
         i.op = IrOp::Mrs; i.rd = 2; }},
    {"msr cpsr_cf,r0", 0xE129F000, kRom, [](Instr& i) {
         // The field mask 9 is binary 1001: 8 selects the flags byte and 1 the control byte.
         i.op = IrOp::Msr; i.psr_fields = 9; i.op2.is_reg = true; }},
    {"msr spsr_fsxc,r7", 0xE16FF007, kRom, [](Instr& i) {
         i.op = IrOp::Msr; i.spsr = true; i.psr_fields = 15; i.op2.is_reg = true; i.op2.rm = 7; }},
    {"msr cpsr_f,#0xf0000000", 0xE328F20F, kRom, [](Instr& i) {
         // The low byte 0x0F is rotated right by twice the rotate field, 2 * 2 = 4, giving
         // 0xF0000000. The carry is bit 31 of that result, here 1.
         i.op = IrOp::Msr; i.psr_fields = 8; i.op2 = imm_op2(0xF0000000, 1); }},
    {"immediate form with bit 21 clear is mrs", 0xE3000000, kRom, [](Instr& i) {
         i.op = IrOp::Mrs; }},
    // Data processing
    {"add r0,r1,r2,lsl #3", 0xE0810182, kRom, [](Instr& i) {
         i.op = IrOp::Add; i.rn = 1; i.op2 = reg_op2(2, ShiftType::Lsl, 3); }},
    {"addeqs", 0x00910182, kRom, [](Instr& i) {
         i.op = IrOp::Add; i.set_flags = true; i.rn = 1; i.op2 = reg_op2(2, ShiftType::Lsl, 3); }},
    {"mov r0,r0,rrx", 0xE1A00060, kRom, [](Instr& i) {
         i.op = IrOp::Mov; i.op2 = reg_op2(0, ShiftType::Rrx); }},
    {"mov r0,r0,lsr #0 means 32", 0xE1A00020, kRom, [](Instr& i) {
         // The amount stays 0 in the record and stands for 32, as with asr above.
         i.op = IrOp::Mov; i.op2 = reg_op2(0, ShiftType::Lsr); }},
    {"mov r0,r0,ror #4", 0xE1A00260, kRom, [](Instr& i) {
         i.op = IrOp::Mov; i.op2 = reg_op2(0, ShiftType::Ror, 4); }},
    {"movs r0,r0,lsr r1", 0xE1B00130, kRom, [](Instr& i) {
         // With by_reg set, shift_amount holds a register number: 1 means r1, not one bit.
         i.op = IrOp::Mov; i.set_flags = true; i.op2 = reg_op2(0, ShiftType::Lsr, 1, true); }},
    {"ror by register stays ror", 0xE1A00370, kRom, [](Instr& i) {
         // The rewrite to rrx applies to an immediate amount of 0; a register shift keeps ror.
         i.op = IrOp::Mov; i.op2 = reg_op2(0, ShiftType::Ror, 3, true); }},
    {"mov r0,#1 keeps C", 0xE3A00001, kRom, [](Instr& i) {
         // A rotation of zero leaves the carry flag alone, which imm_carry expresses as 2, next to
         // 0 and 1 for a known carry.
         i.op = IrOp::Mov; i.op2 = imm_op2(1, 2); }},
    {"mov r0,#0xff000000 carries 1", 0xE3A004FF, kRom, [](Instr& i) {
         i.op = IrOp::Mov; i.op2 = imm_op2(0xFF000000, 1); }},
    {"mov r0,#0x100 carries 0", 0xE3A00C01, kRom, [](Instr& i) {
         // 0x01 rotated right by 24 is 0x100; its bit 31 is clear, so the carry becomes 0.
         i.op = IrOp::Mov; i.op2 = imm_op2(0x100, 0); }},
    {"rsc r3,r4,#0x80000000", 0xE2E43102, kRom, [](Instr& i) {
         i.op = IrOp::Rsc; i.rd = 3; i.rn = 4; i.op2 = imm_op2(0x80000000, 1); }},
    {"mov pc,lr is a data write, not a return", 0xE1A0F00E, kRom, [](Instr& i) {
         // It jumps to the link register like bx lr, but is_return stays clear and the thumb
         // exchange flag does too.
         i.op = IrOp::Mov; i.rd = 15; i.op2 = reg_op2(14); data_pc_write(i); }},
    {"tsts with rd 15 writes no pc", 0xE11FF000, kRom, [](Instr& i) {
         // A compare has no destination, so 15 in the rd field is kept in the record without
         // making it a pc write.
         i.op = IrOp::Tst; i.set_flags = true; i.rd = 15; i.rn = 15; i.op2 = reg_op2(0); }},
    {"cmn with S", 0xE1710002, kRom, [](Instr& i) {
         i.op = IrOp::Cmn; i.set_flags = true; i.rn = 1; i.op2 = reg_op2(2); }},
    {"cond 15 decodes normally", 0xF0000000, kRom, [](Instr& i) {
         i.op = IrOp::And; i.op2 = reg_op2(0); }},
    // Coprocessor space
    {"cdp", 0xEE000000, kRom, [](Instr& i) { i.undefined = true; }},
    {"mcr", 0xEE000010, kRom, [](Instr& i) { i.undefined = true; }},
    {"ldc", 0xEC000000, kRom, [](Instr& i) { i.undefined = true; }},
    {"stc", 0xED000000, kRom, [](Instr& i) { i.undefined = true; }},
};
// clang-format on

TEST(ArmDecoder, DecodesEveryClassAsTabled) {
    for (const ArmCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The condition is the top four bits of the encoding, so rows do not have to state it.
        Instr want = blank_instr(c.raw, c.addr, false, static_cast<Cond>(c.raw >> 28));
        c.fill(want);
        // An empty string means equal; otherwise the failure message lists the fields that differ.
        EXPECT_EQ(instr_diff(ArmDecoder::decode(c.raw, c.addr), want), "");
    }
}

TEST(ArmDecoder, ConditionFieldIsKeptForEveryClass) {
    EXPECT_EQ(ArmDecoder::decode(0xF0000000, 0).cond, Cond::Nv);
    EXPECT_EQ(ArmDecoder::decode(0x0A000000, 0).cond, Cond::Eq);
    EXPECT_EQ(ArmDecoder::decode(0x6E000000, 0).cond, Cond::Vs);  // undefined records too
}

// Random encodings across the whole space: the invariants every consumer
// relies on hold, whatever the class.
TEST(ArmDecoder, RandomEncodingsKeepRecordInvariants) {
    // The fixed seed gives the same 200000 pairs of encoding and address on each run, so a failure
    // can be repeated.
    std::mt19937 rng(12345);
    for (int n = 0; n < 200000; ++n) {
        const uint32_t raw = rng();
        const uint32_t addr = rng() & ~3u;
        const Instr a = ArmDecoder::decode(raw, addr);
        const Instr b = ArmDecoder::decode(raw, addr);
        // memcmp looks at padding bytes as well, so the decoder has to clear the entire record and
        // not just assign its fields.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << std::hex << raw;
        ASSERT_EQ(a.raw, raw);
        ASSERT_EQ(a.pc, addr);
        ASSERT_FALSE(a.thumb);
        ASSERT_EQ(static_cast<uint32_t>(a.cond), raw >> 28);
        if (a.undefined) {
            ASSERT_EQ(instr_diff(a,
                                 [&] {
                                     // Apart from raw, pc and cond, an undefined record has to be
                                     // blank, so consumers cannot pick up half-decoded operands.
                                     Instr u = blank_instr(raw, addr, false, a.cond);
                                     u.undefined = true;
                                     return u;
                                 }()),
                      "")
                << std::hex << raw;
        } else {
            ASSERT_NE(a.op, IrOp::Und) << std::hex << raw;
            // BLX does not exist on ARMv4T, so no encoding may decode to it.
            ASSERT_NE(a.op, IrOp::Blx) << std::hex << raw;
        }
        // A call always writes pc; a return is always indirect.
        if (a.is_call) {
            ASSERT_TRUE(a.writes_pc);
        }
        if (a.is_return) {
            ASSERT_TRUE(a.indirect && a.writes_pc);
        }
    }
}

}  // namespace
}  // namespace armv4t
