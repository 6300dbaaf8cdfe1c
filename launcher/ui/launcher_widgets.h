// The shared drawing routines of the launcher screens: the neon
// call-to-action button, the check-or-cross mark, the letter-spaced caption,
// left-elided paths, pictures fitted into a box, and the resolution of asset
// paths against the executable's folder.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/launcher_image.h"
#include "launcher/ui/launcher_theme.h"

namespace qui {

using corvane::launcher::LauncherTexture;

// True on the frame the enabled button is activated; a disabled one never is.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool arrow);
// A check mark (on) or a cross, one text line high, at the cursor.
void state_mark(bool on, const LauncherTheme& theme);
// A small letter-spaced caption with a bar before it.
void eyebrow_tracked(const char* caption);
// A failure line under the controls that caused it, wrapped, in `warn`;
// nothing when the text is empty.
void warn_line(const char* text, const LauncherTheme& theme);
// An operation's outcome under its control: a check and the text in `ok`,
// or for a failure a cross and the text in `warn`, wrapped; nothing when the
// text is empty.
void outcome_line(const char* text, bool failed, const LauncherTheme& theme);
// The longest ending of `full_text` that fits `max_width` behind "…" (the
// whole text when it fits); returns what the formatted write returns.
int elide_left(const char* full_text, float max_width, char* out, std::size_t out_size);
// The texture scaled to fit the box, or the empty box.
void image_fit(const LauncherTexture& texture, float box_width, float box_height);
// An asset path resolved against the executable's folder (absolute paths
// unchanged; backslashes become slashes).
std::string asset(const char* path);

// The executable's folder as `asset` uses it; a test may set its own
// (empty restores the real one).
void set_asset_folder_for_tests(const char* folder);

inline ImU32 col(const ImVec4& c, float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

}  // namespace qui
