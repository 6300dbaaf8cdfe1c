// A cartridge whose code in RAM is compiled natively, rewritten, and run
// again: the translated cartridge on the runtime, with RAM overlays on. The
// cartridge pauses at three points (tests/cart/ram_overlay_test), where the
// host looks at what ran natively and what the bridge ran.
#include <vector>

#include "guest/open_bios_image.h"
#include "guest/ram_overlay_test_image.h"
#include "heal/heal_fixture.h"
#include "support/guest_machine.h"

namespace {

using namespace heal_test;

constexpr uint32_t kIwramCode = 0x03000400;  // ARM, rewritten by a store
constexpr uint32_t kEwramCode = 0x02000400;  // Thumb, rewritten by DMA
constexpr uint32_t kPhase = 0x02000000;
constexpr uint32_t kAck = 0x02000004;
constexpr uint32_t kVerdict = 0x03007E00;
constexpr uint32_t kVerdictMagic = 0x54445256;

// The cartridge with its translation installed, started where the BIOS
// leaves a cartridge.
struct CartMachine : test_support::GuestMachine {
    CartMachine()
        : test_support::GuestMachine(CORVANE_RAM_OVERLAY_TEST_PATH, CORVANE_OPEN_BIOS_PATH, {}) {}
    ~CartMachine() { corvane::overlay_loader_shutdown(); }

    // Runs slices until the cartridge pauses at `phase` or gives its verdict.
    bool run_to(uint32_t phase) {
        for (int i = 0; i < 2000; ++i) {
            if (bus->load32(kVerdict + 4) == kVerdictMagic) return phase == 0;
            if (phase != 0 && bus->load32(kPhase) == phase) return true;
            corvane::runtime_run_slice(counters);
        }
        return false;
    }
};

uint64_t calls_of(uint32_t pc, bool thumb) {
    uint64_t calls = 0;
    return corvane::overlay_query(pc, thumb, &calls) ? calls : ~uint64_t(0);
}

struct CartCase {
    Cc cc;
    bool sync;  // CORVANE_SYNC_OVERLAY_HEAL
};

class RamOverlayCart : public ::testing::TestWithParam<CartCase> {};

TEST_P(RamOverlayCart, RunsNativelyAndFallsBackWhenTheCodeIsRewritten) {
    const CartCase k = GetParam();
    if (!compiler_installed(k.cc)) GTEST_SKIP() << backend_env(k.cc) << " not installed";
    HealEnv env;
    env.recompile.set("1");
    env.ram.set("1");
    env.backend.set(backend_env(k.cc));
    if (k.sync) env.sync.set("1");
    TempDir tmp;
    CartMachine m;
    ::testing::internal::CaptureStdout();
    corvane::overlay_loader_init(tmp / "cache", CORVANE_RAM_OVERLAY_TEST_SHA1, &m.bios);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStderr();

    // Both routines compiled at their first miss; every call ran natively.
    ASSERT_TRUE(m.run_to(1));
    EXPECT_EQ(calls_of(kIwramCode, false), 2u);
    EXPECT_EQ(calls_of(kEwramCode, true), 2u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 0u);
    m.bus->store32(kAck, 1);

    // Rewritten and called once: the new code ran, on the bridge while its
    // compile is queued, or natively at once when compiles are synchronous.
    ASSERT_TRUE(m.run_to(2));
    if (k.sync) {
        EXPECT_EQ(calls_of(kIwramCode, false), 1u);
        EXPECT_EQ(calls_of(kEwramCode, true), 1u);
        EXPECT_EQ(corvane::self_heal_interpreted_insns(), 0u);
    } else {
        EXPECT_FALSE(corvane::overlay_query(kIwramCode, false, nullptr));
        EXPECT_FALSE(corvane::overlay_query(kEwramCode, true, nullptr));
        EXPECT_EQ(corvane::self_heal_interpreted_insns(), 3u + 2u);
        EXPECT_EQ(corvane::overlay_counters().inflight, 2u);
        ASSERT_TRUE(wait_for_worker());
        EXPECT_EQ(calls_of(kIwramCode, false), 0u);
        EXPECT_EQ(calls_of(kEwramCode, true), 0u);
    }
    m.bus->store32(kAck, 2);

    // Called again: the overlays of the new code.
    ASSERT_TRUE(m.run_to(3));
    EXPECT_EQ(calls_of(kIwramCode, false), k.sync ? 2u : 1u);
    EXPECT_EQ(calls_of(kEwramCode, true), k.sync ? 2u : 1u);
    m.bus->store32(kAck, 3);
    ASSERT_TRUE(m.run_to(0));
    EXPECT_EQ(m.bus->load32(kVerdict), 0u) << "the number of the first check that failed";
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("FAILED"), std::string::npos) << err;
    EXPECT_EQ(corvane::overlay_counters().failed, 0u);
    // Only the code in RAM missed, once before and once after its rewrite.
    EXPECT_EQ(corvane::self_heal_misses().size(), 2u);
    EXPECT_EQ(corvane::self_heal_misses().at(kIwramCode).bridged, 2u);
    EXPECT_EQ(corvane::self_heal_misses().at(kEwramCode).bridged, 2u);
}

INSTANTIATE_TEST_SUITE_P(Compilers, RamOverlayCart,
                         ::testing::Values(CartCase{Cc::Tcc, false}, CartCase{Cc::Tcc, true},
                                           CartCase{Cc::Gcc, false}, CartCase{Cc::Gcc, true}),
                         [](const auto& info) {
                             return std::string(backend_env(info.param.cc)) +
                                    (info.param.sync ? "_sync" : "_queued");
                         });

}  // namespace
