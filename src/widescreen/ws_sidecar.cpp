
/*
 * Keeps a grid of tilemap entries indexed by world tile and answers lookups for margin pixels from
 * it. The entry hook notes which world tile a slot is about to hold, the frame sync copies such
 * slots from guest memory into the grid, and the active fill runs the guest routine for metatiles
 * the grid lacks. The state lives in one record, s, with no lock around it. The order is to arm
 * from the environment, run the fill, which also places the camera, and then serve lookups: until
 * a fill has placed the camera the provider answers 0.
 */
#include "widescreen/ws_sidecar.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_switch.h"
#include "gba/bus.h"
#include "gba/ppu/widescreen_hooks.h"
#include "runtime/runtime.h"
#include "widescreen/ws_guest_peek.h"

namespace corvane {

namespace {

// A map of 32 by 32 slots, two bytes each. own() wraps slot numbers with a mask, so this has to
// stay a power of two.
constexpr int kSlots = 1024;
// World tiles find their row and column by masking, so both sizes must be powers of two. They must
// also hold one whole fill: 13 metatile rows are 26 tiles, and metatile columns c0 - 4 to c0 + 19
// span 48, so no two tiles of one fill share a position.
constexpr int kRows = 32;
constexpr int kCols = 64;
constexpr int kLayers = 3;
// World tile (-1, -1) packs to this same value, so an equal key alone does not prove that an entry
// is present; cached() reads the valid flag as well.
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

// The return address of a shadow draw: nothing guest code can reach, so the
// routine's own return is the only dispatch that matches it on the
// call-return stack.
constexpr std::uint32_t kShadowReturn = 0xF0000001u;

// Where shadow draws write when the game's pointer table can be pointed
// elsewhere: three areas of video RAM the game's frame does not depend on.
// A draw at slot 0 touches only slots 0, 1, 32 and 33, all inside the first
// 128 bytes, which are put back afterwards.
constexpr std::uint32_t kScratch[kLayers] = {0x0600C000u, 0x0600C800u, 0x0600D000u};
constexpr std::uint32_t kScratchSaved = 128;
// The slots a draw at slot 0 writes, and the world tile each holds relative
// to the metatile's top-left tile.
constexpr std::uint32_t kQuadSlot[4] = {0, 1, 32, 33};
constexpr int kQuadDx[4] = {0, 1, 0, 1};
constexpr int kQuadDy[4] = {0, 0, 1, 1};

// The world tile last drawn into a tilemap slot. Coordinates are cut to 16 bits, and they mean
// nothing while valid is 0.
struct Owner {
    std::int16_t wx = 0;
    std::int16_t wy = 0;
    std::uint8_t valid = 0;
};

// Guest addresses and tuning values read once while arming. An address of 0 means it was not
// given, and the step that needs it is then skipped.
struct Settings {
    std::uint32_t routine = 0;
    std::uint32_t ptr_table = 0;
    std::uint32_t map_header = 0;
    std::uint32_t gmain = 0;
    std::uint32_t cb2_overworld = 0;
    std::uint32_t cur_coords = 0;
    bool active = false;
    bool log_draws = false;
    // Tiles from the camera's left and top edge to the position read from cur_coords, subtracted
    // in the active fill.
    std::int32_t center_x = 14;
    std::int32_t center_y = 9;
    // Added to the scroll position in tiles to give a world tile that is right except for whole
    // laps of 32, which near_camera() then settles.
    std::int32_t c2x = 12;
    std::int32_t c2y = 14;
};

struct Sidecar {
    bool initialised = false;
    bool armed = false;
    // True while shadow draws run. The entry hook then ignores the routine; otherwise slots 0, 1,
    // 32 and 33 would be credited with margin tiles that the game never put there.
    bool filling = false;
    Settings cfg;
    Owner owner[kSlots];
    std::uint16_t cache[kLayers][kRows][kCols] = {};
    std::uint8_t valid[kRows][kCols] = {};
    std::uint32_t key[kRows][kCols] = {};
    // Set by the active fill and cleared when the map header or the coordinates are not available.
    // The provider reads cam_x, cam_y and io only while it is true.
    bool cam_valid = false;
    std::int32_t cam_x = 0;
    std::int32_t cam_y = 0;
    const std::uint8_t* io = nullptr;
    unsigned long long draws = 0;
    unsigned long long syncs = 0;
    // Counts shadow runs of the routine, one for each metatile drawn, not calls of the active
    // fill.
    unsigned long long active_calls = 0;
    unsigned long long fills = 0;
    unsigned long long provider_calls = 0;
    unsigned long long provider_hits = 0;
};

Sidecar s;

// Packs y into the upper and x into the lower 16 bits: (3, 5) gives 0x00050003 and (-1, 2) gives
// 0x0002FFFF. Without the mask the sign bits of a negative x would overwrite y.
std::uint32_t world_key(std::int32_t wx, std::int32_t wy) {
    return (static_cast<std::uint32_t>(wy) << 16) | (static_cast<std::uint32_t>(wx) & 0xFFFFu);
}

void clear_grids() {
    for (Owner& o : s.owner) o = Owner{};
    std::memset(s.cache, 0, sizeof s.cache);
    std::memset(s.valid, 0, sizeof s.valid);
    // Zero would not do as the empty mark here, because it is the key of world tile (0, 0).
    for (auto& row : s.key)
        for (std::uint32_t& k : row) k = kNoKey;
}

// The newest draw into a slot replaces the former owner. Slot numbers past the end wrap round:
// 1023 + 33 becomes 32.
void own(std::uint32_t slot, std::int32_t wx, std::int32_t wy) {
    Owner& o = s.owner[slot & (kSlots - 1)];
    o.wx = static_cast<std::int16_t>(wx);
    o.wy = static_cast<std::int16_t>(wy);
    o.valid = 1;
}

// Raises the fill count only when a position is filled for the first time; refreshing an entry
// leaves it alone. Flags drop back to 0 only through clear_grids().
void mark_valid(int row, int col) {
    if (!s.valid[row][col]) {
        s.valid[row][col] = 1;
        ++s.fills;
    }
}

// Replaces whatever tile held the position before. Tile (70, -1) goes to column 6, row 31, the
// same place as tile (6, 31), and only the key tells which of them is there.
void store_keyed(std::int32_t wx, std::int32_t wy, const std::uint16_t entry[kLayers]) {
    const int row = wy & (kRows - 1);
    const int col = wx & (kCols - 1);
    for (int l = 0; l < kLayers; ++l) s.cache[l][row][col] = entry[l];
    s.key[row][col] = world_key(wx, wy);
    mark_valid(row, col);
}

bool cached(std::int32_t wx, std::int32_t wy) {
    const int row = wy & (kRows - 1);
    const int col = wx & (kCols - 1);
    return s.valid[row][col] && s.key[row][col] == world_key(wx, wy);
}

// Runs when a guest function is entered, while the arguments are still in the registers: the slot
// in R1 and the metatile column and row in R2 and R3. It records owners only, since the routine
// has yet to write the entries; the frame sync collects those later.
void entry_hook(std::uint32_t address) {
    if (address != s.cfg.routine || s.filling) return;
    const std::uint32_t slot = g_cpu.R[1] & 0x3FFu;
    const auto mx = static_cast<std::int32_t>(g_cpu.R[2]);
    const auto my = static_cast<std::int32_t>(g_cpu.R[3]);
    // Doubling happens in unsigned arithmetic, which wraps without undefined behaviour and still
    // suits negative columns: -3 becomes -6.
    const auto tx = static_cast<std::int32_t>(2u * g_cpu.R[2]);
    const auto ty = static_cast<std::int32_t>(2u * g_cpu.R[3]);
    if (s.cfg.log_draws) {
        std::printf("[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", slot, slot & 31u,
                    slot >> 5, mx, my, tx, ty);
        std::fflush(stdout);
    }
    ++s.draws;
    // A metatile is two by two tiles. Metatile (5, 3) drawn at slot 66 gives slots 66 and 67 the
    // tiles (10, 6) and (11, 6), and slots 98 and 99 the tiles (10, 7) and (11, 7).
    for (int q = 0; q < 4; ++q) own(slot + kQuadSlot[q], tx + kQuadDx[q], ty + kQuadDy[q]);
}

// A value of 0 counts as not given and yields the fallback.
std::int32_t offset_or(const char* name, std::int32_t fallback) {
    const std::int64_t n = ws::env_number(name);
    return n != 0 ? static_cast<std::int32_t>(n) : fallback;
}

std::uint32_t address_of(const char* name) { return static_cast<std::uint32_t>(ws::env_number(name)); }

// Moves a scroll-derived tile base by whole ring widths (32 tiles) until it
// lies within 16 tiles of the camera, which tells which lap of the ring the
// screen shows.
std::int32_t near_camera(std::int32_t base, std::int32_t cam) {
    // Adding 31 before the division rounds the number of laps up, so the result just enters the
    // window. With the camera at 100 the window is 84 to 116: base 5 moves up 3 laps to 101, and
    // base 130 moves down one to 98.
    const std::int32_t lo = cam - 16;
    const std::int32_t hi = cam + 16;
    if (base < lo) return base + ((lo - base + 31) / 32) * 32;
    if (base > hi) return base - ((base - hi + 31) / 32) * 32;
    return base;
}

// One shadow draw of metatile (m, r) at slot 0, read back from the areas the
// routine wrote into the cache with keys.
void shadow_draw(const ArmCpuState& cpu, std::uint32_t header, const std::uint32_t target[kLayers],
                 gba::GbaBus& bus, std::int32_t m, std::int32_t r) {
    const std::int32_t tx = 2 * m;
    const std::int32_t ty = 2 * r;
    // Looking at the top-left tile is enough, because the four tiles of a metatile are stored, and
    // displaced by another metatile, together.
    if (cached(tx, ty)) return;
    // Each run starts from the same captured registers, so what one run leaves behind, the stack
    // pointer included, cannot reach the next.
    g_cpu = cpu;
    g_cpu.R[0] = header;
    g_cpu.R[1] = 0;
    g_cpu.R[2] = static_cast<std::uint32_t>(m);
    g_cpu.R[3] = static_cast<std::uint32_t>(r);
    g_cpu.R[14] = kShadowReturn;
    g_cpu.R[15] = s.cfg.routine;
    // The routine is Thumb code. Its stored address has bit 0 cleared for the hook's comparison,
    // so the state bit is set here and bit 0 is put back for the dispatch.
    g_cpu.cpsr |= ARM_CPSR_T;
    runtime_call_push_return(kShadowReturn);
    runtime_dispatch(s.cfg.routine | 1u);
    runtime_call_cancel_return(kShadowReturn);
    // The entries must be read before the next draw, which writes over the same four slots. Slot
    // 33 lies at byte 66, within the saved range.
    for (int q = 0; q < 4; ++q) {
        std::uint16_t entry[kLayers];
        for (int l = 0; l < kLayers; ++l) entry[l] = ws::peek16(bus, target[l] + 2 * kQuadSlot[q]);
        store_keyed(tx + kQuadDx[q], ty + kQuadDy[q], entry);
    }
    ++s.active_calls;
}

// Steps 4 to 6 of the active fill: the margin metatiles around camera
// metatile (c0, r0) that the cache lacks, drawn by the game's routine in
// shadow mode, with everything the runs touched put back.
void fill_margins(gba::GbaBus& bus, std::uint32_t header, std::int32_t c0, std::int32_t r0) {
    // Serves both as the starting state of the shadow draws and as the state put back at the end,
    // so the guest resumes with its registers unchanged.
    const ArmCpuState cpu = g_cpu;
    std::uint32_t target[kLayers];
    for (int l = 0; l < kLayers; ++l) target[l] = ws::peek32(bus, s.cfg.ptr_table + 4u * l);

    // A table in IWRAM is pointed at the scratch areas. Otherwise the routine
    // draws into the game's own buffers, whose first bytes are then the ones
    // to keep and put back.
    std::uint8_t* table = ws::guest_bytes(bus, s.cfg.ptr_table, 4 * kLayers);
    const bool redirect = table && (s.cfg.ptr_table >> 24) == 0x03;
    std::uint8_t table_saved[4 * kLayers];
    if (redirect) {
        std::memcpy(table_saved, table, sizeof table_saved);
        for (int l = 0; l < kLayers; ++l) {
            target[l] = kScratch[l];
            std::memcpy(table + 4 * l, &kScratch[l], 4);
        }
    }
    std::uint8_t* area[kLayers];
    std::uint8_t area_saved[kLayers][kScratchSaved];
    // The copies have to be taken before the first draw. An area with no host pointer is left out
    // here and again when the bytes are put back.
    for (int l = 0; l < kLayers; ++l) {
        area[l] = ws::guest_bytes(bus, target[l], kScratchSaved);
        if (area[l]) std::memcpy(area_saved[l], area[l], kScratchSaved);
    }

    // The earlier tick setting and cycle count are kept and put back, so the runs leave neither
    // changed.
    const int shadow_was = g_runtime_shadow_tick;
    const std::uint64_t shadow_cycles_were = g_runtime_shadow_cycles;
    runtime_set_shadow_tick(1);
    s.filling = true;
    // The camera's own column c0 is half in the left margin whenever the view
    // stands between two metatiles, just as c0 + 15 is on the right.
    for (std::int32_t r = r0 - 1; r <= r0 + 11; ++r) {
        for (std::int32_t m = c0 - 4; m <= c0; ++m) shadow_draw(cpu, header, target, bus, m, r);
        for (std::int32_t m = c0 + 15; m <= c0 + 19; ++m) shadow_draw(cpu, header, target, bus, m, r);
    }
    s.filling = false;
    runtime_set_shadow_tick(shadow_was);
    g_runtime_shadow_cycles = shadow_cycles_were;

    for (int l = kLayers - 1; l >= 0; --l)
        if (area[l]) std::memcpy(area[l], area_saved[l], kScratchSaved);
    if (redirect) std::memcpy(table, table_saved, sizeof table_saved);
    g_cpu = cpu;
}

// Indexed by the top two bits of a background control register, as they apply to text backgrounds.
const char* const kSizeNames[4] = {"256x256", "512x256", "256x512", "512x512"};

// -16..15: the shorter way round the 32-slot ring.
int ring_diff(int d) { return ((d + 16) & 31) - 16; }

int valid_cache_positions() {
    int n = 0;
    for (const auto& row : s.valid)
        for (std::uint8_t v : row) n += v;
    return n;
}

}  // namespace

void ws_sidecar_init_from_env() {
    if (s.initialised) return;
    // Set before the checks below, so a first call that finds the sidecar switched off or an
    // address missing also counts: later calls change nothing until a reset.
    s.initialised = true;
    if (ws::env_number("CORVANE_WS_SIDECAR") == 0) return;
    Settings& c = s.cfg;
    c.routine = address_of("CORVANE_WS_SC_DRAWMETATILE") & ~1u;
    c.ptr_table = address_of("CORVANE_WS_SC_TILEMAP_PTRS");
    c.map_header = address_of("CORVANE_WS_SC_MAPHEADER");
    c.gmain = address_of("CORVANE_WS_SC_GMAIN");
    c.cb2_overworld = address_of("CORVANE_WS_SC_CB2_OVERWORLD") & ~1u;
    c.active = env::on_when_nonempty_not_leading_zero("CORVANE_WS_SC_ACTIVE");
    c.log_draws = env::on_when_nonempty_not_leading_zero("CORVANE_WS_SC_LOGDM");
    c.cur_coords = address_of("CORVANE_WS_SC_CURCOORDS");
    c.center_x = offset_or("CORVANE_WS_SC_CENTERX", 14);
    c.center_y = offset_or("CORVANE_WS_SC_CENTERY", 9);
    c.c2x = offset_or("CORVANE_WS_SC_C2X", 12);
    c.c2y = offset_or("CORVANE_WS_SC_C2Y", 14);
    // Only these two addresses are needed to arm. Without the map header the active fill does
    // nothing, without the coordinates it places no camera, and without both gmain and
    // cb2_overworld it skips the overworld test.
    if (c.routine == 0 || c.ptr_table == 0) {
        std::printf("[ws-sidecar] NOT armed: need CORVANE_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
        std::fflush(stdout);
        return;
    }
    clear_grids();
    if (g_runtime_fn_entry_hook && g_runtime_fn_entry_hook != entry_hook)
        std::printf(
            "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar "
            "overriding\n");
    s.armed = true;
    g_runtime_fn_entry_hook = entry_hook;
    g_ws_tilemap_provider = ws_sidecar_tilemap_entry;
    std::printf("[ws-sidecar] armed: DrawMetatileAt=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n",
                c.routine, c.ptr_table, kCols, kRows);
    std::fflush(stdout);
}

bool ws_sidecar_enabled() { return s.armed; }

bool ws_sidecar_active_mode() { return s.armed && s.cfg.active; }

void ws_sidecar_sync_frame() {
    if (!s.armed) return;
    gba::GbaBus* bus = active_bus();
    if (!bus) return;
    std::uint32_t buffer[kLayers];
    for (int l = 0; l < kLayers; ++l) buffer[l] = ws::peek32(*bus, s.cfg.ptr_table + 4u * l);
    // A zero pointer means there is no tilemap buffer to read, so this frame is left out and the
    // sync count stays as it is.
    if (buffer[0] == 0) return;
    for (std::uint32_t slot = 0; slot < kSlots; ++slot) {
        const Owner& o = s.owner[slot];
        if (!o.valid) continue;
        const int row = o.wy & (kRows - 1);
        const int col = o.wx & (kCols - 1);
        // Slot numbers become byte offsets by doubling. No key is written here: an entry copied
        // this way is marked by the valid flag, which is what the report goes by.
        for (int l = 0; l < kLayers; ++l) s.cache[l][row][col] = ws::peek16(*bus, buffer[l] + 2 * slot);
        mark_valid(row, col);
    }
    ++s.syncs;
}

// Does not look at the active setting itself; the choice of mode lies with the caller.
void ws_sidecar_active_fill() {
    if (!s.armed || s.cfg.map_header == 0) return;
    gba::GbaBus* bus = active_bus();
    if (!bus) return;
    if (s.cfg.gmain != 0 && s.cfg.cb2_overworld != 0) {
        // Bit 0 of a Thumb function pointer is only the state mark, so it is masked off before
        // comparing with the stored address, which lacks it too.
        if ((ws::peek32(*bus, s.cfg.gmain + 4) & ~1u) != s.cfg.cb2_overworld) {
            g_ws_pillarbox = 1;
            return;
        }
        g_ws_pillarbox = 0;
    }
    const std::uint32_t header = ws::peek32(*bus, s.cfg.map_header);
    if (s.cfg.cur_coords == 0 || header == 0) {
        // Makes the provider answer 0 instead of working from an older camera position.
        s.cam_valid = false;
        return;
    }
    // The coordinates are signed 16-bit metatile positions, doubled to tiles. With the default
    // offsets, (10, 7) gives tile (20, 14) and the camera (6, 5).
    const std::int32_t px = 2 * static_cast<std::int16_t>(ws::peek16(*bus, s.cfg.cur_coords));
    const std::int32_t py = 2 * static_cast<std::int16_t>(ws::peek16(*bus, s.cfg.cur_coords + 2));
    s.cam_x = px - s.cfg.center_x;
    s.cam_y = py - s.cfg.center_y;
    s.cam_valid = true;
    s.io = bus->io.regs;
    // The shift rounds down below zero as well: camera tile -3 lies in metatile -2, where a
    // division by 2 would give -1.
    fill_margins(*bus, header, s.cam_x >> 1, s.cam_y >> 1);
}

int ws_sidecar_tilemap_entry(std::uint32_t bg, std::int32_t x, std::int32_t y, std::uint16_t* out) {
    ++s.provider_calls;
    if (!s.armed || bg < 1 || bg > 3 || !out || !s.cam_valid) return 0;
    // The scroll is cut to 8 bits because the map repeats every 256 pixels; near_camera() restores
    // the laps lost by this.
    const std::int32_t h = ws::io16(s.io, 0x10 + 4 * bg) & 0xFF;
    const std::int32_t v = ws::io16(s.io, 0x12 + 4 * bg) & 0xFF;
    const std::int32_t a = near_camera((h >> 3) + s.cfg.c2x, s.cam_x);
    const std::int32_t b = near_camera((v >> 3) + s.cfg.c2y, s.cam_y);
    // Counts tile borders between the left edge and the pixel, fine scroll included. With h = 13,
    // x = 243 gives 32 - 1 = 31 tiles, where x >> 3 alone would give 30; x = -8 gives -1, the
    // first tile of the left margin.
    const std::int32_t wx = a + ((x + h) >> 3) - (h >> 3);
    const std::int32_t wy = b + ((y + v) >> 3) - (v >> 3);
    if (!cached(wx, wy)) return 0;
    *out = s.cache[bg - 1][wy & (kRows - 1)][wx & (kCols - 1)];
    ++s.provider_hits;
    return 1;
}

int ws_sidecar_dump(const char* path, int extra_px) {
    if (!s.armed || !path || !*path) return 0;
    gba::GbaBus* bus = active_bus();
    if (!bus) return 0;
    std::FILE* f = std::fopen(path, "w");
    if (!f) return 0;
    // Brings the margins up to the present camera before they are reported, which can raise the
    // active_calls figure printed below.
    if (s.cfg.active) ws_sidecar_active_fill();

    const std::uint8_t* regs = bus->io.regs;
    // Rounds the margin up to whole tiles: 36 pixels give 5 tiles a side and a span of 40. Zero or
    // less gives the native 30.
    const int e = extra_px > 0 ? (extra_px + 7) / 8 : 0;
    const int span = 30 + 2 * e;
    const int filled = valid_cache_positions();
    std::fprintf(f, "# widescreen sidecar verify report\n");
    std::fprintf(f, "draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
                 s.draws, s.syncs, s.active_calls, filled, kRows * kCols, extra_px);
    std::fprintf(f, "provider_calls=%llu provider_hits=%llu pillarbox=%d\n", s.provider_calls,
                 s.provider_hits, int(g_ws_pillarbox));
    const unsigned dispcnt = ws::io16(regs, 0x00);
    std::fprintf(f, "DISPCNT=0x%04X mode=%d\n", dispcnt, int(dispcnt & 7));
    for (int n = 0; n < 4; ++n) {
        const unsigned cnt = ws::io16(regs, 0x08 + 2 * n);
        // Character data starts on 16 KB steps and the screen map on 2 KB steps: 0x1D04 reads as
        // character base 1 at 0x4000 and screen base 29 at 0xE800.
        const unsigned cb = (cnt >> 2) & 3;
        const unsigned sb = (cnt >> 8) & 31;
        std::fprintf(f, "BG%dCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n",
                     n, cnt, int(cnt & 3), int(cb), cb * 0x4000u, int(sb), sb * 0x800u,
                     int(cnt >> 14), kSizeNames[cnt >> 14]);
    }

    const int hofs = ws::io16(regs, 0x14);
    const int vofs = ws::io16(regs, 0x16);
    const int col = (hofs >> 3) & 31;
    const int row = (vofs >> 3) & 31;
    int best = -1;
    int best_distance = INT_MAX;
    int best_dc = 0;
    int best_dr = 0;
    // The slot at the top-left of the screen may have no owner, so the nearest owned one, counted
    // in steps round the ring, stands in. An exact match ends the search, and the lowest slot wins
    // a tie.
    for (int slot = 0; slot < kSlots && best_distance != 0; ++slot) {
        if (!s.owner[slot].valid) continue;
        // Column 1 against slot column 30 gives 3, not -29, so the origin lies three tiles right
        // of that slot's world tile.
        const int dc = ring_diff(col - (slot & 31));
        const int dr = ring_diff(row - (slot >> 5));
        const int d = std::abs(dc) + std::abs(dr);
        if (d < best_distance) {
            best = slot;
            best_distance = d;
            best_dc = dc;
            best_dr = dr;
        }
    }
    int resolved = 0;
    if (best < 0) {
        std::fprintf(f, "central slot not owned yet (no field draw seen)\n");
    } else {
        const int ox = s.owner[best].wx + best_dc;
        const int oy = s.owner[best].wy + best_dr;
        std::fprintf(f, "BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", hofs, vofs, ox, oy);

        int owned = 0;
        for (const Owner& o : s.owner) owned += o.valid;
        // A second estimate of the origin from a slot near the middle of the screen, 15 tiles
        // right and 10 down. Taking those offsets off its world tile should give the origin found
        // by the scan.
        const int rc = (col + 15) & 31;
        const int rr = (row + 10) & 31;
        const Owner& ref = s.owner[rr * 32 + rc];
        std::fprintf(f, "owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n",
                     owned, kSlots, rc, rr, ref.valid ? "YES" : "NO", ref.wx, ref.wy);
        if (ref.valid) {
            const int cx = ref.wx - 15;
            const int cy = ref.wy - 10;
            std::fprintf(f, "world_origin(center-sample)=(%d,%d)%s\n", cx, cy,
                         cx == ox && cy == oy ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
        } else {
            std::fprintf(f, "world_origin(center-sample)=FALLBACK-TO-ANCHOR\n");
        }

        std::fprintf(f,
                     "# expanded-span resolution at screen_y=%d (o = output tile col; central "
                     "0..29, margins outside)\n",
                     80);
        std::fprintf(f, "# o  world_tile(x,y)  cached  entry\n");
        bool consecutive = true;
        const int wy = oy + 10;
        int previous_wx = 0;
        for (int o = -e; o <= 29 + e; ++o) {
            const int wx = ox + o;
            if (o > -e && wx != previous_wx + 1) consecutive = false;
            previous_wx = wx;
            const int r = wy & (kRows - 1);
            const int c = wx & (kCols - 1);
            const bool yes = s.valid[r][c] != 0;
            resolved += yes;
            std::fprintf(f, "%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, wy, yes ? "YES" : "no",
                         yes ? unsigned(s.cache[0][r][c]) : 0u, (o < 0 || o > 29) ? "  <margin>" : "");
        }
        std::fprintf(f, "SUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n",
                     span, resolved, consecutive ? "YES" : "NO");
        std::fprintf(f,
                     "  resolved==span AND consecutive == sidecar supplies the TRUE extended world "
                     "(Step B seam eliminated).\n");
    }
    // The error flag has to be read before closing, since the stream is gone afterwards. Closing
    // writes out buffered text and can fail by itself, so both results count; fclose stands first
    // in the test so that it runs in either case.
    const bool write_error = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || write_error) {
        std::fprintf(stderr, "[ws-sidecar] failed to write %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[ws-sidecar] wrote %s (cache_filled=%d resolved=%d/%d)\n", path, filled,
                 resolved, span);
    return 1;
}

void ws_sidecar_reset_for_tests() {
    // The pointers are cleared only while they still lead here, so a hook that someone else
    // installed later stays in place.
    if (g_runtime_fn_entry_hook == entry_hook) g_runtime_fn_entry_hook = nullptr;
    if (g_ws_tilemap_provider == ws_sidecar_tilemap_entry) g_ws_tilemap_provider = nullptr;
    s.initialised = false;
    s.armed = false;
    s.filling = false;
    s.cfg = Settings{};
    clear_grids();
    s.cam_valid = false;
    s.cam_x = s.cam_y = 0;
    s.io = nullptr;
    s.draws = s.syncs = s.active_calls = s.fills = s.provider_calls = s.provider_hits = 0;
}

}  // namespace corvane
