// The on-screen pad's saved state: the [Touch] section of "config.ini" in the
// configuration folder (pad visibility and the toggle button's position).
// The same file holds the launcher's sections and the hotkeys, so a save
// replaces only this section and replaces the file atomically.
#pragma once

#include <string>

namespace corvane {

struct TouchConfigState {
    bool pad_visible_saved = false;  // pad_visible is written only when set
    bool pad_visible = false;
    bool toggle_custom = false;      // toggle_x and toggle_y are written only when set
    float toggle_x = 0, toggle_y = 0;
};

// What the [Touch] section says; later lines override earlier ones.
struct TouchSection {
    bool has_pad_visible = false;
    bool pad_visible = false;
    bool has_toggle_x = false, has_toggle_y = false;
    float toggle_x = 0, toggle_y = 0;  // clamped to 0..1
};

// Reads "<folder>/config.ini"; a missing file leaves `out` empty. Values that
// are not numbers read as 0 and are reported on standard error.
void read_touch_section(const std::string& folder, TouchSection& out);

// The section text as written: "pad_visible = 0|1", "toggle_x = <g>", ...
std::string touch_section_body(const TouchConfigState& state);

// Rewrites the [Touch] section of "<folder>/config.ini"; false with `error`
// set when the file could not be read or replaced (it is then unchanged).
bool save_touch_config(const std::string& folder, const TouchConfigState& state, std::string& error);

}  // namespace corvane
