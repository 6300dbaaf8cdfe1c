/*
 * Judges whether a window could be seen, first from the environment and then from the video driver
 * SDL settled on; an empty answer means no objection.
 */
#include "platform/display.h"

#include <SDL.h>

#include <cstring>

#include "common/env_switch.h"

namespace corvane::platform {

std::string no_display_before_video() {
    if (SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetHint(SDL_HINT_VIDEODRIVER) ||
        env::on_when_nonempty("DISPLAY") || env::on_when_nonempty("WAYLAND_DISPLAY"))
        return {};
    return "DISPLAY and WAYLAND_DISPLAY are not set";
}

std::string no_display_after_video() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
        return {};
    const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // The hint may be a list such as "wayland,offscreen", hence the substring search.
    if (wanted && std::strstr(wanted, driver)) return {};
    return std::string("SDL fell back to its \"") + driver + "\" video driver";
}

}  // namespace corvane::platform
