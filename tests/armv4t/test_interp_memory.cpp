// Single transfers, block transfers and swaps: unaligned rules, write-back,
// the base inside the list, empty lists, user-bank forms and access costs.
#include "test_interp_fixture.h"

namespace interp_test {
namespace {

using armv4t::StepStatus;

TEST_F(InterpTest, LdrRotatesUnalignedWord) {
    bus.poke32(0x1000, 0x11223344);
    const uint32_t expect[4] = {0x11223344, 0x44112233, 0x33441122, 0x22334411};
    for (uint32_t low = 0; low < 4; ++low) {
        s.r[1] = 0x1000 + low;
        bus.queries.clear();
        EXPECT_EQ(arm(0xE5910000), StepStatus::Executed);  // LDR r0, [r1]
        EXPECT_EQ(s.r[0], expect[low]) << low;
        // The cost is asked for the address as computed, not aligned.
        ASSERT_EQ(bus.queries.size(), 1u);
        EXPECT_EQ(bus.queries[0], (CostQuery{0x1000 + low, 4, false}));
        EXPECT_EQ(cycles, 3u);
    }
}

TEST_F(InterpTest, HalfwordAndSignedLoads) {
    bus.poke16(0x1000, 0xBBAA);
    bus.poke16(0x1002, 0x8001);
    struct Case {
        uint32_t encoding;  // <op> r0, [r1]
        uint32_t addr;
        uint32_t expect;
        uint8_t width;
    } cases[] = {
        {0xE1D100B0, 0x1000, 0x0000BBAA, 2},  // LDRH
        {0xE1D100B0, 0x1001, 0xAA0000BB, 2},  // LDRH odd: rotated halfword
        {0xE1D100F0, 0x1002, 0xFFFF8001, 2},  // LDRSH
        {0xE1D100F0, 0x1001, 0xFFFFFFBB, 2},  // LDRSH odd: sign-extended byte
        {0xE1D100F0, 0x1003, 0xFFFFFF80, 2}, {0xE1D100D0, 0x1001, 0xFFFFFFBB, 1},  // LDRSB
        {0xE1D100D0, 0x1002, 0x00000001, 1}, {0xE5D10000, 0x1001, 0x000000BB, 1},  // LDRB
    };
    for (const Case& k : cases) {
        s.r[1] = k.addr;
        bus.queries.clear();
        arm(k.encoding);
        EXPECT_EQ(s.r[0], k.expect) << std::hex << k.encoding << " @" << k.addr;
        ASSERT_EQ(bus.queries.size(), 1u);
        EXPECT_EQ(bus.queries[0].width, k.width) << std::hex << k.encoding;
    }
}

TEST_F(InterpTest, SingleTransferAddressingAndWriteback) {
    struct Case {
        uint32_t encoding;
        uint32_t expect_addr;
        uint32_t expect_r1;
    } cases[] = {
        {0xE5B10004, 0x2004, 0x2004},      // LDR r0, [r1, #4]!
        {0xE4910004, 0x2000, 0x2004},      // LDR r0, [r1], #4
        {0xE5110004, 0x1FFC, 0x2000},      // LDR r0, [r1, #-4]
        {0xE4110004, 0x2000, 0x1FFC},      // LDR r0, [r1], #-4
        {0xE7910002, 0x2008, 0x2000},      // LDR r0, [r1, r2]
        {0xE7B10002, 0x2008, 0x2008},      // LDR r0, [r1, r2]!
        {0xE7110102, 0x1FE0, 0x2000},      // LDR r0, [r1, -r2, LSL #2]
        {0xE7910022, 0x2000, 0x2000},      // LDR r0, [r1, r2, LSR #0]: a shift by 32 adds 0
        {0xE7910043, 0x1FFF, 0x2000},      // LDR r0, [r1, r3, ASR #0]: adds all ones
        {0xE7910062, 0x80002004, 0x2000},  // LDR r0, [r1, r2, RRX] takes C into bit 31
    };
    for (const Case& k : cases) {
        const uint32_t aligned = k.expect_addr & ~3u;
        const uint32_t word = 0xC0DE0000 ^ aligned;
        bus.mem.clear();
        bus.poke32(aligned, word);
        s.r[1] = 0x2000;
        s.r[2] = 8;
        s.r[3] = 0x80000008;
        s.cpsr.c = true;
        arm(k.encoding);
        const uint32_t rot = (k.expect_addr & 3u) * 8;
        EXPECT_EQ(s.r[0], rot ? (word >> rot | word << (32 - rot)) : word)
            << std::hex << k.encoding;
        EXPECT_EQ(s.r[1], k.expect_r1) << std::hex << k.encoding;
    }
}

TEST_F(InterpTest, LoadIntoBaseKeepsLoadedValue) {
    bus.poke32(0x2000, 0xAAAA5555);
    s.r[0] = 0x2000;
    arm(0xE4900004);  // LDR r0, [r0], #4
    EXPECT_EQ(s.r[0], 0xAAAA5555u);

    s.r[0] = 0x3000;
    arm(0xE4800004);  // STR r0, [r0], #4: the old base is stored
    EXPECT_EQ(bus.peek32(0x3000), 0x3000u);
    EXPECT_EQ(s.r[0], 0x3004u);
}

TEST_F(InterpTest, StoresAlignByWidth) {
    s.r[0] = 0x11223344;
    s.r[1] = 0x3003;
    arm(0xE5810000);  // STR r0, [r1]
    EXPECT_EQ(bus.peek32(0x3000), 0x11223344u);
    s.r[1] = 0x3007;
    arm(0xE1C100B0);  // STRH r0, [r1]
    EXPECT_EQ(bus.peek32(0x3004), 0x33440000u);
    s.r[1] = 0x300B;
    arm(0xE5C10000);  // STRB r0, [r1]
    EXPECT_EQ(bus.peek32(0x3008), 0x44000000u);
    EXPECT_EQ(cycles, 2u);
}

TEST_F(InterpTest, PcRelativeTransfers) {
    s.r[15] = 0x08000100;
    bus.poke32(0x08000110, 0x12345678);
    arm(0xE59F0008);  // LDR r0, [pc, #8]
    EXPECT_EQ(s.r[0], 0x12345678u);

    s.r[15] = 0x08000100;
    s.r[0] = 0x3000;
    arm(0xE580F000);  // STR pc, [r0]
    EXPECT_EQ(bus.peek32(0x3000), 0x0800010Cu);

    set_cpsr(armv4t::kModeSystem | armv4t::kCpsrT);
    s.r[15] = 0x08000102;
    bus.poke32(0x0800010C, 0xCAFEF00D);
    thumb(0x4802);  // LDR r0, [pc, #8]
    EXPECT_EQ(s.r[0], 0xCAFEF00Du);
}

TEST_F(InterpTest, LoadIntoPc) {
    bus.poke32(0x2000, 0x08000207);
    s.r[1] = 0x2000;
    bus.extra_wait = 2;
    EXPECT_EQ(arm(0xE491F004), StepStatus::PcWritten);  // LDR pc, [r1], #4
    EXPECT_EQ(s.r[15], 0x08000204u);
    EXPECT_EQ(s.r[1], 0x2004u);
    EXPECT_EQ(cycles, 2u + 3u + 2u);
    EXPECT_FALSE(s.thumb);

    // A halfword load into r15 is a jump as well.
    s.r[1] = 0x2000;
    EXPECT_EQ(arm(0xE1D1F0B0), StepStatus::PcWritten);  // LDRH pc, [r1]
    EXPECT_EQ(s.r[15], 0x0204u);
}

TEST_F(InterpTest, StmdbPushOrderAndCosts) {
    s.r[13] = 0x03007F00;
    s.r[4] = 0x44;
    s.r[14] = 0x0800ABCD;
    arm(0xE92D4010);  // STMDB sp!, {r4, lr}
    EXPECT_EQ(bus.peek32(0x03007EF8), 0x44u);
    EXPECT_EQ(bus.peek32(0x03007EFC), 0x0800ABCDu);
    EXPECT_EQ(s.r[13], 0x03007EF8u);
    const std::vector<CostQuery> want = {{0x03007EF8, 4, false}, {0x03007EFC, 4, true}};
    EXPECT_EQ(bus.queries, want);
    EXPECT_EQ(cycles, 1u + 2u);
}

TEST_F(InterpTest, BlockAddressingModes) {
    struct Case {
        uint32_t encoding;  // LDM<mode> r0!, {r1, r2, r3}
        uint32_t first;
        uint32_t final_base;
    } cases[] = {
        {0xE8B0000E, 0x2000, 0x200C},  // IA
        {0xE9B0000E, 0x2004, 0x200C},  // IB
        {0xE830000E, 0x1FF8, 0x1FF4},  // DA
        {0xE930000E, 0x1FF4, 0x1FF4},  // DB
    };
    for (uint32_t a = 0x1FF0; a < 0x2010; a += 4) bus.poke32(a, a);
    for (const Case& k : cases) {
        s.r[0] = 0x2000;
        bus.queries.clear();
        EXPECT_EQ(arm(k.encoding), StepStatus::Executed);
        EXPECT_EQ(s.r[1], k.first) << std::hex << k.encoding;
        EXPECT_EQ(s.r[2], k.first + 4);
        EXPECT_EQ(s.r[3], k.first + 8);
        EXPECT_EQ(s.r[0], k.final_base);
        const std::vector<CostQuery> want = {
            {k.first, 4, false}, {k.first + 4, 4, true}, {k.first + 8, 4, true}};
        EXPECT_EQ(bus.queries, want);
        EXPECT_EQ(cycles, 2u + 3u);
    }
}

TEST_F(InterpTest, BaseInList) {
    s.r[0] = 0x3000;
    s.r[1] = 0x1111;
    arm(0xE8A00003);  // STMIA r0!, {r0, r1}: base first, stores its old value
    EXPECT_EQ(bus.peek32(0x3000), 0x3000u);
    EXPECT_EQ(s.r[0], 0x3008u);

    s.r[0] = 0x0;
    s.r[1] = 0x3100;
    arm(0xE8A10003);  // STMIA r1!, {r0, r1}: base not first, stores the final base
    EXPECT_EQ(bus.peek32(0x3104), 0x3108u);
    EXPECT_EQ(s.r[1], 0x3108u);

    s.r[1] = 0x3100;
    arm(0xE8810003);  // STMIA r1, {r0, r1}: no write-back, old value
    EXPECT_EQ(bus.peek32(0x3104), 0x3100u);

    bus.poke32(0x3200, 0xAAAA);
    bus.poke32(0x3204, 0xBBBB);
    s.r[0] = 0x3200;
    arm(0xE8B00003);  // LDMIA r0!, {r0, r1}: the loaded value wins
    EXPECT_EQ(s.r[0], 0xAAAAu);
    EXPECT_EQ(s.r[1], 0xBBBBu);
}

TEST_F(InterpTest, EmptyListTransfersPcAndMovesBaseBy64) {
    struct Case {
        uint32_t encoding;  // STM<mode> r0!, {}
        uint32_t addr;
        uint32_t final_base;
    } cases[] = {
        {0xE8A00000, 0x2000, 0x2040},  // IA
        {0xE9A00000, 0x2004, 0x2040},  // IB
        {0xE8200000, 0x1FC4, 0x1FC0},  // DA
        {0xE9200000, 0x1FC0, 0x1FC0},  // DB
    };
    for (const Case& k : cases) {
        bus.mem.clear();
        bus.queries.clear();
        s.r[0] = 0x2000;
        s.r[15] = 0x08000100;
        EXPECT_EQ(arm(k.encoding), StepStatus::Executed);
        EXPECT_EQ(bus.peek32(k.addr), 0x0800010Cu) << std::hex << k.encoding;
        EXPECT_EQ(bus.mem.size(), 4u);
        EXPECT_EQ(s.r[0], k.final_base);
        EXPECT_EQ(s.r[15], 0x08000104u);
        EXPECT_EQ(bus.queries, (std::vector<CostQuery>{{k.addr, 4, false}}));
        EXPECT_EQ(cycles, 2u);
    }

    bus.poke32(0x2000, 0x08000301);
    s.r[0] = 0x2000;
    EXPECT_EQ(arm(0xE8B00000), StepStatus::PcWritten);  // LDMIA r0!, {}
    EXPECT_EQ(s.r[15], 0x08000300u);
    EXPECT_EQ(s.r[0], 0x2040u);
    EXPECT_EQ(cycles, 2u + 1u + 2u);
}

TEST_F(InterpTest, UserBankTransfers) {
    set_cpsr(0x92);  // IRQ
    s.r[0] = 0x3000;
    s.r[13] = 0x03007FA0;
    s.r[14] = 0xAAAA;
    s.banked_sp[0] = 0x03007F00;
    s.banked_lr[0] = 0xBBBB;
    arm(0xE8C06000);  // STMIA r0, {sp, lr}^
    EXPECT_EQ(bus.peek32(0x3000), 0x03007F00u);
    EXPECT_EQ(bus.peek32(0x3004), 0xBBBBu);

    bus.poke32(0x3000, 0x1234);
    bus.poke32(0x3004, 0x5678);
    arm(0xE8D06000);  // LDMIA r0, {sp, lr}^
    EXPECT_EQ(s.banked_sp[0], 0x1234u);
    EXPECT_EQ(s.banked_lr[0], 0x5678u);
    EXPECT_EQ(s.r[13], 0x03007FA0u);
    EXPECT_EQ(s.r[14], 0xAAAAu);

    // FIQ: r8-r12 come from the User copies too.
    set_cpsr(0xD1);
    s.r[8] = 0xF1F1;
    s.usr_r8_r12[0] = 0x0808;
    arm(0xE8C00100);  // STMIA r0, {r8}^
    EXPECT_EQ(bus.peek32(0x3000), 0x0808u);

    // In System mode "^" transfers the current registers.
    set_cpsr(0x1F);
    s.r[13] = 0x03007E00;
    arm(0xE8C02000);  // STMIA r0, {sp}^
    EXPECT_EQ(bus.peek32(0x3000), 0x03007E00u);
}

TEST_F(InterpTest, LdmWithPcAndCaretReturnsFromIrq) {
    set_cpsr(0x92);
    s.spsr[2] = 0x8000003F;  // N, Thumb, System
    s.r[13] = 0x03007FA0;
    s.banked_sp[0] = 0x03007F00;
    bus.poke32(0x03007FA0, 0x77);
    bus.poke32(0x03007FA4, 0x08000321);
    EXPECT_EQ(arm(0xE8FD8001), StepStatus::ExceptionReturn);  // LDMFD sp!, {r0, pc}^
    EXPECT_EQ(s.r[0], 0x77u);
    EXPECT_EQ(s.r[15], 0x08000320u);
    EXPECT_EQ(s.cpsr.word(), 0x8000003Fu);
    EXPECT_TRUE(s.thumb);
    EXPECT_EQ(s.banked_sp[2], 0x03007FA8u) << "the IRQ stack pointer was written back";
    EXPECT_EQ(s.r[13], 0x03007F00u) << "the returned-to mode's sp is untouched";
    EXPECT_EQ(cycles, 2u + 2u + 2u);

    // The same instruction in System mode is a plain pop into r15.
    s.r[15] = 0x08000000;
    set_cpsr(0x1F);
    s.r[13] = 0x03007FA0;
    EXPECT_EQ(arm(0xE8FD8001), StepStatus::PcWritten);
    EXPECT_EQ(s.r[13], 0x03007FA8u);
    EXPECT_EQ(s.cpsr.mode, 0x1F);
    EXPECT_FALSE(s.thumb);
}

TEST_F(InterpTest, LdmCaretWithPcLoadsCurrentModeRegisters) {
    // From FIQ: r8 is loaded into the FIQ copy before the return banks it away.
    set_cpsr(0xD1);
    s.spsr[1] = 0x1F;
    s.r[8] = 0xF8;
    s.usr_r8_r12[0] = 0x08;
    s.r[13] = 0x03007000;
    bus.poke32(0x03007000, 0xABCD);
    bus.poke32(0x03007004, 0x08000500);
    EXPECT_EQ(arm(0xE8FD8100), StepStatus::ExceptionReturn);  // LDMFD sp!, {r8, pc}^
    EXPECT_EQ(s.fiq_r8_r12[0], 0xABCDu);
    EXPECT_EQ(s.r[8], 0x08u);
    EXPECT_EQ(s.banked_sp[1], 0x03007008u);
    EXPECT_EQ(s.r[15], 0x08000500u);
}

TEST_F(InterpTest, ThumbPushPop) {
    set_cpsr(armv4t::kModeSystem | armv4t::kCpsrT);
    s.r[13] = 0x03007F00;
    s.r[4] = 0x44;
    s.r[14] = 0x08000101;
    thumb(0xB510);  // PUSH {r4, lr}
    EXPECT_EQ(s.r[13], 0x03007EF8u);
    EXPECT_EQ(bus.peek32(0x03007EF8), 0x44u);
    EXPECT_EQ(bus.peek32(0x03007EFC), 0x08000101u);
    EXPECT_EQ(s.r[15], 0x08000002u);

    EXPECT_EQ(thumb(0xBD10), StepStatus::PcWritten);  // POP {r4, pc}
    EXPECT_EQ(s.r[15], 0x08000100u);
    EXPECT_TRUE(s.thumb) << "a Thumb POP into pc stays in Thumb state";
    EXPECT_EQ(s.r[13], 0x03007F00u);
    EXPECT_EQ(cycles, 2u + 2u + 2u);
}

TEST_F(InterpTest, BlockStoreOfPc) {
    s.r[15] = 0x08000100;
    s.r[0] = 0x3000;
    arm(0xE8808000);  // STMIA r0, {pc}
    EXPECT_EQ(bus.peek32(0x3000), 0x0800010Cu);

    armv4t::Instr t = armv4t::ThumbDecoder::decode(0xC001, 0x08000102);
    EXPECT_EQ(armv4t::stm_pc_store_value(t), 0x08000108u);
}

TEST_F(InterpTest, SwapRotatesAndCostsNoBusCycles) {
    bus.extra_wait = 5;
    bus.poke32(0x2000, 0x11223344);
    s.r[1] = 0xCAFEBABE;
    s.r[2] = 0x2001;
    EXPECT_EQ(arm(0xE1020091), StepStatus::Executed);  // SWP r0, r1, [r2]
    EXPECT_EQ(s.r[0], 0x44112233u);
    EXPECT_EQ(bus.peek32(0x2000), 0xCAFEBABEu);
    EXPECT_EQ(cycles, 3u);
    EXPECT_TRUE(bus.queries.empty());

    arm(0xE1420091);  // SWPB r0, r1, [r2]
    EXPECT_EQ(s.r[0], 0xBAu);
    EXPECT_EQ(bus.peek32(0x2000), 0xCAFEBEBEu);
    EXPECT_EQ(cycles, 3u);

    s.r[1] = 0x2000;
    arm(0xE1010091);  // SWP r0, r1, [r1]: stores the address register's value
    EXPECT_EQ(bus.peek32(0x2000), 0x2000u);
}

TEST_F(InterpTest, BaseBusChargesOneCyclePerAccess) {
    struct PlainBus : armv4t::Bus {
        uint8_t read8(uint32_t) override { return 0; }
        uint16_t read16(uint32_t) override { return 0; }
        uint32_t read32(uint32_t) override { return 0; }
        void write8(uint32_t, uint8_t) override {}
        void write16(uint32_t, uint16_t) override {}
        void write32(uint32_t, uint32_t) override {}
    } plain;
    const armv4t::Instr ins =
        armv4t::ArmDecoder::decode(0xE8B0001E, 0x08000000);  // LDMIA r0!, {r1-r4}
    uint32_t cyc = 0;
    armv4t::Interpreter::step(s, plain, ins, &cyc);
    EXPECT_EQ(cyc, 2u + 4u);
}

}  // namespace
}  // namespace interp_test
