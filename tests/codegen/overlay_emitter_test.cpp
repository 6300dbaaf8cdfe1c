#include <gtest/gtest.h>

#include <cstddef>

#include "emitter/overlay_emitter.h"
#include "codegen/codegen_test_util.h"
#include "codegen/host_compile.h"
#include "codegen/overlay_harness.h"
#include "finder/finder_asm.h"

using namespace cgt;

namespace {

constexpr uint32_t kFn = 0x0812A000;

std::string armv4t_hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", v);
    return buf;
}
constexpr uint32_t kCallee = 0x0812A100;

// movs r0, #5; bl callee; movs r1, #1; bx lr   and the callee: movs r2, #7; bx lr
fasm::Image overlay_image() {
    fasm::Image img(0x08120000, 0x20000);
    uint32_t at = img.thumb(kFn, {fasm::t_movs(0, 5)});
    at = img.bl(at, kCallee);
    img.thumb(at, {fasm::t_movs(1, 1), fasm::t_bx(14)});
    img.thumb(kCallee, {fasm::t_movs(2, 7), fasm::t_bx(14)});
    return img;
}

TEST(OverlayEmitter, WrapsTheFunctionInTheLoaderInterface) {
    const fasm::Image img = overlay_image();
    uint32_t end = 0;
    const std::string text = corvane::emit_overlay_c(kFn, true, img.data(), img.size(), img.base, &end);
    ASSERT_FALSE(text.empty());
    char end_line[64];
    std::snprintf(end_line, sizeof end_line, "// function 0x0812A000 mode=thumb end=0x%08X", end);
    const auto l = lines_of(text);
    const std::vector<std::string> head = {
        "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.",
        end_line,
        "#include \"overlay_runtime_arm.h\"",
        "",
        "#ifdef _WIN32",
        "#define OVL_DLLEXPORT __declspec(dllexport)",
        "#else",
        "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))",
        "#endif",
        "#ifdef __cplusplus",
        "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT",
        "#else",
        "#define OVL_EXPORT OVL_DLLEXPORT",
        "#endif",
        "",
        "const GbaOverlayCallbacks* g_ovl = 0;",
        "OVL_EXPORT uint32_t overlay_abi(void) { return 5u; }",
        "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }",
        "",
        "OVL_EXPORT void func_0812A000(void) {",
        "    if (gba_mod_function_entry(0x0812A000u, 1u, &g_cpu)) return;",
    };
    ASSERT_GT(l.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + head.size()), head);
    EXPECT_EQ(l.back(), "}");
    // An overlay knows no other function: calls go through the dispatcher.
    EXPECT_TRUE(contains(text, "runtime_dispatch(_blt_0812A004);"));
    EXPECT_TRUE(has_line(text, "    runtime_dispatch(" + armv4t_hex(end) + ");"));
    EXPECT_FALSE(contains(text, "g_runtime_resume_pc"));
    EXPECT_FALSE(has_line(text, "    {"));

    // No function at the address (here: outside the image): empty text, end untouched.
    uint32_t untouched = 0xDEADBEEF;
    EXPECT_EQ(corvane::emit_overlay_c(0x08200000, true, img.data(), img.size(), img.base, &untouched), "");
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

class OverlayBuild : public ::testing::TestWithParam<Compiler> {};

// The text builds into a library that exports the loader's three names and
// runs through the callback table.
TEST_P(OverlayBuild, LoadsAndRunsThroughTheCallbackTable) {
    const Compiler cc = GetParam();
    if (!program_on_path(compiler_name(cc))) GTEST_SKIP() << compiler_name(cc) << " not installed";
    const fasm::Image img = overlay_image();
    const std::string text = corvane::emit_overlay_c(kFn, true, img.data(), img.size(), img.base, nullptr);
    TempDir dir;
    const auto built = compile(cc, dir.path(), "ovl", text, {overlay_include_dir()}, true);
    ASSERT_TRUE(built.ok) << built.log;
    Library lib(dir.path() / "ovl.so");
    ASSERT_TRUE(lib.loaded()) << dlerror();
    auto abi = reinterpret_cast<uint32_t (*)()>(lib.sym("overlay_abi"));
    auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(lib.sym("overlay_init"));
    auto fn = reinterpret_cast<void (*)()>(lib.sym("func_0812A000"));
    ASSERT_TRUE(abi && init && fn);
    EXPECT_EQ(abi(), 5u);
    if (cc != Compiler::Tcc) {
        EXPECT_EQ(lib.sym("g_ovl"), nullptr) << "the table pointer stays private";
    }

    cgt::Run run;
    run.cpu.cpsr = 0x1F | 0x20;
    run.cpu.R[14] = 0x08000AB1;
    const GbaOverlayCallbacks table = bind_callbacks(run);
    init(&table);
    fn();
    EXPECT_EQ(run.cpu.R[0], 5u);
    EXPECT_EQ(run.cpu.R[14], 0x0812A007u);
    EXPECT_EQ(run.cpu.R[15], kCallee);
    EXPECT_EQ(run.dispatches, std::vector<uint32_t>{kCallee});
    EXPECT_EQ(run.unimplemented, "");
    EXPECT_TRUE(run.return_stack.empty()) << "the call withdrew its return entry";
    EXPECT_EQ(run.cycles, 1u + 1u + 3u);  // movs, bl.hi, bl.lo
}

// The overlay header's copy of the callback table and the runtime's must agree
// slot for slot: overlays are built apart from the runtime.
#define CGT_SLOTS(X)                                                                              \
    X(version) X(cpu) X(insn_trace) X(cycles) X(break_pc) X(bus_read_u32) X(bus_read_u16)         \
    X(bus_read_u8) X(bus_write_u32) X(bus_write_u16) X(bus_write_u8) X(arm_cond_passes)           \
    X(arm_shift_lsl) X(arm_shift_lsr) X(arm_shift_asr) X(arm_shift_ror) X(arm_set_nz)             \
    X(arm_set_nzc_logic) X(arm_set_nzcv_add) X(arm_set_nzcv_adc) X(arm_set_nzcv_sub)              \
    X(arm_set_nzcv_sbc) X(runtime_dispatch) X(runtime_dispatch_with_exchange)                     \
    X(runtime_call_push_return) X(runtime_call_should_return) X(runtime_call_cancel_return)       \
    X(runtime_tick) X(runtime_should_yield) X(runtime_mem_cycles) X(runtime_mul_cycles) X(runtime_swi)    \
    X(runtime_irq) X(runtime_mrs_cpsr) X(runtime_mrs_spsr) X(runtime_msr_cpsr) X(runtime_msr_spsr) \
    X(runtime_read_user_reg) X(runtime_write_user_reg) X(runtime_exception_return)                \
    X(runtime_restore_cpsr_from_spsr) X(runtime_insn_fp) X(runtime_trace_event) X(runtime_unimplemented_op) \
    X(fn_entry_hook) X(runtime_idle_backedge) X(gba_mod_function_entry) X(trace_enabled)

TEST(OverlayHeader, CallbackTableMatchesTheRuntimeLayout) {
    static_assert(sizeof(GbaOverlayCallbacks) == 8 + 47 * sizeof(void*), "a version word and 47 pointers");
    std::vector<unsigned long> runtime_side;
    std::string src = "#include <stddef.h>\n#include \"overlay_runtime_arm.h\"\n"
                      "__attribute__((visibility(\"default\"))) const unsigned long slot_offsets[] = {\n";
#define CGT_RUNTIME(name) runtime_side.push_back(offsetof(GbaOverlayCallbacks, name));
#define CGT_TEXT(name) src += "    offsetof(GbaOverlayCallbacks, " #name "),\n";
    CGT_SLOTS(CGT_RUNTIME)
    CGT_SLOTS(CGT_TEXT)
#undef CGT_RUNTIME
#undef CGT_TEXT
    src += "};\n__attribute__((visibility(\"default\"))) const unsigned long table_size = sizeof(GbaOverlayCallbacks);\n";
    ASSERT_EQ(runtime_side.size(), 48u);
    TempDir dir;
    const auto built = compile(Compiler::Gcc, dir.path(), "layout", src, {overlay_include_dir()}, true);
    ASSERT_TRUE(built.ok) << built.log;
    Library lib(dir.path() / "layout.so");
    auto offsets = static_cast<const unsigned long*>(lib.sym("slot_offsets"));
    auto size = static_cast<const unsigned long*>(lib.sym("table_size"));
    ASSERT_TRUE(offsets && size);
    EXPECT_EQ(*size, sizeof(GbaOverlayCallbacks));
    EXPECT_EQ(std::vector<unsigned long>(offsets, offsets + runtime_side.size()), runtime_side);
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayBuild, ::testing::ValuesIn(kCompilers), kCompilerTestName);

}  // namespace
