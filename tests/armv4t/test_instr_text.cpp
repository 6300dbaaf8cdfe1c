/*
 * Pins down the one-line text form of an instruction, character for character. Most lines come
 * from raw encodings that go through the ARM or Thumb decoder and then format_ir, so a change in
 * either can alter the text. Hand-built records cover values a table row does not reach, such as
 * unknown operations and shift types. The last test checks the name and condition lookups on their
 * own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr_text.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t {
namespace {

// For Thumb rows only the low 16 bits of raw are used. The address matters for the first column
// and for branch targets: 0xD0FE at 0x08000000 branches to itself.
struct TextCase {
    bool thumb;
    uint32_t raw;
    uint32_t addr;
    const char* line;
};

// Picks the decoder from the row's thumb flag, which also decides the A or T in the printed line.
std::string text_of(const TextCase& c) {
    const Instr i = c.thumb ? ThumbDecoder::decode(static_cast<uint16_t>(c.raw), c.addr)
                            : ArmDecoder::decode(c.raw, c.addr);
    return format_ir(i);
}

// Decoded encodings rather than hand-built records: the line the code
// generator writes is always the printer applied to a decoder's output.
const TextCase kLines[] = {
    // The reference lines of the format.
    {false, 0xE5B10004, 0x08000000, "08000000 A ldr r0,[r1,#0x4]!"},
    {false, 0xE4110004, 0x08000004, "08000004 A ldr r0,[r1],#-0x4"},
    {false, 0xE7832004, 0x08000008, "08000008 A str r2,[r3,+r4]"},
    {false, 0x00910182, 0x0800000C, "0800000c A addeqs r0,r1,r2,lsl #3"},
    {false, 0xE1A00061, 0x08000010, "08000010 A mov r0,r1,rrx"},
    {false, 0xE8BD8030, 0x08000014, "08000014 A ldm r13!,{r4,r5,r15}"},
    {false, 0xE129F000, 0x08000018, "08000018 A msr cpsr_cf,r0"},
    {true, 0xF000, 0x08000100, "08000100 T bl.hi 0x08000104"},
    {true, 0x4770, 0x08000104, "08000104 T bx r14"},
    // Conditions: Thumb prints one only on the conditional branch.
    {true, 0xD0FE, 0x08000000, "08000000 T beq 0x08000000"},
    {true, 0x1888, 0x08000000, "08000000 T adds r0,r1,r2"},
    {false, 0xF0000000, 0, "00000000 A andnv r0,r0,r0"},
    {false, 0x11B0F00E, 0, "00000000 A movnes r15,r14"},
    // Addressing corners.
    {false, 0xE5910000, 0, "00000000 A ldr r0,[r1]"},
    {false, 0xE4910000, 0, "00000000 A ldr r0,[r1]"},  // post-indexed: no "!"
    {false, 0xE4B10004, 0, "00000000 A ldr r0,[r1],#0x4"},
    {false, 0xE7110002, 0, "00000000 A ldr r0,[r1,-r2]"},
    {false, 0xE7D12103, 0, "00000000 A ldrb r2,[r1,+r3]"},  // offset shift not printed
    {false, 0xE1710FFF, 0, "00000000 A ldrsh r0,[r1,#-0xff]!"},
    {true, 0x4801, 0x08000002, "08000002 T ldr r0,[r15,#0x4]"},
    // Block transfers.
    {false, 0xE8800000, 0, "00000000 A stm r0,{}"},
    {false, 0xE8FD8001, 0, "00000000 A ldm r13!^,{r0,r15}"},
    {false, 0xE92DFFFF, 0,
     "00000000 A stm r13!,{r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14,r15}"},
    {true, 0xB5F0, 0, "00000000 T stm r13!,{r4,r5,r6,r7,r14}"},
    // Shifter operands.
    {false, 0xE3A004FF, 0, "00000000 A mov r0,#0xff000000"},
    {false, 0xE1B00130, 0, "00000000 A movs r0,r0,lsr r1"},
    {false, 0xE1A00020, 0, "00000000 A mov r0,r0,lsr #0"},
    {false, 0xE1A00010, 0, "00000000 A mov r0,r0,lsl r0"},
    {false, 0xE1510002, 0, "00000000 A cmps r1,r2"},
    {true, 0x4240, 0, "00000000 T rsbs r0,r0,#0x0"},
    // Everything else.
    {false, 0xE0312394, 0, "00000000 A mlas r1,r4,r3,r2"},
    {true, 0x4348, 0, "00000000 T muls r0,r0,r1"},
    {false, 0xEF000005, 0, "00000000 A swi #0x5"},
    {false, 0xE14F1000, 0, "00000000 A mrs r1,spsr"},
    {false, 0xE120F000, 0, "00000000 A msr cpsr_,r0"},
    {false, 0xE368F20F, 0, "00000000 A msr spsr_f,#0xf0000000"},
    {true, 0xF800, 0x08000002, "08000002 T bl.lo 0x00000000"},
    {false, 0xE1412093, 0, "00000000 A swpb raw=0xe1412093"},
    {false, 0xE0C10392, 0, "00000000 A smull raw=0xe0c10392"},
    {false, 0xEE000000, 0x08000000, "08000000 A UND raw=0xee000000"},
    {true, 0xE800, 0x08000000, "08000000 T UND raw=0x0000e800"},
};

// A line is the address in eight hex digits, A or T, then the mnemonic with the condition ahead of
// the s, as in addeqs. Multiplies print rd, rm, rs, rn, so 0xE0312394 reads r1,r4,r3,r2.
TEST(InstrText, FormatsDecodedInstructions) {
    for (const TextCase& c : kLines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(text_of(c), c.line);
    }
}

TEST(InstrText, RecordsOutsideTheDecodersStillPrint) {
    Instr i;
    // Clears the record first, since the printer reads whichever fields the operation calls for
    // and the test sets just a few.
    std::memset(&i, 0, sizeof i);
    i.pc = 0x100;
    i.raw = 0x12345678;
    // A zeroed condition is Eq and would turn the blx below into blxeq.
    i.cond = Cond::Al;
    // `Und` without the undefined flag falls back to the encoding.
    EXPECT_EQ(format_ir(i), "00000100 A UND raw=0x12345678");
    // 44 has no name, so the printer shows a question mark and falls back to the raw encoding.
    i.op = static_cast<IrOp>(44);
    EXPECT_EQ(format_ir(i), "00000100 A ? raw=0x12345678");
    i.op = IrOp::Blx;
    i.rm = 3;
    EXPECT_EQ(format_ir(i), "00000100 A blx r3");
    // The same record is reused. The rm of 3 from the blx step does not appear, because mov takes
    // its operand from op2.
    i.op = IrOp::Mov;
    i.op2.is_reg = true;
    i.op2.rm = 1;
    // An unknown shift type prints as a question mark, but the amount still follows it.
    i.op2.shift = static_cast<ShiftType>(7);
    i.op2.shift_amount = 2;
    EXPECT_EQ(format_ir(i), "00000100 A mov r0,r1,? #2");
}

TEST(InstrText, NamesAndConditionSuffixes) {
    // The lookups return C strings, so STREQ compares the characters; EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ(ir_op_name(IrOp::Und), "UND");
    EXPECT_STREQ(ir_op_name(IrOp::Mvn), "mvn");
    EXPECT_STREQ(ir_op_name(IrOp::BlHi), "bl.hi");
    EXPECT_STREQ(ir_op_name(IrOp::Ldrsh), "ldrsh");
    EXPECT_STREQ(ir_op_name(IrOp::Smlal), "smlal");
    EXPECT_STREQ(ir_op_name(IrOp::Msr), "msr");
    EXPECT_STREQ(ir_op_name(static_cast<IrOp>(44)), "?");
    EXPECT_STREQ(ir_op_name(static_cast<IrOp>(0xFFFF)), "?");
    EXPECT_STREQ(cond_text(Cond::Eq), "eq");
    EXPECT_STREQ(cond_text(Cond::Cs), "cs");
    EXPECT_STREQ(cond_text(Cond::Le), "le");
    // The always condition is an empty string, which is why ordinary instructions print without a
    // suffix.
    EXPECT_STREQ(cond_text(Cond::Al), "");
    EXPECT_STREQ(cond_text(Cond::Nv), "nv");
    // 16 does not fit the four-bit condition field, and the lookup has to answer it without
    // reading past its names.
    EXPECT_STREQ(cond_text(static_cast<Cond>(16)), "??");
}

}  // namespace
}  // namespace armv4t
