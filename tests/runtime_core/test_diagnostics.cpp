// Diagnostics: the event trace ring and its trip-wires, instruction
// fingerprints, the interrupt and software-interrupt logs, and symbol
// lookups.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/diag_logs.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/trace.h"
#include "support/env_guard.h"
#include "runtime_core/runtime_fixture.h"

namespace runtime_test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, which the size and offset checks on the
// fingerprint file rely on. A file that cannot be opened yields an empty string, not an error, so
// callers first assert the saved count.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty element, so a CSV with n records gives exactly n + 1 lines, the
// header included.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives each test a scratch directory named after the test itself, so tests that write files of
// the same name do not meet.
class Diagnostics : public RuntimeCore {
  protected:
    void SetUp() override {
        RuntimeCore::SetUp();
        // Inside the build tree: shared with this test's death-test children,
        // never with another checkout's run.
        dir_ = fs::path(CORVANE_BINARY_DIR) / "runtime_core_files" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
    }
    // The directory goes with everything in it, so a test need not delete the files it saved.
    void TearDown() override {
        fs::remove_all(dir_);
        RuntimeCore::TearDown();
    }
    fs::path dir_;
};

// 5000 events go into a ring of 4096, so the first 904 are overwritten and the oldest survivor is
// 5000 - 4096 + 1 = 905. Sequence numbers start at 1, like i, so seq and addr agree for every
// event.
TEST_F(Diagnostics, TheTraceRingKeepsTheNewest4096EventsOldestFirst) {
    g_runtime_trace_enabled = 1;
    for (uint32_t i = 1; i <= 5000; ++i) runtime_trace_event(4, 0x08000000u + i, i, i * 3, 2);
    std::vector<RuntimeTraceEntry> events(10000);
    // Asking for more than the ring holds returns what is there. A smaller request, as with 2
    // below, gives the newest events but still oldest first: 4999, then 5000.
    ASSERT_EQ(runtime_trace_copy_recent(events.data(), 10000), 4096u);
    EXPECT_EQ(events[0].seq, 905u);
    EXPECT_EQ(events[0].addr, 905u);
    EXPECT_EQ(events[4095].seq, 5000u);
    ASSERT_EQ(runtime_trace_copy_recent(events.data(), 2), 2u);
    EXPECT_EQ(events[0].seq, 4999u);

    testing::internal::CaptureStderr();
    runtime_trace_dump_recent(10000);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 4097u);
    EXPECT_EQ(lines[0], "runtime_trace: last 4096 event(s)");
    // rfind with position 0 tests for a prefix, because the register values after "r0=" are not
    // part of the check. For event 905, pc and addr end in 0x389 (905) and value is 905 * 3 = 2715
    // = 0xA9B.
    EXPECT_EQ(lines[1].rfind("  #905 mem_w    pc=0x08000389 cpsr=0x0000001F addr=0x00000389 "
                             "value=0x00000A9B aux=0x2 r0=",
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[4096].rfind("  #5000 mem_w", 0), 0u);

    // Clearing the flag makes the copy answer 0 even though the ring was filled above.
    g_runtime_trace_enabled = 0;
    EXPECT_EQ(runtime_trace_copy_recent(events.data(), 10), 0u);
}

// The variable holds how many branches may pass before the abort: with 0 the first branch aborts,
// with 3 the fourth does. Only events of kind 5 count as branches; kind 4 is a memory write.
TEST_F(Diagnostics, TheBranchTripWireAbortsAfterItsCount) {
    fresh_process_death_tests();
    test_support::EnvGuard branches("CORVANE_ABORT_AFTER_BRANCHES", "0");
    // The "wrote" line must come out before the abort message, which proves that the memory write
    // did not trip the wire. The dump then lists 2 events, so the fatal branch is itself recorded
    // before the process dies.
    EXPECT_DEATH(
        {
            g_runtime_trace_enabled = 1;
            runtime_trace_event(4, 0x100, 0x200, 0, 4);  // not a branch
            std::fputs("wrote\n", stderr);
            runtime_trace_event(5, 0x08000010, 0x08000000, 0, 0);
        },
        "wrote\nruntime_trace: branch abort at pc=0x08000010 target=0x08000000\n"
        "runtime_trace: last 2 event\\(s\\)");

    branches.set("3");
    // "three branches" is printed only if the first three events survive. The abort must then name
    // pc 4, the fourth branch.
    EXPECT_DEATH(
        {
            g_runtime_trace_enabled = 1;
            for (uint32_t i = 1; i <= 3; ++i) runtime_trace_event(5, i, 0, 0, 0);
            std::fputs("three branches\n", stderr);
            runtime_trace_event(5, 4, 0, 0, 0);
        },
        "three branches\nruntime_trace: branch abort at pc=0x00000004");
}

// Records five instructions, then reads them back through the binary file, the CSV tail and the pc
// query. Cycles and r3 are derived from i, so each record can be told apart in all three.
TEST_F(Diagnostics, FingerprintsSaveAsAFileACsvTailAndAnswerQueries) {
    const fs::path none = dir_ / "none.gfp";
    runtime_fp_reset();
    // With no records the save returns 0 and does not even create the file.
    EXPECT_EQ(runtime_fp_save_file(none.c_str()), 0u);
    EXPECT_FALSE(fs::exists(none));

    // The first address occurs at indices 0, 2 and 4, so its records carry cycles 100, 120 and
    // 140. The queries at the end depend on this pattern.
    const uint32_t pcs[] = {0x08000000, 0x08000004, 0x08000000, 0x08000008, 0x08000000};
    for (uint32_t i = 0; i < 5; ++i) {
        g_cpu.R[15] = pcs[i];
        g_cpu.R[3] = 0x300 + i;
        g_runtime_cycles = 100 + 10 * i;
        runtime_insn_fp();
    }
    ASSERT_EQ(runtime_fp_count(), 5u);

    const fs::path file = dir_ / "run.gfp";
    ASSERT_EQ(runtime_fp_save_file(file.c_str()), 5u);
    const std::string bytes = read_file(file);
    // A 16-byte header precedes the 80-byte records: the magic at offset 0, the 32-bit record size
    // at 4 and the 64-bit count at 8. Five records make 16 + 400 = 416 bytes.
    ASSERT_EQ(bytes.size(), 16u + 5u * 80u);
    EXPECT_EQ(bytes.substr(0, 4), "GFP1");
    uint32_t size = 0;
    uint64_t count = 0;
    std::memcpy(&size, bytes.data() + 4, 4);
    std::memcpy(&count, bytes.data() + 8, 8);
    EXPECT_EQ(size, 80u);
    EXPECT_EQ(count, 5u);
    RuntimeFpRecord second{};
    // Skipping the header and one record lands on i = 1, hence cycles 100 + 10 and r3 = 0x300 + 1.
    std::memcpy(&second, bytes.data() + 16 + 80, 80);
    EXPECT_EQ(second.cycles, 110u);
    EXPECT_EQ(second.pc, 0x08000004u);
    EXPECT_EQ(second.r[3], 0x301u);

    const fs::path csv = dir_ / "tail.csv";
    // A tail of 2 keeps the records for i = 3 and i = 4. The idx column counts from 0 within the
    // tail, so the first row reads 0 with cycles 130 and r3 = 0x303.
    ASSERT_EQ(runtime_fp_save_tail_csv(csv.c_str(), 2), 2u);
    const std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
    EXPECT_EQ(rows[1].rfind("0,130,0x08000008,0x0000001F,0x00000000,0x00000000,0x00000000,"
                            "0x00000303,",
                            0),
              0u)
        << rows[1];
    // The last 11 characters are a comma and the ten characters of the r15 value, which is the
    // address of the fifth record.
    EXPECT_EQ(rows[2].substr(rows[2].size() - 11), ",0x08000000");

    uint64_t found[4] = {};
    // The limit stops the search at the oldest two matches, 100 and 120. With room for four, the
    // same query finds all three.
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 2, found), 2u);
    EXPECT_EQ(found[0], 100u);
    EXPECT_EQ(found[1], 120u);
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 4, found), 3u);
    EXPECT_EQ(runtime_fp_query_pc(0x0800000C, 4, found), 0u);
}

// A matching record exists and the limit is 4, so the 0 can only come from the null output
// pointer.
TEST_F(Diagnostics, AFingerprintQueryWithNowhereToWriteFindsNothing) {
    runtime_fp_reset();
    g_cpu.R[15] = 0x08000000;
    runtime_insn_fp();
    EXPECT_EQ(runtime_fp_query_pc(0x08000000, 4, nullptr), 0u);
}

// The fingerprint ring is 640 MiB: its first record must not make it all
// resident. Measured in a process of its own, where the ring is new.
TEST_F(Diagnostics, TheFingerprintRingBecomesResidentOnlyAsItFills) {
    fresh_process_death_tests();
    // The second field of statm is the resident size in pages. Pages are turned into KiB and then
    // MiB, so 256 pages of 4096 bytes give 1. If the file cannot be read, the result is 0.
    const auto resident_mib = [] {
        long pages = 0, resident = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
    };
    const auto run = [&] {
        const long before = resident_mib();
        for (uint32_t i = 0; i < 1000; ++i) runtime_insn_fp();
        exit_reporting("count=" + std::to_string(runtime_fp_count()) +
                       " grew_mib=" + std::to_string(resident_mib() - before) + "\n");
    };
    // The pattern allows a single digit, so growth must stay below 10 MiB. A thousand 80-byte
    // records need only about 80 KB, whereas touching the whole ring would show hundreds.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "count=1000 grew_mib=[0-9]\n");
}

// A full disk shows only when the buffered rows reach it, at the close: every
// log writer then answers 0 records and says which file it could not write,
// so nothing reports the file as saved.
TEST_F(Diagnostics, LogsThatCannotBeWrittenAreReportedAndCountNothing) {
    fresh_process_death_tests();
    test_support::EnvGuard log("CORVANE_SWI_LOG", "/dev/full");
    const auto run = [&] {
        // Each log gets a record first. An empty fingerprint log saves 0 records without creating
        // a file, so a 0 from it would say nothing about a failed write.
        g_cpu.R[15] = 0x08000000;
        runtime_insn_fp();
        runtime_irq_log_record(1, 0x08000000, 0x1F);
        g_bios_hle_hook = [](uint32_t, uint32_t) { return 1; };
        runtime_swi(0x0B);
        const uint32_t fp = runtime_fp_save_file("/dev/full");
        const uint32_t tail = runtime_fp_save_tail_csv("/dev/full", 0);
        const uint32_t irq = runtime_irq_log_save_file("/dev/full");
        const uint32_t swi = runtime_swi_log_save_file("/dev/full");
        exit_reporting("fp=" + std::to_string(fp) + " tail=" + std::to_string(tail) +
                       " irq=" + std::to_string(irq) + " swi=" + std::to_string(swi) + "\n");
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "could not write the fingerprint file \"/dev/full\"\n.*"
                "could not write the fingerprint CSV \"/dev/full\"\n.*"
                "could not write the IRQ log \"/dev/full\"\n.*"
                "could not write the SWI log \"/dev/full\"\n"
                "fp=0 tail=0 irq=0 swi=0\n");
}

// Takes one interrupt from user code and checks the newest CSV row against the entry that the
// handler noted.
TEST_F(Diagnostics, TheIrqLogCsvNamesTheEnabledSources) {
    install_tables({}, {kAckingIrqRow});
    g_cpu.cpsr = kModeUser;
    g_cpu.R[15] = 0x08000200;
    runtime_tick(1);
    enable_irqs(3);
    raise_irq(1);
    runtime_tick(1);
    ASSERT_EQ(g_irq_entries.size(), 1u);
    const fs::path csv = dir_ / "irq.csv";
    const uint32_t written = runtime_irq_log_save_file(csv.c_str());
    // The log may hold earlier records, so only the last row is checked. Its seq is written - 1
    // because numbering starts at 0.
    ASSERT_GE(written, 1u);
    const std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), written + 1u);
    EXPECT_EQ(rows[0], "seq,cycles,src,ret,cpsr,from_halt");
    // Sources 3 are enabled but only 1 is raised, so src is 0x0001. The ret column is the
    // interrupted pc, and cpsr 0x10 is plain user mode.
    EXPECT_EQ(rows.back(), std::to_string(written - 1) + "," +
                               std::to_string(g_irq_entries[0].cycles) +
                               ",0x0001,0x08000200,0x00000010,0");
}

TEST_F(Diagnostics, TheSwiLogRecordsOnlyWhenSwitchedOn) {
    fresh_process_death_tests();
    test_support::EnvGuard log("CORVANE_SWI_LOG", nullptr);
    const fs::path csv = dir_ / "swi.csv";
    const auto run = [&] {
        g_bios_hle_hook = [](uint32_t, uint32_t) { return 1; };
        // Bit 0x20 selects Thumb, which the halfword-aligned pc 0x08000102 needs.
        g_cpu.cpsr = kModeUser | 0x20;
        g_cpu.R[15] = 0x08000102;
        g_cpu.R[0] = 7;
        runtime_swi(0x0B);
        const uint32_t saved = runtime_swi_log_save_file(csv.c_str());
        // The file is read only when something was saved, since back() on an empty list of lines
        // is undefined.
        exit_reporting("saved=" + std::to_string(saved) + "\n" +
                       (saved ? lines_of(read_file(csv)).back() : std::string()) + "\n");
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "saved=0\n");
    log.set("");
    // Same run as before, now with the variable set. The call number 0x0B is written in decimal as
    // 11, and the cycle count is left open.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "saved=1\n0,[0-9]+,11,0x08000102,0x00000007,0x00000000,0x00000000,0x00000000,"
                "0x00000000\n");
}

// Code symbols of size 0 reach up to the next entry, so main_loop still answers 0x100000 bytes on.
// A data symbol of size 0 covers just 32 bytes: 0x0200001F hits and 0x02000020 misses. A stated
// size is exact, so counter ends after 0x02000103.
TEST_F(Diagnostics, SymbolLookupsFindTheContainingEntry) {
    static const GbaSymbolEntry cart[] = {{0x08000000, 0, "start"}, {0x08000400, 0, "main_loop"}};
    static const GbaSymbolEntry bios[] = {{0x00000000, 0, "reset_vector"}, {0x00000008, 0, nullptr}};
    static const GbaSymbolEntry data[] = {{0x02000000, 0, "buffer"}, {0x02000100, 4, "counter"}};
    gba_symbol_register_cart(cart, 2);
    gba_symbol_register_bios(nullptr, 0);
    gba_data_symbol_register_cart(data, 2);

    struct Case {
        const char* (*lookup)(uint32_t, uint32_t*);
        uint32_t address;
        const char* name;
        uint32_t offset;
    };
    const auto check = [](const Case& c) {
        // The odd start value shows that a miss really writes 0 to the offset and does not leave
        // it untouched. EXPECT_STREQ treats two null pointers as equal, which lets a null name
        // stand for a miss.
        uint32_t off = 0xFFFF;
        const char* name = c.lookup(c.address, &off);
        EXPECT_STREQ(name, c.name) << std::hex << c.address;
        EXPECT_EQ(off, c.offset) << std::hex << c.address;
    };
    for (const Case& c : {
             Case{gba_symbol_lookup, 0x00000100, nullptr, 0},
             Case{gba_symbol_lookup, 0x07FFFFFF, nullptr, 0},
             Case{gba_symbol_lookup, 0x08000404, "main_loop", 4},
             Case{gba_symbol_lookup, 0x08100400, "main_loop", 0x100000},
             Case{gba_data_symbol_lookup, 0x0200001F, "buffer", 0x1F},
             Case{gba_data_symbol_lookup, 0x02000020, nullptr, 0},
             Case{gba_data_symbol_lookup, 0x02000103, "counter", 3},
             Case{gba_data_symbol_lookup, 0x02000104, nullptr, 0},
             Case{gba_data_symbol_lookup, 0x01FFFFFF, nullptr, 0},
         })
        check(c);

    gba_symbol_register_bios(bios, 2);
    check({gba_symbol_lookup, 0x00000004, "reset_vector", 4});
    // The entry at 0x08 contains this address but has no name, so the lookup misses and does not
    // fall back to reset_vector.
    check({gba_symbol_lookup, 0x00000010, nullptr, 0});  // a nameless BIOS entry
    EXPECT_EQ(gba_symbol_cart_count(), 2u);

    // Empties the tables again, so the names registered here do not reach tests that run later in
    // this process.
    gba_symbol_register_cart(nullptr, 0);
    gba_symbol_register_bios(nullptr, 0);
    gba_data_symbol_register_cart(nullptr, 0);
}

}  // namespace
}  // namespace runtime_test
