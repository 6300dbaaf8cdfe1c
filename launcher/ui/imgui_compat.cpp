/*
 * Adapts Dear ImGui 1.86 through small wrappers, some of which carry state from one call or frame
 * to the next. Auto-height children store their measured height in the parent window's storage and
 * read it back a frame later. Gamepad presses gather in a bit mask that has to be cleared before
 * each frame's events. The tooltip delay follows one hovered item at a time across consecutive
 * frames.
 */
#include "launcher/ui/imgui_compat.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>

namespace qui::compat {

namespace {

constexpr int kMaxAutoChildDepth = 16;
ImGuiID s_auto_keys[kMaxAutoChildDepth];
int s_auto_depth = 0;

unsigned s_gamepad_down = 0;

ImGuiID s_tip_id = 0;
double s_tip_start = 0.0;
int s_tip_frame = -1;

// The newer releases' normal hover delay.
constexpr double kNormalDelay = 0.40;

}  // namespace

// The key is made and looked up before BeginChild, while the parent is still the current window,
// since each window has its own state storage.
bool begin_auto_child(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    const ImGuiID key = ImGui::GetID(id);
    const float last = ImGui::GetStateStorage()->GetFloat(key, 1.0f);
    if (s_auto_depth < kMaxAutoChildDepth) s_auto_keys[s_auto_depth] = key;
    // Counts even past 16 levels, where no key is kept, so that the matching end calls still
    // unwind correctly.
    ++s_auto_depth;
    return ImGui::BeginChild(id, ImVec2(width, last > 1.0f ? last : 1.0f), border,
                             flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_auto_child() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Measured from the scrolled top edge to the lowest item, plus the bottom padding: top at 100,
    // no scroll, lowest item at 180 and padding 8 give 88.
    const float content = w->DC.CursorMaxPos.y - (w->Pos.y - w->Scroll.y) + w->WindowPadding.y;
    ImGui::EndChild();
    if (s_auto_depth <= 0) return;
    --s_auto_depth;
    // EndChild has made the parent current again, so the height lands where begin_auto_child looks
    // for it.
    if (s_auto_depth < kMaxAutoChildDepth)
        ImGui::GetStateStorage()->SetFloat(s_auto_keys[s_auto_depth], content > 1.0f ? content : 1.0f);
}

bool key_pressed(ImGuiKey key, bool repeat) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, repeat);
}

void note_gamepad_button(int button) {
    // The range check keeps the shift within the 32 bits of the mask.
    if (button >= 0 && button < 32) s_gamepad_down |= 1u << button;
}

void clear_gamepad_buttons() { s_gamepad_down = 0; }

bool gamepad_pressed(int button) { return button >= 0 && button < 32 && (s_gamepad_down >> button) & 1u; }

bool text_link(const char* label, const char* url, const ImVec4& colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(colour), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (clicked && url && *url) open_in_shell(url);
    return clicked;
}

bool item_tooltip_ready(TooltipDelay delay) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    if (delay == TooltipDelay::None) return true;
    ImGuiContext& g = *GImGui;
    ImGuiID id = g.LastItemData.ID;
    // Plain text has no ID, so a hash of its rectangle stands in; an item that moves starts its
    // delay again.
    if (id == 0) id = ImHashData(&g.LastItemData.Rect, sizeof g.LastItemData.Rect, 0);
    const double now = ImGui::GetTime();
    // A gap in the frames restarts the delay: last asked in frame 10, the item continues in frame
    // 11 but starts over in frame 12.
    if (id != s_tip_id || s_tip_frame < g.FrameCount - 1) {
        s_tip_id = id;
        s_tip_start = now;
    }
    s_tip_frame = g.FrameCount;
    return now - s_tip_start >= kNormalDelay;
}

void item_tooltip(const char* text, TooltipDelay delay, float wrap) {
    if (!text || !*text || !item_tooltip_ready(delay)) return;
    ImGui::BeginTooltip();
    if (wrap > 0.0f) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0.0f) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

ImGuiID peek_id(const char* str_id) { return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(str_id); }

void keep_nav_cursor_visible() { GImGui->NavDisableHighlight = false; }

void override_mouse_pos(const ImVec2& pos) { ImGui::GetIO().MousePos = pos; }

void allow_overlap() { ImGui::SetItemAllowOverlap(); }

void set_font_density(ImFontConfig* config, float size, float density) {
    config->SizePixels = size * (density > 0.0f ? density : 1.0f);
}

// Undoes the enlargement of set_font_density: size 16 at density 1.5 is rasterised at 24 and drawn
// at 24 / 1.5 = 16.
void apply_font_density(float density) { ImGui::GetIO().FontGlobalScale = 1.0f / (density > 0.0f ? density : 1.0f); }

bool open_in_shell(const char* path_or_url) {
    if (!path_or_url || !*path_or_url) return false;
    std::string url = path_or_url;
    if (url.find("://") == std::string::npos) url = "file://" + url;
    return SDL_OpenURL(url.c_str()) == 0;
}

}  // namespace qui::compat
