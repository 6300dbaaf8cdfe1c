#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codegen/host_compile.h"
#include "gen_test_image.h"
#include "generator.h"
#include "lockstep.h"
#include "translated_module.h"
#include "finder/finder_asm.h"

namespace corvane::diffcheck {
namespace {

// The fault a test plants in the translated text before it is compiled.
std::string g_from;
std::string g_to;

void plant(std::string& text) {
    for (std::size_t at = text.find(g_from); at != std::string::npos; at = text.find(g_from, at + g_to.size()))
        text.replace(at, g_from.size(), g_to);
}

// A cartridge that counts three VBlank interrupts in IWRAM and then idles,
// with a BIOS whose interrupt vector jumps straight to the cartridge's
// handler, so that the handler's own exception return is translated
// cartridge code a test can plant a fault in.
constexpr uint32_t kIrqHandler = 0x08000200;

std::vector<uint8_t> irq_cart() {
    using namespace fasm;
    Image img(gentest::kBase, 0x400);
    img.arm(gentest::kBase, {a_b(gentest::kBase, 0x080000C0)});
    img.arm(0x080000C0, {
                            0xE3A00301u,  // mov r0, #0x04000000
                            0xE3A01008u,  // mov r1, #8
                            0xE1C010B4u,  // strh r1, [r0, #4]    DISPSTAT: VBlank interrupt
                            0xE3A01001u,  // mov r1, #1
                            0xE2802C02u,  // add r2, r0, #0x200
                            0xE1C210B0u,  // strh r1, [r2]        IE
                            0xE1C210B8u,  // strh r1, [r2, #8]    IME
                            0xE3A03403u,  // mov r3, #0x03000000
                            0xE5934000u,  // ldr r4, [r3]         (0x080000E0)
                            a_cmp(4, 3),
                            a_b(0x080000E8, 0x080000E0, NE),
                            a_b(0x080000EC, 0x080000EC),
                        });
    img.arm(kIrqHandler, {
                             0xE92D0003u,  // push {r0, r1}
                             0xE3A00301u,  // mov r0, #0x04000000
                             0xE2800C02u,  // add r0, r0, #0x200
                             0xE3A01001u,  // mov r1, #1
                             0xE1C010B2u,  // strh r1, [r0, #2]    acknowledge in IF
                             0xE3A00403u,  // mov r0, #0x03000000
                             0xE5901000u,  // ldr r1, [r0]
                             0xE2811001u,  // add r1, r1, #1
                             0xE5801000u,  // str r1, [r0]
                             0xE8BD0003u,  // pop {r0, r1}
                             0xE25EF004u,  // subs pc, lr, #4      (0x08000228)
                         });
    return img.bytes;
}

std::vector<uint8_t> irq_bios() {
    using namespace fasm;
    Image img(0, 0x4000);
    img.arm(0, {a_b(0, 0)});
    img.arm(0x18, {a_ldr_lit(15, 0x18, 0x20)});
    img.w(0x20, kIrqHandler);
    return img.bytes;
}

struct CartRun {
    LockstepResult result;
    uint32_t rows = 0;
};

struct Images {
    std::vector<uint8_t> rom = gentest::make_cart().bytes;
    std::vector<uint8_t> bios;
    gen::GenConfig config;
};

Images irq_images() {
    Images im;
    im.rom = irq_cart();
    im.bios = irq_bios();
    im.config.extra_funcs.push_back({kIrqHandler, CpuMode::Arm, "", false});
    return im;
}

// `drop_pc`: leave the function row of that address out of the table.
CartRun run_images(Images im, const std::string& from = "", const std::string& to = "", uint32_t drop_pc = 0,
                   bool resume_everywhere = false, const std::string& compiler = CORVANE_DIFFCHECK_CC,
                   LockstepOptions opt = {}) {
    ModuleRequest req;
    req.rom = im.rom;
    req.bios = im.bios;
    req.cart_config = im.config;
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
        run.result = run_lockstep(m.library, req.rom, req.bios, opt);
        gen::GenOptions gopt;
        gen::Translation t;
        std::string e;
        if (gen::build_translation(req.rom, req.cart_config, gopt, t, e)) run.rows = uint32_t(t.stats.functions);
    }
    std::filesystem::remove_all(req.work_dir);
    return run;
}

CartRun run_cart(const std::string& from = "", const std::string& to = "", uint32_t drop_pc = 0,
                 bool resume_everywhere = false, const std::string& compiler = CORVANE_DIFFCHECK_CC,
                 LockstepOptions opt = {}) {
    return run_images(Images{}, from, to, drop_pc, resume_everywhere, compiler, opt);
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
         "stores: translated [0x03000004]b=0x0E; interpreter [0x03000004]h=0x000E"},
        // A store no register ever loads back: only the store shows it.
        {"& ~3u, g_cpu.R[0]);", "& ~3u, g_cpu.R[0] ^ 0x100u);", ", 0x080000C8: 080000c8 A str",
         "stores: translated [0x03000000]w=0x00000105; interpreter [0x03000000]w=0x00000005"},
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

TEST(Lockstep, InterruptsAreTakenAlikeAndAMissedHandlerReturnShowsWhereItHappens) {
    const CartRun clean = run_images(irq_images());
    ASSERT_EQ(clean.result.end, LockstepEnd::IdleLoop) << clean.result.report;
    EXPECT_EQ(clean.result.pc, 0x080000ECu);

    // The handler's return restores the interrupted state but the runtime is
    // not told the handler is over: every register and store still agrees,
    // and the interrupted code runs on inside the handler's call. The check
    // sees it at the return, not when the program idles.
    const CartRun missed = run_images(irq_images(), "runtime_exception_return(",
                                      "runtime_restore_cpsr_from_spsr(); g_cpu.R[15] = (");
    const LockstepResult& r = missed.result;
    ASSERT_EQ(r.end, LockstepEnd::Difference) << r.report;
    EXPECT_NE(r.report.find(", 0x08000228: 08000228 A subs r15,r14,#0x4\n"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("interrupt handlers open: translated 1, interpreter 0"), std::string::npos) << r.report;
    // The latest instructions lead up to it: the handler after its entry.
    EXPECT_NE(r.report.find("(interrupt taken: vector 0x18 returning to 0x080000E"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("#0x4000000\n"), std::string::npos) << r.report;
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
