// Static dispatch through the two tables and the call-return stack that
// guest calls and returns keep.
#include <string>
#include <vector>

#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

std::vector<std::string> g_calls;

void note(const char* name) {
    g_calls.push_back(std::string(name) + (g_runtime_resume_pc ? "+resume" : ""));
    g_runtime_resume_pc = 0;
}

void fn_arm() { note("arm"); }
void fn_thumb() { note("thumb"); }
void fn_arm_resume() { note("arm-inner"); }
void fn_thumb_resume() { note("thumb-inner"); }
void fn_colliding() { note("colliding"); }
void fn_bios() { note("bios"); }
void fn_cart_low() { note("cart-low"); }
void fn_iwram() { note("iwram"); }

uint32_t cache_slot(uint32_t pc, uint32_t thumb) { return ((pc >> 1) ^ (pc >> 12) ^ thumb) & 0xFFFu; }

class Dispatch : public RuntimeCore {
  protected:
    void SetUp() override {
        RuntimeCore::SetUp();
        g_calls.clear();
        // An ARM address that shares the cache slot of 0x08000100 in ARM.
        colliding_ = 0x08000104;
        while (cache_slot(colliding_, 0) != cache_slot(0x08000100, 0)) colliding_ += 4;
        install_tables(
            {
                {0x00000100, 0, 0, fn_cart_low},
                {0x0300004C, 0, 0, fn_iwram},
                {0x08000100, 0, 0, fn_arm},
                {0x08000100, 1, 0, fn_thumb},
                {0x08000100, 0, 1, fn_arm_resume},
                {0x08000200, 1, 1, fn_thumb_resume},
                {colliding_, 0, 0, fn_colliding},
            },
            {{0x00000100, 0, 0, fn_bios}});
    }

    uint32_t colliding_ = 0;
};

TEST_F(Dispatch, FindsTheRowOfTheCurrentInstructionSetFunctionRowFirst) {
    g_cpu.cpsr = kModeSystem;
    runtime_dispatch(0x08000100);
    runtime_dispatch(colliding_);
    runtime_dispatch(0x08000100);
    g_cpu.cpsr |= 0x20;
    runtime_dispatch(0x08000100);
    g_cpu.cpsr &= ~0x20u;
    runtime_dispatch(0x08000100);
    g_cpu.cpsr |= 0x20;
    runtime_dispatch(0x08000100);
    runtime_dispatch(0x08000200);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"arm", "colliding", "arm", "thumb", "arm",
                                                 "thumb", "thumb-inner+resume"}));
}

TEST_F(Dispatch, TargetsLoseBitZeroAndArmTargetsAreWordAligned) {
    g_cpu.cpsr = kModeSystem;
    runtime_dispatch(0x08000101);  // bit 0 does not switch to Thumb
    runtime_dispatch(0x08000102);  // ARM code is fetched from the word boundary
    g_cpu.cpsr |= 0x20;
    runtime_dispatch(0x08000201);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"arm", "arm", "thumb-inner+resume"}));

    g_calls.clear();
    runtime_dispatch_with_exchange(0x08000100);
    EXPECT_EQ(g_cpu.cpsr & 0x20, 0u);
    runtime_dispatch_with_exchange(0x08000101);
    EXPECT_EQ(g_cpu.cpsr & 0x20, 0x20u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"arm", "thumb"}));
}

TEST_F(Dispatch, BiosAddressesUseTheBiosTableAndRamTheCartridgeTable) {
    g_cpu.cpsr = kModeSvc;
    runtime_dispatch(0x00000100);
    runtime_dispatch(0x0300004C);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"bios", "iwram"}));

    EXPECT_EQ(runtime_has_static_entry(0x0300004C | 1, 0), 1);
    EXPECT_EQ(runtime_has_static_entry(0x0300004C, 1), 0);
    EXPECT_EQ(runtime_has_static_entry(0x08000200, 1), 1);  // resume rows count
    EXPECT_EQ(runtime_has_static_entry(0x00000100, 0), 1);
    EXPECT_EQ(runtime_has_static_entry(0x00000104, 0), 0);
    EXPECT_EQ(runtime_has_static_entry(0x08000300, 0), 0);
}

TEST_F(Dispatch, ShouldReturnPopsToTheNewestMatchingEntry) {
    const uint32_t a = 0x08000011, b = 0x08000020, c = 0x08000030;
    runtime_call_push_return(a);
    runtime_call_push_return(b);
    runtime_call_push_return(c);
    runtime_call_push_return(a);
    ASSERT_EQ(runtime_call_stack_depth(), 4u);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x08000010u);

    EXPECT_EQ(runtime_call_should_return(0x08000010), 1);  // the upper copy
    EXPECT_EQ(runtime_call_stack_depth(), 3u);
    EXPECT_EQ(runtime_call_should_return(b | 1), 1);  // a deeper entry
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_EQ(runtime_call_should_return(0x08000040), 0);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);

    // A cancel pops only the top entry and only when it matches.
    runtime_call_push_return(b);
    runtime_call_cancel_return(a);
    EXPECT_EQ(runtime_call_stack_depth(), 2u);
    runtime_call_cancel_return(b | 1);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    runtime_call_cancel_return(b);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
}

// ---- Guest code standing in for translated functions ---------------------

uint32_t g_seen_return_below_floor = 99;
uint32_t g_seen_return_above_floor = 99;
uint32_t g_seen_depth_after_cancel = 99;

// The BIOS interrupt vector: tries to return to the interrupted code's
// entry, makes a call of its own, acknowledges and returns.
void irq_vector() {
    GUEST_INSN(0x18);
    g_seen_return_below_floor = runtime_call_should_return(0x08000404);
    runtime_call_cancel_return(0x08000404);
    g_seen_depth_after_cancel = runtime_call_stack_depth();
    runtime_call_push_return(0x00000140);
    g_seen_return_above_floor = runtime_call_should_return(0x00000140);
    bus_write_u16(0x04000202, 0xFFFF);
    runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(Dispatch, ReturnsInsideAnInterruptHandlerStopAtTheFloor) {
    install_tables({}, {{0x18, 0, 0, irq_vector}});
    runtime_call_push_return(0x08000404);
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[15] = 0x08000200;
    enable_irqs(1);
    raise_irq(1);
    runtime_tick(1);
    EXPECT_EQ(g_seen_return_below_floor, 0u);
    EXPECT_EQ(g_seen_depth_after_cancel, 1u);
    EXPECT_EQ(g_seen_return_above_floor, 1u);
    EXPECT_EQ(g_cpu.R[15], 0x08000200u);
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_EQ(runtime_call_should_return(0x08000404), 1);
}

TEST_F(Dispatch, RestoreKeepsAtMost1024EntriesAllHostless) {
    std::vector<uint32_t> values(2000);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = 0x08000000u + 4 * i;
    runtime_call_stack_restore(values.data(), uint32_t(values.size()));
    ASSERT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_EQ(runtime_call_stack_data()[1023], values[1023]);

    // Host-less entries are evictable: the next push makes room.
    runtime_call_push_return(0x09000000);
    EXPECT_EQ(runtime_call_stack_depth(), 1024u - 512u + 1u);
    EXPECT_FALSE(corvane::runtime_unwinding());
}

TEST_F(Dispatch, The1025thPushEvictsHalfTheHostlessEntriesAndSaysSo) {
    std::vector<uint32_t> values(600);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = 0x08100000u + 4 * i;
    runtime_call_stack_restore(values.data(), 600);
    for (uint32_t i = 0; i < 424; ++i) runtime_call_push_return(0x08200000u + 4 * i);
    ASSERT_EQ(runtime_call_stack_depth(), 1024u);

    g_runtime_call_return_evictions = 0;
    testing::internal::CaptureStderr();
    runtime_call_push_return(0x09000001);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("runtime_arm: evicted 300 host-less call-return entries at "
                       "return_pc=0x09000000 (eviction #1)"),
              std::string::npos)
        << err;
    ASSERT_EQ(runtime_call_stack_depth(), 725u);
    const uint32_t* s = runtime_call_stack_data();
    EXPECT_EQ(s[0], values[300]);  // the oldest went
    EXPECT_EQ(s[299], values[599]);
    EXPECT_EQ(s[300], 0x08200000u);
    EXPECT_EQ(s[724], 0x09000000u);
    EXPECT_EQ(g_runtime_call_return_evictions, 1u);
}

TEST_F(Dispatch, ReturnsLowerTheHostlessMark) {
    std::vector<uint32_t> values(600);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = 0x08100000u + 4 * i;
    runtime_call_stack_restore(values.data(), 600);
    ASSERT_EQ(runtime_call_should_return(values[400]), 1);
    for (uint32_t i = 0; i < 624; ++i) runtime_call_push_return(0x08200000u + 4 * i);
    ASSERT_EQ(runtime_call_stack_depth(), 1024u);
    testing::internal::CaptureStderr();
    runtime_call_push_return(0x09000000);
    testing::internal::GetCapturedStderr();
    // Only the 400 entries below the return were host-less: 200 go.
    EXPECT_EQ(runtime_call_stack_depth(), 825u);
}

TEST_F(Dispatch, AFullStackOfLiveFramesUnwindsToTheRunSliceInsteadOfAborting) {
    for (uint32_t i = 0; i < 1024; ++i) runtime_call_push_return(0x08200000u + 4 * i);
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[15] = 0x08000100;  // the callee the overflowing call enters
    runtime_call_push_return(0x09000000);
    EXPECT_EQ(runtime_call_stack_depth(), 1024u);
    EXPECT_TRUE(corvane::runtime_unwinding());
    EXPECT_EQ(runtime_should_yield() & 0xFFu, 1u);

    // The run slice ends the unwind and continues at the callee; every frame
    // is then host-less, so the next push evicts instead of overflowing.
    corvane::SliceCounters counters;
    corvane::runtime_run_slice(counters);
    EXPECT_FALSE(corvane::runtime_unwinding());
    EXPECT_EQ(g_cpu.R[15], 0x08000100u);
    EXPECT_TRUE(g_calls.empty());
    testing::internal::CaptureStderr();
    runtime_call_push_return(0x09000000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runtime_call_stack_depth(), 1024u - 512u + 1u);
}

// A caller that makes a guest call and an intermediate function, both
// following the call protocol, and a callee that leaves through a computed
// jump to the continuation in r0 instead of returning.
std::vector<std::string> g_trace;

void jumping_callee() {
    GUEST_INSN(0x08000600);
    g_trace.push_back("callee");
    g_cpu.R[15] = g_cpu.R[0];
    runtime_tick(3);
    runtime_dispatch(g_cpu.R[0]);
}

void middle() {
    GUEST_INSN(0x08000500);
    g_cpu.R[14] = 0x08000504;
    g_cpu.R[15] = 0x08000600;
    runtime_call_push_return(0x08000504);
    runtime_tick(3);
    jumping_callee();
    if (g_cpu.R[15] != 0x08000504) {
        runtime_call_cancel_return(0x08000504);
        g_trace.push_back("middle unwound");
        return;
    }
    g_trace.push_back("middle continued");
}

void caller_through(void (*callee)(), uint32_t callee_pc) {
    g_cpu.R[14] = 0x08000404;
    g_cpu.R[15] = callee_pc;
    runtime_call_push_return(0x08000404);
    runtime_tick(3);
    callee();
    if (g_cpu.R[15] != 0x08000404) {
        runtime_call_cancel_return(0x08000404);
        g_trace.push_back("caller unwound");
        return;
    }
    g_trace.push_back("caller continued");
}

TEST_F(Dispatch, ADispatchToAPushedReturnAddressReturnsToThatFrame) {
    install_tables({{0x08000404, 0, 1, fn_arm_resume}});
    g_cpu.cpsr = kModeSystem;
    g_cpu.R[0] = 0x08000404;
    runtime_call_push_return(0x08000010);  // an older frame stays

    g_trace.clear();
    caller_through(jumping_callee, 0x08000600);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"callee", "caller continued"}));
    EXPECT_EQ(runtime_call_stack_depth(), 1u);

    // From two frames down: the middle frame unwinds, the caller goes on.
    g_trace.clear();
    caller_through(middle, 0x08000500);
    EXPECT_EQ(g_trace,
              (std::vector<std::string>{"callee", "middle unwound", "caller continued"}));
    EXPECT_EQ(runtime_call_stack_depth(), 1u);
    EXPECT_TRUE(g_calls.empty());  // the continuation's own row never ran
}

}  // namespace
}  // namespace runtime_test
