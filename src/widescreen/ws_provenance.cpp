
/*
 * Notes the map coordinates each tilemap slot was last drawn with, then compares them with those a
 * widened view would need. Initialisation must come first and find a routine address; it installs
 * a function entry hook that fills the owner table in the single static Probe while the game runs.
 * A dump combines that table with the current I/O registers and guest RAM, and changes neither, so
 * it can be repeated.
 */
#include "widescreen/ws_provenance.h"
#include <cstdint>
#include <cstdio>

#include "gba/bus.h"
#include "runtime/runtime.h"
#include "widescreen/ws_guest_peek.h"

namespace corvane {

namespace {

// A grid of 32 by 32 slots, indexed row * 32 + column. It must stay a power of two, because kSlots
// - 1 serves as a mask.
constexpr int kSlots = 1024;

struct Owner {
    std::int16_t mx = 0;
    std::int16_t my = 0;
    std::uint8_t valid = 0;
};

struct Probe {
    bool initialised = false;
    bool armed = false;
    std::uint32_t routine = 0;
    std::uint32_t field_camera = 0;
    std::uint32_t gmain = 0;
    std::uint32_t cb2_overworld = 0;
    unsigned long long draws = 0;
    Owner owner[kSlots];
};

Probe p;

// Reads the routine's arguments from the guest registers at entry: slot in r1, x in r2, y in r3.
// The signed casts keep coordinates left of or above the origin, so 0xFFFF becomes -1.
void entry_hook(std::uint32_t address) {
    if (address != p.routine) return;
    ++p.draws;
    const std::uint32_t slot = g_cpu.R[1] & 0x3FFu;
    const auto mx = static_cast<std::int16_t>(g_cpu.R[2] & 0xFFFFu);
    const auto my = static_cast<std::int16_t>(g_cpu.R[3] & 0xFFFFu);
    // One metatile covers two by two tiles: slot 66 (row 2, column 2) also claims 67, 98 and 99.
    // The mask keeps the index inside the table at its end, where slot 1023 goes on to 0, 31 and
    // 32.
    for (std::uint32_t d : {0u, 1u, 32u, 33u}) p.owner[(slot + d) & (kSlots - 1)] = {mx, my, 1};
}

// Guest words the report shows only from IWRAM, where the game keeps them.
std::uint32_t iwram32(gba::GbaBus& bus, std::uint32_t address) {
    return (address >> 24) == 0x03 ? ws::peek32(bus, address) : 0;
}

std::uint16_t iwram16(gba::GbaBus& bus, std::uint32_t address) {
    return (address >> 24) == 0x03 ? ws::peek16(bus, address) : 0;
}

// Plain division rounds toward zero, which would put tile -1 in metatile 0. Here -1 and -2 both
// give -1, and -3 gives -2.
int floor_half(int j) { return j >= 0 ? j / 2 : -((1 - j) / 2); }

}  // namespace

void ws_provenance_init_from_env() {
    if (p.initialised) return;
    // Set before the address is looked at, so a call that finds no routine uses up the attempt as
    // well.
    p.initialised = true;
    // Bit 0 marks Thumb code in a function pointer. Clearing it lets the address be given either
    // way.
    const auto routine = static_cast<std::uint32_t>(ws::env_number("CORVANE_WS_PROBE_DRAWMETATILE")) & ~1u;
    if (routine == 0) return;
    p.routine = routine;
    p.field_camera = static_cast<std::uint32_t>(ws::env_number("CORVANE_WS_PROBE_FIELDCAMERA"));
    p.gmain = static_cast<std::uint32_t>(ws::env_number("CORVANE_WS_PROBE_GMAIN"));
    p.cb2_overworld =
        static_cast<std::uint32_t>(ws::env_number("CORVANE_WS_PROBE_CB2_OVERWORLD")) & ~1u;
    for (Owner& o : p.owner) o = Owner{};
    p.armed = true;
    // Installed after the settings and the table are ready, since the hook uses both. It replaces
    // any hook already there.
    g_runtime_fn_entry_hook = entry_hook;
    std::printf(
        "[ws-probe] armed: DrawMetatileAt=0x%08X fieldcamera=0x%08X gmain=0x%08X "
        "cb2_overworld=0x%08X\n",
        p.routine, p.field_camera, p.gmain, p.cb2_overworld);
    std::fflush(stdout);
}

bool ws_provenance_armed() { return p.armed; }

int ws_provenance_dump(const char* path, int extra_px) {
    if (!p.armed || !path || !*path) return 0;
    gba::GbaBus* bus = active_bus();
    if (!bus) return 0;
    std::FILE* f = std::fopen(path, "w");
    if (!f) return 0;

    const std::uint8_t* regs = bus->io.regs;
    std::fprintf(f, "# widescreen tilemap-provenance report\n");
    std::fprintf(f, "DrawMetatileAt=0x%08X  draws_recorded=%llu  extra_px=%d\n", p.routine, p.draws,
                 extra_px);
    const unsigned dispcnt = ws::io16(regs, 0x00);
    std::fprintf(f, "DISPCNT=0x%04X  mode=%u\n", dispcnt, dispcnt & 7u);
    for (unsigned n = 0; n < 4; ++n) {
        const unsigned h = ws::io16(regs, 0x10 + 4 * n);
        const unsigned v = ws::io16(regs, 0x12 + 4 * n);
        std::fprintf(f, "BG%u HOFS=%u VOFS=%u (tilecol=%u tilerow=%u)\n", n, h, v, (h >> 3) & 31u,
                     (v >> 3) & 31u);
    }
    if (p.gmain != 0) {
        // The callback is read 4 bytes into the structure, and its Thumb bit is cleared for the
        // comparison below, as it was for the configured address.
        const std::uint32_t cb2 = iwram32(*bus, p.gmain + 4);
        const bool overworld = p.cb2_overworld != 0 && (cb2 & ~1u) == p.cb2_overworld;
        std::fprintf(f, "gMain.callback2=0x%08X  overworld=%s\n", cb2,
                     overworld ? "YES" : "no/unknown");
    }
    if (p.field_camera != 0) {
        std::fprintf(f, "gFieldCamera @0x%08X:", p.field_camera);
        for (std::uint32_t i = 0; i < 12; ++i)
            std::fprintf(f, " %04X", unsigned(iwram16(*bus, p.field_camera + 2 * i)));
        std::fprintf(f, "\n");
    }

    // A column (row) is coherent when all its valid slots name one metatile x (y).
    int valid = 0;
    int incoherent_cols = 0;
    int incoherent_rows = 0;
    for (int i = 0; i < 32; ++i) {
        bool col_seen = false, row_seen = false, col_bad = false, row_bad = false;
        std::int16_t col_x = 0, row_y = 0;
        // One pass checks column i through c and row i through r. Only c adds to valid, so each
        // slot is counted once.
        for (int j = 0; j < 32; ++j) {
            const Owner& c = p.owner[j * 32 + i];
            if (c.valid) {
                ++valid;
                if (col_seen && c.mx != col_x) col_bad = true;
                col_seen = true;
                col_x = c.mx;
            }
            const Owner& r = p.owner[i * 32 + j];
            if (r.valid) {
                if (row_seen && r.my != row_y) row_bad = true;
                row_seen = true;
                row_y = r.my;
            }
        }
        incoherent_cols += col_bad;
        incoherent_rows += row_bad;
    }
    std::fprintf(f, "# owner-grid coherence (valid slots only)\n");
    std::fprintf(f, "valid_slots=%d/1024  incoherent_cols=%d  incoherent_rows=%d\n", valid,
                 incoherent_cols, incoherent_rows);

    // Background 1's scroll registers, in whole tiles, give the map column and row at the screen's
    // top left. The margin below is rounded up to whole tiles: 40 pixels give 5, 41 give 6.
    const unsigned bc = (ws::io16(regs, 0x14) >> 3) & 31u;
    const unsigned br = (ws::io16(regs, 0x16) >> 3) & 31u;
    const int e = extra_px > 0 ? (extra_px + 7) / 8 : 0;
    const Owner& ref = p.owner[br * 32 + bc];
    // If the top-left slot was never drawn, the expected columns count from 0 instead.
    const int ref_x = ref.valid ? ref.mx : 0;
    std::fprintf(f,
                 "# expanded-span alias map: BG%d, base_col=%u base_row=%u ref_world_x=%d "
                 "extra_tiles=%d\n",
                 1, bc, br, ref_x, e);
    std::fprintf(f, "# o  tmap_col  owner(wx,wy)  expected_wx  status\n");
    bool used[32] = {};
    int green = 0, alias = 0, wrong = 0, untracked = 0;
    int central_ok = 0, central_bad = 0, margin_seam = 0;
    for (int o = -e; o <= 29 + e; ++o) {
        const int j = int(bc) + o;
        const unsigned col = unsigned(j) & 31u;
        const Owner& owner = p.owner[br * 32 + col];
        // Two tiles make one metatile. With bc 5 and ref_x 10, offset 0 expects 10 + 2 - 2 = 10,
        // offset 1 expects 11, and offset -6 (j = -1) expects 10 - 1 - 2 = 7.
        const int expected = ref_x + floor_half(j) - int(bc >> 1);
        const char* status;
        bool ok = false;
        if (!owner.valid) {
            status = "MAGENTA(untracked)";
            ++untracked;
        } else if (used[col]) {
            // A column already visited is an alias even if its owner matches, since one slot
            // cannot supply two places. The walk runs left to right and the first visit claims the
            // column: with e = 5, offset 27 meets the column taken by -5.
            status = "YELLOW(alias)";
            ++alias;
        } else if (owner.mx == expected) {
            status = "green(ok)";
            ++green;
            ok = true;
        } else {
            status = "RED(wrong-owner)";
            ++wrong;
        }
        used[col] = true;
        const bool margin = o < 0 || o > 29;
        if (margin)
            margin_seam += !ok;
        else if (ok)
            ++central_ok;
        else
            ++central_bad;
        std::fprintf(f, "%4d  %7u   (%d,%d)  %d  %s%s\n", o, col, owner.mx, owner.my, expected, status,
                     margin ? "  <margin>" : "");
    }
    const int span = 30 + 2 * e;
    std::fprintf(f, "SUMMARY: span=%d tiles  green=%d  alias=%d  wrong=%d  untracked=%d\n", span,
                 green, alias, wrong, untracked);
    std::fprintf(f,
                 "  central(30 tiles): correct=%d incorrect=%d   margins(%d tiles): "
                 "seam(alias|wrong|untracked)=%d\n",
                 central_ok, central_bad, 2 * e, margin_seam);
    std::fprintf(f,
                 "  central correct + margin seam confirms: the central 240px view is drawn from\n"
                 "  the game's own 32-column tilemap ring, which cannot hold the %dpx widened span\n"
                 "  at once; the margin columns have to come from elsewhere (the tilemap sidecar).\n",
                 240 + 2 * extra_px);
    // The error flag must be read before fclose, after which the stream is gone. fclose is checked
    // too, because flushing the last buffered text can fail.
    const bool write_error = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || write_error) {
        std::fprintf(stderr, "[ws-probe] failed to write %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[ws-probe] wrote %s (draws=%llu alias=%d)\n", path, p.draws, alias);
    return 1;
}

void ws_provenance_reset_for_tests() {
    // Removes the hook only if it is still this one, leaving another's in place. Clearing the
    // whole Probe also clears initialised, which lets initialisation run again.
    if (g_runtime_fn_entry_hook == entry_hook) g_runtime_fn_entry_hook = nullptr;
    p = Probe{};
}

}  // namespace corvane
