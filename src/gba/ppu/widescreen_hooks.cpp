/*
 * Holds the storage of the widened view's hooks and flags with their start values. ws_reset_hooks
 * repeats the first group's initial values by hand, so a default changed in one place must change
 * in the other.
 */
#include "gba/ppu/widescreen_hooks.h"

WsTilemapProvider g_ws_tilemap_provider = nullptr;
WsBgXProvider g_ws_bg_x_provider = nullptr;
std::uint32_t g_ws_bg_x_provider_layers = 0xF;
WsBgXyProvider g_ws_bg_xy_provider = nullptr;
std::uint32_t g_ws_bg_xy_provider_layers = 0xF;
std::int32_t g_ws_affine_filter_enabled = 0;
WsAffineFilterProvider g_ws_affine_filter_provider = nullptr;
std::uint32_t g_ws_authored_margin_layers = 0;
WsObjAttrXProvider g_ws_obj_attr_x_provider = nullptr;
WsObjXProvider g_ws_obj_x_provider = nullptr;
std::int32_t g_ws_obj_native_clip = 0;
WsObjMarginProvider g_ws_obj_margin_provider = nullptr;
std::int32_t g_ws_pillarbox = 0;
std::int32_t g_ws_pillarbox_left = 0;
std::int32_t g_ws_pillarbox_right = 0;

// The reset below leaves the view geometry from here on as it was last published.
std::int32_t g_ws_view_width = 240;
std::uint32_t g_ws_extra_left = 0;
std::uint32_t g_ws_extra_right = 0;
std::uint32_t g_ws_extra = 0;
std::int32_t g_ws_active = 0;

// The two provider layer masks return to 0xF, not 0, while the authored-margin mask returns to 0.
void ws_reset_hooks() {
    g_ws_tilemap_provider = nullptr;
    g_ws_bg_x_provider = nullptr;
    g_ws_bg_x_provider_layers = 0xF;
    g_ws_bg_xy_provider = nullptr;
    g_ws_bg_xy_provider_layers = 0xF;
    g_ws_affine_filter_enabled = 0;
    g_ws_affine_filter_provider = nullptr;
    g_ws_authored_margin_layers = 0;
    g_ws_obj_attr_x_provider = nullptr;
    g_ws_obj_x_provider = nullptr;
    g_ws_obj_native_clip = 0;
    g_ws_obj_margin_provider = nullptr;
    g_ws_pillarbox = 0;
    g_ws_pillarbox_left = 0;
    g_ws_pillarbox_right = 0;
}
