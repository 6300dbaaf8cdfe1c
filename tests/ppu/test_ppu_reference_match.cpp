// The production renderer against the reference renderer on random scenes:
// every display mode, colour depth, map and sprite size, flip, mosaic bit,
// window, colour effect and sprite kind, natively and in widened views with
// every margin hook, and under the foreign presentation layers. Whole frames
// and frames drawn line by line (with registers changing between lines) must
// match byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gba/ppu/vector_path.h"
#include "ppu_reference/reference_renderer.h"
#include "scene.h"

namespace {

using namespace ppu_test;
namespace fp = gba::foreign_presentation_internal;
using i32 = std::int32_t;
using u64 = std::uint64_t;

// Folds up to four values into one well-mixed word. The hooks answer from this hash and not from a
// random generator, because the two renderers may ask in a different order or a different number
// of times and must still get the same answers. The arithmetic is unsigned, so overflow simply
// wraps.
u32 mix(u32 a, u32 b, u32 c = 0, u32 d = 0) {
    u32 h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u);
    h = (h ^ (h >> 15)) * 0x85EBCA77u;
    h ^= c * 0xC2B2AE3Du + (h >> 13);
    h = (h ^ (h >> 16)) * 0x27D4EB2Fu;
    h ^= d * 0x165667B1u + (h >> 15);
    return h ^ (h >> 16);
}

// What the margin hooks answer; the hooks are plain functions, so they read
// the plan of the scene being drawn from here.
struct HookPlan {
    // Drawn anew for each scene with hooks. The hooks add 0 to 6 to it, so that their answers are
    // unrelated to one another.
    u32 salt = 0;
    // margin_hook reports up to 699 pixels, so the array must not be made shorter than that.
    std::vector<WsMarginPixel> margin_pixels = std::vector<WsMarginPixel>(700);
};
HookPlan g_plan;

// Hashing x >> 3 and y >> 3 gives one answer for a whole 8 x 8 tile. The entry is written just for
// return value 1; the other values, among them the odd 7, leave it alone.
int tilemap_hook(std::uint32_t bg, std::int32_t x, std::int32_t y, std::uint16_t* entry) {
    const u32 h = mix(g_plan.salt, bg, static_cast<u32>(x >> 3), static_cast<u32>(y >> 3));
    switch (h % 4) {
        case 0:
            return 0;
        case 1:
            *entry = static_cast<u16>(h >> 16);
            return 1;
        case 2:
            return 2;
        default:
            return 7;
    }
}

// Answers hold for blocks of 4 columns by 8 rows, and two of the six cases (1 and 2) fall to the
// default and change nothing. Mirroring and the shift by 8 read *x first, so both renderers have
// to pass in the same starting position.
int bg_x_hook(std::uint32_t bg, std::uint32_t column, std::int32_t row, std::int32_t* x) {
    const u32 h = mix(g_plan.salt + 1, bg, column >> 2, static_cast<u32>(row >> 3));
    switch (h % 6) {
        case 0:
            return -1;
        case 3:
            *x = static_cast<i32>((h >> 8) % 400) - 80;
            return 1;
        case 4:
            *x = 239 - *x;
            return 1;
        case 5:
            *x += 8;
            return 1;
        default:
            return 0;
    }
}

// Two of the answers set a single coordinate and still return 1, so the other one must already
// hold its value when the hook is called.
int bg_xy_hook(std::uint32_t bg, std::int32_t x, std::int32_t row, std::int32_t* x_out,
               std::int32_t* y_out) {
    const u32 h = mix(g_plan.salt + 2, bg, static_cast<u32>(x >> 2), static_cast<u32>(row >> 2));
    switch (h % 6) {
        case 0:
            return -1;
        case 3:
            *x_out = static_cast<i32>((h >> 8) % 360) - 60;
            return 1;
        case 4:
            *y_out = static_cast<i32>((h >> 12) % 200) - 20;
            return 1;
        case 5:
            *x_out = static_cast<i32>((h >> 8) % 360) - 60;
            *y_out = static_cast<i32>((h >> 20) % 200) - 20;
            return 1;
        default:
            return 0;
    }
}

int affine_filter_hook(std::uint32_t bg, std::int32_t row, std::uint32_t high, std::int32_t ref_x) {
    return static_cast<int>(mix(g_plan.salt + 3, bg, static_cast<u32>(row), high ^ ref_x) & 1);
}

int obj_attr_x_hook(std::uint32_t sprite, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                    std::int32_t* x) {
    const u32 h = mix(g_plan.salt + 4, sprite, a0 ^ (a1 << 16), a2);
    switch (h % 5) {
        case 3:
            *x = static_cast<i32>((h >> 8) % 800) - 200;
            return 1;
        // Close to the 32-bit limits of about 2147 million either way: adding a sprite's width
        // still fits, but scaling the value would overflow.
        case 4:
            *x = (h & 0x100) ? 2000000000 : -2000000000;
            return 1;
        default:
            return 0;
    }
}

// The answer depends on x9 alone, so sprites that share it are treated alike. About a third of the
// values are moved, to between 300 and 101 columns left of x9.
int obj_x_hook(std::uint32_t x9, std::int32_t* x) {
    const u32 h = mix(g_plan.salt + 5, x9);
    if (h % 3 != 0) return 0;
    *x = static_cast<i32>(x9) - 300 + static_cast<i32>((h >> 8) % 200);
    return 1;
}

// On a null return the start and count are left unwritten, so a caller must test the pointer
// first. Otherwise a run of 0 to 699 pixels starts somewhere from -650 to 649, and its pixels come
// from the same array whatever the row.
const WsMarginPixel* margin_hook(std::int32_t row, std::int32_t* start_x, std::int32_t* count) {
    const u32 h = mix(g_plan.salt + 6, static_cast<u32>(row));
    if (h % 5 == 0) return nullptr;
    *start_x = static_cast<i32>((h >> 4) % 1300) - 650;
    *count = static_cast<i32>((h >> 16) % 700);
    return g_plan.margin_pixels.data();
}

// Foreign presentation records of the scene being drawn.
struct ForeignPlan {
    // These live at namespace scope because the presentation layer keeps pointers to them while
    // the frames of a scene are drawn.
    GbaForeignObjFocusTransform focus{};
    GbaForeignScreenOverlay overlay{};
    std::vector<u16> background = std::vector<u16>(240 * 160);
    std::vector<u16> overlay_pixels = std::vector<u16>(64 * 64);
    std::vector<u8> overlay_weights = std::vector<u8>(64 * 64);
};
ForeignPlan g_foreign;

void random_focus(Rng& r, GbaForeignObjFocusTransform& f) {
    // Starts from zeros: a field left from the scene before, such as a rectangle size without
    // has_rects, would make the record invalid.
    f = GbaForeignObjFocusTransform{};
    // One in twenty gets a kind that validation refuses, which both renderers must then handle
    // alike.
    f.kind = r.chance(95) ? 9 : 8;
    f.source_center_x = static_cast<std::int16_t>(r.range(-40, 280));
    f.source_center_y = static_cast<std::int16_t>(r.range(-40, 200));
    f.target_center_x = static_cast<std::int16_t>(r.range(-40, 280));
    f.target_center_y = static_cast<std::int16_t>(r.range(-40, 200));
    f.half_width = static_cast<u16>(r.range(0, 240));
    f.half_height = static_cast<u16>(r.range(0, 160));
    // Staying below 64 keeps to bits 0 to 5, since bit 6 is refused.
    f.flags = r.below(64);
    if (f.flags & 4) {
        f.tile_start0 = static_cast<u16>(r.below(1024));
        // The range ends within the 1024 tiles: a start of 1000 allows counts of 1 to 24, and a
        // start of 1023 just 1.
        f.tile_count0 = static_cast<u16>(r.range(1, 1024 - f.tile_start0));
        if (r.chance(50)) {
            f.tile_start1 = static_cast<u16>(r.below(1024));
            f.tile_count1 = static_cast<u16>(r.range(1, 1024 - f.tile_start1));
        }
        if (r.chance(60)) f.scale = static_cast<u16>(r.range(128, 256));
    } else {
        // Without tile ranges the sprite mask flag is refused, and so is a scale, which stays 0 on
        // this branch.
        f.flags &= ~0x20u;
    }
    f.sprite_mask_lo = (u64{r.next()} << 32) | r.next();
    f.sprite_mask_hi = (u64{r.next()} << 32) | r.next();
    if (r.chance(75)) {
        f.has_rects = 1;
        f.bg_layers = static_cast<u8>(r.chance(50) ? 15 : r.range(1, 15));
        // Often the whole map, so that several layers keep tiles in the
        // same columns.
        const bool whole = r.chance(50);
        f.src_tile_x = static_cast<u16>(whole ? 0 : r.below(64));
        f.src_tile_y = static_cast<u16>(whole ? 0 : r.below(64));
        f.src_tile_w = static_cast<u16>(whole ? 64 : r.range(1, 64 - f.src_tile_x));
        f.src_tile_h = static_cast<u16>(whole ? 64 : r.range(1, 64 - f.src_tile_y));
        const bool screen = r.chance(50);
        f.dst_x = static_cast<u16>(screen ? 0 : r.below(240));
        f.dst_y = static_cast<u16>(screen ? 0 : r.below(160));
        f.dst_w = static_cast<u16>(screen ? 240 : r.range(1, 240 - f.dst_x));
        f.dst_h = static_cast<u16>(screen ? 160 : r.range(1, 160 - f.dst_y));
    }
}

void random_overlay(Rng& r, GbaForeignScreenOverlay& o) {
    o = GbaForeignScreenOverlay{};
    o.kind = 1;
    o.pixels = g_foreign.overlay_pixels.data();
    o.weights = g_foreign.overlay_weights.data();
    // An overlay may hang over an edge or miss the screen: 64 columns from -70 end at -7.
    o.x = static_cast<std::int16_t>(r.range(-70, 250));
    o.y = static_cast<std::int16_t>(r.range(-70, 170));
    o.width = static_cast<u16>(r.range(1, 64));
    o.height = static_cast<u16>(r.range(1, 64));
    o.stride = static_cast<u16>(r.range(o.width, 64));
    // This comes after the stride, which is at most 64, so the record has to be refused whole.
    if (r.chance(5)) o.width = 65;
    for (auto& p : g_foreign.overlay_pixels) p = static_cast<u16>(r.next());
    // Full weight is 16, so 17 to 19 occur as out-of-range weights.
    for (auto& w : g_foreign.overlay_weights) w = static_cast<u8>(r.below(20));
}

// Selects what check_scenes adds to a random scene: nothing, margins, margins with hooks, or
// foreign layers with margins in about 40 of 100 scenes.
enum class Kind { kNative, kWide, kWideHooks, kForeign };

// A random scene; `i` cycles the display mode and a few other choices so that
// every value appears whatever the seeds.
Scene random_scene(Rng& r, int i, int modes = 8) {
    Scene s;
    // The share of zero bytes changes once per eight scenes, so with eight modes 32 scenes pair
    // every mode with every share. Sparse memory leaves transparent holes through which the layers
    // behind show.
    const u32 zero_percent = std::array<u32, 4>{0, 40, 75, 95}[static_cast<u32>(i / 8) % 4];
    for (auto& b : s.vram) b = r.chance(zero_percent) ? 0 : static_cast<u8>(r.next());
    for (auto& b : s.pal) b = static_cast<u8>(r.next());
    for (auto& b : s.oam) b = static_cast<u8>(r.next());
    for (int n = 0; n < 128; ++n) {
        u16 a0 = static_cast<u16>(s.oam[n * 8] | (s.oam[n * 8 + 1] << 8));
        // Fewer disabled sprites than raw noise gives, and mostly the usual modes.
        if (!(a0 & 0x100) && r.chance(70)) a0 &= static_cast<u16>(~0x200);
        // Clears the upper bit of the sprite mode, which turns OBJ-window sprites into normal ones
        // and mode 3 into semi-transparent.
        if (r.chance(50)) a0 &= static_cast<u16>(~0x800);
        if (r.chance(85)) a0 = static_cast<u16>((a0 & 0x3FFF) | (r.below(3) << 14));
        s.oam[n * 8] = static_cast<u8>(a0);
        s.oam[n * 8 + 1] = static_cast<u8>(a0 >> 8);
    }
    for (int g = 0; g < 32; ++g) {
        if (r.chance(50)) continue;  // keep the raw noise
        // 256 stands for a factor of one, so 64 draws four times enlarged and 512 at half size.
        const int scale = r.range(64, 512);
        const int turn = r.range(-256, 256);
        s.affine_group(g, static_cast<int16_t>(scale), static_cast<int16_t>(turn),
                       static_cast<int16_t>(-turn), static_cast<int16_t>(r.range(64, 512)));
    }

    // 0xFF78 drops the three mode bits and bit 7, forced blank. Left to chance, bit 7 would blank
    // half of the scenes; the next line sets it in 5 of 100.
    s.dispcnt = static_cast<u16>((r.next() & 0xFF78) | static_cast<u32>(i % modes));
    if (r.chance(5)) s.dispcnt |= 0x80;
    if (r.chance(85)) s.dispcnt |= 0x1000;
    for (u32 off = 0x08; off < 0x20; off += 2) s.reg16(off, static_cast<u16>(r.next()));
    for (u32 base : {0x20u, 0x30u}) {
        if (r.chance(50)) {
            for (u32 k = 0; k < 4; ++k) s.reg16(base + 2 * k, static_cast<u16>(r.next()));
            s.reg32(base + 8, r.next());
            s.reg32(base + 12, r.next());
        } else {
            const int turn = r.range(-200, 200);
            s.reg16(base, static_cast<u16>(r.range(100, 400)));
            s.reg16(base + 2, static_cast<u16>(turn));
            s.reg16(base + 4, static_cast<u16>(-turn));
            s.reg16(base + 6, static_cast<u16>(r.range(100, 400)));
            // Reference points carry 8 fraction bits, so this runs from pixel -128 to 512.
            s.reg32(base + 8, static_cast<u32>(r.range(-0x8000, 0x20000)));
            s.reg32(base + 12, static_cast<u32>(r.range(-0x8000, 0x20000)));
        }
    }
    for (u32 off = 0x40; off < 0x56; off += 2) s.reg16(off, static_cast<u16>(r.next()));
    if (r.chance(50)) {
        // Windows inside the screen more often than noise would put them.
        s.reg16(0x40, static_cast<u16>((r.below(240) << 8) | r.below(241)));
        s.reg16(0x44, static_cast<u16>((r.below(160) << 8) | r.below(161)));
    }
    if (r.chance(40)) s.reg16(0x52, static_cast<u16>((r.below(17) << 8) | r.below(17)));
    return s;
}

void install_hooks(Rng& r) {
    // Expects ws_reset_hooks to have run: a hook that loses its draw is not written here and would
    // otherwise stay installed from the scene before.
    g_plan.salt = r.next();
    for (auto& p : g_plan.margin_pixels) {
        p.color = static_cast<u16>(r.next());
        p.priority = static_cast<u8>(r.below(6));
        p.order = static_cast<u8>(r.next());
    }
    if (r.chance(50)) g_ws_tilemap_provider = tilemap_hook;
    if (r.chance(30)) g_ws_bg_x_provider = bg_x_hook;
    if (r.chance(30)) g_ws_bg_xy_provider = bg_xy_hook;
    g_ws_bg_x_provider_layers = r.chance(50) ? 0xF : r.below(16);
    g_ws_bg_xy_provider_layers = r.chance(50) ? 0xF : r.below(16);
    g_ws_affine_filter_enabled = r.chance(50) ? 1 : 0;
    if (r.chance(70)) g_ws_affine_filter_provider = affine_filter_hook;
    if (r.chance(40)) g_ws_authored_margin_layers = r.below(16) | 1;
    if (r.chance(30)) g_ws_obj_attr_x_provider = obj_attr_x_hook;
    if (r.chance(30)) g_ws_obj_x_provider = obj_x_hook;
    g_ws_obj_native_clip = r.chance(30) ? 1 : 0;
    if (r.chance(40)) g_ws_obj_margin_provider = margin_hook;
    g_ws_pillarbox = r.chance(20) ? 1 : 0;
    g_ws_pillarbox_left = r.chance(20) ? 1 : 0;
    g_ws_pillarbox_right = r.chance(20) ? 1 : 0;
}

// The three layers are drawn independently, so they can meet in any combination, none at all
// included. Each one's storage is filled before its address is handed over.
void install_foreign(Rng& r) {
    if (r.chance(70)) {
        random_focus(r, g_foreign.focus);
        fp::set_obj_focus(&g_foreign.focus);
    }
    if (r.chance(35)) {
        for (auto& p : g_foreign.background) p = static_cast<u16>(r.next());
        fp::set_background(g_foreign.background.data());
    }
    if (r.chance(60)) {
        random_overlay(r, g_foreign.overlay);
        fp::set_screen_overlay(&g_foreign.overlay);
    }
}

::testing::AssertionResult same_frames(const u8* got, const u8* want, u32 width, u32 height) {
    const std::size_t bytes = std::size_t{width} * height * 3;
    // Equal frames cost one comparison. Otherwise all differing pixels are counted but only the
    // first four are spelled out: byte 1500 is pixel 500, which in a 240-wide view is (20,2).
    if (std::memcmp(got, want, bytes) == 0) return ::testing::AssertionSuccess();
    int bad = 0;
    std::string first;
    for (std::size_t p = 0; p < bytes; p += 3) {
        if (std::memcmp(got + p, want + p, 3) == 0) continue;
        if (++bad <= 4) {
            const std::size_t px = p / 3;
            first += " (" + std::to_string(px % width) + "," + std::to_string(px / width) +
                     ") got " + to_string({got[p], got[p + 1], got[p + 2]}) + " want " +
                     to_string({want[p], want[p + 1], want[p + 2]}) + ";";
        }
    }
    return ::testing::AssertionFailure()
           << bad << " of " << width << "x" << height << " pixels differ:" << first;
}

// One mid-frame change between two lines, made the same way for both units.
void change_between_lines(Rng& r, Scene& s, gba::GbaPpu& ppu, ppu_reference::ReferencePpu& ref) {
    // Both renderers read registers and memory from the one Scene, so a write to it reaches both.
    // A write to an affine reference point must also be announced to each unit, with the same
    // layer and axis, or their states could part.
    switch (r.below(6)) {
        case 0:
            s.reg16(0x10 + 2 * r.below(8), static_cast<u16>(r.next()));
            break;
        case 1: {
            const u32 bg = 2 + r.below(2);
            const bool y = r.chance(50);
            s.reg32(0x20 + 0x10 * (bg - 2) + (y ? 12 : 8), r.next());
            ppu.note_affine_reference_write(bg, y);
            ref.note_affine_reference_write(bg, y);
            break;
        }
        case 2:
            s.oam[r.below(0x400)] = static_cast<u8>(r.next());
            break;
        case 3:
            s.pal[r.below(0x400)] = static_cast<u8>(r.next());
            break;
        case 4:
            s.reg16(0x08 + 2 * r.below(4), static_cast<u16>(r.next()));
            break;
        default:
            s.dispcnt ^= static_cast<u16>(1u << r.below(16));
            break;
    }
}

// Hooks and layers are cleared first, margins go to both units before the view is measured, and a
// scene is drawn whole before it is drawn by line. The random draws of a scene come from its seed,
// but the index sets the mode and the memory density, so replaying one seed needs the same
// first_seed as well.
void check_scenes(Kind kind, u32 first_seed, int count) {
    for (int i = 0; i < count; ++i) {
        const u32 seed = first_seed + static_cast<u32>(i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Cleared here and not just at the end: a failed ASSERT leaves the function at once and
        // would leave hooks installed.
        ws_reset_hooks();
        fp::clear();
        Rng r(seed);
        // Foreign layers are mostly about the tiled modes (kept tiles).
        Scene s = random_scene(r, i, kind == Kind::kForeign && i % 3 != 0 ? 2 : 8);

        gba::GbaPpu ppu;
        ppu_reference::ReferencePpu ref;
        if (kind != Kind::kNative && !(kind == Kind::kForeign && r.chance(60))) {
            const bool huge = r.chance(4);
            // The huge view is 168 + 240 + 168 = 576 columns by 100 + 160 + 100 = 360 lines.
            const u32 left = huge ? 168 : r.below(169);
            const u32 right = huge ? 168 : r.below(169);
            const u32 top = huge ? 100 : (r.chance(50) ? 0 : r.below(40));
            const u32 bottom = huge ? 100 : (r.chance(50) ? 0 : r.below(40));
            ppu.set_view_margins(left, right, top, bottom);
            ref.set_view_margins(left, right, top, bottom);
        }
        if (kind == Kind::kWideHooks) install_hooks(r);
        if (kind == Kind::kForeign) install_foreign(r);
        const u32 w = ppu.view_width(), h = ppu.view_height();

        {
            SCOPED_TRACE("whole frame");
            // The fill bytes differ, so a byte that neither renderer writes shows up as a
            // mismatch.
            std::vector<u8> got(ppu.view_bytes(), 0xCD), want(ppu.view_bytes(), 0x5A);
            ppu.render(got.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                       s.pal.data());
            ref.render(want.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                       s.pal.data());
            ASSERT_TRUE(same_frames(got.data(), want.data(), w, h));
        }
        // The second frame starts from what the first left in both units and in the scene, so
        // state carried across the frame boundary is compared too.
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE("line by line, frame " + std::to_string(frame));
            for (u32 line = 0; line < 160; ++line) {
                if (r.chance(8)) change_between_lines(r, s, ppu, ref);
                ppu.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                    s.pal.data());
                ref.render_scanline(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                    s.pal.data());
                if (s.dispcnt & 0x8000) {
                    u8 got[240] = {}, want[240] = {};
                    gba::mark_obj_window_scanline(got, line, s.dispcnt, s.vram.data(),
                                                  s.oam.data());
                    ppu_reference::mark_obj_window_scanline(want, line, s.dispcnt, s.vram.data(),
                                                            s.oam.data());
                    ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << "OBJ window, line " << line;
                }
            }
            ASSERT_TRUE(same_frames(ppu.working_frame.data(), ref.frame.data(), w, h));
        }
    }
    ws_reset_hooks();
    fp::clear();
}

TEST(PpuReferenceMatch, NativeScenes) {
    check_scenes(Kind::kNative, 1000, 160);
}

TEST(PpuReferenceMatch, WidenedScenes) {
    check_scenes(Kind::kWide, 2000, 96);
}

TEST(PpuReferenceMatch, WidenedScenesWithMarginHooks) {
    check_scenes(Kind::kWideHooks, 3000, 128);
}

TEST(PpuReferenceMatch, ForeignPresentation) {
    check_scenes(Kind::kForeign, 4000, 128);
}

// The tests above run the wide vector stages where the host has them; these
// run the same scenes on the baseline ones.
struct BaselineVectors {
    BaselineVectors() { gba::ppu_force_baseline_vectors(true); }
    // Restoring in the destructor ends the override even when a failed ASSERT leaves the test
    // early.
    ~BaselineVectors() { gba::ppu_force_baseline_vectors(false); }
};

TEST(PpuReferenceMatch, BaselineVectorPath) {
    // This must be a named object: a temporary would end with the statement, and the scenes would
    // run on the wide path again.
    const BaselineVectors baseline;
    ASSERT_FALSE(gba::ppu_wide_vectors());
    check_scenes(Kind::kNative, 1000, 160);
    check_scenes(Kind::kWide, 2000, 96);
    check_scenes(Kind::kWideHooks, 3000, 64);
}

// On hosts with AVX-512 the tests above run its stages; these run the AVX2 ones.
struct Avx2Vectors {
    Avx2Vectors() { gba::ppu_cap_vector_level(gba::PpuVectorLevel::kAvx2); }
    ~Avx2Vectors() { gba::ppu_cap_vector_level(gba::PpuVectorLevel::kAvx512); }
};

TEST(PpuReferenceMatch, Avx2VectorPath) {
    if (gba::ppu_host_vector_level() < gba::PpuVectorLevel::kAvx512) {
        GTEST_SKIP() << "the host runs the AVX2 stages in the tests above";
    }
    const Avx2Vectors avx2;
    ASSERT_TRUE(gba::ppu_wide_vectors());
    // Confirms that the cap took hold; otherwise the test would silently repeat the AVX-512 run.
    ASSERT_FALSE(gba::ppu_avx512_vectors());
    check_scenes(Kind::kNative, 1000, 160);
    check_scenes(Kind::kWide, 2000, 96);
    check_scenes(Kind::kWideHooks, 3000, 64);
}

}  // namespace
