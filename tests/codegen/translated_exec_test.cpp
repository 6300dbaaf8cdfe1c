// Emitted code, compiled by each host compiler, must do exactly what the
// reference interpreter does: registers, every status and banked word,
// memory, stores (and their trace events) and cycles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "emitter/function_body_emitter.h"
#include "codegen/host_compile.h"
#include "codegen/overlay_harness.h"
#include "finder/finder_asm.h"

using namespace cgt;

namespace {

constexpr uint32_t kBase = 0x08000000;
// Bytes per case, room for 64 ARM or 128 Thumb instructions; longer code would overwrite the next
// slot. Case 3 starts at 0x08000300.
constexpr uint32_t kSlot = 0x100;
constexpr uint32_t kSys = 0x1F, kUsr = 0x10, kIrq = 0x12, kSvc = 0x13;
constexpr uint32_t N = 1u << 31, Z = 1u << 30, C = 1u << 29, V = 1u << 28, T = 0x20;

// One snippet with its starting state. Names may repeat, so generated functions are told apart by
// index.
struct ExecCase {
    const char* name;
    bool thumb;
    // Receives the address the code will occupy, because branch encodings depend on it. It is
    // called once to fill the image and again to find the length, so it must return the same
    // result both times. For Thumb each element is a halfword.
    std::function<std::vector<uint32_t>(uint32_t at)> code;
    // Runs after the default registers are set and may override them or place data on the bus.
    std::function<void(ArmCpuState&, GuestBus&)> setup;
};

// For encodings that do not depend on their address.
std::function<std::vector<uint32_t>(uint32_t)> fixed(std::vector<uint32_t> v) {
    return [v](uint32_t) { return v; };
}

// Changes the mode bits without swapping banks, so R[13] and R[14] set by a case are already those
// of the new mode, while the banked arrays hold the others.
void mode(ArmCpuState& c, uint32_t m) {
    c.cpsr = (c.cpsr & ~0x1Fu) | m;
}

std::vector<ExecCase> make_cases() {
    std::vector<ExecCase> k;
    auto arm = [&](const char* name, uint32_t raw, std::function<void(ArmCpuState&, GuestBus&)> setup) {
        k.push_back({name, false, fixed({raw}), std::move(setup)});
    };
    auto thm = [&](const char* name, std::vector<uint32_t> raw, std::function<void(ArmCpuState&, GuestBus&)> setup) {
        k.push_back({name, true, fixed(std::move(raw)), std::move(setup)});
    };

    // Single transfers.
    arm("ldr_rot8", 0xE5910000u, [](auto& c, auto& b) { c.R[1] = 0x03000001; b.poke32(0x03000000, 0x11223344); });
    // The aligned word 0x11223344 is rotated right by 16, giving 0x33441122.
    arm("ldr_rot16", 0xE5910000u, [](auto& c, auto& b) { c.R[1] = 0x03000002; b.poke32(0x03000000, 0x11223344); });
    arm("ldrh_odd", 0xE1D100B0u, [](auto& c, auto& b) { c.R[1] = 0x03000001; b.poke32(0x03000000, 0xBBAA); });
    // The possible readings give different results: the halfword 0x80AA extends to 0xFFFF80AA, the
    // byte at the odd address to 0xFFFFFF80.
    arm("ldrsh_odd", 0xE1D100F0u, [](auto& c, auto& b) { c.R[1] = 0x03000001; b.poke32(0x03000000, 0x80AA); });
    arm("ldrsb", 0xE1D100D0u, [](auto& c, auto& b) { c.R[1] = 0x03000000; b.poke32(0x03000000, 0x80); });
    // Load and writeback both target r0: 0xCAFEF00D from memory against the stepped base
    // 0x03000004. A wrong order of the two would show.
    arm("ldr_post_into_base", 0xE4900004u, [](auto& c, auto& b) { c.R[0] = 0x03000000; b.poke32(0x03000000, 0xCAFEF00D); });
    // The value stored must be the old base 0x03000010, so the store has to read r0 before the
    // writeback.
    arm("str_post_of_base", 0xE4800004u, [](auto& c, auto&) { c.R[0] = 0x03000010; });
    arm("ldr_pre_writeback", 0xE5B10004u, [](auto& c, auto& b) { c.R[1] = 0x03000000; b.poke32(0x03000004, 7); });
    arm("ldr_post_writeback", 0xE4910004u, [](auto& c, auto& b) { c.R[1] = 0x03000000; b.poke32(0x03000000, 9); });
    arm("ldr_negative_offset", 0xE5110004u, [](auto& c, auto& b) { c.R[1] = 0x03000008; b.poke32(0x03000004, 5); });
    // A load into r15 does not switch to Thumb on ARMv4T, and the target is aligned to 0x08000120.
    arm("ldr_pc_drops_low_bits", 0xE590F000u, [](auto& c, auto& b) { c.R[0] = 0x03000000; b.poke32(0x03000000, 0x08000123); });
    // r15 reads as the instruction plus 8, so this loads from its address plus 16, which is filler
    // in the same slot.
    arm("ldr_pc_relative", 0xE59F0008u, [](auto&, auto&) {});
    // ARM leaves the offset of a stored r15 to the implementation, so the interpreter's choice
    // decides here.
    arm("str_pc", 0xE580F000u, [](auto& c, auto&) { c.R[0] = 0x03000020; });
    arm("strb_unaligned", 0xE5C12000u, [](auto& c, auto&) { c.R[1] = 0x03000003; c.R[2] = 0x12345678; });
    arm("strh_unaligned", 0xE1C120B0u, [](auto& c, auto&) { c.R[1] = 0x03000003; c.R[2] = 0x12345678; });
    // LSR with an encoded amount of 0 means 32, so the offset is 0 and the word at 0x03000010 is
    // read. Taken as no shift, the offset would be 0xFFFFFFFF.
    arm("reg_offset_lsr0", 0xE7910022u, [](auto& c, auto& b) { c.R[1] = 0x03000010; c.R[2] = 0xFFFFFFFF; b.poke32(0x03000010, 3); });
    // ASR #0 also means 32, which turns 0x80000000 into an offset of -1. The address 0x0300000F
    // reads the word at 0x0300000C rotated by 24, giving 0x02030401.
    arm("reg_offset_asr0", 0xE7910042u, [](auto& c, auto& b) { c.R[1] = 0x03000010; c.R[2] = 0x80000000; b.poke32(0x0300000C, 0x01020304); });
    arm("reg_offset_rrx", 0xE7910062u, [](auto& c, auto& b) { c.cpsr |= C; c.R[1] = 0x03000000; c.R[2] = 8; b.poke32(0x80000004, 1); });

    // Shifter operand and flags.
    for (uint32_t amount : {0u, 4u, 32u, 33u, 256u}) {
        // The amount is the low byte of r2, so 256 acts like 0 and keeps the carry set here. 32
        // gives 0 with C from bit 0, which is 1; 33 gives 0 with C clear.
        arm("movs_lsl_reg", 0xE1B00211u, [amount](auto& c, auto&) { c.R[1] = 0x80000001; c.R[2] = amount; c.cpsr |= C; });
        arm("movs_lsr_reg", 0xE1B00231u, [amount](auto& c, auto&) { c.R[1] = 0x80000001; c.R[2] = amount; });
        // From 32 on, the result is all copies of the sign bit, 0xFFFFFFFF here, with C set.
        arm("movs_asr_reg", 0xE1B00251u, [amount](auto& c, auto&) { c.R[1] = 0x80000001; c.R[2] = amount; });
        // A rotation by 32 leaves the value but copies bit 31 into C, unlike an amount of 0; 33
        // acts on the value like 1 and gives 0xC0000000.
        arm("movs_ror_reg", 0xE1B00271u, [amount](auto& c, auto&) { c.R[1] = 0x80000001; c.R[2] = amount; });
    }
    arm("movs_lsr_imm32", 0xE1B00021u, [](auto& c, auto&) { c.R[1] = 0x80000001; });
    arm("movs_asr_imm32", 0xE1B00041u, [](auto& c, auto&) { c.R[1] = 0x80000001; });
    // The old carry enters at bit 31 and bit 0 leaves into C: the result is 0xC0000000 with C
    // still set.
    arm("movs_rrx", 0xE1B00061u, [](auto& c, auto&) { c.R[1] = 0x80000001; c.cpsr |= C; });
    arm("movs_ror_imm", 0xE1B00461u, [](auto& c, auto&) { c.R[1] = 0x80000010; });
    // An immediate without rotation leaves C alone, so just N and Z change.
    arm("movs_zero_keeps_cv", 0xE3B00000u, [](auto& c, auto&) { c.cpsr |= C | V | N; });
    // The constant 2 rotated right by 2 is 0x80000000, and its top bit becomes C.
    arm("movs_rotated_imm_sets_c", 0xE3B00102u, [](auto&, auto&) {});
    arm("adds_overflow", 0xE0910002u, [](auto& c, auto&) { c.R[1] = 0x7FFFFFFF; c.R[2] = 1; });
    arm("subs_borrow", 0xE0510002u, [](auto& c, auto&) { c.R[1] = 0; c.R[2] = 1; });
    arm("adcs_carry_in", 0xE0B10002u, [](auto& c, auto&) { c.R[1] = 0xFFFFFFFF; c.R[2] = 0; c.cpsr |= C; });
    // 0x80000000 - 0 - 1 = 0x7FFFFFFF: no borrow, so C is set, and the change of sign sets V.
    arm("sbcs_no_carry", 0xE0D10002u, [](auto& c, auto&) { c.R[1] = 0x80000000; c.R[2] = 0; });
    // Reversed operands: 3 - 5 with the carry set gives -2 and leaves C clear.
    arm("rscs", 0xE0F10002u, [](auto& c, auto&) { c.R[1] = 5; c.R[2] = 3; c.cpsr |= C; });
    arm("rsbs", 0xE0710002u, [](auto& c, auto&) { c.R[1] = 5; c.R[2] = 3; });
    // With the shift amount in a register, ARM7TDMI reads r15 as the instruction plus 12 instead
    // of plus 8.
    arm("add_pc_reg_shift_reg", 0xE08F0211u, [](auto& c, auto&) { c.R[1] = 1; c.R[2] = 2; });
    // Z is clear, so EQ fails: no register but r15 may change, yet the cycles still count.
    arm("cond_fails", 0x00800001u, [](auto&, auto&) {});

    // Writes of r15 and exception returns.
    arm("cmp_rd15_privileged_no_effect", 0xE150F001u, [](auto& c, auto&) { mode(c, kSvc); c.R[0] = c.R[1] = 4; c.spsr[3] = 0x10; });
    arm("cmp_rd15_user_sets_flags", 0xE150F001u, [](auto& c, auto&) { mode(c, kUsr); c.R[0] = c.R[1] = 4; });
    arm("teq_rd15_irq", 0xE330F000u, [](auto& c, auto&) { mode(c, kIrq); c.R[0] = 0; c.spsr[2] = 0x1F; });
    // The saved status names System mode with T set, so the return enters Thumb and the target is
    // 0x08000202; aligning it as an ARM address would lose bit 1.
    arm("movs_pc_lr_svc", 0xE1B0F00Eu, [](auto& c, auto&) { mode(c, kSvc); c.R[14] = 0x08000203; c.spsr[3] = 0x3F | Z; });
    arm("movs_pc_lr_user", 0xE1B0F00Eu, [](auto& c, auto&) { mode(c, kUsr); c.R[14] = 0x88000207; c.cpsr |= C; });
    // Returns to 0x08000120 in System mode, where r13 must come from banked_sp[0] and the IRQ
    // value go to its own bank.
    arm("subs_pc_lr_irq", 0xE25EF004u, [](auto& c, auto&) { mode(c, kIrq); c.R[14] = 0x08000124; c.spsr[2] = 0x1F; c.banked_sp[0] = 0x03007E00; });
    // Without the S bit nothing is restored, and ARMv4T does not take the state from bit 0.
    arm("mov_pc_lr", 0xE1A0F00Eu, [](auto& c, auto&) { c.R[14] = 0x08000301; });
    arm("add_pc_pc_r0_lsl2", 0xE08FF100u, [](auto& c, auto&) { c.R[0] = 3; });

    // Multiplies.
    arm("mul", 0xE0000291u, [](auto& c, auto&) { c.R[1] = 7; c.R[2] = 0xFF; });
    // 0xFFFFFFFF * 1 + 1 wraps to 0 and sets Z; V is set beforehand to show that it is kept.
    arm("mlas_zero", 0xE0303291u, [](auto& c, auto&) { c.R[1] = 0xFFFFFFFF; c.R[2] = 1; c.R[3] = 1; c.cpsr |= C | V; });
    // The unsigned product is 0xFFFFFFFE00000001. The next case has the same operands as -1 * -1,
    // whose high word is 0.
    arm("umull", 0xE0810392u, [](auto& c, auto&) { c.R[2] = c.R[3] = 0xFFFFFFFF; });
    arm("smull", 0xE0C10392u, [](auto& c, auto&) { c.R[2] = c.R[3] = 0xFFFFFFFF; });
    // 1 added to an accumulator of all ones wraps to 0. Z must come from all 64 bits.
    arm("umlals_zero_sum", 0xE0B10392u, [](auto& c, auto&) { c.R[2] = 1; c.R[3] = 1; c.R[0] = 0xFFFFFFFF; c.R[1] = 0xFFFFFFFF; });
    // -2 * 0x10000 + 5 = 0xFFFFFFFFFFFE0005, so N comes from bit 63.
    arm("smlals_negative", 0xE0F10392u, [](auto& c, auto&) { c.R[2] = 0xFFFFFFFE; c.R[3] = 0x10000; c.R[0] = 5; c.R[1] = 0; });
    // Both halves go to r0, so the order of the two writes decides which one stays.
    arm("umull_same_dest", 0xE0800392u, [](auto& c, auto&) { c.R[2] = 0x12345678; c.R[3] = 0x9ABCDEF0; });
    // This is MULS r0, r1, r0: the wait cycles follow the old r0, 0x00010000, and must be worked
    // out before the product replaces it.
    thm("thumb_muls_uses_old_rd", {0x4348}, [](auto& c, auto&) { c.R[0] = 0x00010000; c.R[1] = 3; });

    // Block transfers.
    arm("push", 0xE92D40F0u, [](auto& c, auto&) { c.R[13] = 0x03007F00; });
    // The popped address has bit 0 clear, but on ARMv4T a pop into r15 leaves T as it is.
    thm("thumb_pop_pc_stays_thumb", {0xBD10}, [](auto& c, auto& b) { c.R[13] = 0x03007F00; b.poke32(0x03007F00, 0x44); b.poke32(0x03007F04, 0x08000300); });
    // r0 is both loaded with 0x11 and due the writeback 0x03000008, so the two compete for the
    // register.
    arm("ldmia_base_in_list", 0xE8B00003u, [](auto& c, auto& b) { c.R[0] = 0x03000000; b.poke32(0x03000000, 0x11); b.poke32(0x03000004, 0x22); });
    arm("stmia_base_first", 0xE8A00003u, [](auto& c, auto&) { c.R[0] = 0x03000000; });
    // The base is second in the list, where ARM7TDMI stores the updated value 0x03000008; in the
    // case above it is first and the old one is stored.
    arm("stmia_base_not_first", 0xE8A10003u, [](auto& c, auto&) { c.R[1] = 0x03000000; });
    // ARM7TDMI handles an empty list as r15 alone but steps the base as for sixteen registers.
    arm("stmda_empty_list", 0xE8000000u, [](auto& c, auto&) { c.R[0] = 0x03000100; });
    arm("ldmia_empty_list", 0xE8B00000u, [](auto& c, auto& b) { c.R[0] = 0x03000100; b.poke32(0x03000100, 0x08000401); });
    // With r15 in the list the ^ form also restores the CPSR. The order of writeback and mode
    // switch decides which r13 receives 0x03007FB4.
    arm("ldmfd_pc_user_bank_irq", 0xE8FD800Fu, [](auto& c, auto& b) {
        mode(c, kIrq); c.R[13] = 0x03007FA0; c.spsr[2] = 0x3F; c.banked_sp[0] = 0x03007E00;
        for (uint32_t i = 0; i < 5; ++i) b.poke32(0x03007FA0 + 4 * i, i == 4 ? 0x08000501 : 0x100 + i);
    });
    // The same instruction in System mode, which has no SPSR to restore from.
    arm("ldmfd_pc_user_bank_system", 0xE8FD800Fu, [](auto& c, auto& b) {
        c.R[13] = 0x03007FA0;
        for (uint32_t i = 0; i < 5; ++i) b.poke32(0x03007FA0 + 4 * i, i == 4 ? 0x08000501 : 0x100 + i);
    });
    // The IRQ r13 supplies the address, but the values stored are the User ones, 0x03007E00 and
    // 0x08000777.
    arm("stmfd_user_bank_irq", 0xE94D6000u, [](auto& c, auto&) { mode(c, kIrq); c.R[13] = 0x03007FA0; c.banked_sp[0] = 0x03007E00; c.banked_lr[0] = 0x08000777; });
    arm("ldmfd_user_bank_irq", 0xE8DD6000u, [](auto& c, auto& b) { mode(c, kIrq); c.R[13] = 0x03007FA0; b.poke32(0x03007FA0, 0x03001234); b.poke32(0x03007FA4, 0x08004321); });
    // A word store here costs 6 cycles nonsequential and 4 sequential, so a wrong flag on one of
    // the three stores changes the total.
    arm("stm_rom_sequential", 0xE8800007u, [](auto& c, auto&) { c.R[0] = 0x08F00000; });

    // Swaps, software interrupts, status registers.
    arm("swp_unaligned_same_reg", 0xE1010090u, [](auto& c, auto& b) { c.R[1] = 0x03000001; c.R[0] = 0xAABBCCDD; b.poke32(0x03000000, 0x11223344); });
    // The byte 0x11 is loaded and 0xFF, the low byte of r2, is stored.
    arm("swpb", 0xE1410092u, [](auto& c, auto& b) { c.R[1] = 0x03000003; c.R[2] = 0x1FF; b.poke32(0x03000000, 0x11223344); });
    arm("swi", 0xEF000012u, [](auto&, auto&) {});
    thm("thumb_swi", {0xDF05}, [](auto&, auto&) {});
    // 0x92 selects IRQ mode, so r13 and r14 must be saved to the System bank and reloaded from
    // index 2.
    arm("msr_switches_bank", 0xE121F000u, [](auto& c, auto&) { c.R[0] = 0x92; c.banked_sp[2] = 0x03007FA0; c.banked_lr[2] = 0x1234; });
    arm("mrs_spsr", 0xE14F0000u, [](auto& c, auto&) { mode(c, kIrq); c.spsr[2] = 0x6000001F; });

    // Thumb forms and branches.
    thm("thumb_add_pc_rel", {0x46C0, 0xA002}, [](auto&, auto&) {});
    // The leading nop puts the load at a halfword address. r15 is then aligned down to the start
    // plus 4, so the word read is at the start plus 12.
    thm("thumb_ldr_pc_rel", {0x46C0, 0x4802}, [](auto&, auto&) {});
    thm("thumb_bx_to_arm", {0x4700}, [](auto& c, auto&) { c.R[0] = 0x08000400; });
    // Each step uses earlier results: r0 = 5, r1 = 40, r2 = 45 and then 1800. That is stored as
    // 0x708, its second byte 7 is loaded back, and r5 becomes 1795.
    thm("thumb_sequence", {0x2005, 0x00C1, 0x180A, 0x434A, 0x601A, 0x785C, 0x2C00, 0x1A15},
        [](auto& c, auto&) { c.R[3] = 0x03000040; });
    k.push_back({"bl_call", false, [](uint32_t at) { return std::vector<uint32_t>{fasm::a_bl(at, at + 0x1000)}; },
                 [](auto&, auto&) {}});
    // The call sets LR but lands on the next instruction, so both sides must go on and run the
    // add.
    k.push_back({"bl_to_next_continues", false,
                 [](uint32_t at) { return std::vector<uint32_t>{fasm::a_bl(at, at + 4), 0xE0800001u}; },
                 [](auto&, auto&) {}});
    k.push_back({"thumb_bl_pair", true,
                 [](uint32_t at) {
                     auto [hi, lo] = fasm::t_bl(at, at + 0x800);
                     return std::vector<uint32_t>{hi, lo};
                 },
                 [](auto&, auto&) {}});
    // The target lies inside the function, yet the run ends at the branch with r15 there, so
    // neither constant reaches r0.
    k.push_back({"forward_branch_leaves", true,
                 [](uint32_t at) { return std::vector<uint32_t>{fasm::t_b(at, at + 4), 0x2005, 0x2006}; },
                 [](auto&, auto&) {}});

    // Loops run as C gotos: every iteration charged once, the final
    // fall-through of the branch charged as a failed condition.
    k.push_back({"thumb_countdown_loop", true,
                 [](uint32_t at) {  // movs r0, #3; L: subs r0, #1; bne L; adds r1, #1
                     // The body runs three times: the branch is taken twice and falls through
                     // once, then r1 is raised by one.
                     return std::vector<uint32_t>{0x2003, 0x3801, fasm::t_bcond(fasm::NE, at + 4, at + 2), 0x3101};
                 },
                 [](auto&, auto&) {}});
    k.push_back({"arm_loop_through_entry", false,
                 [](uint32_t at) {  // L: subs r0, r0, #1; ldr r2, [r3], #4; bne L
                     // The target is the function's first instruction. With r0 = 4 the loop loads
                     // four words from the code image and leaves r3 at 0x08000010.
                     return std::vector<uint32_t>{0xE2500001u, 0xE4932004u, fasm::a_b(at + 8, at, fasm::NE)};
                 },
                 [](auto& c, auto&) { c.R[0] = 4; c.R[3] = 0x08000000; }});
    // A BL whose target overwrites LR before reading it is lowered as a jump
    // that still leaves the link value.
    k.push_back({"bl_as_jump", false,
                 [](uint32_t at) {
                     // The reference stops at the first BL, with r15 at the start plus 8 and LR at
                     // the start plus 4. The second BL is there to overwrite LR at that target.
                     return std::vector<uint32_t>{fasm::a_bl(at, at + 8), 0xE1A00000u, fasm::a_bl(at + 8, at + 0x40)};
                 },
                 [](auto&, auto&) {}});
    k.push_back({"thumb_bl_as_jump", true,
                 [](uint32_t at) {
                     // Two nops fill the gap between the pairs, so the second BL sits exactly at
                     // the first one's target.
                     auto [hi, lo] = fasm::t_bl(at, at + 8);
                     auto [hi2, lo2] = fasm::t_bl(at + 8, at + 0x40);
                     return std::vector<uint32_t>{hi, lo, fasm::t_nop, fasm::t_nop, hi2, lo2};
                 },
                 [](auto&, auto&) {}});
    // msr spsr_fsxc, pc: the operand is the pipeline value, not r15's store.
    arm("msr_spsr_from_pc", 0xE16FF00Fu, [](auto& c, auto&) { mode(c, kIrq); });
    return k;
}

// Builds the state both sides start from and places the case's data on bus. Setup comes last so
// that its values win over the defaults.
ArmCpuState initial_state(const ExecCase& c, GuestBus& bus, uint32_t start) {
    ArmCpuState s{};
    // Distinct values, 0x1000, 0x1111, 0x1222 and so on, make a mixed-up register visible.
    for (uint32_t i = 0; i < 13; ++i) s.R[i] = 0x1000 + 0x111 * i;
    s.R[13] = 0x03007F00;
    s.R[14] = 0x08000AB1;
    s.R[15] = start;
    s.cpsr = kSys | (c.thumb ? T : 0);
    if (c.setup) c.setup(s, bus);
    return s;
}

// Reads the record as consecutive words so that one comparison covers it all. Sixteen registers,
// the CPSR, six words each of banked sp, lr and SPSR and five for each r8-r12 bank make 45; a
// change in the layout needs a new count.
std::string dump(const ArmCpuState& s) {
    const auto* w = reinterpret_cast<const uint32_t*>(&s);
    std::string out;
    char buf[32];
    for (int i = 0; i < 45; ++i) {
        std::snprintf(buf, sizeof buf, "%s%08X", i ? " " : "", w[i]);
        out += buf;
    }
    return out;
}

// One exported function per case, each at its own slot of one code image.
struct CaseLibrary {
    std::vector<ExecCase> cases;
    std::vector<uint8_t> image;
    std::string source;

    // Lays out the image and emits one source text for all cases; it compiles nothing, so one
    // object can serve several compilers.
    explicit CaseLibrary(std::vector<ExecCase> c) : cases(std::move(c)) {
        // The extra 0x1000 bytes keep addresses shortly after the last slot inside the image.
        image.assign(cases.size() * kSlot + 0x1000, 0);
        // Unused space holds the filler word, so the gap after a short case does not look like
        // zeroed code.
        for (size_t i = 0; i + 4 <= image.size(); i += 4) std::memcpy(&image[i], &fasm::kFill, 4);
        source = "#include \"overlay_runtime_arm.h\"\n"
                 "#ifdef __cplusplus\n#define EXPORT extern \"C\" __attribute__((visibility(\"default\")))\n"
                 "#else\n#define EXPORT __attribute__((visibility(\"default\")))\n#endif\n"
                 "const GbaOverlayCallbacks* g_ovl = 0;\n"
                 "EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n";
        // No function names are given to the emitter.
        const std::unordered_map<uint64_t, std::string> none;
        for (size_t i = 0; i < cases.size(); ++i) {
            const uint32_t start = kBase + uint32_t(i) * kSlot;
            uint32_t at = start;
            for (uint32_t v : cases[i].code(start)) {
                // Instructions are stored low byte first, as the bus and the decoders read them.
                for (uint32_t b = 0; b < (cases[i].thumb ? 2u : 4u); ++b) image[at - kBase + b] = uint8_t(v >> (8 * b));
                at += cases[i].thumb ? 2 : 4;
            }
            corvane::Function fn;
            fn.start = start;
            // Exclusive, one past the last instruction; check derives the same bound from the
            // length of the code.
            fn.end = at;
            fn.mode = cases[i].thumb ? corvane::CpuMode::Thumb : corvane::CpuMode::Arm;
            source += "EXPORT void case_" + std::to_string(i) + "(void) {\n";
            source += corvane::emit_function_body_str(fn, image.data(), image.size(), kBase, none, nullptr, nullptr);
            source += "}\n";
        }
    }

    // Builds the library with `cc` and runs every case against the interpreter.
    void check(Compiler cc) const {
        // Declared before the library, so it is destroyed after it and the directory outlasts the
        // loaded file.
        TempDir dir;
        ASSERT_FALSE(dir.path().empty());
        const auto built = compile(cc, dir.path(), "cases", source, {overlay_include_dir()}, true);
        ASSERT_TRUE(built.ok) << built.log.substr(0, 4000);
        Library lib(dir.path() / "cases.so");
        ASSERT_TRUE(lib.loaded()) << dlerror();
        auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(lib.sym("overlay_init"));
        ASSERT_NE(init, nullptr);

        for (size_t i = 0; i < cases.size(); ++i) {
            const ExecCase& c = cases[i];
            // Must repeat the constructor's layout, since the emitted text contains these
            // addresses.
            const uint32_t start = kBase + uint32_t(i) * kSlot;
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(i));
            auto fn = reinterpret_cast<void (*)()>(lib.sym(("case_" + std::to_string(i)).c_str()));
            ASSERT_NE(fn, nullptr);

            GuestBus ref_bus;
            ref_bus.rom = &image;
            const ArmCpuState init_state = initial_state(c, ref_bus, start);
            cgt::Run run;
            // Copied after setup and before the reference runs: setup's data must be in both
            // buses, the reference's stores in neither.
            run.bus = ref_bus;
            run.cpu = init_state;
            const uint32_t end = start + uint32_t(c.code(start).size()) * (c.thumb ? 2 : 4);
            const RefResult ref = run_reference(init_state, ref_bus, start, end);

            const GbaOverlayCallbacks table = bind_callbacks(run);
            // The library keeps this pointer, so the new table has to be handed over before every
            // call.
            init(&table);
            fn();

            // Collected before the expectations so that the failing case can print its source and
            // end the loop; one systematic error then does not report every later case.
            const bool same = dump(run.cpu) == dump(ref.cpu) && run.cycles == ref.cycles &&
                              run.bus.ram == ref_bus.ram && run.bus.writes == ref_bus.writes;
            EXPECT_EQ(dump(run.cpu), dump(ref.cpu));
            EXPECT_EQ(run.cycles, ref.cycles);
            EXPECT_EQ(run.bus.ram, ref_bus.ram);
            EXPECT_EQ(run.bus.writes, ref_bus.writes);
            // Compares the translated run with itself: trace events must match the stores that
            // reached its bus in order, address, value and width.
            EXPECT_EQ(run.traced, run.bus.writes) << "every store is traced, with its aligned address";
            EXPECT_EQ(run.swis, ref.swis);
            EXPECT_EQ(run.unimplemented, "");
            if (!same) {
                ADD_FAILURE() << "code: " << lines_of_case(i);
                return;
            }
        }
    }

    std::string lines_of_case(size_t i) const {
        // The text after the number keeps case_1 from matching case_10.
        const std::string tag = "void case_" + std::to_string(i) + "(void) {";
        const size_t from = source.find(tag);
        // A brace alone at the start of a line ends the function, so this relies on bodies having
        // none of their own.
        const size_t to = source.find("\n}\n", from);
        return source.substr(from, to - from);
    }
};

class TranslatedExec : public ::testing::TestWithParam<Compiler> {};

TEST_P(TranslatedExec, MatchesInterpreter) {
    const Compiler cc = GetParam();
    if (!program_on_path(compiler_name(cc))) GTEST_SKIP() << compiler_name(cc) << " not installed";
    // Built on first use and shared by the compilers, since the text does not depend on which one
    // builds it.
    static const CaseLibrary lib(make_cases());
    lib.check(cc);
}

// Random encodings in random machine states: anything the decoders accept
// and the interpreter executes must come out the same from translated code.
// Runs of several instructions also check what one instruction's text hands
// the next (r15, flags, cycles, declarations). A run holds no encoding whose
// condition could pass while undefined (that stops the run by design) and no
// branch back into itself (translated code would loop where the reference
// gives up).
std::vector<ExecCase> random_cases(uint32_t seed, size_t count, bool thumb, size_t length = 1) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failing case comes back on
    // the next run.
    std::mt19937 rng(seed);
    std::vector<ExecCase> out;
    const uint32_t modes[] = {kUsr, kSys, kIrq, kSvc, 0x11, 0x17, 0x1B, 0x15};
    const uint32_t size = thumb ? 2 : 4;
    while (out.size() < count) {
        ArmCpuState s{};
        // Mixes full-range words, numbers below 40 that fall on both sides of a shift by 32, and
        // addresses in the two RAM regions, so that shifts and loads both meet useful operands.
        auto value = [&]() -> uint32_t {
            switch (rng() % 4) {
                case 0: return rng();
                case 1: return rng() % 40;
                case 2: return 0x03000000u | (rng() & 0x7FFFu);
                default: return 0x02000000u | (rng() & 0x3FFFFu);
            }
        };
        // r15 is left out, because the slot address is not known yet.
        for (uint32_t i = 0; i < 15; ++i) s.R[i] = value();
        for (uint32_t i = 0; i < 6; ++i) {
            s.banked_sp[i] = value();
            s.banked_lr[i] = value();
            // T may be set here, so an exception return can lead to either state. For the CPSR
            // below it is left out and set later to match the code.
            s.spsr[i] = (rng() & 0xF00000E0u) | modes[rng() % 8];
        }
        for (uint32_t i = 0; i < 5; ++i) {
            s.usr_r8_r12[i] = value();
            s.fiq_r8_r12[i] = value();
        }
        s.cpsr = (rng() & 0xF00000C0u) | modes[rng() % 8];

        // Encodings are drawn for a function at offset 0; the branch test
        // below is relative, so it holds at any slot.
        std::vector<uint32_t> raws;
        // Rejected encodings are drawn again, so the loop ends with exactly length instructions.
        while (raws.size() < length) {
            const uint32_t raw = thumb ? (rng() & 0xFFFFu) : rng();
            const uint32_t at = kBase + uint32_t(raws.size()) * size;
            const auto ins = armv4t::decode_word(raw, at, thumb);
            if (ins.op == armv4t::IrOp::Blx) continue;
            if (ins.undefined || ins.op == armv4t::IrOp::Und) {
                const bool skipped =
                    length == 1 && !armv4t::Interpreter::cond_passes(ins.cond, armv4t::CPSR::from_word(s.cpsr));
                // An undefined word is kept just when it stands alone and its condition fails. In
                // a longer run earlier instructions could change the flags, so the outcome is not
                // known here.
                if (!skipped) continue;
            }
            // A branch back into the run (itself included) loops for ever.
            if (ins.op == armv4t::IrOp::B && ins.target >= kBase && ins.target <= at) continue;
            raws.push_back(raw);
        }
        out.push_back({thumb ? "random thumb" : "random arm", thumb, fixed(std::move(raws)),
                       [s, thumb](ArmCpuState& c, GuestBus&) {
                           // The slot's address is saved across the assignment, which would
                           // otherwise put the zero r15 of the drawn state in its place.
                           const uint32_t pc = c.R[15];
                           c = s;
                           c.R[15] = pc;
                           c.cpsr = (c.cpsr & ~T) | (thumb ? T : 0);
                       }});
    }
    return out;
}

TEST_P(TranslatedExec, RandomInstructionsMatchInterpreter) {
    const Compiler cc = GetParam();
    if (!program_on_path(compiler_name(cc))) GTEST_SKIP() << compiler_name(cc) << " not installed";
    // tcc builds fast enough for a broad sample; the optimising compilers,
    // which could expose undefined behaviour in the text, get a smaller one.
    const bool broad = cc == Compiler::Tcc;
    // The number applies to each instruction set, so tcc gets 3000 single instructions and the
    // other compilers 400.
    const size_t n = broad ? 1500 : 200;
    const CaseLibrary arm(random_cases(0xC0DE, n, false));
    const CaseLibrary thumb(random_cases(0x7EB, n, true));
    arm.check(cc);
    thumb.check(cc);
    const size_t runs = broad ? 400 : 60;
    // Six ARM instructions take 24 bytes and eight Thumb ones 16, well inside a slot.
    const CaseLibrary arm_runs(random_cases(0x5EED, runs, false, 6));
    const CaseLibrary thumb_runs(random_cases(0x7A1, runs, true, 8));
    arm_runs.check(cc);
    thumb_runs.check(cc);
}

// Every PSR transfer (MRS of either register, MSR of either register from a
// register or an immediate, under every field mask) in every mode, including
// the modes without an SPSR and a mode value the processor does not assign:
// both back ends must leave the same record. Every bank holds its own values,
// so a transfer that reads or writes the wrong one shows.
std::vector<ExecCase> psr_transfer_cases() {
    const uint32_t modes[] = {kUsr, 0x11, kIrq, kSvc, 0x17, 0x1B, kSys, 0x15};
    // The operands: one names IRQ mode, one System mode, each with every
    // flag, the masks, T, and bits no PSR implements.
    const uint32_t reg_values[] = {0xF00FF0D2u, 0x5AA5A53Fu};
    // Immediates: (rotation, byte) pairs for 0xF0000000 and 0xDF.
    const uint32_t imm_fields[] = {0x4F0u, 0x0DFu};
    std::vector<ExecCase> k;
    for (uint32_t m : modes) {
        // Returns a setup function for one value of r0; mode and value are captured by copy
        // because the loop variables are gone when it runs.
        auto setup = [m](uint32_t r0) {
            return [m, r0](ArmCpuState& c, GuestBus&) {
                for (uint32_t i = 0; i < 6; ++i) {
                    c.banked_sp[i] = 0x03007000u + 0x10u * i;
                    c.banked_lr[i] = 0x08001000u + 0x100u * i;
                    // The top digit is the index plus one, so a value read from the wrong bank can
                    // be traced to it: index 0 holds 0x10000053, index 2 holds 0x30000072.
                    c.spsr[i] = 0x10000010u * (i + 1) | 0x40u | (i == 2 ? kIrq : kSvc);
                }
                for (uint32_t i = 0; i < 5; ++i) {
                    c.usr_r8_r12[i] = 0x0A000000u + i;
                    c.fiq_r8_r12[i] = 0x0F000000u + i;
                }
                // Z and C are set and N and V clear, so a write of the flag field shows in both
                // directions.
                c.cpsr = 0x60000080u | m;
                c.R[0] = r0;
            };
        };
        k.push_back({"mrs cpsr", false, fixed({0xE10F1000u}), setup(0)});
        k.push_back({"mrs spsr", false, fixed({0xE14F1000u}), setup(0)});
        for (uint32_t fields = 0; fields < 16; ++fields) {
            for (uint32_t spsr : {0u, 1u}) {
                // Bit 22 selects the SPSR and bits 16 to 19 the fields. With spsr = 1 and fields =
                // 9 this gives 0xE169F000, the write used in the last case below.
                const uint32_t base = 0xE120F000u | (spsr << 22) | (fields << 16);
                for (uint32_t v : reg_values) k.push_back({"msr from r0", false, fixed({base}), setup(v)});
                for (uint32_t imm : imm_fields)
                    k.push_back({"msr immediate", false, fixed({base | 0x02000000u | imm}), setup(0)});
            }
        }
        // The System-mode pattern: write the SPSR it does not have, read it back.
        k.push_back({"msr spsr then mrs spsr", false, fixed({0xE169F000u, 0xE14F1000u}), setup(0xF00000D3u)});
    }
    // Each mode adds 2 reads, 16 * 2 * 4 = 128 writes and the final pair, 131 cases, so the eight
    // modes make 1048.
    return k;
}

TEST_P(TranslatedExec, PsrTransfersInEveryModeMatchInterpreter) {
    const Compiler cc = GetParam();
    if (!program_on_path(compiler_name(cc))) GTEST_SKIP() << compiler_name(cc) << " not installed";
    const CaseLibrary lib(psr_transfer_cases());
    lib.check(cc);
}

INSTANTIATE_TEST_SUITE_P(Compilers, TranslatedExec, ::testing::ValuesIn(kCompilers), kCompilerTestName);

}  // namespace
