// Whether there is a display to show a window on. Without one SDL quietly
// falls back to a video driver that shows nothing ("offscreen", "dummy"),
// and a window would then run unseen until it is killed. Those drivers
// count as a display only when they were asked for by name, as the headless
// tests do. The game window and the launcher window ask the same question.
#pragma once

#include <string>

namespace corvane::platform {

// Before SDL's video starts: why there is no display, or empty when there
// may be one (DISPLAY or WAYLAND_DISPLAY set, or a video driver named).
std::string no_display_before_video();

// After SDL's video started: why the driver SDL chose shows nothing, or
// empty when it is a display.
std::string no_display_after_video();

}  // namespace corvane::platform
