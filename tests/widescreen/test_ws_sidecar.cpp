// The widened view's tilemap sidecar: arming, the owner grid the game's draws
// fill, the sync, the shadow-run active fill and what it leaves behind, the
// tilemap provider and the verify report.
#include <array>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "app/temp_dir.h"
#include "gba/ppu/widescreen_hooks.h"
#include "support/env_guard.h"
#include "widescreen/ws_fixture.h"
#include "widescreen/ws_sidecar.h"

namespace ws_test {
namespace {

using corvane::ws_sidecar_active_fill;
using corvane::ws_sidecar_tilemap_entry;
using test_support::EnvGuard;

class Sidecar : public WsFixture {
  protected:
    std::string dump(int extra_px = 64) {
        const std::string path = dir_ / "verify.txt";
        std::filesystem::remove(path);
        testing::internal::CaptureStderr();
        const int written = corvane::ws_sidecar_dump(path.c_str(), extra_px);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(written, 1);
        return read_file(path);
    }
    static std::string line_after(const std::string& text, const std::string& prefix) {
        const auto at = text.find(prefix);
        if (at == std::string::npos) return "(missing " + prefix + ")";
        return text.substr(at, text.find('\n', at) - at);
    }

    app_test::TempDir dir_;
};

void foreign_hook(uint32_t) {}

TEST_F(Sidecar, ArmsOnlyWithTheRoutineAndTheTableAndSaysWhy) {
    {
        EnvGuard on("CORVANE_WS_SIDECAR", "1");
        EnvGuard routine("CORVANE_WS_SC_DRAWMETATILE", "0x08001000");
        EnvGuard ptrs("CORVANE_WS_SC_TILEMAP_PTRS", nullptr);
        testing::internal::CaptureStdout();
        corvane::ws_sidecar_init_from_env();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[ws-sidecar] NOT armed: need CORVANE_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
        EXPECT_FALSE(corvane::ws_sidecar_enabled());
        EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
        EXPECT_EQ(g_ws_tilemap_provider, nullptr);
    }
    corvane::ws_sidecar_reset_for_tests();
    {
        // Without the switch the addresses alone arm nothing, silently.
        EnvGuard off("CORVANE_WS_SIDECAR", "0");
        EnvGuard routine("CORVANE_WS_SC_DRAWMETATILE", "0x08001000");
        EnvGuard ptrs("CORVANE_WS_SC_TILEMAP_PTRS", "0x03000018");
        testing::internal::CaptureStdout();
        corvane::ws_sidecar_init_from_env();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(corvane::ws_sidecar_enabled());
    }
    corvane::ws_sidecar_reset_for_tests();
    g_runtime_fn_entry_hook = foreign_hook;
    EXPECT_EQ(arm_sidecar(true),
              "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar "
              "overriding\n"
              "[ws-sidecar] armed: DrawMetatileAt=0x08001000 tilemap_ptrs=0x03000018 cache=64x32\n");
    EXPECT_TRUE(corvane::ws_sidecar_enabled());
    EXPECT_TRUE(corvane::ws_sidecar_active_mode());
    EXPECT_NE(g_runtime_fn_entry_hook, nullptr);
    EXPECT_NE(g_runtime_fn_entry_hook, foreign_hook);
    EXPECT_EQ(g_ws_tilemap_provider, ws_sidecar_tilemap_entry);
    // Once per process: a second call changes nothing and prints nothing.
    g_ws_tilemap_provider = nullptr;
    EXPECT_EQ(arm_sidecar(false), "");
    EXPECT_EQ(g_ws_tilemap_provider, nullptr);
    EXPECT_TRUE(corvane::ws_sidecar_active_mode());
}

TEST_F(Sidecar, ADrawAtTheLastSlotWrapsItsFourTilesRoundTheRing) {
    arm_sidecar(false);
    game_draw(1023, 5, 7);
    // The scan takes the world tile of the slot under BG1's scroll position.
    struct Case {
        uint16_t hofs, vofs;
        const char* origin;
    };
    for (const Case& c : {Case{31 * 8, 31 * 8, "(10,14)"}, Case{0, 0, "(11,14)"},
                          Case{31 * 8, 0, "(10,15)"}, Case{0, 8, "(11,15)"}}) {
        set_scroll(1, c.hofs, c.vofs);
        const std::string report = dump();
        EXPECT_NE(report.find("world_origin(scan)=" + std::string(c.origin)), std::string::npos)
            << c.hofs << "," << c.vofs << "\n" << report;
        EXPECT_NE(report.find("owner_slots=4/1024"), std::string::npos);
    }
}

TEST_F(Sidecar, TheSyncCachesTheEntriesOfOwnedSlotsButGivesTheProviderNothing) {
    arm_sidecar(false);
    game_draw(20 * 32, 5, 12);  // tiles (10..11, 24..25) at row 20
    set_scroll(1, 0, 10 * 8);   // origin row 14: the span row is 24
    EXPECT_NE(dump().find("   0  (10,24)  no  0x0000\n"), std::string::npos);

    corvane::ws_sidecar_sync_frame();
    const std::string report = dump();
    char want[64];
    std::snprintf(want, sizeof want, "   0  (10,24)  YES  0x%04X\n", entry_of(0, 10, 24));
    EXPECT_NE(report.find(want), std::string::npos) << report;
    std::snprintf(want, sizeof want, "   1  (11,24)  YES  0x%04X\n", entry_of(0, 11, 24));
    EXPECT_NE(report.find(want), std::string::npos) << report;
    EXPECT_NE(report.find("draws=1 syncs=1 active_calls=0 cache_filled=4/2048 extra_px=64"),
              std::string::npos);

    uint16_t out = 0;
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -8, 0, &out), 0);
    // A zero first buffer pointer skips the frame.
    bus().store32(kTable, 0);
    corvane::ws_sidecar_sync_frame();
    EXPECT_NE(dump().find("syncs=1 "), std::string::npos);
}

// The camera of the provider cases: player (57, 49) gives camera tile
// (100, 89), metatile (50, 44). BG1 scrolled so that the screen's first
// column shows world tile 100 three pixels in, its first row tile 89.
class ActiveFill : public Sidecar {
  protected:
    void SetUp() override {
        Sidecar::SetUp();
        set_coords(57, 49);
        for (uint32_t bg = 1; bg <= 3; ++bg) set_scroll(bg, 24 * 8 + 3, 11 * 8 + 5);
    }
};

TEST_F(ActiveFill, TheProviderAnswersFromTheCacheOnlyWithACameraAndAKey) {
    arm_sidecar(true);
    uint16_t out = 0xFFFF;
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -8, 0, &out), 0);  // before the first fill
    ws_sidecar_active_fill();
    EXPECT_EQ(g_ws_pillarbox, 0);

    struct Case {
        uint32_t bg;
        int32_t x, y;
        int answer;
        int32_t wx, wy;  // the world tile answered
    };
    const Case cases[] = {
        {1, -1, 0, 1, 100, 89},     // the camera's own metatile, half in the margin
        {1, -4, 0, 1, 99, 89},      {1, -64, 0, 1, 92, 89},   // left margin to its edge
        {2, -64, 159, 1, 92, 109},  {3, 240, 0, 1, 130, 89},  // every layer, the right margin
        {1, 303, 100, 1, 138, 102}, {1, -68, 0, 0, 0, 0},     // beyond the fill
        {0, -8, 0, 0, 0, 0},        {4, -8, 0, 0, 0, 0},      // not backgrounds 1 to 3
        {1, -513, 0, 0, 0, 0},  // world tile 36, whose cache position holds tile 100
    };
    for (const Case& c : cases) {
        out = 0xFFFF;
        EXPECT_EQ(ws_sidecar_tilemap_entry(c.bg, c.x, c.y, &out), c.answer)
            << "bg " << c.bg << " at " << c.x << "," << c.y;
        if (c.answer == 1)
            EXPECT_EQ(out, entry_of(int(c.bg) - 1, c.wx, c.wy)) << c.x << "," << c.y;
        else
            EXPECT_EQ(out, 0xFFFF);
    }
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -8, 0, nullptr), 0);
}

TEST_F(ActiveFill, CameraOffsetsComeFromTheEnvironmentAndZeroKeepsTheDefault) {
    // Centre 16 puts the camera two tiles further left; a scroll-to-world
    // offset of 0 keeps 12.
    arm_sidecar(true, kTable, {{"CORVANE_WS_SC_CENTERX", "0x10"}, {"CORVANE_WS_SC_C2X", "0"}});
    ws_sidecar_active_fill();
    uint16_t out = 0;
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -80, 0, &out), 1);
    EXPECT_EQ(out, entry_of(0, 90, 89));
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -1, 0, &out), 0);
}

TEST_F(ActiveFill, LeavesTheCpuThePointerTableAndTheScratchAreasAsTheyWere) {
    arm_sidecar(true);
    // Scratch video RAM with content of the game's, a halted CPU, a pending
    // frame and some shadow time from before.
    for (uint32_t i = 0; i < 0x1800; ++i) bus().vram[0xC000 + i] = uint8_t(i * 13 + 1);
    const std::vector<uint8_t> vram(bus().vram, bus().vram + gba::GbaBus::kVramSize);
    const std::vector<uint8_t> buffers(bus().ewram, bus().ewram + 0x1800);
    std::array<uint8_t, 12> table{};
    std::memcpy(table.data(), bus().iwram + (kTable & 0x7FFF), 12);
    g_cpu.R[5] = 0x12345678;
    g_cpu.cpsr = runtime_test::kModeSystem | 0x60000000u;
    bus().io.halted = true;
    g_runtime_shadow_cycles = 77;
    const ArmCpuState cpu = g_cpu;
    const uint64_t cycles = g_runtime_cycles;
    const uint32_t depth = runtime_call_stack_depth();

    ws_sidecar_active_fill();

    // 13 rows of 5 left and 5 right metatiles, all drawn despite the halt.
    EXPECT_EQ(g_routine_runs, 13 * 10);
    EXPECT_EQ(std::memcmp(&g_cpu, &cpu, sizeof cpu), 0);
    EXPECT_EQ(std::memcmp(bus().vram, vram.data(), vram.size()), 0);
    EXPECT_EQ(std::memcmp(bus().ewram, buffers.data(), buffers.size()), 0);
    EXPECT_EQ(std::memcmp(bus().iwram + (kTable & 0x7FFF), table.data(), 12), 0);
    EXPECT_EQ(g_runtime_shadow_tick, 0);
    EXPECT_EQ(g_runtime_shadow_cycles, 77u);
    EXPECT_EQ(g_runtime_cycles, cycles);
    EXPECT_EQ(runtime_call_stack_depth(), depth);
    EXPECT_TRUE(bus().io.halted);

    // What is cached is not drawn again.
    ws_sidecar_active_fill();
    EXPECT_EQ(g_routine_runs, 13 * 10);
    EXPECT_NE(dump().find("active_calls=130 "), std::string::npos);
}

TEST_F(ActiveFill, ATableOutsideIwramDrawsIntoTheGameBuffersAndPutsThemBack) {
    arm_sidecar(true, kEwramTable);
    for (uint32_t i = 0; i < 0x1800; ++i) bus().ewram[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> ewram(bus().ewram, bus().ewram + gba::GbaBus::kEwramSize);
    const std::vector<uint8_t> vram(bus().vram, bus().vram + gba::GbaBus::kVramSize);
    ws_sidecar_active_fill();
    EXPECT_EQ(g_routine_runs, 13 * 10);
    EXPECT_EQ(std::memcmp(bus().vram, vram.data(), vram.size()), 0);
    // The stack word the routine pushed lies in IWRAM; EWRAM is the game's.
    EXPECT_EQ(std::memcmp(bus().ewram, ewram.data(), ewram.size()), 0);
    uint16_t out = 0;
    ASSERT_EQ(ws_sidecar_tilemap_entry(2, -64, 0, &out), 1);
    EXPECT_EQ(out, entry_of(1, 92, 89));
}

TEST_F(ActiveFill, OutsideOverworldPlayOnlyThePillarboxChanges) {
    arm_sidecar(true);
    bus().store32(kMainState + 4, kMenu | 1);
    const std::vector<uint8_t> iwram(bus().iwram, bus().iwram + gba::GbaBus::kIwramSize);
    const std::vector<uint8_t> vram(bus().vram, bus().vram + gba::GbaBus::kVramSize);
    const ArmCpuState cpu = g_cpu;
    ws_sidecar_active_fill();
    EXPECT_EQ(g_ws_pillarbox, 1);
    EXPECT_EQ(g_routine_runs, 0);
    EXPECT_EQ(std::memcmp(&g_cpu, &cpu, sizeof cpu), 0);
    EXPECT_EQ(std::memcmp(bus().iwram, iwram.data(), iwram.size()), 0);
    EXPECT_EQ(std::memcmp(bus().vram, vram.data(), vram.size()), 0);
    uint16_t out = 0;
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -8, 0, &out), 0);

    bus().store32(kMainState + 4, kOverworld | 1);
    ws_sidecar_active_fill();
    EXPECT_EQ(g_ws_pillarbox, 0);
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -8, 0, &out), 1);

    // Without a map loaded the camera is given up.
    bus().store32(kMapHeaderPtr, 0);
    ws_sidecar_active_fill();
    EXPECT_EQ(ws_sidecar_tilemap_entry(1, -8, 0, &out), 0);
}

TEST_F(ActiveFill, TheVerifyReportFillsFirstInActiveModeAndResolvesTheWholeSpan) {
    arm_sidecar(true);
    // Ring column 0, row 0 holds world tile (100, 88): the world origin. The
    // sync caches the central columns, the fill inside the dump the margins.
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c) game_draw(uint32_t(64 * r + 2 * c), 50 + c, 44 + r);
    set_scroll(1, 0, 0);
    corvane::ws_sidecar_sync_frame();
    const std::string report = dump(64);
    EXPECT_EQ(line_after(report, "BG1 hofs"), "BG1 hofs=0 vofs=0  world_origin(scan)=(100,88)");
    EXPECT_EQ(line_after(report, "world_origin(center"), "world_origin(center-sample)=(100,88)  == scan");
    EXPECT_EQ(line_after(report, "BG1CNT"), "BG1CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)");
    EXPECT_EQ(line_after(report, "  -8  "), "  -8  (92,98)  YES  " + [] {
                  char b[16];
                  std::snprintf(b, sizeof b, "0x%04X", entry_of(0, 92, 98));
                  return std::string(b);
              }() + "  <margin>");
    EXPECT_EQ(line_after(report, "SUMMARY"),
              "SUMMARY: span=46  resolved_from_cache=46  world_tiles_consecutive(no-alias)=YES");
}

TEST_F(Sidecar, TheReportIsWrittenOnlyWhenItCanBe) {
    EXPECT_EQ(corvane::ws_sidecar_dump((dir_ / "a.txt").c_str(), 0), 0);  // not armed
    arm_sidecar(false);
    EXPECT_EQ(corvane::ws_sidecar_dump("", 0), 0);
    EXPECT_EQ(corvane::ws_sidecar_dump((dir_ / "no_such_dir/a.txt").c_str(), 0), 0);
    corvane::set_active_bus(nullptr);
    EXPECT_EQ(corvane::ws_sidecar_dump((dir_ / "a.txt").c_str(), 0), 0);
    corvane::set_active_bus(bus_.get());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.txt"));
    // Before any draw the report stops after the registers.
    const std::string report = dump(0);
    EXPECT_NE(report.find("central slot not owned yet (no field draw seen)\n"), std::string::npos);
    EXPECT_EQ(report.find("SUMMARY"), std::string::npos);
}

}  // namespace
}  // namespace ws_test
