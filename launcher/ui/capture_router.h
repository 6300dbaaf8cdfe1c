// Where each window event goes while the launcher runs: to the GUI, or, while
// a binding capture waits, to the capture, which stores the next key, mouse
// button, controller button or stick move in the console's binding store
// (Escape cancels, Backspace clears the binding). Also the per-frame polling
// of held direction buttons that only show as held state.
#pragma once

#include <SDL.h>

#include "launcher/launcher_model.h"

namespace qui {

enum class EventRoute { Gui, Dropped, Captured };

// Routes one event (positions already in UI units). A controller button
// pressed outside any capture arms gamepad navigation.
EventRoute route_event(LauncherModel* model, const SDL_Event& event, bool* pad_nav_armed);

// Once per frame after the controllers are polled.
void poll_pad_capture(LauncherModel* model);

// Any capture (button, hotkey or camera) waits.
bool any_capture_active(const LauncherModel* model);

}  // namespace qui
