/*
 * Checks the cycle counts in three layers. A base cost depends on the operation alone, a fixed
 * cost adds what a decoded instruction shows about register shifts and pc writes, and the
 * multiplier wait depends on the operand's value at run time. The fixed costs are tested on real
 * encodings passed through the ARM or Thumb decoder, so those tests rely on the decoders too.
 */
#include <gtest/gtest.h>

#include "armv4t/arm_decoder.h"
#include "armv4t/cycles.h"
#include "armv4t/thumb_decoder.h"

namespace armv4t {
namespace {

// Operations not named in the switch, stores and multiplies among them, are expected to cost 1.
TEST(Cycles, BaseCostByOperation) {
    for (unsigned v = 0; v <= 60; ++v) {
        const auto op = static_cast<IrOp>(v);
        uint32_t want = 1;
        switch (op) {
            case IrOp::B:
            case IrOp::Bl:
            case IrOp::Bx:
            case IrOp::Blx:
            case IrOp::BlLo:
            case IrOp::Swp:
            case IrOp::Swpb:
            case IrOp::Swi:
                want = 3;
                break;
            case IrOp::Ldr:
            case IrOp::Ldrb:
            case IrOp::Ldrh:
            case IrOp::Ldrsb:
            case IrOp::Ldrsh:
            case IrOp::Ldm:
                want = 2;
                break;
            default:
                break;
        }
        EXPECT_EQ(instr_cycle_base(op), want) << "op " << v;
    }
    // The two halves of a Thumb long branch with link together cost 4.
    EXPECT_EQ(instr_cycle_base(IrOp::BlHi) + instr_cycle_base(IrOp::BlLo), 4u);
    // A value far outside the enum must also get the default cost.
    EXPECT_EQ(instr_cycle_base(static_cast<IrOp>(0xFFFF)), 1u);
}

// Shifting by a register adds 1 and loading pc adds 2 for the refill: add pc,r1,r2,lsl r3 is 1 + 1
// + 2 = 4. Branches have the refill in their base of 3, so nothing is added. ldrh into pc pays it
// although its decoded record carries no pc flags.
TEST(Cycles, FixedCostAddsRegisterShiftAndRefill) {
    struct Case {
        const char* name;
        bool thumb;
        uint32_t raw;
        uint32_t want;
    };
    const Case cases[] = {
        {"add r0,r1,r2,lsl r3", false, 0xE0810312, 2},
        {"add r0,pc,r2,lsl r3", false, 0xE08F0312, 2},  // rn 15 writes nothing
        {"add pc,r1,r2,lsl r3", false, 0xE081F312, 4},
        {"mov pc,lr", false, 0xE1A0F00E, 3},
        {"tst r0,r0 with rd 15", false, 0xE110F000, 1},
        {"ldr pc,[r1]", false, 0xE591F000, 4},
        {"ldrh pc,[r1]", false, 0xE1D1F0B0, 4},
        {"str pc,[r1]", false, 0xE581F000, 1},
        {"ldmia r0,{r1}", false, 0xE8900002, 2},
        {"ldmia r0,{pc}", false, 0xE8908000, 4},
        {"ldmia r0,{}", false, 0xE8900000, 4},
        {"stmia r0,{pc}", false, 0xE8808000, 1},
        {"mul with rd 15", false, 0xE00F0291, 1},
        {"b", false, 0xEAFFFFFE, 3},
        {"thumb add pc,r3", true, 0x449F, 3},
        {"thumb pop {pc}", true, 0xBD00, 4},
        {"thumb lsl r0,r1", true, 0x4088, 2},
    };
    for (const Case& c : cases) {
        const Instr ins = c.thumb ? ThumbDecoder::decode(static_cast<uint16_t>(c.raw), 0x08000000)
                                  : ArmDecoder::decode(c.raw, 0x08000000);
        EXPECT_EQ(instr_fixed_cycles(ins), c.want) << c.name;
    }
}

// Leading zero bytes are skipped, with at least one byte counted: 0x00000100 needs two, plus base
// 2 gives 4. Signed operands also skip leading 0xFF bytes, so 0xFFFF8000 costs 2 and 0xFEFFFFFF
// the full 4.
TEST(Cycles, MultiplierBytesCountedFromTheTop) {
    struct Case {
        uint32_t operand;
        bool is_signed;
        uint32_t base;
        uint32_t want;
    };
    const Case cases[] = {
        {0x00000000, false, 0, 1}, {0x000000FF, false, 2, 3}, {0x00000100, false, 2, 4},
        {0x0000FFFF, false, 0, 2}, {0x00010000, false, 0, 3}, {0x00FFFFFF, false, 0, 3},
        {0x01000000, false, 0, 4}, {0xFFFFFF80, false, 0, 4}, {0xFFFFFFFF, false, 1, 5},
        {0xFFFFFF80, true, 0, 1},  {0xFFFFFFFF, true, 0, 1},  {0xFFFF8000, true, 0, 2},
        {0xFFFF0000, true, 0, 2},  {0xFF800000, true, 0, 3},  {0x80000000, true, 0, 4},
        {0x00FFFFFF, true, 0, 3},  {0x01000000, true, 0, 4},  {0x000000FF, true, 1, 2},
        {0x7FFFFFFF, true, 2, 6},  {0xFEFFFFFF, true, 0, 4},  {0x12345678, true, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mul_wait_cycles(c.operand, c.is_signed, c.base), c.want)
            << std::hex << c.operand << (c.is_signed ? " signed" : " unsigned");
    }
}

}  // namespace
}  // namespace armv4t
