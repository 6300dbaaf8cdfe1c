// The BIOS's software interrupts answered natively: results, registers left,
// memory written and cycles charged, checked against known answers and
// against hand-built compressed streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "runtime/bios_hle.h"
#include "runtime/cpu_state.h"
#include "runtime/hle_test_runtime.h"

namespace {

using gba::BiosHleMode;

// Fixture for the calls made through the hook. The CPU state, the memory double and the emulation
// mode are all global, so each test starts by clearing the first two and selecting Hle, and ends
// back in Lle, which removes the hook again.
class BiosHle : public ::testing::Test {
  protected:
    void SetUp() override {
        // Besides memory and counters this lifts any stop limit a previous test left behind, which
        // would otherwise make a long call end early here.
        hle_test::reset();
        g_cpu = {};
        gba::bios_hle_set_mode(BiosHleMode::Hle);
    }
    void TearDown() override { gba::bios_hle_set_mode(BiosHleMode::Lle); }

    // Runs SWI `number` through the installed hook; it must be handled and
    // charge its cycles in one tick. Returns the charge.
    static uint64_t swi(uint32_t number) {
        // Clearing the counters, not memory, keeps what the test has poked while making the later
        // accesses(), cycles() and tick_calls() describe this one call. It also removes a stop
        // limit, so a test that needs one has to call the hook directly.
        hle_test::reset_counters();
        // EXPECT rather than ASSERT, because a function that returns a value cannot hold a fatal
        // gtest assertion.
        EXPECT_EQ(g_bios_hle_hook(number, number), 1) << "SWI " << number;
        EXPECT_EQ(hle_test::tick_calls(), 1u) << "SWI " << number;
        return hle_test::cycles();
    }

    static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

    // Counts the recorded bus writes of one width since the last counter reset. Pokes, peeks and
    // fills go round the record, so set-up never adds to the count.
    static int count_writes(uint32_t width) {
        int n = 0;
        for (const auto& a : hle_test::accesses()) n += a.write && a.width == width;
        return n;
    }
};

// ---- Mode and dispatch --------------------------------------------------------

TEST(BiosHleModeSwitch, SetterInstallsTheHookOnlyInHleMode) {
    gba::bios_hle_set_mode(BiosHleMode::Hle);
    EXPECT_EQ(gba::bios_hle_mode(), BiosHleMode::Hle);
    EXPECT_EQ(g_bios_hle_hook, &gba::bios_hle_dispatch);

    // A mode outside the two named ones is stored as given, but must not install the hook.
    // Starting from Hle shows that an installed hook is really taken out.
    gba::bios_hle_set_mode(static_cast<BiosHleMode>(2));
    EXPECT_EQ(gba::bios_hle_mode(), static_cast<BiosHleMode>(2));
    EXPECT_EQ(g_bios_hle_hook, nullptr);

    // Hle comes first so that Lle has a hook to remove; after the step above the pointer is
    // already null and the check would prove nothing.
    gba::bios_hle_set_mode(BiosHleMode::Hle);
    gba::bios_hle_set_mode(BiosHleMode::Lle);
    EXPECT_EQ(gba::bios_hle_mode(), BiosHleMode::Lle);
    EXPECT_EQ(g_bios_hle_hook, nullptr);
}

TEST(BiosHleModeSwitch, Names) {
    EXPECT_STREQ(gba::bios_hle_mode_name(BiosHleMode::Lle), "LLE (recompiled BIOS)");
    EXPECT_STREQ(gba::bios_hle_mode_name(BiosHleMode::Hle), "HLE (with LLE fallback)");
    EXPECT_STREQ(gba::bios_hle_mode_name(static_cast<BiosHleMode>(2)), "unknown");
    EXPECT_STREQ(gba::bios_hle_mode_name(static_cast<BiosHleMode>(0xFFFFFFFFu)), "unknown");
}

// Sweeps all 256 SWI numbers. It calls the hook directly because swi() expects every call to be
// handled, while here most must return 0 and change nothing.
TEST_F(BiosHle, AnswersExactlyTheArithmeticAndDataSwisAndLeavesTheRestUntouched) {
    for (uint32_t number = 0; number < 0x100; ++number) {
        // Full reset, since a handled call may have written memory. With empty memory and zero
        // registers every count, size and header a call reads is 0, which keeps each call short.
        hle_test::reset();
        for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0;
        // A recognisable program counter: a handled call must leave it alone, so returning from
        // the SWI is not the hook's work.
        g_cpu.R[15] = 0x08000100;
        const bool handled = (number >= 6 && number <= 25) || number == 31;
        // The snapshot has to follow the register set-up, as the unhandled branch compares the
        // whole CPU state with it byte for byte.
        const ArmCpuState before = g_cpu;
        ASSERT_EQ(g_bios_hle_hook(number, number & 0xFF), handled ? 1 : 0) << "SWI " << number;
        if (handled) {
            EXPECT_EQ(hle_test::tick_calls(), 1u) << "SWI " << number;
            EXPECT_EQ(g_cpu.R[15], 0x08000100u) << "SWI " << number;
        } else {
            EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof g_cpu), 0) << "SWI " << number;
            EXPECT_TRUE(hle_test::accesses().empty()) << "SWI " << number;
            EXPECT_EQ(hle_test::tick_calls(), 0u) << "SWI " << number;
        }
    }
}

// ---- Boot skip ----------------------------------------------------------------

TEST_F(BiosHle, BootSkipLeavesTheBiosHandOverState) {
    // Fills the state with a different value in each word (0xA5000000, 0xA5000001 and so on), so a
    // field that is wrongly cleared, kept or copied from its neighbour shows up in the checks
    // below.
    ArmCpuState junk;
    uint32_t* words = reinterpret_cast<uint32_t*>(&junk);
    for (uint32_t i = 0; i < sizeof junk / 4; ++i) words[i] = 0xA5000000u + i;
    g_cpu = junk;
    // A non-zero word where the boot skip must store 0. The poke is not recorded, so the single
    // access expected at the end is the boot skip's own.
    hle_test::poke32(0x03007FFC, 0x03001234);

    gba::bios_hle_boot_skip(0x08000000);

    for (int i = 0; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << "r" << i;
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    // In the ARM status register 0x1F is System mode with the condition flags clear, both
    // interrupt disable bits clear and ARM rather than Thumb state.
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    // Bank 0 holds the same stack pointer as R13, so the current and the banked copy agree.
    EXPECT_EQ(g_cpu.banked_sp[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.banked_sp[2], 0x03007FA0u);
    EXPECT_EQ(g_cpu.banked_sp[3], 0x03007FE0u);
    EXPECT_EQ(g_cpu.banked_lr[2], 0u);
    EXPECT_EQ(g_cpu.banked_lr[3], 0u);
    // These banks are not part of the hand-over and keep their junk, as do the link register of
    // bank 0, the saved status registers and the banked r8 to r12 checked next.
    for (int bank : {1, 4, 5}) {
        EXPECT_EQ(g_cpu.banked_sp[bank], junk.banked_sp[bank]) << "bank " << bank;
        EXPECT_EQ(g_cpu.banked_lr[bank], junk.banked_lr[bank]) << "bank " << bank;
    }
    EXPECT_EQ(g_cpu.banked_lr[0], junk.banked_lr[0]);
    EXPECT_EQ(std::memcmp(g_cpu.spsr, junk.spsr, sizeof junk.spsr), 0);
    EXPECT_EQ(std::memcmp(g_cpu.usr_r8_r12, junk.usr_r8_r12, sizeof junk.usr_r8_r12), 0);
    EXPECT_EQ(std::memcmp(g_cpu.fiq_r8_r12, junk.fiq_r8_r12, sizeof junk.fiq_r8_r12), 0);

    // Fatal, because the next line indexes the first record. Exactly one access also means the
    // boot skip does not read the word before clearing it.
    ASSERT_EQ(hle_test::accesses().size(), 1u);
    const hle_test::Access& a = hle_test::accesses()[0];
    EXPECT_TRUE(a.write);
    EXPECT_EQ(a.width, 4u);
    EXPECT_EQ(a.address, 0x03007FFCu);
    EXPECT_EQ(hle_test::peek32(0x03007FFC), 0u);
}

// ---- Arithmetic ---------------------------------------------------------------

TEST_F(BiosHle, Division) {
    // One call: inputs, then the quotient (r0), the remainder (r1) and the absolute quotient (r3)
    // expected after it, with the charge.
    struct Case {
        uint32_t swi, r0, r1;
        uint32_t q, r, abs_q;
        uint64_t cycles;
    };
    // The charge is 13 * k + 11, where k is the leading zeros of the denominator less those of the
    // numerator, at least 1. For 100 / 7 that is 29 - 25 = 4, so 63 cycles. The remainder takes
    // the numerator's sign: -7 / 2 gives -3 and -1. A zero denominator gives 1 or -1 by the
    // numerator's sign and returns the numerator as remainder. 0x80000000 / -1 does not fit and
    // wraps to 0x80000000 with remainder 0.
    const Case cases[] = {
        {6, 7, uint32_t(-2), uint32_t(-3), 1, 3, 24},
        {6, uint32_t(-7), 2, uint32_t(-3), uint32_t(-1), 3,
         13 * 30 + 11},  // negative n has no leading zeros
        {6, 100, 7, 14, 2, 14, 13 * 4 + 11},
        {6, 1, 100, 0, 1, 0, 24},  // k below 1 is raised to 1
        {6, 0, 5, 0, 0, 0, 24},
        {6, uint32_t(-5), 0, 0xFFFFFFFFu, uint32_t(-5), 1, 427},
        {6, 5, 0, 1, 5, 1, 13 * 3 + 11},  // zero denominator counts 32 leading zeros
        {6, 0, 0, 1, 0, 1, 24},
        {6, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0, 0x80000000u, 24},
        {6, 0x80000000u, 1, 0x80000000u, 0, 0x80000000u, 13 * 31 + 11},
        {7, 2, 7, 3, 1, 3, 13 * 1 + 11},  // numerator r1, denominator r0
        {7, 0, uint32_t(-5), 0xFFFFFFFFu, uint32_t(-5), 1, 427},
    };
    for (const Case& c : cases) {
        g_cpu.R[0] = c.r0;
        g_cpu.R[1] = c.r1;
        // A marker in r2, the one register among r0 to r3 that the division must not touch.
        g_cpu.R[2] = 0x2222;
        const uint64_t cycles = swi(c.swi);
        const std::string at = "SWI " + std::to_string(c.swi) +
                               " r0=" + std::to_string(int32_t(c.r0)) +
                               " r1=" + std::to_string(int32_t(c.r1));
        EXPECT_EQ(g_cpu.R[0], c.q) << at;
        EXPECT_EQ(g_cpu.R[1], c.r) << at;
        EXPECT_EQ(g_cpu.R[2], 0x2222u) << at;
        EXPECT_EQ(g_cpu.R[3], c.abs_q) << at;
        EXPECT_EQ(cycles, c.cycles) << at;
    }
}

// Checks the root and the charge on exact cases, then the floor property on values around perfect
// squares.
TEST_F(BiosHle, SquareRoot) {
    struct Case {
        uint32_t x, root;
        uint64_t cycles;
    };
    // The charge follows the input's value and does not simply grow with it: 0 costs 53 cycles but
    // 1 only 34. The root of 2 is 1 and that of 0xFFFFFFFF is 0xFFFF, so results round down.
    const Case cases[] = {{0, 0, 53}, {1, 1, 34},     {2, 1, 67},
                          {4, 2, 48}, {100, 10, 200}, {0xFFFFFFFFu, 0xFFFF, 552}};
    for (const Case& c : cases) {
        g_cpu.R[0] = c.x;
        g_cpu.R[1] = 0x1111;
        const uint64_t cycles = swi(8);
        EXPECT_EQ(g_cpu.R[0], c.root) << "x=" << c.x;
        EXPECT_EQ(g_cpu.R[1], 0x1111u) << "x=" << c.x;
        EXPECT_EQ(cycles, c.cycles) << "x=" << c.x;
    }
    // Every result is the floor of the real root.
    for (uint32_t x : {3u, 15u, 16u, 17u, 65535u, 65536u, 1000000u, 0x40000000u, 0xFFFE0001u}) {
        g_cpu.R[0] = x;
        swi(8);
        // Widened to 64 bits because (r + 1) squared can need 33 bits: for 0xFFFE0001, which is
        // 0xFFFF squared, r + 1 is 0x10000 and its square is 2^32, which would wrap to 0.
        const uint64_t r = g_cpu.R[0];
        EXPECT_LE(r * r, x) << x;
        EXPECT_GT((r + 1) * (r + 1), x) << x;
    }
}

TEST_F(BiosHle, ArcTangentPolynomial) {
    // Input a, then the angle (r0), the intermediate t (r1) and the polynomial's value p (r3) left
    // behind, and the charge.
    struct Case {
        int32_t a, angle, t;
        uint32_t p;
        uint64_t cycles;
    };
    // The rows fit t = -(a * a >> 14) and angle = a * p >> 16 with an arithmetic shift. For a =
    // 0x1000, t is -(0x1000000 >> 14) = -1024 and the angle is 0x1000 * 0x9FB3 >> 16 = 2555. For
    // -0x1000 the same shift rounds down to -2556, which is why the two results are not mirror
    // images.
    const Case cases[] = {
        {0, 0, 0, 0xA2F9, 45},
        {0x10, 10, 0, 0xA2F9, 46},  // q = 256: no longer below the threshold
        {0x100, 162, -4, 0xA2F5, 54},
        {0x1000, 2555, -1024, 0x9FB3, 62},
        {-0x1000, -2556, -1024, 0x9FB3, 62},
        {0x2000, 4836, -4096, 0x9720, 65},
        {0x4000, 0x2000, -16384, 0x8000, 67},
        {-0x4000, -0x2000, -16384, 0x8000, 67},
    };
    for (const Case& c : cases) {
        g_cpu.R[0] = uint32_t(c.a);
        const uint64_t cycles = swi(9);
        EXPECT_EQ(g_cpu.R[0], uint32_t(c.angle)) << "a=" << c.a;
        EXPECT_EQ(g_cpu.R[1], uint32_t(c.t)) << "a=" << c.a;
        EXPECT_EQ(g_cpu.R[3], c.p) << "a=" << c.a;
        EXPECT_EQ(cycles, c.cycles) << "a=" << c.a;
        // a is a tangent in 1.14 fixed point; a half turn is 0x8000.
        const double ideal = std::atan(c.a / 16384.0) / std::numbers::pi * 0x8000;
        // The margin allows for the rounding down and the polynomial's own error: for a = -0x1000
        // the true angle is about -2555.2 and the answer -2556.
        EXPECT_NEAR(int32_t(g_cpu.R[0]), ideal, 1.5) << "a=" << c.a;
    }
}

// With a zero coordinate the call answers without the polynomial: it costs a flat 11 cycles and r1
// still holds y, where the general case leaves t.
TEST_F(BiosHle, VectorAngleOnTheAxes) {
    struct Case {
        int32_t x, y;
        uint32_t angle;
    };
    // A full turn is 0x10000, so the axes fall on multiples of 0x4000, and the undefined angle of
    // (0, 0) is answered as 0. INT32_MIN is there because it has no positive counterpart in 32
    // bits.
    const Case cases[] = {{0, 1, 0x4000},  {1, 0, 0}, {-1, 0, 0x8000},
                          {0, -7, 0xC000}, {0, 0, 0}, {INT32_MIN, 0, 0x8000}};
    for (const Case& c : cases) {
        g_cpu.R[0] = uint32_t(c.x);
        g_cpu.R[1] = uint32_t(c.y);
        EXPECT_EQ(swi(10), 11u) << c.x << "," << c.y;
        EXPECT_EQ(g_cpu.R[0], c.angle) << c.x << "," << c.y;
        EXPECT_EQ(g_cpu.R[1], uint32_t(c.y)) << c.x << "," << c.y;
        EXPECT_EQ(g_cpu.R[3], 0x170u) << c.x << "," << c.y;
    }
}

TEST_F(BiosHle, VectorAngleInEveryOctant) {
    struct Case {
        int32_t x, y;
        uint32_t angle;
        int32_t t;
        uint64_t cycles;
    };
    // Both branches of each quadrant, and the diagonals between them.
    const Case cases[] = {
        {100, 100, 0x2000, -16384, 67},   {-100, 100, 0x6000, -16384, 67},
        {-100, -100, 0xA000, -16384, 67}, {100, -100, 0xE000, -16384, 67},
        {300, 100, 0x0D1B, -1820, 63},    {100, 300, 0x32E5, -1820, 63},
        {-300, 100, 0x72E4, -1820, 63},   {-100, 300, 0x4D1C, -1820, 63},
        {-300, -100, 0x8D1B, -1820, 63},  {-100, -300, 0xB2E5, -1820, 63},
        {100, -300, 0xCD1C, -1820, 63},   {300, -100, 0xF2E4, -1820, 63},
    };
    // The larger coordinate divides the smaller, and the arc tangent is added to or taken from the
    // nearest axis. For (300, 100) the ratio is (100 << 14) / 300 = 5461, t is -(5461 * 5461 >>
    // 14) = -1820 and the angle 0x0D1B. For (-300, 100) the ratio is negative and its angle rounds
    // down to -0x0D1C, giving 0x8000 - 0x0D1C = 0x72E4. So mirrored vectors may differ by one
    // unit.
    for (const Case& c : cases) {
        g_cpu.R[0] = uint32_t(c.x);
        g_cpu.R[1] = uint32_t(c.y);
        EXPECT_EQ(swi(10), c.cycles) << c.x << "," << c.y;
        EXPECT_EQ(g_cpu.R[0], c.angle) << c.x << "," << c.y;
        EXPECT_EQ(g_cpu.R[1], uint32_t(c.t)) << c.x << "," << c.y;
        EXPECT_EQ(g_cpu.R[3], 0x170u) << c.x << "," << c.y;
        const double turn = std::atan2(double(c.y), double(c.x)) / (2 * std::numbers::pi);
        // atan2 is negative below the x axis; adding a turn and taking the remainder brings it
        // into 0 to 0xFFFF. For (100, -100), -1/8 of a turn becomes 0xE000.
        const double ideal = std::fmod(turn * 0x10000 + 0x10000, 0x10000);
        EXPECT_NEAR(double(g_cpu.R[0]), ideal, 2.0) << c.x << "," << c.y;
    }
}

// ---- Copy and fill ------------------------------------------------------------

TEST_F(BiosHle, CopyAndFillByHalfwordsAndWords) {
    struct Case {
        const char* what;
        uint32_t swi, control;
        std::vector<uint8_t> expect;  // destination after the call, 12 bytes
        uint64_t cycles;
    };
    // In the control word bit 24 keeps the source fixed (a fill) and, for SWI 11, bit 26 selects
    // words instead of halfwords; SWI 12 moves words without that bit. The count is in units, not
    // bytes, and the charge is 10 + 2 per unit: three halfwords cost 16 and so do three words.
    const Case cases[] = {
        {"16-bit copy", 11, 3, {0, 1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 16},
        {"16-bit fill",
         11,
         (1u << 24) | 3,
         {0, 1, 0, 1, 0, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
         16},
        {"32-bit copy", 11, (1u << 26) | 2, {0, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE}, 14},
        {"32-bit fill", 11, (1u << 26) | (1u << 24) | 3, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 16},
        {"count above 21 bits ignored",
         11,
         0x00200001,
         {0, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
         12},
        {"count 0", 11, 1u << 26, std::vector<uint8_t>(12, 0xEE), 10},
        {"fast copy, count not rounded up", 12, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 16},
        {"fast fill", 12, (1u << 24) | 2, {0, 1, 2, 3, 0, 1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE}, 14},
        {"fast count 0", 12, 0, std::vector<uint8_t>(12, 0xEE), 10},
    };
    for (const Case& c : cases) {
        hle_test::reset();
        for (uint32_t i = 0; i < 16; ++i) hle_test::poke8(0x02000000 + i, uint8_t(i));
        // Fills four bytes more than the longest case writes, so that a unit too many is caught by
        // the guard check on the last four.
        hle_test::fill(0x03000000, 16, 0xEE);
        g_cpu.R[0] = 0x02000000;
        g_cpu.R[1] = 0x03000000;
        g_cpu.R[2] = c.control;
        EXPECT_EQ(swi(c.swi), c.cycles) << c.what;
        EXPECT_EQ(hle_test::peek_bytes(0x03000000, 12), c.expect) << c.what;
        EXPECT_EQ(hle_test::peek_bytes(0x0300000C, 4), std::vector<uint8_t>(4, 0xEE)) << c.what;
        // All three argument registers keep their values: the call does not leave the advanced
        // addresses behind.
        EXPECT_EQ(g_cpu.R[0], 0x02000000u) << c.what;
        EXPECT_EQ(g_cpu.R[1], 0x03000000u) << c.what;
        EXPECT_EQ(g_cpu.R[2], c.control) << c.what;
    }
}

TEST_F(BiosHle, FillReadsTheSourceAgainForEveryUnit) {
    // A source that changes under the fill (an I/O register, say) is seen
    // afresh for each unit written.
    hle_test::poke16(0x02000000, 0xBEEF);
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 0x06000000;
    g_cpu.R[2] = (1u << 24) | 5;
    swi(11);
    int reads = 0;
    for (const auto& a : hle_test::accesses())
        if (!a.write) {
            // The source address must not move in a fill, even though the destination does.
            EXPECT_EQ(a.address, 0x02000000u);
            ++reads;
        }
    // One read per halfword written. A version that read the source once and repeated the value
    // would give the same memory but only one read.
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(count_writes(2), 5);
}

TEST_F(BiosHle, ChecksumAnswersTheRetailValue) {
    // Memory is empty here, so the expected r0 cannot come from summing bytes read over the bus;
    // it is a fixed answer.
    g_cpu.R[2] = 0x2222;
    EXPECT_EQ(swi(13), 45u);
    EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
    EXPECT_EQ(g_cpu.R[1], 1u);
    EXPECT_EQ(g_cpu.R[2], 0x2222u);
    EXPECT_EQ(g_cpu.R[3], 0x4000u);
}

// ---- Affine set-up ------------------------------------------------------------

struct BgSource {
    // The centre and the scales have eight fraction bits (0x100 is 1.0), the display position is
    // in whole pixels, and a full turn of the angle is 0x10000.
    int32_t centre_x, centre_y;
    int16_t display_x, display_y, scale_x, scale_y;
    uint16_t angle;
};

// Writes one source record in guest layout, field by field: 18 bytes of data and 2 of padding, so
// records follow each other every 20 bytes.
void put_bg_source(uint32_t at, const BgSource& s) {
    hle_test::poke32(at, uint32_t(s.centre_x));
    hle_test::poke32(at + 4, uint32_t(s.centre_y));
    hle_test::poke16(at + 8, uint16_t(s.display_x));
    hle_test::poke16(at + 10, uint16_t(s.display_y));
    hle_test::poke16(at + 12, uint16_t(s.scale_x));
    hle_test::poke16(at + 14, uint16_t(s.scale_y));
    hle_test::poke16(at + 16, s.angle);
    hle_test::poke16(at + 18, 0xDDDD);  // padding, never read as data
}

// Reads back one 16-byte result: four signed halfwords, then two signed words. The int16_t casts
// extend the sign, so 0xFE00 compares as -512.
std::vector<int32_t> bg_result(uint32_t at) {
    return {int16_t(hle_test::peek16(at)),     int16_t(hle_test::peek16(at + 2)),
            int16_t(hle_test::peek16(at + 4)), int16_t(hle_test::peek16(at + 6)),
            int32_t(hle_test::peek32(at + 8)), int32_t(hle_test::peek32(at + 12))};
}

TEST_F(BiosHle, BackgroundAffineKnownAnswers) {
    struct Case {
        BgSource src;
        std::vector<int32_t> expect;  // pa pb pc pd x y
    };
    // In the second row a quarter turn with scales 2.0 and 0.5 gives pa = 0, pb = -512, pc = 128,
    // pd = 0. Then x = (120 - (120 * 0 + 80 * -2)) * 256 = 71680 and y = (80 - (120 * 0.5 + 80 *
    // 0)) * 256 = 5120.
    const Case cases[] = {
        {{0x1000, 0x2000, 10, 20, 0x100, 0x100, 0}, {256, 0, 0, 256, 1536, 3072}},
        {{120 << 8, 80 << 8, 120, 80, 0x200, 0x80, 0x4000}, {0, -512, 128, 0, 71680, 5120}},
        // Only the angle's high byte counts; negative scale and centre.
        {{-0x1234, 0x5678, -7, 33, 0x180, -0x100, 0x20FF}, {271, -271, -181, -181, 6201, 26842}},
        {{0, 0, 0, 0, 0x100, 0x100, 0x8000}, {-256, 0, 0, -256, 0, 0}},
        {{0x100, 0x100, 1, 1, 0x100, 0x100, 0xC000}, {0, 256, -256, 0, 0, 512}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        put_bg_source(0x02000000 + 20 * uint32_t(i), cases[i].src);
    g_cpu.R[0] = 0x02000000;
    g_cpu.R[1] = 0x03000000;
    g_cpu.R[2] = std::size(cases);
    // 60 cycles per record on a base of 10, so 310 for these five. Doing them in one call also
    // checks the steps between records, 20 bytes at the source and 16 at the destination.
    EXPECT_EQ(swi(14), 60u * std::size(cases) + 10);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(bg_result(0x03000000 + 16 * uint32_t(i)), cases[i].expect) << "record " << i;
    EXPECT_EQ(g_cpu.R[0], 0x02000000u);
    EXPECT_EQ(g_cpu.R[1], 0x03000000u);
}

TEST_F(BiosHle, BackgroundAffineFollowsTheSinglePrecisionFormula) {
    // Every angle byte, odd scales and offsets: the result is the formula
    // evaluated step by step in single precision and truncated.
    for (uint32_t byte = 0; byte < 256; ++byte) {
        // The display x goes negative once the byte passes 17, the y scale is negative throughout,
        // and the angle's low byte is a non-zero 0x5A that must have no effect.
        const BgSource s{int32_t(0x12345 - byte * 97), -0x4321, int16_t(17 - byte),        95,
                         int16_t(0x123 + byte),        -0x0CD,  uint16_t(byte << 8 | 0x5A)};
        put_bg_source(0x02000000, s);
        g_cpu.R[0] = 0x02000000;
        g_cpu.R[1] = 0x03000000;
        g_cpu.R[2] = 1;
        swi(14);

        // Only the high byte sets the angle: 128 of its steps are half a turn.
        const float theta = float(byte) / 128.0f * std::numbers::pi_v<float>;
        const float sx = float(s.scale_x) / 256.0f, sy = float(s.scale_y) / 256.0f;
        const float pa = sx * std::cos(theta), pb = -sx * std::sin(theta);
        const float pc = sy * std::sin(theta), pd = sy * std::cos(theta);
        const float dx = s.display_x, dy = s.display_y;
        // The comparison is exact, so the order of operations and the float type matter:
        // regrouping the terms or working in double can move a value across an integer and change
        // the truncated result.
        const float x = (float(s.centre_x) / 256.0f - (dx * pa + dy * pb)) * 256.0f;
        const float y = (float(s.centre_y) / 256.0f - (dx * pc + dy * pd)) * 256.0f;
        // The conversion to an integer drops the fraction towards zero, so -48.9 becomes -48; the
        // int16_t cast then keeps the low half, as the stored halfword does.
        const std::vector<int32_t> expect = {int16_t(int32_t(pa * 256.0f)),
                                             int16_t(int32_t(pb * 256.0f)),
                                             int16_t(int32_t(pc * 256.0f)),
                                             int16_t(int32_t(pd * 256.0f)),
                                             int32_t(x),
                                             int32_t(y)};
        ASSERT_EQ(bg_result(0x03000000), expect) << "angle byte " << byte;
    }
}

TEST_F(BiosHle, BackgroundAffineWithNoRecordsWritesNothingAndChargesTheBase) {
    // The count is signed here: 0xFFFFFFFF and 0x80000000 are negative and mean no records. The
    // sprite call differs, as the long-call test below runs it with 2^32 - 1 records.
    for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        g_cpu.R[0] = 0x02000000;
        g_cpu.R[1] = 0x03000000;
        g_cpu.R[2] = count;
        EXPECT_EQ(swi(14), 10u) << count;
        EXPECT_EQ(count_writes(2) + count_writes(4), 0) << count;
    }
}

TEST_F(BiosHle, SpriteAffineWritesWithTheStride) {
    // Two records into OAM-style slots (stride 8) and one packed (stride 2).
    const uint16_t src[] = {0x100, 0x100, 0x0000, 0xDDDD, 0x100, 0x200, 0x6000, 0xDDDD};
    for (uint32_t i = 0; i < 8; ++i) hle_test::poke16(0x02000000 + 2 * i, src[i]);
    hle_test::fill(0x07000000, 64, 0xEE);
    g_cpu.R[0] = 0x02000000;
    // The destination starts 6 bytes into the first 8-byte slot. With stride 8 the four values of
    // a record take 32 bytes, so the second record begins at 0x07000026.
    g_cpu.R[1] = 0x07000006;
    g_cpu.R[2] = 2;
    g_cpu.R[3] = 8;
    EXPECT_EQ(swi(15), 90u);
    // The second record scales by 1.0 and 2.0 and turns by 0x6000, 135 degrees, where the cosine
    // is -0.7071 and the sine 0.7071: pa and pb are -181, pc is 362 and pd is -362. The charge
    // above is 40 per record plus 10.
    const int16_t expect[2][4] = {{256, 0, 0, 256}, {-181, -181, 362, -362}};
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(int16_t(hle_test::peek16(0x07000006 + 32 * r + 8 * k)), expect[r][k])
                << "record " << r << " value " << k;
    EXPECT_EQ(hle_test::peek16(0x07000000), 0xEEEEu) << "attributes between the slots untouched";
    EXPECT_EQ(count_writes(2), 8);

    // Changes only the x scale and the angle of the first record; its y scale stays 1.0. The r0
    // register is not set again, so this call also relies on the previous one having left it at
    // the source.
    hle_test::poke16(0x02000000, 0xFF80);  // scale -0.5
    hle_test::poke16(0x02000004, 0x1000);  // 22.5 degrees
    g_cpu.R[1] = 0x03000000;
    g_cpu.R[2] = 1;
    g_cpu.R[3] = 2;
    EXPECT_EQ(swi(15), 50u);
    // 0.9239 and 0.3827 are the cosine and sine of 22.5 degrees. The products are about -118.3,
    // 48.99, 97.97 and 236.5, and each is cut towards zero, not rounded.
    EXPECT_EQ(int16_t(hle_test::peek16(0x03000000)), -118);
    EXPECT_EQ(int16_t(hle_test::peek16(0x03000002)), 48);
    EXPECT_EQ(int16_t(hle_test::peek16(0x03000004)), 97);
    EXPECT_EQ(int16_t(hle_test::peek16(0x03000006)), 236);
}

// ---- Bit-depth unpacking --------------------------------------------------------

TEST_F(BiosHle, BitUnpack) {
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        uint8_t src_width, dst_width;
        uint32_t offset;
        std::vector<uint32_t> words;  // written, in order
    };
    // Units are taken from the low bits up and packed the same way: 0xB1 gives 1, 0, 0, 0, 1, 1,
    // 0, 1 and so 0x10110001. The offset is added to non-zero units, and bit 31 extends that to
    // zero units. In the fourth case 3 + 15 = 0x12 and 1 + 15 = 0x10 overlap in the second nibble
    // and make 0x112. In the last, byte 30 is 3, which lands on bits 30 and 31.
    const Case cases[] = {
        {"1 to 4 bits", {0xB1}, 1, 4, 0, {0x10110001}},
        {"offset on non-zero units", {0xB1}, 1, 4, 5, {0x60660006}},
        {"offset on zero units too", {0xB1}, 1, 4, 0x80000005, {0x65665556}},
        {"sums are not cut to the width", {0x07, 0x00}, 2, 4, 0xF, {0x00000112}},
        {"8 to 32 bits", {0x01, 0x00, 0xFF}, 8, 32, 0x100, {0x101, 0, 0x1FF}},
        {"4 to 16 bits", {0x21, 0x43}, 4, 16, 0, {0x00020001, 0x00040003}},
        {"incomplete last word not written", {0x21, 0x43, 0x65}, 4, 8, 0, {0x04030201}},
        {"8 to 1 bit, a wide unit spills into the next bit",
         {0x01, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,
          0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0},
         8,
         1,
         0,
         {0xC000000D}},
    };
    for (const Case& c : cases) {
        hle_test::reset();
        for (size_t i = 0; i < c.source.size(); ++i)
            hle_test::poke8(0x02000000 + uint32_t(i), c.source[i]);
        // The descriptor r2 points to: source length in bytes as a halfword, the two unit widths
        // in bits as bytes, then the offset word.
        hle_test::poke16(0x02001000, uint16_t(c.source.size()));
        hle_test::poke8(0x02001002, c.src_width);
        hle_test::poke8(0x02001003, c.dst_width);
        hle_test::poke32(0x02001004, c.offset);
        g_cpu.R[0] = 0x02000000;
        g_cpu.R[1] = 0x03000000;
        g_cpu.R[2] = 0x02001000;
        EXPECT_EQ(swi(16), 45u) << c.what;
        // Taken from the access record rather than from memory, so that the width, the order and
        // the number of writes are checked too. The list's size before each push gives the address
        // expected next.
        std::vector<uint32_t> written;
        for (const auto& a : hle_test::accesses())
            if (a.write) {
                EXPECT_EQ(a.width, 4u) << c.what;
                EXPECT_EQ(a.address, 0x03000000u + 4 * uint32_t(written.size())) << c.what;
                written.push_back(a.value);
            }
        EXPECT_EQ(written, c.words) << c.what;
        // The source pointer moves past the whole input even when its last units do not fill a
        // word; the destination pointer moves only by the words written.
        EXPECT_EQ(g_cpu.R[0], 0x02000000u + c.source.size()) << c.what;
        EXPECT_EQ(g_cpu.R[1], 0x03000000u + 4 * c.words.size()) << c.what;
    }
}

TEST_F(BiosHle, BitUnpackRefusesOddWidths) {
    // Each pair has one bad width beside a good one, so neither check can hide behind the other. A
    // refused call still costs 45 cycles but moves no pointer.
    const std::pair<uint8_t, uint8_t> widths[] = {{3, 8}, {0, 8}, {16, 32},
                                                  {4, 0}, {4, 3}, {4, 64}};
    for (auto [src_width, dst_width] : widths) {
        hle_test::poke16(0x02001000, 4);
        hle_test::poke8(0x02001002, src_width);
        hle_test::poke8(0x02001003, dst_width);
        g_cpu.R[0] = 0x02000000;
        g_cpu.R[1] = 0x03000000;
        g_cpu.R[2] = 0x02001000;
        EXPECT_EQ(swi(16), 45u) << int(src_width) << "->" << int(dst_width);
        EXPECT_EQ(count_writes(1) + count_writes(2) + count_writes(4), 0);
        EXPECT_EQ(g_cpu.R[0], 0x02000000u);
        EXPECT_EQ(g_cpu.R[1], 0x03000000u);
    }
}

// ---- LZ77 -----------------------------------------------------------------------

// "ABC", a 6-byte overlapping copy of it, "XYZ", then a 4-byte copy of "YZ":
// flags 0x11 mark blocks 4 and 8 as references.
const std::vector<uint8_t> kLzStream = {0x11, 'A', 'B', 'C', 0x30, 0x02, 'X', 'Y', 'Z', 0x10, 0x01};
// A reference holds its length less 3 in the top four bits and its distance less 1 in the other
// twelve. 0x30 0x02 copies 6 bytes from 3 back, repeating "ABC" twice, and 0x10 0x01 copies 4 from
// 2 back, giving "YZYZ". Both are longer than their distance, so they read bytes they have just
// written.
const std::string kLzText = "ABCABCABCXYZYZYZ";

// Stores the header (type 0x10 in the low byte, unpacked size in the upper 24 bits) and puts the
// stream right behind it.
void put_lz(uint32_t at, uint32_t size, const std::vector<uint8_t>& stream) {
    hle_test::poke32(at, 0x10 | size << 8);
    for (size_t i = 0; i < stream.size(); ++i) hle_test::poke8(at + 4 + uint32_t(i), stream[i]);
}

TEST_F(BiosHle, Lz77ToByteMemory) {
    put_lz(0x08000000, 16, kLzStream);
    hle_test::fill(0x02000000, 32, 0xEE);
    g_cpu.R[0] = 0x08000000;
    g_cpu.R[1] = 0x02000000;
    // A marker: r3 must come back as 0.
    g_cpu.R[3] = 0x3333;
    // 20 + one flag byte + 6 literals + references of length 6 and 4.
    EXPECT_EQ(swi(17), 20u + 14 + 6 * 32 + (62 + 30) + (62 + 10));
    // One byte more than the text, so the filler at the end shows that nothing was written beyond
    // the size.
    EXPECT_EQ(hle_test::peek_bytes(0x02000000, 17), bytes(kLzText + "\xEE"));
    EXPECT_EQ(g_cpu.R[0], 0x08000004u + kLzStream.size());
    EXPECT_EQ(g_cpu.R[1], 0x02000010u);
    EXPECT_EQ(g_cpu.R[3], 0u);
    EXPECT_EQ(count_writes(2) + count_writes(4), 0);
}

TEST_F(BiosHle, Lz77ToHalfwordMemory) {
    put_lz(0x08000000, 16, kLzStream);
    hle_test::fill(0x06000000, 32, 0xEE);
    g_cpu.R[0] = 0x08000000;
    g_cpu.R[1] = 0x06000000;
    g_cpu.R[3] = 0x3333;
    // The base of 34 already covers the first flag byte, where the byte variant charges 20 and
    // then 14. A literal costs 32 in both, and a reference 74 plus 14 for each byte beyond the
    // third, against 62 plus 10.
    EXPECT_EQ(swi(18), 34u + 6 * 32 + (74 + 42) + (74 + 14));
    EXPECT_EQ(hle_test::peek_bytes(0x06000000, 17), bytes(kLzText + "\xEE"));
    EXPECT_EQ(g_cpu.R[0], 0x08000004u + kLzStream.size());
    EXPECT_EQ(g_cpu.R[1], 0x06000010u);
    EXPECT_EQ(g_cpu.R[3], 0u);
    // The output is gathered into pairs and stored as aligned halfwords, since GBA video memory
    // does not take single byte writes as such: 16 bytes make 8 stores.
    EXPECT_EQ(count_writes(1) + count_writes(4), 0);
    for (const auto& a : hle_test::accesses())
        if (a.write) {
            EXPECT_EQ(a.address & 1, 0u);
        }
    EXPECT_EQ(count_writes(2), 8);
}

TEST_F(BiosHle, Lz77SizeEndsTheStream) {
    // Size 5 ends inside the first reference: the byte variant copies the
    // reference whole, the halfword variant stops at once and never writes the
    // unpaired fifth byte.
    put_lz(0x08000000, 5, kLzStream);
    hle_test::fill(0x02000000, 16, 0xEE);
    g_cpu.R[0] = 0x08000000;
    g_cpu.R[1] = 0x02000000;
    EXPECT_EQ(swi(17), 20u + 14 + 3 * 32 + 92);
    // Nine bytes come out although the size is 5, and r1 advances by 9 with them. The stream
    // pointer has passed the flag byte, three literals and the two bytes of the reference.
    EXPECT_EQ(hle_test::peek_bytes(0x02000000, 10), bytes("ABCABCABC\xEE"));
    EXPECT_EQ(g_cpu.R[0], 0x08000004u + 6);
    EXPECT_EQ(g_cpu.R[1], 0x02000009u);

    hle_test::fill(0x06000000, 16, 0xEE);
    g_cpu.R[0] = 0x08000000;
    g_cpu.R[1] = 0x06000000;
    EXPECT_EQ(swi(18), 34u + 3 * 32 + 116);
    // Only whole pairs reach memory: "AB" and "CA". The fifth byte has no partner, yet r1 below
    // still counts it, and the charge above is for the full reference of 6.
    EXPECT_EQ(hle_test::peek_bytes(0x06000000, 6), bytes("ABCA\xEE\xEE"));
    EXPECT_EQ(g_cpu.R[0], 0x08000004u + 6);
    EXPECT_EQ(g_cpu.R[1], 0x06000005u);
}

TEST_F(BiosHle, Lz77FlagBytesPerGroupOfEight) {
    // Eight literals use one flag byte; a ninth needs another. The byte
    // variant reads no flag byte for an empty stream, the halfword variant
    // always reads the first.
    const std::vector<uint8_t> stream = {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x00, '9'};
    struct Case {
        uint32_t swi, size;
        uint64_t cycles;
        uint32_t consumed;
    };
    // With size 9 the ninth literal needs the second flag byte, so 9 literals and 2 flags make 11
    // bytes consumed and 14 more cycles. With size 0 only SWI 18 moves r0, by the one flag byte it
    // reads up front.
    const Case cases[] = {
        {17, 8, 20 + 14 + 8 * 32, 9}, {17, 9, 20 + 28 + 9 * 32, 11}, {17, 0, 20, 0},
        {18, 8, 34 + 8 * 32, 9},      {18, 9, 34 + 14 + 9 * 32, 11}, {18, 0, 34, 1},
    };
    for (const Case& c : cases) {
        put_lz(0x08000000, c.size, stream);
        g_cpu.R[0] = 0x08000000;
        g_cpu.R[1] = 0x06000000;
        EXPECT_EQ(swi(c.swi), c.cycles) << c.swi << " size " << c.size;
        EXPECT_EQ(g_cpu.R[0], 0x08000004u + c.consumed) << c.swi << " size " << c.size;
        EXPECT_EQ(g_cpu.R[1], 0x06000000u + c.size) << c.swi << " size " << c.size;
    }
    EXPECT_EQ(hle_test::peek_bytes(0x06000000, 8), bytes("12345678"));
}

// ---- Huffman ----------------------------------------------------------------------

// A three-leaf tree (codes 0, 10, 11 for leaves a, b, c) at `at`, with its
// bit stream starting at at + 12.
void put_huffman(uint32_t at, uint32_t header, uint8_t a, uint8_t b, uint8_t c,
                 std::initializer_list<uint32_t> stream) {
    // The header has the unit width in bits 0 to 3, the type 2 in bits 4 to 7 and the unpacked
    // size in bytes above them.
    hle_test::poke32(at, header);
    // Tree size 3: (3 + 1) * 2 bytes of tree from at + 4, stream at at + 12.
    // Root at +5: left child data at +6, right child the node at +7, whose
    // children (both data) are at +8 and +9.
    hle_test::poke_bytes(at + 4, {3, 0x80, a, 0xC0, b, c, 0xDD, 0xDD});
    uint32_t p = at + 12;
    for (uint32_t w : stream) {
        hle_test::poke32(p, w);
        p += 4;
    }
}

TEST_F(BiosHle, Huffman) {
    struct Case {
        const char* what;
        uint32_t header;
        uint8_t a, b, c;
        std::vector<uint32_t> stream;
        std::vector<uint32_t> words;
    };
    // The codes 0 10 11 0 0 11 10 0 are the bits 0101 1001 1100, hence 0x59C00000. Units fill a
    // word from its low end, so a, b, c, a give 0x61636261. In the 4-bit case the leaves count as
    // 1, E and 5, and the eight units 1 E 5 1 1 5 E 1 make 0x1E5115E1.
    const Case cases[] = {
        // a b c a a c b a: bits 0 10 11 0 0 11 10 0 from bit 31 down.
        {"8-bit", 0x00000828, 'a', 'b', 'c', {0x59C00000}, {0x61636261, 0x61626361}},
        {"width 0 is 8", 0x00000820, 'a', 'b', 'c', {0x59C00000}, {0x61636261, 0x61626361}},
        {"4-bit, high bits of the leaves dropped",
         0x00000424,
         0xF1,
         0x0E,
         0x75,
         {0x59C00000},
         {0x1E5115E1}},
        {"2-bit", 0x00000422, 0xFE, 0x01, 0x03, {0x00000000}, {0xAAAAAAAA}},
        // Twenty c's: forty bits over two stream words.
        {"codes across stream words",
         0x00001428,
         'a',
         'b',
         'c',
         {0xFFFFFFFF, 0xFF000000},
         {0x63636363, 0x63636363, 0x63636363, 0x63636363, 0x63636363}},
    };
    for (const Case& c : cases) {
        hle_test::reset();
        // The stream is poked separately because a vector does not convert to the initializer_list
        // that the helper takes.
        put_huffman(0x08000000, c.header, c.a, c.b, c.c, {});
        for (size_t i = 0; i < c.stream.size(); ++i)
            hle_test::poke32(0x0800000C + 4 * uint32_t(i), c.stream[i]);
        g_cpu.R[0] = 0x08000002;  // the header is found at the word below
        g_cpu.R[1] = 0x02000000;
        EXPECT_EQ(swi(19), 45u) << c.what;
        std::vector<uint32_t> written;
        for (const auto& a : hle_test::accesses())
            if (a.write) {
                EXPECT_EQ(a.width, 4u) << c.what;
                written.push_back(a.value);
            }
        EXPECT_EQ(written, c.words) << c.what;
        // The source pointer ends after the last stream word used, even if most of its bits were
        // not needed.
        EXPECT_EQ(g_cpu.R[0], 0x0800000Cu + 4 * c.stream.size()) << c.what;
        EXPECT_EQ(g_cpu.R[1], 0x02000000u + 4 * c.words.size()) << c.what;
    }
}

TEST_F(BiosHle, HuffmanRefusesOtherWidths) {
    // Width 0 is missing from this list because it counts as 8. A refused call is charged like any
    // other but leaves both pointers where they were.
    for (uint32_t width : {1u, 3u, 5u, 7u, 15u}) {
        put_huffman(0x08000000, 0x00000820 | width, 'a', 'b', 'c', {0x59C00000});
        g_cpu.R[0] = 0x08000000;
        g_cpu.R[1] = 0x02000000;
        EXPECT_EQ(swi(19), 45u) << width;
        EXPECT_EQ(count_writes(4), 0) << width;
        EXPECT_EQ(g_cpu.R[0], 0x08000000u) << width;
        EXPECT_EQ(g_cpu.R[1], 0x02000000u) << width;
    }
}

// ---- Counts the guest chooses -----------------------------------------------------

// A count or size that would keep the BIOS busy for hours, or a Huffman tree
// that never reaches a leaf: the call charges its cycles as it goes (once
// they make a frame, so that devices and interrupts go on) and ends where
// the runtime asks guest code to stop. Each case's stop comes at the first
// check after the first charge (a frame's worth), or at the first check for
// calls that charge nothing per step.
TEST_F(BiosHle, LongCallsChargeAsTheyGoAndEndWhenTheGuestMustStop) {
    // A stop limit of 1 is met by the first charge; a limit of 0 is met before anything is
    // charged, so such a call stops at its first check and makes only its final tick.
    struct Case {
        const char* what;
        uint32_t swi;
        uint32_t r0, r1, r2, r3;
        uint64_t stop_after;   // cycles charged before the runtime asks to stop
        uint64_t want_cycles;  // 0: not checked
        uint32_t want_ticks;
    };
    // The expected charges fit checks every 4096 units that charge once a GBA frame of 280896
    // cycles is reached. For the fill, 34 blocks make 2 * 4096 * 34 = 278528, just short, and 35
    // make 286720. For sprites and backgrounds two blocks, 8192 records, suffice. The final 10 is
    // the base cost, charged in the second tick. In 0x011FFFFF bit 24 asks for a fill and the rest
    // is the largest 21-bit count.
    const Case cases[] = {
        {"ObjAffineSet, 2^32 - 1 records", 15, 0x02000000, 0x07000000, 0xFFFFFFFF, 2, 1,
         40 * 8192 + 10, 2},
        {"BgAffineSet, 2^31 - 1 records", 14, 0x02000000, 0x03000000, 0x7FFFFFFF, 0, 1,
         60 * 8192 + 10, 2},
        {"CpuSet fill, 2^21 - 1 halfwords", 11, 0x02000000, 0x06000000, 0x011FFFFF, 0, 1,
         2 * 4096 * 35 + 10, 2},
        {"LZ77, 2^24 - 1 literal bytes", 17, 0x08000000, 0x02000000, 0, 0, 1, 0, 2},
        {"Huffman, no leaf on any path", 19, 0x08100000, 0x02000000, 0, 0, 0, 45, 1},
        {"run-length, 2^24 - 1 bytes", 20, 0x08200000, 0x02000000, 0, 0, 0, 45, 1},
        {"byte unfilter, 2^24 - 1 bytes", 22, 0x08300000, 0x02000000, 0, 0, 0, 45, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hle_test::reset();
        hle_test::poke32(0x08000000, 0xFFFFFF10);  // LZ77 header; the flags read as literals
        hle_test::poke32(0x08100000, 0xFFFFFF28);  // Huffman header; every tree node is 0
        hle_test::poke32(0x08200000, 0xFFFFFF30);  // run-length header; 0 flags: one literal each
        hle_test::poke32(0x08300000, 0xFFFFFF81);  // unfilter header
        g_cpu.R[0] = c.r0;
        g_cpu.R[1] = c.r1;
        g_cpu.R[2] = c.r2;
        g_cpu.R[3] = c.r3;
        // This must come before stop_guest_after, because resetting the counters also lifts the
        // limit. For the same reason the call below does not go through swi().
        hle_test::reset_counters();
        hle_test::stop_guest_after(c.stop_after);
        ASSERT_EQ(g_bios_hle_hook(c.swi, c.swi), 1);
        EXPECT_EQ(hle_test::tick_calls(), c.want_ticks);
        if (c.want_cycles != 0) {
            EXPECT_EQ(hle_test::cycles(), c.want_cycles);
        }
        // Proof that the call was cut short: unpacking 2^24 - 1 bytes to the end would take far
        // more accesses than this.
        EXPECT_LT(hle_test::accesses().size(), 2000000u);
    }
}

// ---- Run-length -------------------------------------------------------------------

// A run of five Q's, then the literals "ab".
const std::vector<uint8_t> kRunStream = {0x82, 'Q', 0x01, 'a', 'b'};

// Stores the header (type 0x30, size above it) and kRunStream. A flag byte with bit 7 set is a run
// of its low bits plus 3, so 0x82 is five; without it the low bits plus 1 literals follow, so 0x01
// is two.
void put_runs(uint32_t at, uint32_t size) {
    hle_test::poke32(at, 0x30 | size << 8);
    for (size_t i = 0; i < kRunStream.size(); ++i)
        hle_test::poke8(at + 4 + uint32_t(i), kRunStream[i]);
}

TEST_F(BiosHle, RunLength) {
    struct Case {
        uint32_t swi, size;
        std::string out;  // destination afterwards, 10 bytes; '.' is untouched
        uint32_t consumed, end;
    };
    // SWI 20 pads with zeros to a multiple of four: size 7 gets one zero and ends at 8. SWI 21
    // stores pairs, so at size 7 the 'b' stays unwritten and no padding follows, yet r1 still ends
    // at 8. Both stop in mid-run when the size is reached, and consume only the bytes read so far.
    // The strings with zeros in them need an explicit length.
    const Case cases[] = {
        {20, 7, std::string("QQQQQab\0..", 10), 5, 8},
        {20, 3, std::string("QQQ\0......", 10), 2, 4},   // stops inside the run
        {21, 6, std::string("QQQQQa\0\0..", 10), 4, 8},  // stops inside the literals
        {21, 7, std::string("QQQQQa....", 10), 5, 8},    // unpaired last byte never written
        {21, 3, std::string("QQ..", 4) + "......", 2, 4},
        {20, 0, "..........", 0, 0},
        {21, 0, "..........", 0, 0},
    };
    for (const Case& c : cases) {
        hle_test::reset();
        put_runs(0x08000000, c.size);
        hle_test::fill(0x06000000, 10, '.');
        g_cpu.R[0] = 0x08000000;
        g_cpu.R[1] = 0x06000000;
        EXPECT_EQ(swi(c.swi), 45u);
        const std::string at = "SWI " + std::to_string(c.swi) + " size " + std::to_string(c.size);
        const std::vector<uint8_t> got = hle_test::peek_bytes(0x06000000, 10);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.out) << at;
        EXPECT_EQ(g_cpu.R[0], 0x08000004u + c.consumed) << at;
        EXPECT_EQ(g_cpu.R[1], 0x06000000u + c.end) << at;
        if (c.swi == 21) {
            EXPECT_EQ(count_writes(1) + count_writes(4), 0) << at;
        }
    }
}

// ---- Unfilters -------------------------------------------------------------------

TEST_F(BiosHle, DifferenceUnfilters) {
    struct Case {
        uint32_t swi, size;
        std::vector<uint8_t> out;  // destination afterwards, 8 bytes
        uint32_t advance;          // of both r0 (past the header) and r1
    };
    // Input bytes 01 02 03 FF 05 07 34 12.
    const Case cases[] = {
        {22, 4, {0x01, 0x03, 0x06, 0x05, 0xEE, 0xEE, 0xEE, 0xEE}, 4},
        {22, 5, {0x01, 0x03, 0x06, 0x05, 0x0A, 0xEE, 0xEE, 0xEE}, 5},
        {23, 4, {0x01, 0x03, 0x06, 0x05, 0xEE, 0xEE, 0xEE, 0xEE}, 4},
        {23,
         5,
         {0x01, 0x03, 0x06, 0x05, 0x0A, 0x11, 0xEE, 0xEE},
         6},  // reads and writes one byte more
        {24, 4, {0x01, 0x02, 0x04, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}, 4},  // 0x0201 + 0xFF03 wraps
        {24, 5, {0x01, 0x02, 0x04, 0x01, 0x09, 0x08, 0xEE, 0xEE}, 6},
        {22, 0, std::vector<uint8_t>(8, 0xEE), 0},
        {23, 0, std::vector<uint8_t>(8, 0xEE), 0},
        {24, 0, std::vector<uint8_t>(8, 0xEE), 0},
    };
    for (const Case& c : cases) {
        hle_test::reset();
        hle_test::poke32(0x08000100, 0x80 | c.size << 8);
        hle_test::poke_bytes(0x08000104, {0x01, 0x02, 0x03, 0xFF, 0x05, 0x07, 0x34, 0x12});
        hle_test::fill(0x06000000, 8, 0xEE);
        g_cpu.R[0] = 0x08000103;  // the header is found at the word below
        g_cpu.R[1] = 0x06000000;
        const std::string at = "SWI " + std::to_string(c.swi) + " size " + std::to_string(c.size);
        EXPECT_EQ(swi(c.swi), 45u) << at;
        EXPECT_EQ(hle_test::peek_bytes(0x06000000, 8), c.out) << at;
        EXPECT_EQ(g_cpu.R[0], 0x08000104u + c.advance) << at;
        EXPECT_EQ(g_cpu.R[1], 0x06000000u + c.advance) << at;
        // SWI 22 is the one that writes single bytes; the other two must use halfwords, even SWI
        // 23, whose differences are byte by byte.
        if (c.swi != 22) {
            EXPECT_EQ(count_writes(1), 0) << at;
        }
    }
}

// ---- Sound -----------------------------------------------------------------------

TEST_F(BiosHle, SoundBiasIsSetOrClearedByOneHalfwordWrite) {
    // 0x80000000 shows that the whole register is tested for zero, not just its low bits.
    for (uint32_t r0 : {1u, 0x80000000u, 0u}) {
        g_cpu.R[0] = r0;
        EXPECT_EQ(swi(25), 45u);
        // A single access also rules out a read of the register before the write: the old contents
        // are replaced, not merged.
        ASSERT_EQ(hle_test::accesses().size(), 1u);
        const hle_test::Access& a = hle_test::accesses()[0];
        EXPECT_TRUE(a.write);
        EXPECT_EQ(a.width, 2u);
        EXPECT_EQ(a.address, 0x04000088u);
        EXPECT_EQ(a.value, r0 ? 0x200u : 0u);
    }
}

TEST_F(BiosHle, MidiKeyToFrequency) {
    struct Case {
        uint32_t wave_frequency, key, fine;
        uint32_t result;
    };
    // The rows fit frequency * 2^((key - 180 + fine / 256) / 12), cut to an integer. Key 60 is 120
    // semitones or ten octaves down, a division by 1024, so 13379 * 1024 gives 13379; key 69 is
    // nine semitones higher, a factor of 1.6818. The last row would need more than 32 bits and
    // must stop at the maximum instead of wrapping.
    const Case cases[] = {
        {0x00800000, 180, 0, 0x00800000},  // key 180 plays the wave as recorded
        {0x00800000, 168, 0, 0x00400000},  // an octave lower
        {0x00800000, 192, 0, 0x01000000},  // an octave higher
        {0x00800000, 180, 128, 8634413},   // half a semitone up
        {13379 * 1024, 60, 0, 13379},
        {13379 * 1024, 69, 0, 22500},  // 22500.707 truncated
        {44100, 100, 200, 454},
        {0, 60, 0, 0},
        {0xFFFFFFFFu, 255, 0, 0xFFFFFFFFu},  // past the range: saturates
    };
    for (const Case& c : cases) {
        // The call gets the address of the wave's header in r0 and takes the frequency from the
        // word 4 bytes into it.
        hle_test::poke32(0x03000104, c.wave_frequency);
        g_cpu.R[0] = 0x03000100;
        g_cpu.R[1] = c.key;
        g_cpu.R[2] = c.fine;
        EXPECT_EQ(swi(31), 45u);
        EXPECT_EQ(g_cpu.R[0], c.result)
            << c.wave_frequency << " key " << c.key << " fine " << c.fine;
        EXPECT_EQ(g_cpu.R[1], c.key);
    }
}

}  // namespace
