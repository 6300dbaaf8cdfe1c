// Self-heal: dispatch misses, the strict-static policy and its switches, the
// interpreter bridge's stops, and the single interpreted step.
#include <filesystem>
#include <string>
#include <vector>

#include "heal/self_heal.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/mod_hooks.h"
#include "runtime/trace.h"
#include "support/env_guard.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

namespace fs = std::filesystem;

// ARM and Thumb code for the guest routines below.
constexpr uint32_t kMovR0_42 = 0xE3A0002A;
constexpr uint32_t kMovR0_9 = 0xE3A00009;
constexpr uint32_t kMovR0_5 = 0xE3A00005;
constexpr uint32_t kBxLr = 0xE12FFF1E;
// Jumps to r1 and stays in ARM state.
constexpr uint32_t kMovPcR1 = 0xE1A0F001;
constexpr uint32_t kSubsR2 = 0xE2522001;     // subs r2, r2, #1
// The offset field is -3 words, or -12 bytes, counted from the branch address plus 8, so the
// target lies 4 bytes before the branch.
constexpr uint32_t kBneMinus8 = 0x1AFFFFFD;  // bne to the instruction before
constexpr uint32_t kSwi6 = 0xEF060000;
constexpr uint32_t kStrbR0R1 = 0xE5C10000;  // strb r0, [r1]
constexpr uint16_t kThumbBxLr = 0x4770;

// Log in which the host functions below note what ran and in what order; SetUp empties it for each
// test.
std::vector<std::string> g_events;

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count as well.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Fixture for code that has no translated function. Each test starts in System mode with an empty
// event log and the link register at 0x08000010, where a bridged bx lr ends. The environment
// guards are members, so they are in place before SetUp and last until the test object is
// destroyed.
class SelfHeal : public RuntimeCore {
  protected:
    void SetUp() override {
        // Runs first, so that the mode and link register set below are the values the test starts
        // from.
        RuntimeCore::SetUp();
        g_events.clear();
        g_cpu.cpsr = kModeSystem;
        g_cpu.R[14] = 0x08000010;
    }
    // Looks up the record of a missed address, or returns null if there is none. Records are keyed
    // with bit 0 clear, so a Thumb miss is found under its even address.
    static const corvane::MissRec* miss(uint32_t pc) {
        const auto& m = corvane::self_heal_misses();
        const auto it = m.find(pc);
        return it == m.end() ? nullptr : &it->second;
    }
    test_support::EnvGuard verbose_{"CORVANE_SELFHEAL_VERBOSE", nullptr};
    test_support::EnvGuard strict_{"CORVANE_STRICT_STATIC", nullptr};
    test_support::EnvGuard trace_{"CORVANE_TRACE_ON_DISPATCH_MISS", nullptr};
    test_support::EnvGuard depth_{"CORVANE_TRACE_DUMP_DEPTH", nullptr};
};

TEST_F(SelfHeal, TheFirstMissPrintsTheNoticeOnceLaterMissesOnlyCount) {
    fresh_process_death_tests();
    put32(0x03000100, {kBxLr, kBxLr});
    // Three misses at two addresses: the first address is bridged twice and the second once,
    // giving two records but a single notice.
    const auto run = [&] {
        testing::internal::CaptureStderr();
        runtime_dispatch(0x03000100);
        runtime_dispatch(0x03000100);
        runtime_dispatch(0x03000104);
        const std::string err = testing::internal::GetCapturedStderr();
        exit_reporting(
            "notices=" +
            std::to_string(count_of(err, "self_heal: missing static coverage detected; healing "
                                         "in the background and recording a TOML proposal. Set "
                                         "CORVANE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n")) +
            " bridged=" + std::to_string(miss(0x03000100)->bridged) + "," +
            std::to_string(miss(0x03000104)->bridged) +
            " distinct=" + std::to_string(corvane::self_heal_distinct_misses()) + "\n");
    };
    // The notice is once per process: a fresh one.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "notices=1 bridged=2,1 distinct=2\n");
}

TEST_F(SelfHeal, VerboseMissesNameTheNearestSymbolOncePerAddress) {
    // The symbol starts at 0x03000000, so the missed address 0x03000108 is reported as
    // copied_code+0x108. Static storage keeps the table alive while it is registered.
    static const GbaSymbolEntry symbols[] = {{0x03000000, 0, "copied_code"}};
    gba_symbol_register_cart(symbols, 1);
    verbose_.set("1");
    put32(0x03000108, {kBxLr});
    testing::internal::CaptureStderr();
    runtime_dispatch(0x03000108);
    runtime_dispatch(0x03000108);
    const std::string err = testing::internal::GetCapturedStderr();
    // The registration is global, so it is withdrawn before another test can print this symbol.
    gba_symbol_register_cart(nullptr, 0);
    EXPECT_EQ(count_of(err, "runtime_arm: SELF-HEAL dispatch miss for pc=0x03000108 <near "
                            "copied_code+0x108> (arm) - no generated function; bridging through "
                            "the interpreter and recording for a TOML proposal (Stage-1 "
                            "self-healing; NOT fully static). Merge the proposal into game.toml "
                            "and regenerate.\n"),
              1u)
        << err;
    EXPECT_EQ(count_of(err, "runtime_arm: SELF-HEAL bridge entered at top level (empty "
                            "call-return stack) for pc=0x03000108; LR=0x08000010"),
              1u)
        << err;
}

TEST_F(SelfHeal, OneRecordPerAddressKeepsTheLatestInstructionSet) {
    put32(0x03000100, {kBxLr});
    runtime_dispatch(0x03000100);
    put16(0x03000100, {kThumbBxLr});
    g_cpu.cpsr |= 0x20;
    // Bit 0 marks a Thumb target and is dropped from the record's key, so this adds to the record
    // made by the ARM miss. One bx lr in each run makes two interpreted instructions.
    runtime_dispatch(0x03000101);
    ASSERT_EQ(corvane::self_heal_distinct_misses(), 1u);
    EXPECT_TRUE(miss(0x03000100)->thumb);
    EXPECT_EQ(miss(0x03000100)->bridged, 2u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 2u);
    EXPECT_EQ(g_cpu.R[15], 0x08000010u);
    EXPECT_EQ(g_cpu.cpsr & 0x20, 0u);  // bx lr went back to ARM
}

TEST_F(SelfHeal, StrictStaticIsOffForZeroEmptyOrALeadingZero) {
    put32(0x03000100, {kBxLr});
    // A first character of 0 is enough to keep the policy off, whatever follows. Were it on, the
    // first dispatch would end the process.
    for (const char* value : {"0", "", "01"}) {
        strict_.set(value);
        runtime_dispatch(0x03000100);
    }
    EXPECT_EQ(miss(0x03000100)->bridged, 3u);
}

TEST_F(SelfHeal, StrictStaticEndsTheRunAfterTheRamDump) {
    fresh_process_death_tests();
    const fs::path dump = fs::path(CORVANE_BINARY_DIR) / "runtime_core_strict_iwram.bin";
    fs::remove(dump);
    test_support::EnvGuard dump_env("CORVANE_MISS_IWRAM_DUMP", dump.c_str());
    strict_.set("1");
    put32(0x03000100, {kBxLr});
    // The dispatch runs in a child process, and the dump it leaves on disk is what the parent
    // measures afterwards. The address has bit 0 set, but the message names the even address and
    // the ARM state taken from the CPSR.
    EXPECT_DEATH(runtime_dispatch(0x03000101),
                 "captured live IWRAM at RAM dispatch miss pc=0x03000100 path=[^\n]*\n"
                 "runtime_arm: STRICT_STATIC dispatch miss for pc=0x03000100 \\(arm\\)");
    // The dump holds the whole 32 KiB of IWRAM, not just the part around the miss.
    EXPECT_EQ(fs::file_size(dump), 32768u);
    fs::remove(dump);
}

TEST_F(SelfHeal, TheMissTraceDumpsForTheNamedAddressOrEveryFirstMiss) {
    g_runtime_trace_enabled = 1;
    // Records more than 512 events, so the dump has to cut the list to its limit.
    for (uint32_t i = 0; i < 600; ++i) runtime_trace_event(4, i, i, 0, 4);
    put32(0x03000100, {kBxLr, kBxLr, kBxLr});
    // With an address given, the first miss at another address, 0x03000104, must not dump.
    trace_.set("0x03000100");
    // A depth of 0 does not mean an empty dump: 512 events are still printed.
    depth_.set("0");
    const auto misses = [](uint32_t pc) {
        testing::internal::CaptureStderr();
        runtime_dispatch(pc);
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(misses(0x03000104).find("dispatch-miss trace"), std::string::npos);
    EXPECT_NE(misses(0x03000100).find("runtime_trace: dispatch-miss trace for pc=0x03000100\n"
                                      "runtime_trace: last 512 event(s)\n"),
              std::string::npos);
    // The value 1 selects every address, but only on its first miss; the repeat at 0x03000108
    // prints no trace.
    trace_.set("1");
    EXPECT_NE(misses(0x03000108).find("runtime_trace: dispatch-miss trace for pc=0x03000108\n"),
              std::string::npos);
    EXPECT_EQ(misses(0x03000108).find("dispatch-miss trace"), std::string::npos);
}

// Translated code at 0x08000000 that calls a routine in IWRAM (BL).
void translated_caller() {
    GUEST_INSN(0x08000000);
    g_cpu.R[14] = 0x08000004;
    g_cpu.R[15] = 0x03000000;
    // The return address is pushed before the dispatch, so the bridge can recognise the callee's
    // return to 0x08000004 and stop there.
    runtime_call_push_return(0x08000004);
    runtime_tick(3);
    runtime_dispatch(0x03000000);
    // Any other PC means that the callee did not return here. The caller then takes back its own
    // stack entry and leaves, instead of running the code after the call in the wrong guest state.
    if (g_cpu.R[15] != 0x08000004) {
        runtime_call_cancel_return(0x08000004);
        g_events.push_back("caller unwound");
        return;
    }
    GUEST_INSN(0x08000004);
    g_events.push_back("caller continued");
}

TEST_F(SelfHeal, ACallIntoUntranslatedRamReturnsToTheTranslatedCaller) {
    install_tables({{0x08000000, 0, 0, translated_caller}});
    // The routine sets r0 to 42 and returns. The bridge stops at the caller's pushed address, and
    // the older entry 0x08000100 stays on the stack.
    put32(0x03000000, {kMovR0_42, kBxLr});
    runtime_call_push_return(0x08000100);  // an older frame
    runtime_dispatch(0x08000000);
    EXPECT_EQ(g_events, (std::vector<std::string>{"caller continued"}));
    EXPECT_EQ(g_cpu.R[0], 42u);
    ASSERT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x08000100u);
    EXPECT_EQ(miss(0x03000000)->bridged, 1u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 2u);
}

TEST_F(SelfHeal, TheBridgeStopsWhereAYieldCheckWouldAtAHalt) {
    install_tables({{0x08000000, 0, 0, translated_caller}});
    put32(0x03000000, {kStrbR0R1, kMovR0_9, kBxLr});
    g_cpu.R[0] = 0;
    // Storing 0 here halts the CPU. The bridge stops after the store with the PC on the next
    // instruction, so r0 is still 0 and the caller, finding an unexpected PC, unwinds.
    g_cpu.R[1] = 0x04000301;  // HALTCNT
    runtime_dispatch(0x08000000);
    EXPECT_TRUE(bus().io.halted);
    EXPECT_EQ(g_cpu.R[15], 0x03000004u);
    EXPECT_EQ(g_cpu.R[0], 0u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 1u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"caller unwound"}));
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

void static_target() { g_events.push_back("static ran"); }

TEST_F(SelfHeal, WithAnEmptyStackTheBridgeStopsAtLrOrTheFirstOtherStaticEntry) {
    install_tables({{0x03000000, 0, 0, static_target}, {0x08000100, 0, 0, static_target}});
    // Back to the link register.
    put32(0x03000200, {kMovR0_42, kBxLr});
    // No code or static entry exists at this address, so stopping there must come from the
    // comparison with the link register.
    g_cpu.R[14] = 0x03000400;
    runtime_dispatch(0x03000200);
    EXPECT_EQ(g_cpu.R[15], 0x03000400u);
    EXPECT_EQ(g_cpu.R[0], 42u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 2u);

    // A static entry reached first: the bridge hands back before it runs.
    put32(0x03000300, {kMovPcR1});
    // Jumps to an address in the static table. The PC is left there, and the empty log shows that
    // static_target was not called by the bridge.
    g_cpu.R[1] = 0x08000100;
    runtime_dispatch(0x03000300);
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 3u);
    EXPECT_TRUE(g_events.empty());

    // Jumps back to the address the bridge started at do not stop it, even
    // where that address has a static entry.
    put32(0x03000000, {kSubsR2, kBneMinus8, kBxLr});
    g_cpu.R[2] = 3;
    // Calling the bridge directly avoids the static entry at the same address. With r2 = 3 the
    // loop runs three times, two instructions each, and bx lr makes seven. The answer 1 means that
    // a stop was reached.
    EXPECT_EQ(runtime_bridge_interpret(0x03000000, 0, 0, 0), 1u);
    EXPECT_EQ(g_cpu.R[15], 0x03000400u);
    EXPECT_EQ(g_cpu.R[2], 0u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 3u + 7u);
    EXPECT_TRUE(g_events.empty());
}

// Keeps the interrupt link register, which the vector overwrites with 0x1C before it starts the
// handler.
uint32_t g_saved_lr = 0;

// The BIOS interrupt vector: calls the game's handler in IWRAM with the
// return address 0x1C (a resume row), then acknowledges and returns.
void irq_vector_calling_ram() {
    // Entry through the resume row: the pending resume address is cleared first, so it cannot
    // redirect a later call, and control jumps past the part that already ran.
    if (g_runtime_resume_pc == 0x1C) {
        g_runtime_resume_pc = 0;
        goto back;
    }
    GUEST_INSN(0x18);
    g_saved_lr = g_cpu.R[14];
    g_cpu.R[14] = 0x1C;
    g_cpu.R[15] = 0x03000000;
    runtime_tick(3);
    // No return entry was pushed. When the handler reaches 0x1C, that address's table row calls
    // this function again to finish, so this call has nothing left to do.
    runtime_dispatch(0x03000000);
    return;
back:
    GUEST_INSN(0x1C);
    g_events.push_back("bios resumed, depth " + std::to_string(runtime_call_stack_depth()));
    // Writing ones to the interrupt request register clears the requests.
    bus_write_u16(0x04000202, 0xFFFF);
    g_cpu.R[14] = g_saved_lr;
    // On interrupt entry the link register holds the interrupted address plus 4, so the return
    // subtracts 4.
    runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(SelfHeal, InsideAnInterruptHandlerOnlyAStaticEntryStopsTheBridge) {
    install_tables({}, {{0x18, 0, 0, irq_vector_calling_ram}, {0x1C, 0, 1, irq_vector_calling_ram}});
    // The game's handler jumps through the interrupted code's return address.
    put32(0x03000000, {kMovPcR1});
    put32(0x03000100, {kBxLr});
    // This entry belongs to the interrupted code, and the handler jumps to the same address. The
    // bridge must not take that for a return; it runs the bx lr there and stops at the static
    // entry 0x1C. That makes two instructions in a single miss, with the entry still in place
    // afterwards.
    runtime_call_push_return(0x03000100);
    g_cpu.cpsr = kModeUser;
    g_cpu.R[1] = 0x03000100;
    g_cpu.R[15] = 0x08000200;
    runtime_tick(1);
    enable_irqs(1);
    raise_irq(1);
    runtime_tick(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"bios resumed, depth 1"}));
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 2u);
    EXPECT_EQ(corvane::self_heal_distinct_misses(), 1u);
    EXPECT_EQ(g_cpu.R[15], 0x08000200u);
    EXPECT_EQ(g_cpu.cpsr, kModeUser);
    ASSERT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x03000100u);
}

uint32_t g_swi_lr = 0;
uint32_t g_swi_spsr = 0;

void recording_swi_vector() {
    GUEST_INSN(0x08);
    g_swi_lr = g_cpu.R[14];
    g_swi_spsr = runtime_mrs_spsr();
    // For a software interrupt the link register already names the next instruction, so nothing is
    // subtracted.
    runtime_exception_return(g_cpu.R[14]);
}

TEST_F(SelfHeal, ASoftwareInterruptInBridgedCodeReturnsIntoTheBridge) {
    install_tables({}, {{0x08, 0, 0, recording_swi_vector}});
    // The swi at 0x03000000 leaves 0x03000004 in the link register, and the bridge carries on from
    // there. The count of 3 covers swi, mov and bx lr; the vector runs as a host function and adds
    // nothing.
    put32(0x03000000, {kSwi6, kMovR0_5, kBxLr});
    runtime_dispatch(0x03000000);
    EXPECT_EQ(g_swi_lr, 0x03000004u);
    EXPECT_EQ(g_swi_spsr, kModeSystem);
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(g_cpu.R[15], 0x08000010u);
    EXPECT_EQ(g_cpu.cpsr, kModeSystem);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 3u);
}

TEST_F(SelfHeal, AnExplicitInstructionCapEndsTheBridgeQuietly) {
    put32(0x03000000, {0xEAFFFFFE});  // b .
    // The last argument caps the instruction count. The branch goes to itself, so no stop is ever
    // reached and the answer is 0.
    EXPECT_EQ(runtime_bridge_interpret(0x03000000, 0, 0, 10), 0u);
    EXPECT_EQ(g_cpu.R[15], 0x03000000u);
    // The total is 11 * 3 = 33 cycles, one three-cycle branch more than the cap of 10.
    EXPECT_EQ(g_runtime_cycles, 11u * 3u);
}

// Code run as the wrong instruction set or a jump into data meets
// instructions the processor does not know: it takes the undefined-
// instruction exception, on either back end, and the host chain unwinds to
// the vector. The first one is named on standard error.
TEST_F(SelfHeal, AnUndefinedInstructionTakesTheUndefinedInstructionException) {
    fresh_process_death_tests();
    // 0: bridged, 1: interpreted, 2: translated.
    const auto run = [this](int interpreted) {
        put32(0x03000000, {kMovR0_42, 0xE7F000F0});  // mov r0, #42; an undefined instruction
        // The carry flag is set to show that it survives. CPSR 0x2000001F moves to the SPSR and
        // becomes 0x2000009B, with the Undefined mode number and the interrupt mask set. The link
        // register is 0x03000008, the instruction after the undefined one.
        g_cpu.cpsr = kModeSystem | 0x20000000u;
        g_cpu.R[15] = 0x03000000;
        if (interpreted == 1) {
            g_force_interp = 1;
            corvane::SliceCounters counters;
            corvane::runtime_run_slice(counters);
        } else if (interpreted == 0) {
            runtime_dispatch(0x03000000);
        } else {
            // Translated code reports the undefined encoding it was given.
            g_cpu.R[0] = 42;
            g_cpu.R[15] = 0x03000004;
            runtime_unimplemented_op("undefined", 0x03000004);
        }
        char text[160];
        // Slot 5 is the saved status of Undefined mode. The unwinding flag is printed but may be 0
        // or 1, because the expected text accepts either.
        std::snprintf(text, sizeof text, "r0=%u pc=0x%08X cpsr=0x%08X lr=0x%08X spsr=0x%08X unwinding=%d\n",
                      g_cpu.R[0], g_cpu.R[15], g_cpu.cpsr, g_cpu.R[14], g_cpu.spsr[5],
                      int(corvane::runtime_unwinding()));
        exit_reporting(text);
    };
    for (const int interpreted : {0, 1, 2}) {
        SCOPED_TRACE(interpreted);
        EXPECT_EXIT(run(interpreted), testing::ExitedWithCode(0),
                    "runtime: undefined instruction at pc=0x03000004 \\(arm\\); the guest takes "
                    "the undefined-instruction exception \\(vector 0x04\\)\n"
                    ".*r0=42 pc=0x00000004 cpsr=0x2000009B lr=0x03000008 spsr=0x2000001F "
                    "unwinding=[01]\n");
    }
}

// A bridge that never reaches its stop is a guest that may be stuck, but
// the hardware would go on running it: the run goes on from the run loop,
// and the address is named once.
TEST_F(SelfHeal, ABridgeThatRunsPastItsCapHandsBackToTheRunLoop) {
    fresh_process_death_tests();
    const auto run = [this] {
        put32(0x03000000, {0xEAFFFFFE});  // b .
        // Frames are presented in place, so only the cap ends the bridge.
        corvane::runtime_set_frame_present_hook([] { return false; });
        g_cpu.cpsr = kModeSystem;
        runtime_dispatch(0x03000000);
        // Read before the second dispatch, so it describes the state right after the cap ended the
        // first bridge.
        const bool unwinding = corvane::runtime_unwinding();
        // The total after both dispatches is 200000001 instructions, so this one does not run
        // another full cap.
        runtime_dispatch(0x03000000);
        exit_reporting("unwinding=" + std::to_string(int(unwinding)) +
                       " insns=" + std::to_string(corvane::self_heal_interpreted_insns()) + "\n");
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "SELF-HEAL bridge for 0x03000000 ran 200000000 instructions without reaching "
                "stop_pc=0x08000010 \\(now at pc=0x03000000\\); the guest may be stuck, and it "
                "goes on from the run loop[.]\nunwinding=1 insns=200000001\n");
}

TEST_F(SelfHeal, CodeTheInterpreterCannotRunEndsTheProcessWithItsReason) {
    fresh_process_death_tests();
    EXPECT_DEATH(runtime_unimplemented_op("ldrex", 0x08000100),
                 "runtime_arm: unimplemented op ldrex at pc=0x08000100 \\(a CODEGEN gap, not a "
                 "dispatch miss");
    // The bus is removed in the child process only, so the parent keeps its own. The parentheses
    // pass the comma expression to the macro as one argument.
    EXPECT_DEATH((corvane::set_active_bus(nullptr), runtime_dispatch(0x03000000)),
                 "runtime_arm: bridge interpret for pc=0x03000000 with no active bus");
}

// Handles the entry by moving the PC to 0x03000010 and leaves r0 alone, so a skipped instruction
// can be told from one that ran.
bool skip_to_0x10(uint32_t, uint32_t, ArmCpuState* cpu) {
    cpu->R[15] = 0x03000010;
    return true;
}

TEST_F(SelfHeal, TheInterpretedStepRunsOneInstructionUnlessAHookOrAStopTakesOver) {
    put32(0x03000000, {kMovR0_42, kMovR0_9});
    put32(0x03000010, {kMovR0_5});
    g_cpu.R[15] = 0x03000000;
    g_force_interp = 1;
    const uint64_t cycles = g_runtime_cycles;
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 42u);
    EXPECT_EQ(g_cpu.R[15], 0x03000004u);
    EXPECT_GT(g_runtime_cycles, cycles);

    // The hook sits where the first step left the PC. Its jump uses up the whole second step:
    // neither the mov r0, #9 it replaces nor the instruction at its target runs.
    ASSERT_EQ(gba_mod_register_function_entry_plugin("skip", 0x03000004, 0, skip_to_0x10), 1);
    ASSERT_EQ(gba_mod_set_function_hook_enabled("skip", 1), 1);
    runtime_force_interp_step();
    gba_mod_disable_all_function_hooks();
    EXPECT_EQ(g_cpu.R[0], 42u);
    EXPECT_EQ(g_cpu.R[15], 0x03000010u);

    // A step that begins on the break address runs nothing and leaves the PC in place. Setting the
    // address to 0 removes the break, and the same step then loads 5.
    corvane::runtime_set_break_pc(0x03000010);
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 42u);
    EXPECT_EQ(g_cpu.R[15], 0x03000010u);
    corvane::runtime_set_break_pc(0);
    runtime_force_interp_step();
    EXPECT_EQ(g_cpu.R[0], 5u);
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 0u);  // not the bridge's count
}

TEST_F(SelfHeal, AnInterpretedSliceRunsUntilAYieldCheckStopsIt) {
    put32(0x03000000, {kMovR0_42, kMovR0_9, kMovR0_5});
    g_cpu.R[15] = 0x03000000;
    g_force_interp = 1;
    // The break is on the third instruction, so the slice runs the first two and ends with r0 = 9
    // and the PC on the one not yet run.
    corvane::runtime_set_break_pc(0x03000008);
    corvane::SliceCounters counters;
    corvane::runtime_run_slice(counters);
    // The break address is global state; clearing it keeps it from stopping code in a later test.
    corvane::runtime_set_break_pc(0);
    EXPECT_EQ(g_cpu.R[0], 9u);
    EXPECT_EQ(g_cpu.R[15], 0x03000008u);
}

}  // namespace
}  // namespace runtime_test
