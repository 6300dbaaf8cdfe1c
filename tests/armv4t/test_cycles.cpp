#include <gtest/gtest.h>

#include "armv4t/cycles.h"

namespace armv4t {
namespace {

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
    EXPECT_EQ(instr_cycle_base(static_cast<IrOp>(0xFFFF)), 1u);
}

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
