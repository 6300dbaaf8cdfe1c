// Window controls of a row: which layers each column allows and whether it
// allows colour effects, for native and margin columns alike.
#include <immintrin.h>

#include <cstring>

#include "gba/ppu/row_context.h"
#include "gba/ppu/vector_path.h"
#include "gba/ppu/widescreen_hooks.h"

namespace gba::ppu_detail {

std::uint8_t window_control_at(const RowContext& c, std::int32_t x, std::int32_t y) {
    if (!c.windows) return kAllowAll;
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    if ((c.dispcnt & 0x2000) && window_covers_row(y, rd16(c.io + 0x44)) &&
        window_covers_column(x, rd16(c.io + 0x40))) {
        return winin & kAllowAll;
    }
    if ((c.dispcnt & 0x4000) && window_covers_row(y, rd16(c.io + 0x46)) &&
        window_covers_column(x, rd16(c.io + 0x42))) {
        return (winin >> 8) & kAllowAll;
    }
    if (y == c.row) {
        if (c.obj_window && x >= 0 && x < kNativeColumns && c.obj_mask[x]) {
            return (winout >> 8) & kAllowAll;
        }
        return winout & kAllowAll;
    }
    return (c.dispcnt & 0x8000) ? 0 : (winout & kAllowAll);
}

namespace {

// The effects mask of a window control: every bit set where it allows
// colour effects.
inline std::uint8_t effects_of(std::uint8_t control) {
    return (control & 0x20) ? 0xFF : 0x00;
}

// Columns [lo, hi) of the control row and the effects row, written side by
// side: effects derived from the controls afterwards would read back
// stores still in flight.
struct Controls {
    std::uint8_t* ctrl;
    std::uint8_t* effects;

    [[gnu::always_inline]] void fill(std::int32_t lo, std::int32_t hi, std::uint8_t control) const {
        fill_bytes(ctrl + lo, control, hi - lo);
        fill_bytes(effects + lo, effects_of(control), hi - lo);
    }
};

// The native columns outside WIN0 and WIN1: the OBJ window's control where
// the mask is set, the outside control elsewhere; sixteen columns at a time.
void paint_obj_window(Controls to, const std::uint8_t* mask, std::uint8_t outside,
                      std::uint8_t inside) {
    const __m128i out_ctrl = _mm_set1_epi8(static_cast<char>(outside));
    const __m128i in_ctrl = _mm_set1_epi8(static_cast<char>(inside));
    const __m128i out_effects = _mm_set1_epi8(static_cast<char>(effects_of(outside)));
    const __m128i in_effects = _mm_set1_epi8(static_cast<char>(effects_of(inside)));
    const __m128i ctrl_change = _mm_xor_si128(out_ctrl, in_ctrl);
    const __m128i effects_change = _mm_xor_si128(out_effects, in_effects);
    static_assert(kNativeColumns % 16 == 0);
    for (int x = 0; x < kNativeColumns; x += 16) {
        // Mask bytes are 0 or 1.
        const __m128i set = _mm_sub_epi8(
            _mm_setzero_si128(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to.ctrl + x),
                         _mm_xor_si128(out_ctrl, _mm_and_si128(ctrl_change, set)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to.effects + x),
                         _mm_xor_si128(out_effects, _mm_and_si128(effects_change, set)));
    }
}

void paint_window(const Controls& to, std::uint16_t winh, std::uint8_t control) {
    const WindowSpan s = window_columns(winh);
    if (s.right > s.left) to.fill(s.left, s.right, control);
}

// Later windows are painted over earlier ones: outside, OBJ window, WIN1,
// WIN0, so the first match of the window order wins.
void native_controls(const RowContext& c, const Controls& native) {
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    const std::uint8_t outside = winout & kAllowAll;
    if (c.obj_window) {
        paint_obj_window(native, c.obj_mask, outside, (winout >> 8) & kAllowAll);
    } else {
        native.fill(0, kNativeColumns, outside);
    }
    if ((c.dispcnt & 0x4000) && window_covers_row(c.row, rd16(c.io + 0x46))) {
        paint_window(native, rd16(c.io + 0x42), (winin >> 8) & kAllowAll);
    }
    if ((c.dispcnt & 0x2000) && window_covers_row(c.row, rd16(c.io + 0x44))) {
        paint_window(native, rd16(c.io + 0x40), winin & kAllowAll);
    }
}

// native_controls for AVX-512 hosts: every window tested on 64 columns at
// once by comparisons, and the columns written once.
PPU_AVX512 void native_controls_avx512(const RowContext& c, const Controls& native) {
    const std::uint16_t winin = rd16(c.io + 0x48);
    const std::uint16_t winout = rd16(c.io + 0x4A);
    const bool win1 = (c.dispcnt & 0x4000) && window_covers_row(c.row, rd16(c.io + 0x46));
    const bool win0 = (c.dispcnt & 0x2000) && window_covers_row(c.row, rd16(c.io + 0x44));
    const WindowSpan span1 = window_columns(rd16(c.io + 0x42));
    const WindowSpan span0 = window_columns(rd16(c.io + 0x40));
    // Native columns fit in bytes, and so do the spans' edges.
    const __m512i left1 = _mm512_set1_epi8(static_cast<char>(span1.left));
    const __m512i right1 = _mm512_set1_epi8(static_cast<char>(span1.right));
    const __m512i left0 = _mm512_set1_epi8(static_cast<char>(span0.left));
    const __m512i right0 = _mm512_set1_epi8(static_cast<char>(span0.right));
    const __m512i outside = _mm512_set1_epi8(static_cast<char>(winout & kAllowAll));
    const __m512i obj = _mm512_set1_epi8(static_cast<char>((winout >> 8) & kAllowAll));
    const __m512i in1 = _mm512_set1_epi8(static_cast<char>((winin >> 8) & kAllowAll));
    const __m512i in0 = _mm512_set1_epi8(static_cast<char>(winin & kAllowAll));
    const __m512i effects_bit = _mm512_set1_epi8(0x20);
    __m512i columns = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
        40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
        17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (int x = 0; x < kNativeColumns; x += 64) {
        const __mmask64 row = x + 64 <= kNativeColumns ? ~0ull : ~0ull >> (x + 64 - kNativeColumns);
        __m512i ctrl = outside;
        if (c.obj_window) {
            const __m512i mask = _mm512_maskz_loadu_epi8(row, c.obj_mask + x);
            ctrl = _mm512_mask_mov_epi8(ctrl, _mm512_test_epi8_mask(mask, mask), obj);
        }
        // Window 0 goes over window 1 where both hold a column.
        const auto inside = [&](__m512i left, __m512i right) PPU_AVX512 {
            return _mm512_mask_cmplt_epu8_mask(_mm512_cmpge_epu8_mask(columns, left), columns,
                                               right);
        };
        if (win1) ctrl = _mm512_mask_mov_epi8(ctrl, inside(left1, right1), in1);
        if (win0) ctrl = _mm512_mask_mov_epi8(ctrl, inside(left0, right0), in0);
        _mm512_mask_storeu_epi8(native.ctrl + x, row, ctrl);
        _mm512_mask_storeu_epi8(native.effects + x, row,
                                _mm512_movm_epi8(_mm512_test_epi8_mask(ctrl, effects_bit)));
        columns = _mm512_add_epi8(columns, _mm512_set1_epi8(64));
    }
}

}  // namespace

void setup_windows(RowContext& c) {
    c.windows = (c.dispcnt & 0xE000) != 0;
    c.black_margin = false;
    // Columns from the left slack on: the row and the slack on both sides.
    const Controls row{c.ctrl.data, c.effects.data};
    const std::int32_t end = c.width + 2 * kSlack;
    if (!c.windows) {
        row.fill(0, end, kAllowAll);
        return;
    }
    const std::int32_t native_lo = kSlack + c.left;
    const std::int32_t native_hi = native_lo + kNativeColumns;
    if (ppu_avx512_vectors()) {
        native_controls_avx512(c, {row.ctrl + native_lo, row.effects + native_lo});
    } else {
        native_controls(c, {row.ctrl + native_lo, row.effects + native_lo});
    }
    // Slack columns allow nothing; they are never shown.
    std::uint8_t margin = 0;
    if (c.wide) {
        margin = rd16(c.io + 0x4A) & kAllowAll;
        if (g_ws_tilemap_provider && g_ws_authored_margin_layers == 0) {
            const std::uint8_t* native = row.ctrl + native_lo;
            margin = native[0];
            const __m128i first = _mm_set1_epi8(static_cast<char>(margin));
            __m128i same = _mm_cmpeq_epi8(first, first);
            for (int x = 0; x < kNativeColumns; x += 16) {
                same = _mm_and_si128(
                    same,
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(native + x)),
                                   first));
            }
            if (_mm_movemask_epi8(same) != 0xFFFF) {
                margin = 0;
                c.black_margin = true;
            }
        }
    }
    if (margin == 0) {
        row.fill(0, native_lo, 0);
        row.fill(native_hi, end, 0);
        return;
    }
    row.fill(0, kSlack, 0);
    row.fill(kSlack, native_lo, margin);
    row.fill(native_hi, end - kSlack, margin);
    row.fill(end - kSlack, end, 0);
}

}  // namespace gba::ppu_detail
