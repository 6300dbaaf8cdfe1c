// Translated units include only the runtime's contract header; the emitted
// text plus the tables the build generates must compile as C with gcc and tcc
// and as C++ with g++, also when resume points make the text jump forward.
#include <gtest/gtest.h>

#include "emitter/function_body_emitter.h"
#include "codegen/host_compile.h"
#include "finder/finder_asm.h"

using namespace cgt;

namespace {

// Builds one source string and gives it to real compilers. A small ROM image holding an ARM and a
// Thumb function is assembled in memory, both go through the function body emitter, and the text
// is wrapped with prototypes, a dispatch table and a symbol map. The parameterised test first
// checks that the string holds the jump and the call it is meant to exercise, then compiles it and
// searches the log.
constexpr uint32_t kArm = 0x08000100;
constexpr uint32_t kThumb = 0x08000400;

std::string translated_unit() {
    fasm::Image img(0x08000000, 0x1000);
    // The 21 raw words fill 84 bytes, so the first branch helper sits at kArm + 84. The helpers
    // are told their own address, so a word added before them means moving these offsets too.
    const uint32_t arm_end = img.arm(kArm, {
        0xE0800211u, 0xE1B00271u, 0xE25EF004u, 0xE150F001u, 0xE590F000u, 0xE7910062u, 0xE1C120B0u,
        0xE1D100F0u, 0xE8FD800Fu, 0xE94D6000u, 0xE92D40F0u, 0xE8000000u, 0xE0B10392u, 0xE0F10392u,
        0xE0303291u, 0xE1010090u, 0xE1410092u, 0xE121F000u, 0xE14F0000u, 0xEF000012u, 0xB0800001u,
        fasm::a_b(kArm + 84, kArm), fasm::a_bl(kArm + 88, 0x08000800), fasm::a_bl(kArm + 92, kArm + 96),
        fasm::a_bx(14), fasm::kFill,
    });
    auto [hi, lo] = fasm::t_bl(kThumb + 4, 0x08000800);
    const uint32_t thumb_end = img.thumb(kThumb, {0x4348, 0xA002, 0x4802, hi, lo, 0xBD10,
                                                  fasm::t_bcond(fasm::NE, kThumb + 12, kThumb), fasm::t_bx(3)});
    // The key joins address and CPU mode, so this name covers 0x08000800 as ARM code only.
    const std::unordered_map<uint64_t, std::string> symbols{
        {corvane::function_key(0x08000800, corvane::CpuMode::Arm), "kz_afunc_08000800"}};

    std::string src = "#include \"runtime/runtime_arm.h\"\n#include \"runtime/gba_symbol_map.h\"\n\n"
                      "void kz_afunc_08000800(void);\nvoid kz_afunc_08000100(void);\nvoid kz_tfunc_08000400(void);\n\n";
    corvane::Function arm_fn;
    arm_fn.start = kArm;
    arm_fn.end = arm_end;
    // Makes each ARM word a resume point, which gives 0x08000104 the case label that the test
    // looks for.
    for (uint32_t a = kArm; a < arm_end; a += 4) arm_fn.resume_points.push_back(a);
    src += "void kz_afunc_08000100(void) {\n" +
           corvane::emit_function_body_str(arm_fn, img.data(), img.size(), img.base, symbols, nullptr, nullptr) +
           "}\n\n";
    corvane::Function thumb_fn;
    thumb_fn.start = kThumb;
    thumb_fn.end = thumb_end;
    thumb_fn.mode = corvane::CpuMode::Thumb;
    src += "void kz_tfunc_08000400(void) {\n" +
           corvane::emit_function_body_str(thumb_fn, img.data(), img.size(), img.base, symbols, nullptr, nullptr) +
           "}\n\n";
    // The second row gives an address inside the ARM function, one of its resume points, and so
    // names the same C function as the first. The length below is written by hand and must match
    // the number of rows.
    src += "const DispatchEntry kDispatchTable[] = {\n"
           "    {0x08000100u, 0, 0, kz_afunc_08000100},\n"
           "    {0x08000104u, 0, 1, kz_afunc_08000100},\n"
           "    {0x08000400u, 1, 0, kz_tfunc_08000400},\n};\n"
           "const uint32_t kDispatchTableLen = 3u;\n"
           "const GbaSymbolEntry kGbaSymbolMap[] = {\n"
           "    {0x08000100u, 0u, \"kz_afunc_08000100\"},\n    {0x08000400u, 0u, \"kz_tfunc_08000400\"},\n};\n";
    return src;
}

class TranslatedUnitCompile : public ::testing::TestWithParam<Compiler> {};

TEST_P(TranslatedUnitCompile, CompilesAgainstTheContractHeader) {
    const Compiler cc = GetParam();
    if (!program_on_path(compiler_name(cc))) GTEST_SKIP() << compiler_name(cc) << " not installed";
    TempDir dir;
    const std::string src = translated_unit();
    // Without these two checks, an emitter that dropped the resume switch or the direct call could
    // still yield text that compiles, and the test would pass without covering them.
    ASSERT_NE(src.find("case 0x08000104u: goto L_08000104;"), std::string::npos);
    ASSERT_NE(src.find("kz_afunc_08000800();"), std::string::npos);
    const auto r = compile(cc, dir.path(), "unit", src, {std::string(CORVANE_SOURCE_DIR) + "/src"}, false);
    EXPECT_TRUE(r.ok) << r.log;
    // Every name the text uses is declared: C would otherwise accept it silently.
    EXPECT_EQ(r.log.find("implicit"), std::string::npos) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Compilers, TranslatedUnitCompile, ::testing::ValuesIn(kCompilers), kCompilerTestName);

}  // namespace
