/*
 * Tests the configuration path from text to settings: parse_toml turns a small TOML subset into
 * tables with line numbers, and parse_gen_config checks those tables and fills a GenConfig.
 * Failures are compared by message, including file name and line, because that is what a user has
 * to act on. The last test covers how names are made valid and unique as C identifiers.
 */
#include <gtest/gtest.h>

#include "gen_config.h"
#include "naming.h"
#include "toml_reader.h"

namespace corvane::gen {
namespace {

TEST(GenToml, ReadsTheProposalShapeWithCommentsAndEscapes) {
    // Combines the accepted variants: an underscore inside a hex number, a decimal address, both
    // quote styles, a # inside a string, and CRLF mixed with LF line ends.
    const std::string text =
        "# header comment\n"
        "\n"
        "[[extra_func]]\n"
        "addr = 0x0812_A000   # trailing comment\n"
        "mode = \"thumb\"\n"
        "note = \"bridged x3; \\\"quoted\\\" \\u00e9 # not a comment\"\n"
        "\n"
        "[[extra_func]]\r\n"
        "addr = 134217728\r\n"
        "mode = 'arm'\r\n"
        "pinned = true\n"
        "[resume]\n"
        "every_instruction = false\n";
    TomlDocument doc;
    std::string error;
    ASSERT_TRUE(parse_toml(text, "f.toml", doc, error)) << error;
    // Table 0 is the unnamed one for keys before any header, so three headers give four tables and
    // the first [[extra_func]] is table 1.
    ASSERT_EQ(doc.tables.size(), 4u);
    EXPECT_EQ(doc.tables[1].name, "extra_func");
    EXPECT_TRUE(doc.tables[1].array_element);
    EXPECT_EQ(doc.tables[1].values.at("addr").integer, 0x0812A000);
    EXPECT_EQ(doc.tables[1].values.at("note").text, "bridged x3; \"quoted\" \xC3\xA9 # not a comment");
    EXPECT_EQ(doc.tables[2].values.at("addr").integer, 0x08000000);
    EXPECT_EQ(doc.tables[2].values.at("mode").text, "arm");
    EXPECT_TRUE(doc.tables[2].values.at("pinned").boolean);
    EXPECT_FALSE(doc.tables[3].array_element);
    EXPECT_EQ(doc.tables[3].line, 12);
}

TEST(GenToml, RefusesWhatItDoesNotReadWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[[extra_func]]\naddr = [1, 2]\n", "f.toml:2: arrays are not supported for key 'addr'"},
        {"a = 1\na = 2\n", "f.toml:2: key 'a' is defined twice"},
        {"[x]\n[x]\n", "f.toml:2: table [x] is defined twice"},
        {"[[x]]\n[x]\n", "f.toml:2: [x] follows [[x]] tables"},
        {"a = \"open\n", "f.toml:1: string is not closed on its line for key 'a'"},
        {"a = 1.5\n", "f.toml:1: only integer numbers are supported for key 'a'"},
        {"a = 0x\n", "f.toml:1: malformed integer '0x"},
        {"a = 1 2\n", "f.toml:1: unexpected text after the value of 'a'"},
        {"a.b = 1\n", "f.toml:1: dotted keys are not supported"},
        {"[[x]\n", "f.toml:1: expected ']]' to close the table header"},
        {"a = 99999999999999999999\n", "f.toml:1: integer out of range for key 'a'"},
        {"a = \"\\q\"\n", "f.toml:1: unknown escape \\q in string for key 'a'"},
    };
    for (const Case& c : cases) {
        TomlDocument doc;
        std::string error;
        EXPECT_FALSE(parse_toml(c.text, "f.toml", doc, error)) << c.text;
        // rfind with position 0 can match only at the start, so this is a prefix test. Expected
        // texts may stop early, as the one for 0x does.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(GenConfig, MapsEveryTableOntoTheFinderSettings) {
    const std::string text =
        "[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\nname = \"main loop!\"\npinned = true\n"
        "[[extra_func]]\naddr = 0x08000200\nmode = \"arm\"\n"
        "[[data_range]]\nstart = 0x08100000\nend = 0x08200000\nname = \"gfx\"\n"
        "[[code_copy]]\ndest = 0x03000000\nsrc = 0x080F0000\nsize = 0x400\n"
        "[[exclude]]\naddr = 0x08000300\nreason = \"data\"\n"
        "[harvest]\nstart = 0x08000000\nend = 0x08400000\n"
        "[resume]\nevery_instruction = true\n";
    GenConfig cfg;
    std::string error;
    ASSERT_TRUE(parse_gen_config(text, "g.toml", cfg, error)) << error;
    ASSERT_EQ(cfg.extra_funcs.size(), 2u);
    EXPECT_EQ(cfg.extra_funcs[0].address, 0x08000100u);
    EXPECT_EQ(cfg.extra_funcs[0].mode, CpuMode::Thumb);
    // Names are sanitised while loading: the space and the exclamation mark each become an
    // underscore.
    EXPECT_EQ(cfg.extra_funcs[0].name, "main_loop_");
    EXPECT_TRUE(cfg.extra_funcs[0].pinned);
    EXPECT_EQ(cfg.extra_funcs[1].mode, CpuMode::Arm);
    ASSERT_EQ(cfg.data_ranges.size(), 1u);
    EXPECT_EQ(cfg.data_ranges[0].end, 0x08200000u);
    ASSERT_EQ(cfg.code_copies.size(), 1u);
    EXPECT_EQ(cfg.code_copies[0].src, 0x080F0000u);
    ASSERT_EQ(cfg.excludes.size(), 1u);
    EXPECT_EQ(cfg.excludes[0].second, "data");
    EXPECT_EQ(cfg.harvest_start, 0x08000000u);
    EXPECT_EQ(cfg.harvest_end, 0x08400000u);
    EXPECT_TRUE(cfg.resume_every_instruction);
}

// The review file self-heal writes at exit, byte for byte: its header, a
// flagged run of three Thumb misses with the comment block, and a lone ARM miss.
TEST(GenConfig, AcceptsASelfHealProposalAsWritten) {
    // The comment lines and the notes mention [[jump_table]], which is refused as a real table.
    // The text can therefore only be accepted if comments and strings are never searched for
    // headers.
    std::string text =
        "# quarl_master_misses.toml.frag \xE2\x80\x94 AUTO-GENERATED proposal.\n"
        "# These guest PCs were reached by runtime_dispatch with no generated\n"
        "# function and were bridged through the interpreter this session.\n"
        "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
        "# config; this file is NEVER auto-merged (the project never writes\n"
        "# game.toml automatically).\n"
        "#\n"
        "# Proposal shapes:\n"
        "#   [[extra_func]]  \xE2\x80\x94 a standalone missed function entry.\n"
        "#   [[jump_table]]  \xE2\x80\x94 flagged in a comment when a tight run of\n"
        "#       consecutive same-mode misses looks like a computed-jump\n"
        "#       switch's case targets. Sizing the table covers the whole\n"
        "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
        "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
        "# game's game.toml.\n"
        "#\n# game:  (unknown)\n# code:  T5QW\n# sha1:  (unknown)\n\n"
        "# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08100000, 0x081000C0] "
        "\xE2\x94\x80\xE2\x94\x80\n"
        "# Likely the case targets of a computed-jump switch the finder\n"
        "# could not size. PREFER one sized [[jump_table]] over the 3\n"
        "# [[extra_func]] below: find the abs32 table base (the\n"
        "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
        "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" entries_mode=\"auto\"`.\n";
    // The three entries share one note; only the address differs, so order and values can be
    // checked by index.
    for (const char* pc : {"0x08100000", "0x08100040", "0x081000C0"})
        text += std::string("[[extra_func]]\naddr = ") + pc +
                "\nmode = \"thumb\"\nnote = \"proposed from self-heal miss-log; bridged x12; part of a "
                "JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])\"\n\n";
    text += "[[extra_func]]\naddr = 0x0300004C\nmode = \"arm\"\nnote = \"proposed from self-heal miss-log; bridged "
            "x1\"\n\n";
    GenConfig cfg;
    std::string error;
    ASSERT_TRUE(parse_gen_config(text, "misses.toml.frag", cfg, error)) << error;
    ASSERT_EQ(cfg.extra_funcs.size(), 4u);
    EXPECT_EQ(cfg.extra_funcs[0].address, 0x08100000u);
    EXPECT_EQ(cfg.extra_funcs[2].address, 0x081000C0u);
    EXPECT_EQ(cfg.extra_funcs[2].mode, CpuMode::Thumb);
    EXPECT_EQ(cfg.extra_funcs[3].address, 0x0300004Cu);
    EXPECT_EQ(cfg.extra_funcs[3].mode, CpuMode::Arm);
    // The note is accepted but does not become the name, and an entry that doesn't mention pinned
    // is not pinned.
    EXPECT_TRUE(cfg.extra_funcs[3].name.empty());
    EXPECT_FALSE(cfg.extra_funcs[3].pinned);
}

// Reviewers merge the entries into the game's configuration file, whose
// start-up sections use a looser grammar than TOML.
TEST(GenConfig, PassesOverTheSectionsTheGameReadsAtStartUp) {
    // Bare words such as USA, an unquoted path containing # and a second [game] header would all
    // fail under the strict grammar. They pass here only because they stand in sections that are
    // skipped, while the [[extra_func]] between them is still read.
    const std::string text =
        "[game]\nshort_name = \"hevo\"\ndefault_region = USA\n"
        "[bios]\npath = \"bios/gba_bios.bin\"\nsha1 = TBD\ncrc32 = 81977335\nhle = 1\n"
        "[rom]\npath = roms/#1.gba\n"
        "[save]\ntype = flash1m\nsize = 0x20000\n"
        "[video]\nwidescreen = 40\n[audio]\nshadow = true\n"
        "[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\n"
        "[game]\nshort_name = again\n";
    GenConfig cfg;
    std::string error;
    ASSERT_TRUE(parse_gen_config(text, "game.toml", cfg, error)) << error;
    ASSERT_EQ(cfg.extra_funcs.size(), 1u);
    EXPECT_EQ(cfg.extra_funcs[0].address, 0x08000100u);

    // [roms] is not among the skipped sections, so its body is held to the strict grammar and the
    // bare x is refused. Skipping goes by the exact name.
    EXPECT_FALSE(parse_gen_config("[roms]\npath = x\n", "game.toml", cfg, error));
    EXPECT_EQ(error, "game.toml:2: unrecognised value for key 'path'");
}

TEST(GenConfig, RejectsEntriesThatWouldMisleadTheBuild) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[[extra_func]]\naddr = 0x08000101\nmode = \"thumb\"\n",
         "c.toml:2: address 0x08000101 is not aligned for thumb code"},
        {"[[extra_func]]\naddr = 0x08000102\nmode = \"arm\"\n", "c.toml:2: address 0x08000102 is not aligned for arm"},
        {"[[extra_func]]\naddr = 0x08000100\n", "c.toml:1: [[extra_func]] needs mode"},
        {"[[extra_func]]\nmode = \"arm\"\n", "c.toml:1: [[extra_func]] needs 'addr'"},
        {"[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\nadress = 1\n", "c.toml:4: unknown key 'adress'"},
        {"[[jump_table]]\naddr = 0x08000100\n", "c.toml:1: unknown table [[jump_table]]"},
        {"[[extra_func]]\naddr = -4\nmode = \"arm\"\n", "c.toml:2: 'addr' is not a 32-bit address"},
        {"[[extra_func]]\naddr = \"0x08000100\"\nmode = \"arm\"\n", "c.toml:2: 'addr' must be an integer"},
        {"[[data_range]]\nstart = 0x200\nend = 0x100\n", "c.toml:1: data range 0x00000200-0x00000100 is empty"},
        {"[[code_copy]]\ndest = 0xFFFFFF00\nsrc = 0\nsize = 0x200\n", "c.toml:1: code copy to 0xFFFFFF00 runs past"},
        {"[harvest]\nstart = 5\nend = 5\n", "c.toml:1: harvest window"},
        {"[resume]\nevery_instruction = 1\n", "c.toml:2: 'every_instruction' must be true or false"},
        {"stray = 1\n", "c.toml:1: key 'stray' stands outside any table"},
    };
    for (const Case& c : cases) {
        GenConfig cfg;
        // A marker value: the harvest case supplies start = 5, so a parser that stored settings
        // before checking them would overwrite the 7.
        cfg.harvest_start = 7;
        std::string error;
        EXPECT_FALSE(parse_gen_config(c.text, "c.toml", cfg, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
        EXPECT_EQ(cfg.harvest_start, 7u) << "a failed parse changes nothing";
    }
}

TEST(GenConfig, MissingFileIsNamed) {
    GenConfig cfg;
    std::string error;
    // The path appears in the message as it was passed in, so a mistyped location can be
    // recognised.
    EXPECT_FALSE(load_gen_config("/nonexistent/game.toml", cfg, error));
    EXPECT_EQ(error, "cannot open configuration /nonexistent/game.toml");
}

TEST(GenNaming, SanitisesAndKeepsNamesUnique) {
    EXPECT_EQ(sanitize_c_identifier("main loop-2.x"), "main_loop_2_x");
    EXPECT_EQ(sanitize_c_identifier("9lives"), "_9lives");
    // Replacement works per byte: the accented letter is two bytes in UTF-8 and becomes two
    // underscores.
    EXPECT_EQ(sanitize_c_identifier("caf\xC3\xA9"), "caf__");

    // The registry remembers what it has handed out, so the order of the next three claims
    // matters. The first gets the plain name, the second gains its address and a mode letter, and
    // the third, whose suffixed name is taken too, gets _2.
    NameRegistry r;
    EXPECT_EQ(r.claim("kz_tfunc_08000100", 0x08000100, CpuMode::Thumb), "kz_tfunc_08000100");
    EXPECT_EQ(r.claim("kz_tfunc_08000100", 0x08000200, CpuMode::Thumb), "kz_tfunc_08000100_08000200_t");
    EXPECT_EQ(r.claim("kz_tfunc_08000100", 0x08000200, CpuMode::Thumb), "kz_tfunc_08000100_08000200_t_2");
    // Keywords and the runtime's own names never become function names.
    EXPECT_EQ(r.claim("int", 0x100, CpuMode::Arm), "int_00000100_a");
    // A BIOS function named after a library function would replace it.
    EXPECT_EQ(r.claim("sqrt", 0x3B4, CpuMode::Thumb), "sqrt_000003B4_t");
    EXPECT_EQ(r.claim("memcpy", 0x3B8, CpuMode::Arm), "memcpy_000003B8_a");
    // A clash with a runtime name, a leading double underscore or an empty name is handled
    // differently from a keyword: nothing of the wish is kept and the name is built from address
    // and mode alone.
    EXPECT_EQ(r.claim("runtime_tick", 0x104, CpuMode::Arm), "fn_00000104_a");
    EXPECT_EQ(r.claim("g_cpu", 0x108, CpuMode::Thumb), "fn_00000108_t");
    EXPECT_EQ(r.claim("__x", 0x10C, CpuMode::Arm), "fn_0000010C_a");
    EXPECT_EQ(r.claim("", 0x110, CpuMode::Arm), "fn_00000110_a");
    // claim also sanitises what it is given, so callers may pass raw labels but must use the
    // returned name.
    EXPECT_EQ(r.claim("reset vector", 0x0, CpuMode::Arm), "reset_vector");
}

}  // namespace
}  // namespace corvane::gen
