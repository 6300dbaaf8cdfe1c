// Resumable execution: capturing and restoring the runtime's execution
// state, refusing impossible states, and where a time slice may end.
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/resumable.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

// Covers saving the runtime's execution state and putting it back, the refusal of malformed
// contexts, and the test of whether a time slice may end at the current instruction. Capture and
// restore work on process globals: the CPU record, the return stack, the resume address, interrupt
// state and hook pointers. Restore checks a context before changing the live state, so a refusal
// leaves that state as it was. The slice test takes its bus and CPU record as arguments and judges
// the instruction in memory together with the registers it would use.
int hle_answer(uint32_t, uint32_t) { return 1; }
void entry_hook(uint32_t) {}

using Resumable = RuntimeCore;

TEST_F(Resumable, ACapturedContextRestoresExactlyWithEveryEntryHostless) {
    // Gives each register a different nonzero value, so a swapped or skipped one shows up in the
    // comparison; r2 becomes 0x2001, for example.
    for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000u * i + 1;
    g_cpu.cpsr = 0x6000001F;
    g_cpu.banked_sp[2] = 0x03007FA0;
    g_cpu.spsr[3] = 0x10;
    g_cpu.fiq_r8_r12[4] = 0x44;
    // The first address has bit 0 set, and the stack stores it without that bit, as the check for
    // 0x08000100 after the restore shows.
    for (uint32_t r : {0x08000101u, 0x08000200u, 0x08000300u}) runtime_call_push_return(r);
    g_runtime_resume_pc = 0x08000200;
    g_runtime_irq_from_halt = 1;
    g_runtime_irq_entries = 42;
    g_bios_hle_hook = hle_answer;
    g_runtime_fn_entry_hook = entry_hook;

    corvane::RuntimeArmContext saved;
    corvane::runtime_capture_arm_context(saved);
    const ArmCpuState cpu = g_cpu;

    g_cpu = {};
    // A count of zero empties the live return stack, so the three entries found later can only
    // come from the saved context.
    runtime_call_stack_restore(nullptr, 0);
    g_runtime_resume_pc = 0;
    g_runtime_irq_from_halt = 0;
    g_runtime_irq_entries = 0;
    g_bios_hle_hook = nullptr;
    g_runtime_fn_entry_hook = nullptr;

    corvane::runtime_restore_arm_context(saved);
    EXPECT_EQ(std::memcmp(&g_cpu, &cpu, sizeof cpu), 0);
    ASSERT_EQ(runtime_call_stack_depth(), 3u);
    EXPECT_EQ(runtime_call_stack_data()[0], 0x08000100u);
    EXPECT_EQ(runtime_call_stack_data()[2], 0x08000300u);
    EXPECT_EQ(g_runtime_resume_pc, 0x08000200u);
    EXPECT_EQ(g_runtime_irq_from_halt, 1u);
    EXPECT_EQ(g_runtime_irq_entries, 42u);
    EXPECT_EQ(g_bios_hle_hook, &hle_answer);
    EXPECT_EQ(g_runtime_fn_entry_hook, &entry_hook);
    g_runtime_resume_pc = 0;

    // Restored entries have no host frames: a full stack evicts them.
    for (uint32_t i = 0; i < 1021; ++i) runtime_call_push_return(0x08100000u + 4 * i);
    testing::internal::CaptureStderr();
    // The 3 restored entries and the 1021 new ones make 1024, so this push meets a full stack.
    // Room is made without starting an unwind, and the message printed on the way is captured to
    // keep it out of the test output.
    runtime_call_push_return(0x08200000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(runtime_call_stack_depth(), 1023u);
    EXPECT_FALSE(corvane::runtime_unwinding());
}

TEST_F(Resumable, AnImpossibleContextIsRefusedAndChangesNothing) {
    runtime_call_push_return(0x08000100);
    corvane::RuntimeArmContext valid;
    corvane::runtime_capture_arm_context(valid);
    // The live stack has one entry and the context three, so the depth alone tells whether a
    // restore took effect.
    valid.call_return = {0x08000100, 0x08000200, 0x08000300};

    struct Case {
        const char* name;
        // Breaks one property of a fresh copy of the valid context, so each refusal has a single
        // cause.
        void (*spoil)(corvane::RuntimeArmContext&);
        const char* message;
    };
    const Case cases[] = {
        {"1025 entries", [](corvane::RuntimeArmContext& c) { c.call_return.resize(1025); },
         "invalid runtime execution context"},
        {"floor above the entries", [](corvane::RuntimeArmContext& c) { c.floor = 4; },
         "invalid runtime execution context"},
        {"nesting without continuation", [](corvane::RuntimeArmContext& c) { c.nest_depth = 1; },
         "invalid runtime execution context"},
        {"continuation below its floor",
         [](corvane::RuntimeArmContext& c) {
             c.nest_depth = 1;
             // The saved floor 2 lies above the saved depth 1, though both fit within the three
             // entries. Nesting depth 1 with one continuation passes the count check, so the
             // refusal concerns the continuation itself.
             c.irq_continuations.push_back({{}, 2, 1, 0});
         },
         "invalid IRQ continuation"},
        {"continuation above the entries",
         [](corvane::RuntimeArmContext& c) {
             c.nest_depth = 1;
             // Here the floor is fine, but the saved depth 4 exceeds the three entries.
             c.irq_continuations.push_back({{}, 0, 4, 0});
         },
         "invalid IRQ continuation"},
    };
    g_cpu.R[5] = 0x55;
    const ArmCpuState cpu = g_cpu;
    for (const Case& c : cases) {
        corvane::RuntimeArmContext bad = valid;
        // Differs from the live 0x55, so a restore that copied the CPU before finishing its checks
        // would be noticed.
        bad.cpu.R[5] = 0x99;
        c.spoil(bad);
        try {
            corvane::runtime_restore_arm_context(bad);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(std::memcmp(&g_cpu, &cpu, sizeof cpu), 0) << c.name;
        EXPECT_EQ(runtime_call_stack_depth(), 1u) << c.name;
    }
    // The unspoiled context is accepted, which shows that the refusals came from the changes and
    // not from the base data.
    corvane::runtime_restore_arm_context(valid);
    EXPECT_EQ(runtime_call_stack_depth(), 3u);
}

TEST_F(Resumable, ASliceMayEndOnlyBeforeInstructionsThatTouchPlainMemory) {
    put32(0x08000400, {0xE59F0000});  // ldr r0, [pc]
    struct Case {
        const char* name;
        uint32_t pc;
        bool thumb;
        uint32_t opcode;
        // In most of the opcodes r1 is the base address and r2, where used, the offset; swp takes
        // its address from r2. With base and offset both 0x02000000 the load reaches 0x04000000,
        // in I/O.
        uint32_t r1, r2;
        // The answer errs on the side of refusal: an ldm of one register at 0x02000020, near the
        // start of EWRAM, is turned down, while the same one at 0x02001000 passes.
        bool safe;
    };
    // Several cases share an address and an opcode: the answer must follow
    // the registers, not the first answer given there.
    const Case cases[] = {
        {"mov", 0x03000000, false, 0xE1A00001, 0, 0, true},
        {"mul", 0x03000000, false, 0xE0000291, 0, 0, true},
        {"b", 0x03000000, false, 0xEA000000, 0, 0, true},
        {"ldr from EWRAM", 0x03000010, false, 0xE5910000, 0x02000000, 0, true},
        {"ldr from I/O", 0x03000010, false, 0xE5910000, 0x04000000, 0, false},
        {"ldr from ROM", 0x03000010, false, 0xE5910000, 0x08000200, 0, true},
        {"ldr from the GPIO port", 0x03000010, false, 0xE5910000, 0x080000C4, 0, false},
        {"ldr from EWRAM again", 0x03000010, false, 0xE5910000, 0x02000000, 0, true},
        {"ldr register offset into I/O", 0x03000020, false, 0xE7910002, 0x02000000, 0x02000000,
         false},
        {"ldr register offset", 0x03000020, false, 0xE7910002, 0x02000000, 4, true},
        {"str to VRAM", 0x03000030, false, 0xE5810000, 0x06000000, 0, true},
        {"str to ROM", 0x03000030, false, 0xE5810000, 0x08000200, 0, false},
        {"ldm inside EWRAM", 0x03000040, false, 0xE8910001, 0x02001000, 0, true},
        {"ldm across the start of EWRAM", 0x03000040, false, 0xE8910001, 0x02000020, 0, false},
        {"ldm from ROM", 0x03000040, false, 0xE8910001, 0x08001000, 0, true},
        {"stm to ROM", 0x03000050, false, 0xE8810001, 0x08001000, 0, false},
        {"swi", 0x03000060, false, 0xEF060000, 0, 0, false},
        {"swp", 0x03000060, false, 0xE1020091, 0, 0x02000000, false},
        {"thumb ldr from EWRAM", 0x03000100, true, 0x6808, 0x02000000, 0, true},
        {"thumb ldr from I/O", 0x03000100, true, 0x6808, 0x04000000, 0, false},
        {"thumb swi", 0x03000102, true, 0xDF06, 0, 0, false},
        {"misaligned pc", 0x03000002, false, 0xE1A00001, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The opcode is stored afresh for every case. An ARM pc of 0x03000002 fits neither branch,
        // so nothing is written and the refusal has to come from the alignment.
        if (c.thumb)
            put16(c.pc, {uint16_t(c.opcode)});
        else if ((c.pc & 3) == 0)
            put32(c.pc, {c.opcode});
        ArmCpuState cpu{};
        cpu.cpsr = kModeSystem | (c.thumb ? 0x20u : 0u);
        cpu.R[15] = c.pc;
        cpu.R[1] = c.r1;
        cpu.R[2] = c.r2;
        EXPECT_EQ(corvane::multiplayer_slice_safe(bus(), cpu), c.safe) << c.name;
    }

    ArmCpuState cpu{};
    cpu.cpsr = kModeSystem;
    struct Where {
        uint32_t pc;
        bool safe;
    };
    // The instruction's own location matters too: ROM at 0x08000400 passes, while an I/O address,
    // 0x08300000 and a BIOS address are refused.
    for (const Where w : {Where{0x08000400, true}, Where{0x04000000, false},
                          Where{0x08300000, false}, Where{0x00000100, false}}) {
        cpu.R[15] = w.pc;
        EXPECT_EQ(corvane::multiplayer_slice_safe(bus(), cpu), w.safe) << std::hex << w.pc;
    }
}

}  // namespace
}  // namespace runtime_test
