// Emoji in player names, room names and chat lines. The launcher's fonts
// cannot draw colour emoji, and Dear ImGui 1.86 here keeps 16-bit
// characters, so every emoji cluster is shown as the private-use character of
// its sprite (emoji_sprites.h) and turned back into the emoji text the player
// wrote before anything goes to the netplay host.
#pragma once

#include <imgui.h>

#include <cstddef>

#include "launcher/ui/launcher_theme.h"

namespace qui {

// At most this many distinct clusters become sprites; later ones stay text.
inline constexpr std::size_t kEmojiMaxSprites = 1024;
// Buffer size of the conversions the input field uses.
inline constexpr std::size_t kEmojiTextCapacity = 1024;

// Writes the display form of `text` into `out` (at most capacity - 1 bytes,
// always terminated) and returns the end of what it wrote. A cluster whose
// sprite is not drawn stays as text; a sprite character that does not fit
// ends the output.
char* emoji_display(const char* text, char* out, std::size_t capacity);
// Writes the plain emoji text of a display text (at most capacity - 1 bytes,
// always terminated); characters of no sprite are copied unchanged.
void emoji_restore(const char* display, char* out, std::size_t capacity);

// Callback of an input field that takes emoji (flags kEmojiInputFlags): keeps
// its text in display form while the player types, the cursor after what was
// typed, and inserts the emoji text typed this frame.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
inline constexpr int kEmojiInputFlags = ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
// Typed text from the window: plain text goes to the GUI as usual; text with
// emoji goes to the focused emoji field as sprite characters, since the
// GUI's 16-bit characters cannot carry emoji and it drops private-use ones.
// The frame loop routes all text input through it.
void emoji_text_input(const char* utf8);

// Draws a text in display form (at most `capacity` bytes of it) in `colour`.
void emoji_text(const char* text, std::size_t capacity, const ImVec4& colour);
// The flag of a two-letter country code, then a 6-unit gap on the same line;
// "[XY]" when no flag picture exists, nothing for a code that is not two
// letters.
void np_draw_country_flag(const LauncherTheme& theme, const char* code);

}  // namespace qui
