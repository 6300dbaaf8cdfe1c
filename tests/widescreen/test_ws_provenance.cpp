// The tilemap provenance probe: arming, the owner table its entry hook
// fills, and the report's alias map of the widened span.
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "app/temp_dir.h"
#include "support/env_guard.h"
#include "widescreen/ws_fixture.h"
#include "widescreen/ws_provenance.h"

namespace ws_test {
namespace {

using test_support::EnvGuard;

// A test arms the probe from the environment, draws through the guest routine so that the entry
// hook records the owners, and then reads the text report back. Arming has to come before any
// draw, because a draw made while no hook is installed leaves no record.
class Provenance : public WsFixture {
  protected:
    // The guards end with this call, yet later reports still print these addresses, so the probe
    // has to keep what it read at init. The routine is given with its Thumb bit and reported
    // without it: 0x08001001 becomes 0x08001000.
    std::string arm() {
        EnvGuard routine("CORVANE_WS_PROBE_DRAWMETATILE", "0x08001001");
        EnvGuard camera("CORVANE_WS_PROBE_FIELDCAMERA", "0x03000040");
        EnvGuard gmain("CORVANE_WS_PROBE_GMAIN", "0x03000000");
        EnvGuard overworld("CORVANE_WS_PROBE_CB2_OVERWORLD", "0x08001400");
        testing::internal::CaptureStdout();
        corvane::ws_provenance_init_from_env();
        return testing::internal::GetCapturedStdout();
    }
    // A return of 1 means the file was written; the message on stderr is kept for tests that check
    // it.
    std::string dump(int extra_px) {
        const std::string path = dir_ / "provenance.txt";
        testing::internal::CaptureStderr();
        EXPECT_EQ(corvane::ws_provenance_dump(path.c_str(), extra_px), 1);
        last_stderr_ = testing::internal::GetCapturedStderr();
        return read_file(path);
    }
    // Every slot drawn as a scrolled game leaves its ring: BG1's scroll
    // column 4 shows world tile 200 (metatile 100), and ring column j holds
    // world tile 200 + ((j - 4) mod 32).
    void draw_whole_ring() {
        // The mask wraps the last two metatiles to the ring's start: for 114, 2 * 14 + 4 = 32
        // gives column 0. 16 rows of 16 metatiles with four tiles each own all 1024 slots.
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t m = 100; m < 116; ++m)
                game_draw(uint32_t(64 * r + ((2 * (m - 100) + 4) & 31)), m, 40 + r);
        set_scroll(1, 4 * 8 + 5, 0);
    }
    // Maps a row's tile offset from the screen's left edge to its status word: "0 0 (7,3) 7
    // green(ok)" gives 0 and "green(ok)". Headings and totals do not fit the pattern and are
    // skipped.
    static std::map<int, std::string> statuses(const std::string& report) {
        std::map<int, std::string> out;
        const std::regex row(R"(^\s*(-?\d+)\s+\d+\s+\(-?\d+,-?\d+\)\s+-?\d+\s+(\S+))");
        std::smatch m;
        std::string::size_type at = 0;
        while (at < report.size()) {
            const auto end = report.find('\n', at);
            const std::string line = report.substr(at, end - at);
            // The match points into this line's text, so the status is copied out before the next
            // pass replaces the line.
            if (std::regex_search(line, m, row)) out[std::stoi(m[1])] = m[2];
            // A last line without a newline gives npos: substr has then taken the rest, and moving
            // to the end stops the loop.
            at = end == std::string::npos ? report.size() : end + 1;
        }
        return out;
    }

    app_test::TempDir dir_;
    std::string last_stderr_;
};

// The routine's address is the switch: without it init stays silent, the hook stays null, and a
// dump returns 0 without creating its file.
TEST_F(Provenance, WithoutTheRoutineNothingIsArmedOrWritten) {
    EnvGuard routine("CORVANE_WS_PROBE_DRAWMETATILE", nullptr);
    testing::internal::CaptureStdout();
    corvane::ws_provenance_init_from_env();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(corvane::ws_provenance_armed());
    EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
    const std::string path = dir_ / "p.txt";
    EXPECT_EQ(corvane::ws_provenance_dump(path.c_str(), 64), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Provenance, TheNativeSpanHasThirtyColumnsAndNoAlias) {
    EXPECT_EQ(arm(),
              "[ws-probe] armed: DrawMetatileAt=0x08001000 fieldcamera=0x03000040 gmain=0x03000000 "
              "cb2_overworld=0x08001400\n");
    EXPECT_TRUE(corvane::ws_provenance_armed());
    draw_whole_ring();
    // Memory is little-endian, so the report's halfwords read BEEF first, then 1234.
    bus().store32(0x03000040, 0x1234BEEF);
    const std::string report = dump(0);
    const auto s = statuses(report);
    ASSERT_EQ(s.size(), 30u);
    EXPECT_EQ(s.begin()->first, 0);
    // Offset o reads ring column (4 + o) mod 32. Offset 28 wraps to column 0, which holds world
    // tile 228 = 200 + 28, so the wrap alone is no fault.
    for (const auto& [o, status] : s) EXPECT_EQ(status, "green(ok)") << o;
    EXPECT_EQ(report.find("<margin>"), std::string::npos);
    EXPECT_NE(report.find("DrawMetatileAt=0x08001000  draws_recorded=256  extra_px=0\n"), std::string::npos);
    EXPECT_NE(report.find("BG1 HOFS=37 VOFS=0 (tilecol=4 tilerow=0)\n"), std::string::npos);
    // The callback holds a Thumb address while the probe was armed with the even one; the two must
    // still compare equal.
    EXPECT_NE(report.find("gMain.callback2=0x08001401  overworld=YES\n"), std::string::npos);
    EXPECT_NE(report.find("gFieldCamera @0x03000040: BEEF 1234 0000"), std::string::npos);
    EXPECT_NE(report.find("valid_slots=1024/1024  incoherent_cols=0  incoherent_rows=0\n"),
              std::string::npos);
    EXPECT_NE(report.find("SUMMARY: span=30 tiles  green=30  alias=0  wrong=0  untracked=0\n"),
              std::string::npos);
    EXPECT_EQ(last_stderr_, "[ws-probe] wrote " + (dir_ / "provenance.txt") + " (draws=256 alias=0)\n");
}

// 64 pixels add 8 tiles on each side: 30 + 16 = 46. Offset -8 reads ring column 28, which holds
// tile 224 where 192 belongs. Offset 24 reads column 28 again: the tile is right this time, but
// the column is already used.
TEST_F(Provenance, AWidenedSpanSeesTheRingWrapAsAliasesAfterTheLeftMargin) {
    arm();
    draw_whole_ring();
    const std::string report = dump(64);
    const auto s = statuses(report);
    ASSERT_EQ(s.size(), 46u);
    EXPECT_EQ(s.begin()->first, -8);
    for (const auto& [o, status] : s) {
        // The left margin's ring columns hold the right end of the view
        // (wrong owners); their second use further right is an alias.
        const char* want = o < 0 ? "RED(wrong-owner)" : o < 24 ? "green(ok)" : "YELLOW(alias)";
        EXPECT_EQ(status, want) << o;
    }
    EXPECT_NE(report.find("SUMMARY: span=46 tiles  green=24  alias=14  wrong=8  untracked=0\n"),
              std::string::npos);
    // The six incorrect central tiles are the aliases at offsets 24 to 29; the margins hold 8
    // wrong owners on the left and 8 aliases on the right.
    EXPECT_NE(report.find("  central(30 tiles): correct=24 incorrect=6   margins(16 tiles): "
                          "seam(alias|wrong|untracked)=16\n"),
              std::string::npos);
    EXPECT_NE(report.find("368px"), std::string::npos);
}

TEST_F(Provenance, ASlotNeverDrawnIsUntrackedAndADrawWrapsRoundTheRing) {
    arm();
    game_draw(1023, 7, 3);  // slots 1023, 0, 31 and 32
    const std::string report = dump(0);
    EXPECT_NE(report.find("valid_slots=4/1024"), std::string::npos);
    const auto s = statuses(report);
    EXPECT_EQ(s.at(0), "green(ok)");  // ring column 0, the reference
    EXPECT_EQ(s.at(1), "MAGENTA(untracked)");
    EXPECT_EQ(s.at(29), "MAGENTA(untracked)");
    // Slot 0 is the top right tile of the draw at slot 1023, so it reports that draw's metatile.
    EXPECT_NE(report.find("   0        0   (7,3)  7  green(ok)\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace ws_test
