// The one place where the launcher screens meet what Debian's Dear ImGui
// 1.86 lacks or spells differently from the newer releases the screens were
// designed against: child windows whose height follows their content,
// key-press tests by named key (1.86 takes a backend key index, so the newer
// call with an ImGuiKey compiles and tests the wrong key), gamepad buttons
// that 1.86's navigation inputs do not carry (Start), text links, tooltips
// after a hover delay, the always-visible navigation cursor, the mouse
// position override, item overlap, font density and opening a path in the
// desktop's shell. Characters are 16-bit here: private sprites and symbols
// live in U+E000..U+F8FF.
#pragma once

#include <imgui.h>

namespace qui::compat {

// Begins a child whose height is the content height it measured last frame
// (the first frame starts 1 unit high and grows on the next). `width` 0 fills
// the line. Always pair with end_auto_child.
bool begin_auto_child(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_auto_child();

// A key press by named key, repeats counted when `repeat`.
bool key_pressed(ImGuiKey key, bool repeat = true);

// Game-controller buttons (SDL_GameControllerButton numbers) pressed since
// the frame began; the frame loop reports them while routing events.
void note_gamepad_button(int button);
void clear_gamepad_buttons();
bool gamepad_pressed(int button);

// A text link in the theme's link colour: underlined while hovered, opens
// `url` with the desktop's handler when clicked. Returns whether it was.
bool text_link(const char* label, const char* url, const ImVec4& colour);

enum class TooltipDelay { None, Normal };
// The last item is hovered (also while disabled) long enough for a tooltip.
bool item_tooltip_ready(TooltipDelay delay);
// Draws `text` as a tooltip over the last item when it is ready; a positive
// wrap width wraps the text there.
void item_tooltip(const char* text, TooltipDelay delay = TooltipDelay::Normal, float wrap = 0.0f);

// Keeps the keyboard and gamepad focus cursor visible even after mouse use.
void keep_nav_cursor_visible();

// Replaces the mouse position that the SDL backend derived this frame.
void override_mouse_pos(const ImVec2& pos);

// Lets a later item take input over the last one.
void allow_overlap();

// Font density: glyphs rasterised at `density` times their size and drawn
// back at their size, so text stays sharp on a scaled framebuffer.
void set_font_density(ImFontConfig* config, float size, float density);
void apply_font_density(float density);

// Opens a folder or a URL with the desktop's handler; false when none ran.
bool open_in_shell(const char* path_or_url);

// The identity `str_id` would have in the current window, without keeping an
// active item of that identity alive (1.86's GetID does, which hides the
// item from the group around it).
ImGuiID peek_id(const char* str_id);

// The colour slot the focus ring uses in this version.
constexpr ImGuiCol kColNavCursor = ImGuiCol_NavHighlight;

}  // namespace qui::compat
