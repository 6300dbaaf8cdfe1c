// One launcher frame: the backdrop, the full-window host, the header with
// the title and the buttons that switch views, the body of the model's
// current view, the footer and, last, every modal dialog the model's flags
// open.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

// Called once per frame between the GUI's new frame and its render;
// `width` is the window's logical width.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, float width);

// Opens the named modal while `open` holds, centred on the viewport and
// sized to its content; true while its contents are to be drawn, which the
// caller ends with end_modal. A modal whose flag was cleared closes.
bool begin_modal(const char* name, bool open);
void end_modal(bool still_open);

// What the skip-launcher confirmation says: how to bring the launcher back.
extern const char* const kSkipLauncherNotice;

}  // namespace qui
