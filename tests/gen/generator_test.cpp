/*
 * Builds small GBA cartridge and BIOS images in memory, runs them through build_translation and
 * checks the generated C as text, without compiling it. Most tests go through build_ok, take a
 * file out of the Translation by name and compare its dispatch rows or snippets; expect_consistent
 * cross-checks header, units and tables of a cartridge. The refusal tests call build_translation
 * directly, because there a false return and the exact message are the result wanted. The last
 * test writes translations to one directory three times in a row, and each step depends on what
 * the step before left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "codegen/host_compile.h"
#include "gen_test_image.h"
#include "generator.h"

namespace corvane::gen {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> cart_bytes() { return gentest::make_cart().bytes; }

// Returns a value, so it can't use ASSERT_TRUE: after a failed build the caller goes on with
// whatever t holds. The label set here replaces the caller's, so failure messages can name the
// image.
Translation build_ok(const std::vector<uint8_t>& image, const GenConfig& cfg = {}, GenOptions opt = {}) {
    opt.image_label = "test.gba";
    Translation t;
    std::string error;
    EXPECT_TRUE(build_translation(image, cfg, opt, t, error)) << error;
    return t;
}

// The result refers into t, so t must outlive it; bind the translation to a variable before
// calling this.
const std::string& file(const Translation& t, const std::string& name) {
    for (const GeneratedFile& f : t.files)
        if (f.name == name) return f.text;
    ADD_FAILURE() << "no file " << name;
    // Static, so that the reference stays valid after the return when the name isn't found.
    static const std::string none;
    return none;
}

struct TableRow {
    uint32_t pc;
    unsigned thumb, resume;
    std::string fn;
};

// Symbol map entries look similar but have a quoted name in third place, so the pattern passes
// over them. Hex digits must be upper case and exactly eight, or the row is lost from the result.
std::vector<TableRow> rows_of(const std::string& tables) {
    std::vector<TableRow> rows;
    const std::regex re(R"(\{0x([0-9A-F]{8})u, ([01])u, ([01])u, (\w+)\})");
    for (std::sregex_iterator it(tables.begin(), tables.end(), re), end; it != end; ++it)
        rows.push_back({uint32_t(std::stoul((*it)[1], nullptr, 16)), unsigned(std::stoul((*it)[2])),
                        unsigned(std::stoul((*it)[3])), (*it)[4]});
    return rows;
}

// Every function row names a function declared in the header and defined in
// exactly one unit; rows are sorted by pc with function rows first; the count
// and the symbol map agree with the rows.
void expect_consistent(const Translation& t) {
    // These names are fixed to the cartridge output, so this check can't be used on a BIOS
    // translation.
    const std::string& header = file(t, "cart_functions.h");
    const std::string& tables = file(t, "cart_tables.c");
    const std::vector<TableRow> rows = rows_of(tables);
    // Ends this helper but not the test that called it; the caller's later checks still run.
    ASSERT_FALSE(rows.empty());
    // Counts definitions over all units together, so a function emitted into two units shows up as
    // 2.
    std::map<std::string, int> defined;
    for (const GeneratedFile& f : t.files) {
        if (f.name.find("_unit_") == std::string::npos) continue;
        // The leading newline ties the match to the start of a line, which keeps indented calls
        // out of the count.
        const std::regex def(R"(\nvoid (\w+)\(void\) \{)");
        for (std::sregex_iterator it(f.text.begin(), f.text.end(), def), end; it != end; ++it) ++defined[(*it)[1]];
    }
    std::size_t function_rows = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            // Equal pc and equal resume flag pass as well. At one pc, flags 0 then 1 are in order
            // and 1 then 0 are not.
            EXPECT_TRUE(rows[i - 1].pc < rows[i].pc || (rows[i - 1].pc == rows[i].pc && rows[i - 1].resume <= rows[i].resume))
                << "row " << i << " out of order";
        }
        // Looking up a name that no unit defines inserts it with count 0, so such a row also
        // disturbs the size check after the loop.
        EXPECT_EQ(defined[rows[i].fn], 1) << rows[i].fn;
        EXPECT_NE(header.find("void " + rows[i].fn + "(void);"), std::string::npos) << rows[i].fn;
        // Resume rows repeat the name of the function they enter, so they add nothing to the
        // function count or the symbol map.
        if (!rows[i].resume) {
            ++function_rows;
            // Address and punctuation take 21 characters, which with the terminator leaves 74 for
            // the name; a longer one would be cut by snprintf.
            char entry[96];
            std::snprintf(entry, sizeof entry, "{0x%08Xu, 0u, \"%s\"}", rows[i].pc, rows[i].fn.c_str());
            EXPECT_NE(tables.find(entry), std::string::npos) << entry;
        }
    }
    // Catches a body without a function row of its own, which the loop over the rows can't see.
    EXPECT_EQ(defined.size(), function_rows);
    EXPECT_NE(tables.find("const uint32_t kDispatchTableLen = " + std::to_string(rows.size()) + "u;"), std::string::npos);
    EXPECT_NE(tables.find("gba_symbol_register_cart(kGbaSymbolMap, " + std::to_string(function_rows) + "u)"),
              std::string::npos);
    EXPECT_EQ(t.stats.functions, function_rows);
}

TEST(Generator, TranslatesACartridgeIntoConsistentFiles) {
    const Translation t = build_ok(cart_bytes());
    ASSERT_EQ(t.files.size(), 3u);
    EXPECT_EQ(t.files[0].name, "cart_functions.h");
    EXPECT_EQ(t.files[1].name, "cart_unit_000.c");
    EXPECT_EQ(t.files[2].name, "cart_tables.c");
    expect_consistent(t);

    const std::vector<TableRow> rows = rows_of(file(t, "cart_tables.c"));
    // Nothing here is copied to a lower address, so the cartridge entry is the first row.
    EXPECT_EQ(rows.front().pc, gentest::kBase);
    EXPECT_EQ(rows.front().fn, "kz_afunc_08000000");
    bool thumb_func = false;
    for (const TableRow& r : rows) thumb_func = thumb_func || (r.pc == gentest::kThumbFunc && r.thumb == 1);
    EXPECT_TRUE(thumb_func);
    // Known functions are called directly, not through the dispatcher.
    EXPECT_NE(file(t, "cart_unit_000.c").find("    kz_afunc_080000C0();\n"), std::string::npos);
    EXPECT_NE(file(t, "cart_unit_000.c").find("#include \"cart_functions.h\""), std::string::npos);
    // The program has 9 ARM instructions, 11 Thumb ones and a call: 21 with the call counted once,
    // just over the bound.
    EXPECT_GT(t.stats.instructions, 20u);
    EXPECT_GT(t.stats.thumb_functions, 0u);
    EXPECT_GT(t.stats.arm_functions, 0u);
}

TEST(Generator, ConfigurationNamesPinsAndDeduplicates) {
    GenConfig cfg;
    cfg.extra_funcs.push_back({gentest::kThumbEntry, CpuMode::Thumb, "thumb_main", false});
    // Repeats a name on purpose. 0x080000E0 keeps kz_thumb_main, while this one has to become
    // kz_thumb_main_08000100_t.
    cfg.extra_funcs.push_back({gentest::kThumbFunc, CpuMode::Thumb, "thumb_main", false});
    // The true flag asks for a resume point inside the function at 0x080000E0, not for a function
    // of its own, so no name is given.
    cfg.extra_funcs.push_back({gentest::kThumbMovR3, CpuMode::Thumb, "", true});
    // Would clash with a helper of the tables file.
    cfg.extra_funcs.push_back({gentest::kThumbAfterCall, CpuMode::Thumb, "register_symbol_map", false});
    const Translation t = build_ok(cart_bytes(), cfg);
    expect_consistent(t);
    const std::string& tables = file(t, "cart_tables.c");
    // Both rows are searched as one string, which also proves that the resume row directly follows
    // its function row and shares its name.
    EXPECT_NE(tables.find("{0x080000E0u, 1u, 0u, kz_thumb_main},\n    {0x080000E2u, 1u, 1u, kz_thumb_main},"),
              std::string::npos)
        << tables;
    EXPECT_NE(tables.find("{0x08000100u, 1u, 0u, kz_thumb_main_08000100_t}"), std::string::npos);
    EXPECT_NE(tables.find("{0x080000E8u, 1u, 0u, kz_register_symbol_map_080000E8_t}"), std::string::npos);
    const std::string& unit = file(t, "cart_unit_000.c");
    // A resume row enters the function at its top; this switch then jumps to the label of the
    // wanted pc.
    EXPECT_NE(unit.find("case 0x080000E2u: goto L_080000E2;"), std::string::npos);
    EXPECT_EQ(t.stats.resume_rows, 1u);
}

TEST(Generator, CodeCopiedToIwramIsNamedByItsOffsetAndSortsFirst) {
    fasm::Image img = gentest::make_cart();
    img.thumb(0x08000300, {fasm::t_movs(0, 1), fasm::t_bx(14)});
    GenConfig cfg;
    // Destination, source, length, label: the 4 bytes are the two Thumb instructions just placed
    // at 0x08000300.
    cfg.code_copies.push_back({0x03000040, 0x08000300, 4, "fast"});
    // No branch in the cartridge reaches the copy, so it has to be configured as an entry to be
    // translated.
    cfg.extra_funcs.push_back({0x03000040, CpuMode::Thumb, "", false});
    const Translation t = build_ok(img.bytes, cfg);
    expect_consistent(t);
    const std::vector<TableRow> rows = rows_of(file(t, "cart_tables.c"));
    EXPECT_EQ(rows.front().pc, 0x03000040u);
    // The offset 0x0040 is counted from 0x03000000. The label "fast" of the copy doesn't become
    // the function's name.
    EXPECT_EQ(rows.front().fn, "kz_iwram_0040");
    EXPECT_NE(file(t, "cart_unit_000.c").find("/* 03000040  03000040 T mov"), std::string::npos);
}

TEST(Generator, SplitsIntoBalancedOrBoundedUnitsDeterministically) {
    GenOptions three;
    three.units = 3;
    const Translation a = build_ok(cart_bytes(), {}, three);
    const Translation b = build_ok(cart_bytes(), {}, three);
    // Three units plus the header and the tables. The loop below needs this count to hold before
    // it indexes.
    ASSERT_EQ(a.files.size(), 5u);
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].name, b.files[i].name);
        EXPECT_EQ(a.files[i].text, b.files[i].text) << a.files[i].name;
    }
    for (const char* u : {"cart_unit_000.c", "cart_unit_001.c", "cart_unit_002.c"})
        EXPECT_NE(file(a, u).find("\nvoid kz_"), std::string::npos) << u << " is empty";
    expect_consistent(a);

    GenOptions tiny;
    tiny.max_unit_bytes = 1;  // every function alone in its unit
    const Translation c = build_ok(cart_bytes(), {}, tiny);
    // A function is never split, so one that exceeds the limit still gets a whole unit.
    EXPECT_EQ(c.stats.units, c.stats.functions);
    expect_consistent(c);
}

TEST(Generator, TranslatesABiosWithVectorNamesAndNoSymbolMap) {
    fasm::Image bios(0, kBiosSize);
    bios.arm(0x00, {fasm::a_b(0x00, 0x100)});
    bios.arm(0x08, {fasm::a_b(0x08, 0x100)});
    bios.arm(0x18, {fasm::a_b(0x18, 0x100)});
    // The shared target parks by branching to itself at 0x104, a loop inside the function and not
    // a new entry.
    bios.arm(0x100, {fasm::a_mov_imm(0, 1), fasm::a_b(0x104, 0x104)});
    GenOptions opt;
    opt.kind = ImageKind::Bios;
    const Translation t = build_ok(bios.bytes, {}, opt);
    ASSERT_EQ(t.files.size(), 3u);
    EXPECT_EQ(t.files[0].name, "bios_functions.h");
    const std::string& tables = file(t, "bios_tables.c");
    // Starts at the array's opening brace, so no row can come before the reset vector or between
    // these four. BIOS names carry no kz_ prefix.
    EXPECT_NE(tables.find("const DispatchEntry kBiosDispatchTable[] = {\n    {0x00000000u, 0u, 0u, reset_vector},\n"
                          "    {0x00000008u, 0u, 0u, swi_vector},\n    {0x00000018u, 0u, 0u, irq_vector},\n"
                          "    {0x00000100u, 0u, 0u, afunc_00000100},\n"),
              std::string::npos)
        << tables;
    EXPECT_EQ(tables.find("kGbaSymbolMap"), std::string::npos);
}

TEST(Generator, RefusesImagesItCannotTranslateFaithfully) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        ImageKind kind;
        GenConfig cfg;
        std::size_t brake;
        const char* error;
    };
    // One branch to itself makes the entry the sole code in the image; excluding that address
    // leaves the finder with nothing.
    fasm::Image parked(gentest::kBase, 0x100);
    parked.arm(gentest::kBase, {fasm::a_b(gentest::kBase, gentest::kBase)});
    GenConfig exclude_entry;
    exclude_entry.excludes.emplace_back(gentest::kBase, "test");
    const Case cases[] = {
        {"short BIOS", std::vector<uint8_t>(100), ImageKind::Bios, {}, 0,
         "a BIOS image must be exactly 16384 bytes; test.gba has 100"},
        {"empty cart", {}, ImageKind::Cart, {}, 0, "a cartridge image must hold 1 byte to 32 MiB"},
        {"nothing found", parked.bytes, ImageKind::Cart, exclude_entry, 0,
         "the function finder found no functions in test.gba"},
        {"braked", cart_bytes(), ImageKind::Cart, {}, 1, "the function finder braked"},
    };
    for (const Case& c : cases) {
        GenOptions opt;
        opt.kind = c.kind;
        opt.image_label = "test.gba";
        opt.worklist_brake = c.brake;
        Translation t;
        // A marker value: a refused build must leave the caller's translation as it was, not reset
        // or half filled.
        t.stats.functions = 99;
        std::string error;
        EXPECT_FALSE(build_translation(c.image, c.cfg, opt, t, error)) << c.what;
        // Tests for a prefix, so a message may go on with further detail after the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(t.stats.functions, 99u) << c.what << ": output untouched";
    }
}

TEST(Generator, ConfiguredEntriesThatGiveNoFunctionAreErrors) {
    fasm::Image img = gentest::make_cart();
    img.thumb(0x08000300, {fasm::kThumbUndef});
    struct Case {
        ExtraFunc entry;
        GenConfig base;
        const char* why;
    };
    GenConfig data;
    data.data_ranges.push_back({0x08000380, 0x08000390, "pool"});
    GenConfig excluded;
    excluded.excludes.emplace_back(0x08000384, "");
    // Each case has a different reason for the same outcome. The second and third use one address,
    // 0x08000384, and differ just in the base configuration.
    const Case cases[] = {
        {{0x03000100, CpuMode::Thumb, "", false}, {},
         "0x03000100 (thumb) gives no function: it lies outside the image and no [[code_copy]] maps it there"},
        {{0x08000384, CpuMode::Arm, "", false}, data,
         "0x08000384 (arm) gives no function: it lies in the data range 0x08000380-0x08000390 pool"},
        {{0x08000384, CpuMode::Arm, "", false}, excluded, "0x08000384 (arm) gives no function: it is also excluded"},
        {{0x08000300, CpuMode::Thumb, "", false}, {},
         "0x08000300 (thumb) gives no function: its first instruction is not thumb code"},
    };
    for (const Case& c : cases) {
        GenConfig cfg = c.base;
        cfg.extra_funcs.push_back(c.entry);
        cfg.extra_funcs.push_back(c.entry);  // reported once
        GenOptions opt;
        opt.image_label = "test.gba";
        Translation t;
        std::string error;
        EXPECT_FALSE(build_translation(img.bytes, cfg, opt, t, error)) << c.why;
        // Compares the whole message, so the count of 1 proves that the doubled entry was merged.
        EXPECT_EQ(error, std::string("1 configured entry cannot be translated:\n  [[extra_func]] ") + c.why);
        EXPECT_TRUE(t.files.empty());
    }
    // Code copied to IWRAM is there once a copy maps it.
    GenConfig mapped;
    // Makes the address of the first case valid: 0x20 bytes from 0x08000100 cover the 12 bytes of
    // the Thumb function there.
    mapped.code_copies.push_back({0x03000100, 0x08000100, 0x20, ""});
    mapped.extra_funcs.push_back({0x03000100, CpuMode::Thumb, "", false});
    // The result is dropped; the expectation inside build_ok is the check.
    build_ok(img.bytes, mapped);
}

TEST(Generator, FindsBodiesThatWouldBuildWrongCode) {
    Function f;
    f.start = 0x08000100;
    f.mode = CpuMode::Thumb;
    f.end = 0x08000110;
    // The body below has a label for the first of these and none for the second.
    f.resume_points = {0x08000104, 0x08000108};
    const std::string body =
        "L_08000104:\n    /* 08000104 */\n    runtime_unimplemented_op(\"swp-odd\", 0x8000106u);\n    return;\n";
    const std::vector<std::string> p = find_body_problems(f, "kz_f", body, gentest::kBase, 0x1000);
    ASSERT_EQ(p.size(), 2u) << p[0] << "\n" << p[1] << "\n" << p.back();
    EXPECT_EQ(p[0], "kz_f (0x08000100 thumb): instruction at 0x08000106 has no lowering (swp-odd)");
    EXPECT_EQ(p[1], "kz_f (0x08000100 thumb): resume point 0x08000108 has no label in the body");

    // Bytes that run past the image: the emitter would stop early.
    const std::vector<std::string> q = find_body_problems(f, "kz_f", "", gentest::kBase, 0x108);
    // The image now ends at 0x08000108, 8 bytes before the function does. The empty body also
    // lacks both resume labels, which makes three problems.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], "kz_f (0x08000100 thumb): body ends early at 0x08000108, before the function end 0x08000110 "
                    "(its bytes run past the image)");
}

TEST(GeneratorOutput, RewritesOnlyChangedFilesAndDropsStaleUnits) {
    const cgt::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    // Not created here, so the first write has to make the directory itself.
    const fs::path dir = tmp.path() / "out";
    GenOptions three;
    three.units = 3;
    const Translation t3 = build_ok(cart_bytes(), {}, three);
    WriteReport r1;
    std::string error;
    ASSERT_TRUE(write_translation(t3, ImageKind::Cart, dir.string(), r1, error)) << error;
    EXPECT_EQ(r1.written, 5u);
    // Taken before the second write, to show on disk, and not just in the report, that an
    // unchanged file is left alone.
    const auto stamp = fs::last_write_time(dir / "cart_tables.c");

    WriteReport r2;
    ASSERT_TRUE(write_translation(t3, ImageKind::Cart, dir.string(), r2, error)) << error;
    EXPECT_EQ(r2.written, 0u);
    EXPECT_EQ(r2.unchanged, 5u);
    EXPECT_EQ(fs::last_write_time(dir / "cart_tables.c"), stamp);

    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the next write. A stale unit must go even when its content was changed.
        std::ofstream(dir / "cart_unit_001.c") << "edited by hand";
    }
    const Translation t1 = build_ok(cart_bytes());
    WriteReport r3;
    ASSERT_TRUE(write_translation(t1, ImageKind::Cart, dir.string(), r3, error)) << error;
    // The default build has one unit, so units 001 and 002 of the earlier three are left over.
    EXPECT_EQ(r3.removed, 2u);
    EXPECT_FALSE(fs::exists(dir / "cart_unit_001.c"));
    EXPECT_FALSE(fs::exists(dir / "cart_unit_002.c"));
    EXPECT_EQ(cgt::read_file(dir / "cart_unit_000.c"), file(t1, "cart_unit_000.c"));
    // No temporary file may stay beside the finished unit.
    EXPECT_FALSE(fs::exists(dir / "cart_unit_000.c.tmp"));
}

}  // namespace
}  // namespace corvane::gen
