#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codegen/host_compile.h"
#include "gen_test_image.h"
#include "generator.h"
#include "lockstep.h"
#include "translated_module.h"

namespace corvane::diffcheck {
namespace {

// The fault a test plants in the translated text before it is compiled.
std::string g_from;
std::string g_to;

void plant(std::string& text) {
    for (std::size_t at = text.find(g_from); at != std::string::npos; at = text.find(g_from, at + g_to.size()))
        text.replace(at, g_from.size(), g_to);
}

struct CartRun {
    LockstepResult result;
    uint32_t rows = 0;
};

// `drop_pc`: leave the function row of that address out of the table.
CartRun run_cart(const std::string& from = "", const std::string& to = "", uint32_t drop_pc = 0,
                 bool resume_everywhere = false, const std::string& compiler = CORVANE_DIFFCHECK_CC,
                 LockstepOptions opt = {}) {
    ModuleRequest req;
    req.rom = gentest::make_cart().bytes;
    req.work_dir = make_work_dir();
    req.compiler = compiler;
    req.include_dir = CORVANE_DIFFCHECK_INCLUDE_DIR;
    req.runtime_lib = CORVANE_DIFFCHECK_RUNTIME_LIB;
    req.cart_config.resume_every_instruction = resume_everywhere;
    g_from = from;
    g_to = to;
    if (!from.empty()) req.edit_cart_unit = plant;
    CartRun run;
    TranslatedModule m;
    std::string error;
    EXPECT_TRUE(build_translated_module(req, m, error)) << error;
    if (!m.library.empty()) {
        opt.drop_function_pc = drop_pc;
        run.result = run_lockstep(m.library, req.rom, {}, opt);
        gen::GenOptions gopt;
        gen::Translation t;
        std::string e;
        if (gen::build_translation(req.rom, req.cart_config, gopt, t, e)) run.rows = uint32_t(t.stats.functions);
    }
    std::filesystem::remove_all(req.work_dir);
    return run;
}

// The generated files are C for gcc and tcc and C++ for g++ (which compiles
// a .c file as C++); each build must run alike and register its symbol map.
class LockstepCompilers : public ::testing::TestWithParam<const char*> {};

TEST_P(LockstepCompilers, TranslatedCodeAgreesWithTheInterpreterToTheIdleLoop) {
    const std::string compiler = GetParam();
    if (!cgt::program_on_path(compiler)) GTEST_SKIP() << compiler << " is not installed";
    const CartRun run = run_cart("", "", 0, false, compiler);
    const LockstepResult& r = run.result;
    ASSERT_EQ(r.end, LockstepEnd::IdleLoop) << r.report;
    EXPECT_EQ(r.pc, gentest::kThumbIdle);
    // 3 stores and 5 loop passes in ARM, 3 calls of the Thumb function.
    EXPECT_GT(r.instructions, 40u);
    EXPECT_GT(r.cycles, r.instructions);
    EXPECT_EQ(r.coverage.misses, 0u);
    EXPECT_TRUE(r.report.empty());
    // The symbol map registered itself when the library was loaded.
    EXPECT_EQ(r.coverage.symbols, run.rows);
}

INSTANTIATE_TEST_SUITE_P(Compilers, LockstepCompilers, ::testing::Values("gcc", "tcc", "g++"));

TEST(Lockstep, PlantedFaultsAreReportedAtTheirInstruction) {
    struct Case {
        const char* from;
        const char* to;
        const char* where;  // the first line of the report
        const char* what;
    };
    const Case cases[] = {
        {"0x00000007u", "0x00000008u", "first difference at instruction #", "r3: translated 0x00000008, interpreter 0x00000007"},
        {"bus_write_u16(", "bus_write_u8(", ", 0x08000108: 08000108 T strh",
         "writes: translated [0x03000004]b=0x0E; interpreter [0x03000004]h=0x000E"},
        {"_cyc_080000C4 = 1u;\n", "_cyc_080000C4 = 2u;\n", ", 0x080000C4: 080000c4 A mov",
         "cycles: translated 2, interpreter 1"},
        {"RUNTIME_TRACE_MEM_WRITE, 0x08000106u", "RUNTIME_TRACE_MEM_WRITE, 0x08000104u", ", 0x08000106: 08000106 T str",
         "write trace events: (pc 0x08000104, 0x03000004, 0xE, 4); the stores were [0x03000004]w=0x0000000E"},
    };
    for (const Case& c : cases) {
        const CartRun run = run_cart(c.from, c.to);
        const LockstepResult& r = run.result;
        EXPECT_EQ(r.end, LockstepEnd::Difference) << c.from;
        EXPECT_NE(r.report.find(c.where), std::string::npos) << c.from << "\n" << r.report;
        EXPECT_NE(r.report.find(c.what), std::string::npos) << c.from << "\n" << r.report;
    }
}

TEST(Lockstep, AnIdleLoopBeforeTheVerdictDoesNotEndTheRunWhenAskedToWaitForIt) {
    // The test cartridge leaves no verdict: it spins in its idle loop, in
    // agreement, up to the limit.
    LockstepOptions opt;
    opt.idle_needs_verdict = true;
    opt.max_instructions = 5000;
    const CartRun run = run_cart("", "", 0, false, CORVANE_DIFFCHECK_CC, opt);
    const LockstepResult& r = run.result;
    ASSERT_EQ(r.end, LockstepEnd::InstructionLimit) << r.report;
    EXPECT_EQ(r.instructions, 5000u);
    EXPECT_EQ(r.pc, gentest::kThumbIdle);
}

TEST(Lockstep, CodeWithoutTranslationRunsOnTheInterpreterAndIsCounted) {
    // The switch to Thumb goes through the dispatcher; without its row the
    // two instructions up to the next function run on the interpreter.
    const CartRun run = run_cart("", "", gentest::kThumbEntry);
    const LockstepResult& r = run.result;
    ASSERT_EQ(r.end, LockstepEnd::IdleLoop) << r.report;
    EXPECT_EQ(r.coverage.misses, 1u);
    ASSERT_EQ(r.coverage.first_misses.size(), 1u);
    EXPECT_EQ(r.coverage.first_misses[0], gentest::kThumbEntry);
    EXPECT_EQ(r.coverage.bridged_instructions, 2u);
}

TEST(Lockstep, ResumeRowsEnterTranslatedFunctionsInTheMiddle) {
    // Every instruction is a resume point; the interpreter runs the one
    // instruction whose function row is gone and hands over to the resume row
    // of the next, which enters through the function's resume switch.
    const CartRun run = run_cart("", "", gentest::kThumbEntry, true);
    const LockstepResult& r = run.result;
    ASSERT_EQ(r.end, LockstepEnd::IdleLoop) << r.report;
    EXPECT_EQ(r.coverage.misses, 1u);
    EXPECT_EQ(r.coverage.bridged_instructions, 1u);
}

}  // namespace
}  // namespace corvane::diffcheck
