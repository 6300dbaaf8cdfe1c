// Mod function-entry hooks: the registry's rules and what a hook that
// declines or handles a function leaves behind.
#include <string>

#include "runtime/mod_hooks.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

// Exercises the process-wide registry of function-entry hooks with two sample hooks: one
// overwrites registers and returns false, the other redirects the PC and returns true. The tests
// register entries, enable them by name, offer an address, an instruction set and a CPU record to
// gba_mod_function_entry, then check its answer and the registers left behind. Registering alone
// does not make a hook run. Entries outlast the test that made them, so the tests use addresses of
// their own and the later two end by disabling every hook.
bool declining_hook(uint32_t, uint32_t, ArmCpuState* cpu) {
    cpu->R[0] = 0xBAD;
    cpu->R[15] = 0x0BADBAD0;
    return false;
}

// Holds the r0 that replacing_hook was given, so a test can tell whether an earlier hook's writes
// leaked through to it.
uint32_t g_seen_r0 = 0;
// Acts as if the hooked function had run and returned: r1 carries a visible result and r15 takes
// the return address from r14.
bool replacing_hook(uint32_t, uint32_t, ArmCpuState* cpu) {
    g_seen_r0 = cpu->R[0];
    cpu->R[1] = 7;
    cpu->R[15] = cpu->R[14];
    return true;
}

using ModHooks = RuntimeCore;

TEST_F(ModHooks, TheRegistryRefusesBadEntriesAndHolds32) {
    fresh_process_death_tests();
    // The registry lives as long as the process: fill it in a fresh one.
    const auto fill = [] {
        std::string out;
        // Appends each answer as one digit, so the whole series of calls is compared as a single
        // string in the child's exit report.
        const auto reg = [&](const char* name, uint32_t address, uint32_t thumb,
                             GbaModFunctionHook hook) {
            out += std::to_string(
                gba_mod_register_function_entry_plugin(name, address, thumb, hook));
        };
        reg(nullptr, 0x08000000, 0, replacing_hook);
        reg("", 0x08000000, 0, replacing_hook);
        reg("a", 0x08000000, 0, nullptr);
        reg("a", 0x08000000, 2, replacing_hook);
        // An ARM entry must lie on a multiple of four. The next call shows that a Thumb entry
        // given with bit 0 set is refused too.
        reg("a", 0x08000002, 0, replacing_hook);
        reg("a", 0x08000001, 1, replacing_hook);
        out += " ";
        // Static storage keeps every c_str() pointer valid until the process ends.
        static std::string names[33];
        for (int i = 0; i < 33; ++i) {
            names[i] = "hook" + std::to_string(i);
            reg(names[i].c_str(), 0x08000000u + 4u * i, 0, replacing_hook);
            // The temporary string has the same text at another address, so the match must be by
            // content. The 32 new entries and this repeat give 33 ones, and i = 32 gives the final
            // 0.
            if (i == 0) reg(std::string("hook0").c_str(), 0x08000000, 0, replacing_hook);
        }
        exit_reporting(out + "\n");
    };
    // Six refusals; the duplicate answers 1 without taking a place, so 32
    // distinct entries fit and the 33rd is refused.
    EXPECT_EXIT(fill(), testing::ExitedWithCode(0), "000000 1{33}0\n");
}

TEST_F(ModHooks, ADecliningHookLeavesNoTraceAndTheNextOneDecides) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("observe", 0x08000200, 0, declining_hook), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("replace", 0x08000200, 0, replacing_hook), 1);
    g_cpu.R[0] = 5;
    g_cpu.R[14] = 0x08000010;
    g_cpu.R[15] = 0x08000200;
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 0, &g_cpu), 0);  // none enabled yet

    ASSERT_EQ(gba_mod_set_function_hook_enabled("observe", 1), 1);
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 0, &g_cpu), 0);
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[15], 0x08000200u);

    ASSERT_EQ(gba_mod_set_function_hook_enabled("replace", 1), 1);
    const uint64_t hits = gba_mod_function_hook_hits();
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 1, &g_cpu), 0);  // other instruction set
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 0, nullptr), 0);
    // Bit 0 of the address is ignored in the lookup, so 0x08000201 finds the hooks at 0x08000200.
    // The value 5 seen by the second hook shows that the first one's 0xBAD was undone before it
    // ran.
    EXPECT_EQ(gba_mod_function_entry(0x08000201, 0, &g_cpu), 1);
    EXPECT_EQ(g_seen_r0, 5u);
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[1], 7u);
    EXPECT_EQ(g_cpu.R[15], 0x08000010u);
    // One handled call counts once, although two enabled hooks share the address; the two refused
    // calls above add nothing.
    EXPECT_EQ(gba_mod_function_hook_hits(), hits + 1);

    gba_mod_disable_all_function_hooks();
    EXPECT_EQ(gba_mod_function_hook_enabled("replace"), 0);
    g_cpu.R[15] = 0x08000200;
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 0, &g_cpu), 0);
}

TEST_F(ModHooks, EnablingANameTwiceCountsItOnce) {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("twice", 0x08000300, 0, declining_hook), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("other", 0x08000304, 0, replacing_hook), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("twice", 1), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("twice", 1), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("other", 1), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("twice", 0), 1);
    // The repeated disable must not count against "other": a tally of enabled hooks that went 2,
    // 1, 0 here would stop "other" from being consulted below.
    EXPECT_EQ(gba_mod_set_function_hook_enabled("twice", 0), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("twice"), 0);
    EXPECT_EQ(gba_mod_function_hook_enabled("other"), 1);
    EXPECT_EQ(gba_mod_function_entry(0x08000304, 0, &g_cpu), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("nobody", 1), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled(nullptr, 1), 0);
    gba_mod_disable_all_function_hooks();
}

}  // namespace
}  // namespace runtime_test
