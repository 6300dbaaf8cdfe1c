// A machine for the widened view's tilemap probes: the runtime fixture with
// a stand-in for a game's metatile-drawing routine installed as translated
// code, its three tilemap buffers, pointer table, map header word, main
// state and player position laid out in guest memory, and the probes
// forgotten before and after every test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "runtime_core/runtime_fixture.h"

namespace ws_test {

inline constexpr uint32_t kRoutine = 0x08001000;
inline constexpr uint32_t kMainState = 0x03000000;
inline constexpr uint32_t kCoords = 0x03000010;
inline constexpr uint32_t kMapHeaderPtr = 0x03000014;
inline constexpr uint32_t kTable = 0x03000018;   // in IWRAM: redirected
inline constexpr uint32_t kEwramTable = 0x02003000;  // elsewhere: not redirected
inline constexpr uint32_t kBuffers[3] = {0x02000000, 0x02000800, 0x02001000};
inline constexpr uint32_t kMapHeader = 0x08100000;
inline constexpr uint32_t kOverworld = 0x08001400;
inline constexpr uint32_t kMenu = 0x08001800;

// What the stand-in routine writes for world tile (wx, wy) on layer l
// (0..2 for BG1..BG3): unique within the tests' world.
inline uint16_t entry_of(int l, int32_t wx, int32_t wy) {
    return uint16_t(((l + 1) << 12) | ((wx & 0x3F) << 6) | (wy & 0x3F));
}

// How many times the stand-in routine has run, and the game's pointer table
// it reads.
extern int g_routine_runs;
extern uint32_t g_table;

class WsFixture : public runtime_test::RuntimeCore {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Arms the sidecar with the addresses above (the pointer table at
    // `table`) plus `extra` variables; returns what it printed.
    std::string arm_sidecar(bool active, uint32_t table = kTable,
                            std::initializer_list<std::pair<const char*, const char*>> extra = {});
    // One draw of metatile (mx, my) at `slot` by the game itself.
    static void game_draw(uint32_t slot, int32_t mx, int32_t my);
    void set_scroll(uint32_t bg, uint16_t hofs, uint16_t vofs);
    void set_coords(int16_t x, int16_t y);
    static std::string read_file(const std::string& path);
};

}  // namespace ws_test
