/*
 * Appends a saved SeamConfig to the caller's argument list as command-line options. Plain settings
 * come first, some of them only when RunOptions says the build offers them. The view arguments
 * come last, because one branch there returns early. That choice looks at adaptive view first,
 * then the aspect table, then the widescreen switch.
 */
#include "launcher/setting_args.h"

#include <cstdio>

namespace corvane_seam {

void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& c,
                              const corvane::RunOptions& o) {
    auto put = [&args](std::string option, std::string value) {
        args.push_back(std::move(option));
        args.push_back(std::move(value));
    };
    put("--scale", std::to_string(c.scale));
    put("--volume", std::to_string(c.volume));
    put("--linear-filter", c.linear_filter ? "1" : "0");
    if (o.sharp_filter_offered) put("--sharp-filter", c.sharp_filter ? "1" : "0");
    if (o.affine_filter_offered) put("--affine-filter", c.affine_filter ? "1" : "0");
    // An index outside 0 to 4 falls back to token 0, so the five-entry table is not read out of
    // bounds.
    put("--screen", kScreenTokens[c.screen >= 0 && c.screen <= 4 ? c.screen : 0]);
    if (c.fullscreen != 0) args.push_back("--fullscreen=" + std::to_string(c.fullscreen));
    if (o.gyro_supported) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(c.gyro_sensitivity));
        put("--gyro-sensitivity", text);
    }

    const bool adaptive = c.adaptive_view != 0 && o.launcher_resize_view;
    const bool resizable = o.resize_view_capable && o.max_resize_width > 240;
    const bool table = o.aspect_view_widths && o.aspect_count > 0;
    int aspect_width = 0;
    if (table) {
        // The cast makes a negative index huge, so one comparison sends both -1 and a too large
        // index to entry 0.
        const auto index = static_cast<unsigned>(c.aspect_index);
        aspect_width = o.aspect_view_widths[index < static_cast<unsigned>(o.aspect_count) ? index : 0];
    }
    const int widened = o.launcher_max_view_width;
    if (adaptive) {
        if (resizable) {
            args.push_back("--resize-view");
            // In fullscreen the resizable view stands alone; in a window a --view-width may still
            // follow it.
            if (c.fullscreen != 0) return;
        }
        if (table) {
            if (aspect_width > 240) put("--view-width", std::to_string(aspect_width));
        } else if (c.widescreen && widened > 240) {
            put("--view-width", std::to_string(widened));
        }
    } else if (table) {
        // With an aspect table the widescreen switch is not consulted.
        if (aspect_width > 240) put("--view-width", std::to_string(aspect_width));
    } else if (c.widescreen) {
        if (resizable)
            args.push_back("--resize-view");
        else if (widened > 240)
            put("--view-width", std::to_string(widened));
    }
}

}  // namespace corvane_seam
