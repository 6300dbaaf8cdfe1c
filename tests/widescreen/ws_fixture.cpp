#include "widescreen/ws_fixture.h"

#include <fstream>
#include <sstream>

#include "gba/ppu/widescreen_hooks.h"
#include "support/env_guard.h"
#include "widescreen/ws_provenance.h"
#include "widescreen/ws_sidecar.h"

namespace ws_test {

int g_routine_runs = 0;
uint32_t g_table = kTable;

namespace {

// The routine as translated code: the entry hook, then r1 = slot, r2 = x,
// r3 = y, the four entries of each layer through the pointer table, some
// time, a push below SP, registers and flags clobbered, and a return to LR.
void draw_metatile() {
    // The hook gets only the address, so it has to run while R1 to R3 still hold the slot and
    // coordinates; they are overwritten below.
    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(kRoutine);
    GUEST_INSN(kRoutine);
    ++g_routine_runs;
    const uint32_t slot = g_cpu.R[1] & 0x3FFu;
    // Unsigned doubling keeps negative coordinates: 0xFFFFFFFF becomes 0xFFFFFFFE, which is -2.
    const auto tx = int32_t(2u * g_cpu.R[2]);
    const auto ty = int32_t(2u * g_cpu.R[3]);
    // Right neighbour, tile below and its right neighbour in a map 32 tiles wide. From slot 1023
    // the mask gives 1023, 0, 31 and 32.
    static constexpr uint32_t kQuad[4] = {0, 1, 32, 33};
    for (int q = 0; q < 4; ++q) {
        for (int l = 0; l < 3; ++l) {
            // Read afresh for each entry, so a caller that changes the table's pointers redirects
            // the drawing.
            const uint32_t buffer = bus_read_u32(g_table + 4u * l);
            bus_write_u16(buffer + 2 * ((slot + kQuad[q]) & 0x3FFu),
                          entry_of(l, tx + (q & 1), ty + (q >> 1)));
        }
        runtime_tick(40);
    }
    GUEST_INSN(kRoutine + 2);
    bus_write_u32(g_cpu.R[13] - 4, 0xDEADBEEF);
    g_cpu.R[0] = g_cpu.R[1] = g_cpu.R[2] = g_cpu.R[3] = 0x5A5A5A5A;
    // Flips N, Z, C and V, so a caller that fails to restore the flags always shows a difference.
    g_cpu.cpsr ^= 0xF0000000u;
    runtime_tick(3);
    GUEST_INSN(kRoutine + 4);
    if (runtime_call_should_return(g_cpu.R[14])) return;
    runtime_dispatch_with_exchange(g_cpu.R[14]);
}

}  // namespace

void WsFixture::SetUp() {
    RuntimeCore::SetUp();
    corvane::ws_sidecar_reset_for_tests();
    corvane::ws_provenance_reset_for_tests();
    ws_reset_hooks();
    install_tables({{kRoutine, 1, 0, draw_metatile}});
    g_routine_runs = 0;
    g_table = kTable;
    // Both tables name the same buffers, so a test can arm with either one.
    for (uint32_t l = 0; l < 3; ++l) {
        bus().store32(kTable + 4 * l, kBuffers[l]);
        bus().store32(kEwramTable + 4 * l, kBuffers[l]);
    }
    bus().store32(kMapHeaderPtr, kMapHeader);
    bus().store32(kMainState + 4, kOverworld | 1);
    // The routine writes a word at SP - 4, so SP must point into IWRAM.
    g_cpu.R[13] = 0x03007F00;
}

void WsFixture::TearDown() {
    corvane::ws_sidecar_reset_for_tests();
    corvane::ws_provenance_reset_for_tests();
    ws_reset_hooks();
    RuntimeCore::TearDown();
}

std::string WsFixture::arm_sidecar(bool active, uint32_t table,
                                   std::initializer_list<std::pair<const char*, const char*>> extra) {
    using test_support::EnvGuard;
    // The routine must draw through the same table the sidecar is told about.
    g_table = table;
    char table_text[16];
    std::snprintf(table_text, sizeof table_text, "0x%08X", table);
    EnvGuard on("CORVANE_WS_SIDECAR", "1");
    EnvGuard routine("CORVANE_WS_SC_DRAWMETATILE", "0x08001000");
    EnvGuard ptrs("CORVANE_WS_SC_TILEMAP_PTRS", table_text);
    EnvGuard header("CORVANE_WS_SC_MAPHEADER", "0x03000014");
    EnvGuard gmain("CORVANE_WS_SC_GMAIN", "0x03000000");
    EnvGuard overworld("CORVANE_WS_SC_CB2_OVERWORLD", "0x08001401");
    EnvGuard coords("CORVANE_WS_SC_CURCOORDS", "0x03000010");
    EnvGuard mode("CORVANE_WS_SC_ACTIVE", active ? "1" : nullptr);
    EnvGuard log("CORVANE_WS_SC_LOGDM", nullptr);
    std::vector<std::unique_ptr<EnvGuard>> more;
    // Set after the fixed values, so an extra setting wins over a default of the same name.
    for (const auto& [name, value] : extra) more.push_back(std::make_unique<EnvGuard>(name, value));
    testing::internal::CaptureStdout();
    corvane::ws_sidecar_init_from_env();
    return testing::internal::GetCapturedStdout();
}

void WsFixture::game_draw(uint32_t slot, int32_t mx, int32_t my) {
    g_cpu.R[1] = slot;
    g_cpu.R[2] = uint32_t(mx);
    g_cpu.R[3] = uint32_t(my);
    // The same odd Thumb address goes into R14, the pushed return and the cancel, so the routine's
    // return check can recognise its caller.
    g_cpu.R[14] = 0x08000101;
    g_cpu.cpsr |= ARM_CPSR_T;
    runtime_call_push_return(0x08000101);
    runtime_dispatch(kRoutine | 1);
    runtime_call_cancel_return(0x08000101);
}

void WsFixture::set_scroll(uint32_t bg, uint16_t hofs, uint16_t vofs) {
    // Each background has two 16-bit scroll registers, horizontal first: BG1 uses 0x14 and 0x16.
    bus().io.write16(0x10 + 4 * bg, hofs);
    bus().io.write16(0x12 + 4 * bg, vofs);
}

void WsFixture::set_coords(int16_t x, int16_t y) {
    bus().store16(kCoords, uint16_t(x));
    bus().store16(kCoords + 2, uint16_t(y));
}

// A file that cannot be opened gives an empty string.
std::string WsFixture::read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace ws_test
