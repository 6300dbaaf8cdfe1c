// Self-heal reports: clustering of misses into probable jump tables, the
// coverage summary, the proposal file and the JSON coverage report.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "heal/self_heal.h"
#include "heal/self_heal_report.h"
#include "runtime/gba_symbol_map.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into a string. A file that cannot be opened gives an empty string rather
// than an error, so a missing report shows up as a failed text comparison in the calling test.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SelfHealClusters, CloseSameModeMissesFormRunsAndLongRunsAreFlagged) {
    using corvane::MissCluster;
    using corvane::SelfHealMiss;
    // The expected runs are half-open index ranges into misses, with the jump-table flag last: {0,
    // 3, true} covers misses 0, 1 and 2 and is flagged.
    struct Case {
        const char* name;
        std::vector<SelfHealMiss> misses;
        std::vector<MissCluster> runs;
    };
    // The two helpers differ in the second field alone, the instruction set: t builds a Thumb miss
    // and a an ARM one.
    const auto t = [](uint32_t pc) { return SelfHealMiss{pc, true, 1}; };
    const auto a = [](uint32_t pc) { return SelfHealMiss{pc, false, 1}; };
    // The addresses sit right at the limits. 0x081000C0 to 0x08100140 is 0x80, or 128 bytes, and
    // still joins; 0x08100140 to 0x081001C2 is 0x82, or 130, and starts a new run. In the mixed
    // case all five misses are 16 bytes apart, yet the ARM one splits them into runs of 2, 1 and
    // 2, none long enough to be flagged. In the last case the step down is just 64 bytes but still
    // ends the run, so misses are taken in the order given.
    const Case cases[] = {
        {"empty", {}, {}},
        {"gaps of 64 and 128", {t(0x08100000), t(0x08100040), t(0x081000C0)}, {{0, 3, true}}},
        {"a gap of 128 joins, 130 does not",
         {t(0x08100000), t(0x08100040), t(0x081000C0), t(0x08100140), t(0x081001C2)},
         {{0, 4, true}, {4, 5, false}}},
        {"another instruction set ends a run",
         {t(0x08100000), t(0x08100010), a(0x08100020), t(0x08100030), t(0x08100040)},
         {{0, 2, false}, {2, 3, false}, {3, 5, false}}},
        {"a lower address ends a run", {t(0x08100040), t(0x08100000), t(0x08100010)},
         {{0, 1, false}, {1, 3, false}}},
    };
    for (const Case& c : cases) {
        // 128 is the largest gap in bytes that still joins two misses, and 3 the shortest run that
        // gets flagged.
        const std::vector<MissCluster> runs = corvane::self_heal_cluster_misses(c.misses, 128, 3);
        // Must stop the test on a mismatch, because the loop below indexes the expected runs by
        // the actual count.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].begin, c.runs[i].begin) << c.name << " run " << i;
            EXPECT_EQ(runs[i].end, c.runs[i].end) << c.name << " run " << i;
            EXPECT_EQ(runs[i].jump_table_candidate, c.runs[i].jump_table_candidate)
                << c.name << " run " << i;
        }
    }
}

// Gives each test an unset identity and a scratch folder of its own, plus helpers that produce a
// fixed set of misses and capture the printed summary.
class SelfHealReport : public RuntimeCore {
  protected:
    void SetUp() override {
        RuntimeCore::SetUp();
        // With null for all three parts the JSON shows empty strings and the proposal shows
        // (unknown); tests that need an identity set one afterwards.
        corvane::self_heal_set_program_identity(nullptr, nullptr, nullptr);
        // The folder carries the running test's name, so tests that use the same file names do not
        // meet each other's output.
        dir_ = fs::path(CORVANE_BINARY_DIR) / "runtime_core_files" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        RuntimeCore::TearDown();
    }

    // Misses at Thumb 0x08100000 (twice), 0x08100040 and 0x081000C0 and at
    // ARM 0x08100200, each a routine that returns at once.
    void make_misses() {
        // 0x4770 is the Thumb encoding of BX LR and 0xE12FFF1E the ARM one. Each routine is thus a
        // single instruction, which is why five dispatches add up to interpreted_insns=5 in the
        // reports.
        put16(0x08100000, {0x4770});
        put16(0x08100040, {0x4770});
        put16(0x081000C0, {0x4770});
        put32(0x08100200, {0xE12FFF1E});
        // The return address for BX LR; its bit 0 is clear, so the routines return in ARM state.
        g_cpu.R[14] = 0x08000010;
        testing::internal::CaptureStderr();
        // Bit 0 selects Thumb for the exchange and is not part of the recorded address: 0x08100001
        // is reported as 0x08100000. The repeated entry raises that miss's count to 2 without
        // adding another miss.
        for (uint32_t pc : {0x08100001u, 0x08100001u, 0x08100041u, 0x081000C1u})
            runtime_dispatch_with_exchange(pc);
        runtime_dispatch_with_exchange(0x08100200);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(corvane::self_heal_distinct_misses(), 4u);
    }

    // Returns what the report prints to stdout. An empty path is passed on as null, meaning no
    // proposal file. Stderr is left alone, so a caller can capture it around this call.
    static std::string report(const fs::path& proposal) {
        testing::internal::CaptureStdout();
        corvane::self_heal_write_report(proposal.empty() ? nullptr : proposal.c_str());
        return testing::internal::GetCapturedStdout();
    }

    fs::path dir_;
};

TEST_F(SelfHealReport, WithoutMissesCoverageIsFullyStaticAndNoProposalIsWritten) {
    const fs::path proposal = dir_ / "misses.toml.frag";
    EXPECT_EQ(report(proposal),
              "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 "
              "healed_native=0\n");
    EXPECT_FALSE(fs::exists(proposal));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next report runs. That report has no misses and must leave the existing file untouched.
    std::ofstream(proposal) << "earlier run\n";
    report(proposal);
    EXPECT_EQ(read_file(proposal), "earlier run\n");

    EXPECT_EQ(corvane::self_heal_misses_json(),
              "{\"ok\":true,\"program\":\"\",\"code\":\"\",\"sha1\":\"\",\"coverage\":"
              "\"FULLY_STATIC\",\"enabled\":false,\"distinct_misses\":0,\"interpreted_insns\":0,"
              "\"healed_native\":0,\"native_calls\":0,\"inflight\":0,\"failed\":0,"
              "\"jump_table_candidate_regions\":0,\"misses\":[]}");
    const fs::path json = dir_ / "coverage.json";
    ASSERT_TRUE(corvane::self_heal_write_coverage_json(json.c_str()));
    EXPECT_EQ(read_file(json), corvane::self_heal_misses_json() + "\n");
    EXPECT_FALSE(corvane::self_heal_write_coverage_json(nullptr));
}

TEST_F(SelfHealReport, MissesAreListedSummedAndFlaggedAsAJumpTableCandidate) {
    // The one symbol lies at the first miss, so all four misses, up to 0x200 bytes further on, are
    // listed as near it.
    static const GbaSymbolEntry symbols[] = {{0x08100000, 0, "sound_main"}};
    gba_symbol_register_cart(symbols, 1);
    make_misses();
    const fs::path proposal = dir_ / "misses.toml.frag";
    const std::string out = report(proposal);
    // The names were looked up while the report was printed, so the table can be withdrawn before
    // the checks.
    gba_symbol_register_cart(nullptr, 0);
    // dispatch_misses counts the 4 distinct addresses, while interpreted_insns counts all 5
    // bridged calls of one instruction each. The ARM miss is outside the flagged region, being in
    // another mode and 0x140 bytes past the last Thumb one.
    EXPECT_EQ(out,
              "self_heal_coverage=NOT_STATIC dispatch_misses=4 interpreted_insns=5 healed_native=0 "
              "native_calls=0 inflight=0 failed=0\n"
              "  (the interpreter bridged 4 distinct PC(s) this session; see " +
                  proposal.string() +
                  " for [[extra_func]] / [[jump_table]] proposals — human-review + merge, never "
                  "auto-merged)\n"
                  "  1 jump-table candidate region(s) flagged — prefer a sized [[jump_table]] "
                  "over the per-PC [[extra_func]] runs.\n"
                  "    bridged 0x08100000 (thumb) x2 near sound_main\n"
                  "    bridged 0x08100040 (thumb) x1 near sound_main\n"
                  "    bridged 0x081000C0 (thumb) x1 near sound_main\n"
                  "    bridged 0x08100200 (arm) x1 near sound_main\n");

    const std::string text = read_file(proposal);
    // Searching backwards from position 0 can match at the very start alone, so this tests a
    // prefix.
    EXPECT_EQ(text.rfind("# quarl_master_misses.toml.frag — AUTO-GENERATED proposal.\n", 0), 0u);
    // The second address of the region is the last miss itself, not one past the run.
    EXPECT_NE(text.find("# game's game.toml.\n#\n# game:  (unknown)\n# code:  (unknown)\n"
                        "# sha1:  (unknown)\n\n# ── JUMP-TABLE CANDIDATE: 3 consecutive thumb "
                        "misses in [0x08100000, 0x081000C0] ──\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("PREFER one sized [[jump_table]] over the 3\n"), std::string::npos);
    EXPECT_NE(text.find("[[extra_func]]\naddr = 0x08100000\nmode = \"thumb\"\nnote = \"proposed "
                        "from self-heal miss-log; bridged x2; part of a JUMP-TABLE CANDIDATE "
                        "(prefer a sized [[jump_table]])\"\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("[[extra_func]]\naddr = 0x08100200\nmode = \"arm\"\nnote = \"proposed from "
                        "self-heal miss-log; bridged x1\"\n\n"),
              std::string::npos);
    // Counts the tables by their header together with the addr line, so a mention of
    // [[extra_func]] in the file's prose is not counted. Flagged misses keep their own tables,
    // which makes four.
    size_t tables = 0;
    for (size_t at = text.find("[[extra_func]]\naddr"); at != std::string::npos;
         at = text.find("[[extra_func]]\naddr", at + 1))
        ++tables;
    EXPECT_EQ(tables, 4u);
}

TEST_F(SelfHealReport, TheJsonReportCarriesTheIdentityAndEveryMiss) {
    corvane::self_heal_set_program_identity("TITLE", "T5QW", "abc123");
    make_misses();
    EXPECT_EQ(corvane::self_heal_misses_json(),
              "{\"ok\":true,\"program\":\"TITLE\",\"code\":\"T5QW\",\"sha1\":\"abc123\","
              "\"coverage\":\"NOT_STATIC\",\"enabled\":false,\"distinct_misses\":4,"
              "\"interpreted_insns\":5,\"healed_native\":0,\"native_calls\":0,\"inflight\":0,"
              "\"failed\":0,\"jump_table_candidate_regions\":1,\"misses\":["
              "{\"pc\":\"0x08100000\",\"mode\":\"thumb\",\"bridged\":2,\"healed\":false,"
              "\"native_calls\":0,\"jump_table_candidate\":true},"
              "{\"pc\":\"0x08100040\",\"mode\":\"thumb\",\"bridged\":1,\"healed\":false,"
              "\"native_calls\":0,\"jump_table_candidate\":true},"
              "{\"pc\":\"0x081000C0\",\"mode\":\"thumb\",\"bridged\":1,\"healed\":false,"
              "\"native_calls\":0,\"jump_table_candidate\":true},"
              "{\"pc\":\"0x08100200\",\"mode\":\"arm\",\"bridged\":1,\"healed\":false,"
              "\"native_calls\":0,\"jump_table_candidate\":false}]}");

    const fs::path proposal = dir_ / "misses.toml.frag";
    report(proposal);
    EXPECT_NE(read_file(proposal).find("# game:  TITLE\n# code:  T5QW\n# sha1:  abc123\n"),
              std::string::npos);
}

// The identity comes from the cartridge header and the command line, so it
// may hold any bytes; the report stays one valid JSON document, and a long
// title is neither cut nor spills into the fields after it.
TEST_F(SelfHealReport, TheJsonReportEscapesTheIdentity) {
    // Must outlive the cases below, since one of them holds a pointer into it.
    const std::string long_title(700, 'Q');
    struct Case {
        const char* title;
        const char* code;
        std::string sha1;
        std::string want;
    };
    const Case cases[] = {
        {"A\"B\\C", "T5\nQW", "ab\x01", R"("program":"A\"B\\C","code":"T5\nQW","sha1":"ab\u0001",)"},
        {"caf\xC3\xA9", "\xFF", "", "\"program\":\"caf\xC3\xA9\",\"code\":\"\\ufffd\",\"sha1\":\"\","},
        {long_title.c_str(), "", "", "\"program\":\"" + long_title + "\",\"code\":\"\",\"sha1\":\"\","},
    };
    for (const Case& c : cases) {
        corvane::self_heal_set_program_identity(c.title, c.code, c.sha1.c_str());
        const std::string json = corvane::self_heal_misses_json();
        // The prefix runs on into the coverage field, so a cut title or one that spilled over
        // would break the match.
        EXPECT_EQ(json.rfind("{\"ok\":true," + c.want + "\"coverage\":\"FULLY_STATIC\"", 0), 0u)
            << json.substr(0, 120);
        // The last 12 characters are exactly the empty miss list and the closing brace, which
        // shows the document is complete even after the 700-character title.
        EXPECT_EQ(json.substr(json.size() - 12), "\"misses\":[]}");
    }
}

TEST_F(SelfHealReport, TheProposalKeepsTheIdentityOnItsCommentLines) {
    make_misses();
    // Newline, carriage return and 0x7F each become a question mark. A raw newline would end the
    // comment line and leave the rest of the title to be read as TOML.
    corvane::self_heal_set_program_identity("A\nB\r", "T5\x7fW", "ab");
    const fs::path proposal = dir_ / "misses.toml.frag";
    report(proposal);
    corvane::self_heal_set_program_identity("", "", "");
    const std::string text = read_file(proposal);
    EXPECT_NE(text.find("\n# game:  A?B?\n# code:  T5?W\n# sha1:  ab\n\n"), std::string::npos) << text;
}

TEST_F(SelfHealReport, UnwritableFilesAreReportedAndTheSummaryStillPrinted) {
    make_misses();
    // The parent folder is never created, so opening the file fails whatever the user's
    // permissions.
    const fs::path nowhere = dir_ / "no_such_folder" / "out";
    // Spans both writers, so the two messages checked below land in one string.
    testing::internal::CaptureStderr();
    const std::string out = report(nowhere);
    const bool written = corvane::self_heal_write_coverage_json(nowhere.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("self_heal_coverage=NOT_STATIC dispatch_misses=4 ", 0), 0u);
    EXPECT_FALSE(written);
    EXPECT_NE(err.find("self_heal: could not open " + nowhere.string() + " for the miss proposal\n"),
              std::string::npos);
    EXPECT_NE(err.find("self_heal: could not open " + nowhere.string() +
                       " for the coverage summary\n"),
              std::string::npos);

    // Without a proposal path the summary says so and nothing is written.
    EXPECT_NE(report({}).find("see (none) for"), std::string::npos);
}

}  // namespace
}  // namespace runtime_test
