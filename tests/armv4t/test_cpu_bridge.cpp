// Conversion between the runtime's guest CPU record and the interpreter's
// register file.
#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter/interpreter.h"
#include "runtime/cpu_bridge.h"
#include "test_interp_fixture.h"

namespace {

// Gives the words of the record different values, since the odd multiplier cannot repeat within 32
// bits; a swapped register then shows up. cpsr is set after the loop, which would otherwise
// overwrite it.
ArmCpuState distinct_record(uint32_t cpsr) {
    ArmCpuState a{};
    uint32_t* words = reinterpret_cast<uint32_t*>(&a);
    for (uint32_t i = 0; i < sizeof(a) / 4; ++i) words[i] = 0x9E370001u * (i + 1);
    a.cpsr = cpsr;
    return a;
}

TEST(CpuBridge, CpsrWordSplitsIntoFlagsAndMode) {
    armv4t::CPUState s{};
    ArmCpuState a = distinct_record(0xF00000FF);
    corvane::load_arm_cpu_into_interp(a, s);
    EXPECT_TRUE(s.cpsr.n && s.cpsr.z && s.cpsr.c && s.cpsr.v);
    EXPECT_TRUE(s.cpsr.i && s.cpsr.f && s.cpsr.t);
    EXPECT_TRUE(s.thumb);
    EXPECT_EQ(s.cpsr.mode, 0x1F);

    // Just bits 27-8 are set. The interpreter has no place for them, so the stored word comes back
    // as 0.
    a.cpsr = 0x0FFFFF00;
    corvane::load_arm_cpu_into_interp(a, s);
    EXPECT_FALSE(s.cpsr.n || s.cpsr.z || s.cpsr.c || s.cpsr.v || s.cpsr.i || s.cpsr.f || s.cpsr.t);
    EXPECT_FALSE(s.thumb);
    EXPECT_EQ(s.cpsr.mode, 0);
    corvane::store_interp_into_arm_cpu(s, a);
    EXPECT_EQ(a.cpsr, 0u);
}

TEST(CpuBridge, RoundTripIsBitIdentical) {
    // This status word leaves bits 27-8 clear, because they would not survive the round trip.
    const ArmCpuState a = distinct_record(0xA00000D2);
    armv4t::CPUState s{};
    corvane::load_arm_cpu_into_interp(a, s);
    ArmCpuState b{};
    // The filler makes a word that the store forgets to write differ from the source.
    std::memset(&b, 0xCC, sizeof b);
    corvane::store_interp_into_arm_cpu(s, b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(b.spsr[0], a.spsr[0]);
}

TEST(CpuBridge, StoreTakesThumbFromStatusRegister) {
    // Bit 0 of r0 asks BX for Thumb: the T bit turns 0x1F into 0x3F, and the pc drops that bit to
    // become 0x08000200.
    ArmCpuState a = distinct_record(0x0000001F);
    a.R[0] = 0x08000201;
    a.R[15] = 0x08000000;
    armv4t::CPUState s{};
    corvane::load_arm_cpu_into_interp(a, s);
    interp_test::RecordingBus bus;
    const armv4t::Instr bx = armv4t::ArmDecoder::decode(0xE12FFF10, a.R[15]);  // BX r0
    ASSERT_EQ(armv4t::Interpreter::step(s, bus, bx, nullptr), armv4t::StepStatus::PcWritten);
    corvane::store_interp_into_arm_cpu(s, a);
    EXPECT_EQ(a.cpsr, 0x3Fu);
    EXPECT_EQ(a.R[15], 0x08000200u);

    // `thumb` alone is not stored.
    s.thumb = false;
    corvane::store_interp_into_arm_cpu(s, a);
    EXPECT_EQ(a.cpsr & 0x20u, 0x20u);
}

}  // namespace
