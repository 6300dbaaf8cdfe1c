// Process-wide hooks and flags of the widened view. Other parts install the
// hooks to supply or move margin content; the widened renderer reads them on
// every row. Plain globals without a lock: they are touched only on the thread
// that runs guest code, and a hook must not re-enter the picture unit.
#pragma once

#include <cstdint>

// One sprite-layer pixel supplied for a margin column.
struct WsMarginPixel {
    std::uint16_t color;    // bit 15 set: no pixel
    std::uint8_t priority;  // 0..3; larger: no pixel
    std::uint8_t order;     // bits 0..6: tie-break within the priority
};

using WsTilemapProvider = int (*)(std::uint32_t bg, std::int32_t x, std::int32_t y,
                                  std::uint16_t* entry);
using WsBgXProvider = int (*)(std::uint32_t bg, std::uint32_t view_column, std::int32_t row,
                              std::int32_t* x);
using WsBgXyProvider = int (*)(std::uint32_t bg, std::int32_t x, std::int32_t row,
                               std::int32_t* x_out, std::int32_t* y_out);
using WsAffineFilterProvider = int (*)(std::uint32_t bg, std::int32_t row,
                                       std::uint32_t bgcnt_high_byte, std::int32_t reference_x);
using WsObjAttrXProvider = int (*)(std::uint32_t sprite, std::uint32_t attr0, std::uint32_t attr1,
                                   std::uint32_t attr2, std::int32_t* x);
using WsObjXProvider = int (*)(std::uint32_t x9, std::int32_t* x);
using WsObjMarginProvider = const WsMarginPixel* (*)(std::int32_t row, std::int32_t* start_x,
                                                     std::int32_t* count);

extern WsTilemapProvider g_ws_tilemap_provider;
extern WsBgXProvider g_ws_bg_x_provider;
extern std::uint32_t g_ws_bg_x_provider_layers;
extern WsBgXyProvider g_ws_bg_xy_provider;
extern std::uint32_t g_ws_bg_xy_provider_layers;
extern std::int32_t g_ws_affine_filter_enabled;
extern WsAffineFilterProvider g_ws_affine_filter_provider;
extern std::uint32_t g_ws_authored_margin_layers;
extern WsObjAttrXProvider g_ws_obj_attr_x_provider;
extern WsObjXProvider g_ws_obj_x_provider;
extern std::int32_t g_ws_obj_native_clip;
extern WsObjMarginProvider g_ws_obj_margin_provider;
extern std::int32_t g_ws_pillarbox;
extern std::int32_t g_ws_pillarbox_left;
extern std::int32_t g_ws_pillarbox_right;

// View geometry published by the run loop; the renderer does not read it.
extern std::int32_t g_ws_view_width;
extern std::uint32_t g_ws_extra_left;
extern std::uint32_t g_ws_extra_right;
extern std::uint32_t g_ws_extra;
extern std::int32_t g_ws_active;

// Puts every hook and flag above (not the view geometry) back to its
// run-start value.
void ws_reset_hooks();
