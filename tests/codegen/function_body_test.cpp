/*
 * Checks the text of whole functions as emit_function_body_str builds it from code assembled into
 * a fasm::Image. A Function record gives the range and the instruction set, body() runs the
 * emitter, and instr_text() cuts out one instruction so that a neighbour's line cannot satisfy a
 * check. Facts that single-instruction tests put into the context by hand have to be found from
 * the code here: idle loops, BX used as a return, and BL whose return address is dead. The rest
 * covers what surrounds the instructions: entry lines, the resume switch, labels and the footer.
 */
#include <gtest/gtest.h>

#include "emitter/function_body_emitter.h"
#include "codegen/codegen_test_util.h"
#include "finder/finder_asm.h"

using namespace cgt;
using corvane::CpuMode;
using corvane::Function;

namespace {

// Without names, a transfer to another function shows up as runtime_dispatch with its address.
const std::unordered_map<uint64_t, std::string> kNoSymbols;

// `end` is exclusive: three Thumb instructions at L end at L + 6. Tests set further fields, such
// as resume_points or source, on the returned record.
Function fn_at(uint32_t start, uint32_t end, CpuMode mode) {
    Function f;
    f.start = start;
    f.end = end;
    f.mode = mode;
    return f;
}

// The addresses in `f` are CPU addresses, and img.base ties them to the image's bytes. With `mods`
// null the body has no mod entry line.
std::string body(const fasm::Image& img, const Function& f,
                 const std::unordered_set<uint64_t>* mods = nullptr,
                 const std::unordered_map<uint64_t, std::string>& symbols = kNoSymbols) {
    return corvane::emit_function_body_str(f, img.data(), img.size(), img.base, symbols, nullptr, mods);
}

// The text of one instruction: from its comment line to the next comment,
// label or the footer.
std::string instr_text(const std::string& text, uint32_t addr) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "    /* %08X  ", addr);
    const size_t from = text.find(tag);
    // An address that was not emitted gives an empty text, in which no line is found.
    if (from == std::string::npos) return "";
    // The search wants a leading newline, so it cannot match this instruction's own comment. The
    // footer starts with a comment too and ends the last instruction.
    size_t to = text.find("\n    /* ", from + 1);
    const size_t label = text.find("\nL_", from + 1);
    // npos is the largest size_t, so the comparison also holds when one of the two was not found.
    if (label < to) to = label;
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

constexpr uint32_t L = 0x08000100;

TEST(FunctionBody, PollingLoopIsAnIdleBackEdge) {
    fasm::Image img(0x08000000, 0x400);
    // The loop only loads, tests and branches back, so nothing it does itself can change the
    // outcome of the next pass.
    img.thumb(L, {fasm::t_ldr(0, 1, 0), 0x4210 /* tst r0, r2 */, fasm::t_bcond(fasm::EQ, L + 4, L)});
    const std::string text = body(img, fn_at(L, L + 6, CpuMode::Thumb));
    const auto l = lines_of(text);
    ASSERT_GE(l.size(), 3u);
    // The hook stands above the label, so the goto of each further pass does not run it again.
    EXPECT_EQ(l[0], "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);");
    EXPECT_EQ(l[1], "L_08000100:");
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(l[2].rfind("    /* 08000100  ", 0), 0u) << l[2];
    const std::string beq = instr_text(text, L + 4);
    EXPECT_TRUE(contains(beq, "runtime_idle_backedge(0x08000100u);")) << beq;
    EXPECT_TRUE(contains(beq, "goto L_08000100;"));
    // The footer names the end even though the loop never falls through.
    EXPECT_EQ(std::vector<std::string>(l.end() - 4, l.end()),
              (std::vector<std::string>{"    /* fall-through to 0x08000106 */", "    g_cpu.R[15] = 0x08000106u;",
                                        "    runtime_dispatch(0x08000106u);", "    return;"}));
}

TEST(FunctionBody, LoopsThatDoMoreThanPollAreNotIdle) {
    {
        fasm::Image img(0x08000000, 0x400);
        // The store has an effect on every pass, so this loop is not mere waiting. Its back edge
        // still needs the label.
        img.thumb(L, {fasm::t_ldr(0, 1, 0), 0x6008 /* str r0, [r1] */, fasm::t_bcond(fasm::EQ, L + 4, L)});
        const std::string text = body(img, fn_at(L, L + 6, CpuMode::Thumb));
        EXPECT_TRUE(has_line(text, "L_08000100:"));
        EXPECT_FALSE(contains(text, "runtime_idle_backedge"));
    }
    {
        fasm::Image img(0x08000000, 0x400);
        // The branch at L + 2 skips the nop and lands on L + 6: nothing is stored, but the loop is
        // no longer a straight run.
        img.thumb(L, {fasm::t_ldr(0, 1, 0), fasm::t_b(L + 2, L + 6), fasm::t_nop,
                      fasm::t_bcond(fasm::EQ, L + 6, L)});
        const std::string text = body(img, fn_at(L, L + 8, CpuMode::Thumb));
        EXPECT_TRUE(has_line(text, "L_08000100:"));
        EXPECT_FALSE(contains(text, "runtime_idle_backedge"));
    }
}

// A BX counts as a return when the instruction directly before it popped its register, or when the
// register still holds a copy of lr. A nop after the pop breaks the first rule; the second
// survives unrelated instructions but not another write to r12.
TEST(FunctionBody, ReturningBranchExchange) {
    const std::string ret = "    if (runtime_call_should_return(g_cpu.R[15])) return;";
    struct Case {
        const char* name;
        std::vector<uint16_t> code;  // the BX is last
        bool returns;
    } cases[] = {
        {"pop r3; bx r3", {fasm::t_pop(0x08, false), fasm::t_bx(3)}, true},
        {"pop r3; nop; bx r3", {fasm::t_pop(0x08, false), fasm::t_nop, fasm::t_bx(3)}, false},
        {"mov r12, lr; ...; bx r12", {fasm::t_mov_hi(12, 14), fasm::t_movs(0, 1), fasm::t_bx(12)}, true},
        {"mov r12, r0; bx r12", {fasm::t_mov_hi(12, 0), fasm::t_bx(12)}, false},
        {"mov r12, lr; mov r12, r0; bx r12", {fasm::t_mov_hi(12, 14), fasm::t_mov_hi(12, 0), fasm::t_bx(12)}, false},
    };
    for (const Case& c : cases) {
        fasm::Image img(0x08000000, 0x400);
        uint32_t end = L;
        // img.thumb returns the address after what it wrote, so `end` finishes as the exclusive
        // end and end - 2 is the BX. For the first case that is 0x08000102.
        for (uint16_t h : c.code) end = img.thumb(end, {h});
        const std::string text = body(img, fn_at(L, end, CpuMode::Thumb));
        EXPECT_EQ(has_line(instr_text(text, end - 2), ret), c.returns) << c.name;
    }
}

TEST(FunctionBody, ResumePointsGetSwitchLabelAndBlocks) {
    fasm::Image img(0x00000000, 0x400);
    img.thumb(0x118, {fasm::t_movs(0, 1), fasm::t_movs(1, 2), fasm::t_movs(2, 3), fasm::t_bx(14)});
    Function f = fn_at(0x118, 0x120, CpuMode::Thumb);
    f.resume_points = {0x11E, 0x11A};
    const std::string text = body(img, f);
    const auto l = lines_of(text);
    // The resume address is cleared as it is read, so a later call starts at the entry again. A
    // resumed run jumps past the entry hook, an unknown address falls through to the normal start,
    // and the cases keep the order of resume_points.
    const std::vector<std::string> head = {
        "    if (g_runtime_resume_pc) {",
        "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;",
        "        switch (_resume) {",
        "        case 0x0000011Eu: goto L_0000011E;",
        "        case 0x0000011Au: goto L_0000011A;",
        "        default: break;",
        "        }",
        "    }",
        "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x00000118u);",
    };
    ASSERT_GT(l.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + head.size()), head);
    EXPECT_TRUE(has_line(text, "L_0000011E:"));
    // The entry is neither a branch target nor a resume point, so it gets no label.
    EXPECT_FALSE(has_line(text, "L_00000118:"));
    // Every instruction's text stands in a block of its own.
    for (uint32_t a = 0x118; a < 0x120; a += 2) {
        const auto t = lines_of(instr_text(text, a));
        ASSERT_GE(t.size(), 3u);
        // C++ rejects a goto into the scope of an initialised local. The braces end the scope of
        // each instruction's locals before the next label.
        EXPECT_EQ(t[1], "    {");
        EXPECT_EQ(t.back(), "    }");
    }
    EXPECT_FALSE(has_line(body(img, fn_at(0x118, 0x120, CpuMode::Thumb)), "    {"));
}

TEST(FunctionBody, LinkTargetsOnlyForDeadLinkRegisterAndUncopiedCode) {
    fasm::Image img(0x08000000, 0x1000);
    const uint32_t callee = 0x08000400;
    // This BL overwrites lr before anything has read it, so the caller's return address is of no
    // use.
    img.bl(callee, 0x08000800);  // the callee begins with an unconditional BL: LR dead
    const uint32_t end = img.bl(L, callee);
    img.bl(0x08000200, 0x08000600);  // a callee that keeps LR live (push lr)
    img.thumb(0x08000600, {fasm::t_push(0, true)});

    const std::string jump = body(img, fn_at(L, end, CpuMode::Thumb));
    // The second halfword of the BL makes the transfer. r14 is still written, as 0x08000104 plus
    // the Thumb bit.
    const std::string lo = instr_text(jump, L + 2);
    EXPECT_TRUE(has_line(lo, "    g_cpu.R[14] = 0x08000105u;")) << lo;
    EXPECT_TRUE(has_line(lo, "    runtime_dispatch(0x08000400u);"));
    EXPECT_TRUE(has_line(lo, "    return;"));
    EXPECT_FALSE(contains(lo, "runtime_call_push_return"));

    const std::string call = body(img, fn_at(0x08000200, 0x08000204, CpuMode::Thumb));
    EXPECT_TRUE(contains(instr_text(call, 0x08000202), "runtime_call_push_return(0x08000204u);"));

    // The same code copied to RAM: always a call.
    Function copy = fn_at(0x03000100, 0x03000104, CpuMode::Thumb);
    // `source` says where the bytes lie in the image, while start and end are the addresses they
    // run at. The BL is relative, so from 0x03000100 it reaches 0x03000400, outside the image.
    copy.source = L;
    const std::string ram = body(img, copy);
    EXPECT_TRUE(contains(instr_text(ram, 0x03000102), "runtime_call_push_return(0x03000104u);")) << ram;
}

TEST(FunctionBody, EntryLinesAndDegenerateBodies) {
    fasm::Image img(0x08000000, 0x400);
    img.arm(L, {fasm::a_mov_imm(0, 1), fasm::a_bx(14)});
    // The key includes the mode, so the Thumb key of the same address below does not match this
    // ARM function.
    const std::unordered_set<uint64_t> mods{corvane::function_key(L, CpuMode::Arm)};
    const auto l = lines_of(body(img, fn_at(L, L + 8, CpuMode::Arm), &mods));
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0], "    if (gba_mod_function_entry(0x08000100u, 0u, &g_cpu)) return;");
    EXPECT_EQ(l[1], "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);");
    const std::unordered_set<uint64_t> other{corvane::function_key(L, CpuMode::Thumb)};
    EXPECT_FALSE(contains(body(img, fn_at(L, L + 8, CpuMode::Arm), &other), "gba_mod_function_entry"));

    // With start equal to end, only the hook and the footer remain.
    const std::vector<std::string> empty = {
        "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100u);",
        "    /* fall-through to 0x08000100 */", "    g_cpu.R[15] = 0x08000100u;",
        "    runtime_dispatch(0x08000100u);", "    return;"};
    EXPECT_EQ(lines_of(body(img, fn_at(L, L, CpuMode::Arm))), empty);

    // Code running past the image stops the body early; the footer still names the end.
    const std::string cut = body(img, fn_at(0x080003F8, 0x08000408, CpuMode::Arm));
    // The 0x400-byte image ends at 0x08000400, so only two of the four words in the range exist.
    EXPECT_TRUE(contains(cut, "/* 080003FC  "));
    EXPECT_FALSE(contains(cut, "/* 08000400  "));
    EXPECT_TRUE(has_line(cut, "    runtime_dispatch(0x08000408u);"));
}

}  // namespace
