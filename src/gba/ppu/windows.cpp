// Window controls of a row: which layers each column allows and whether it
// allows colour effects, for native and margin columns alike.
#include <emmintrin.h>

#include <cstring>

#include "gba/ppu/row_context.h"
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
    native_controls(c, {row.ctrl + native_lo, row.effects + native_lo});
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
