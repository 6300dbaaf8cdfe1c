/*
 * Draws the launcher's own small controls into the current window's draw list and reserves their
 * room with an ordinary ImGui item, so the layout cursor moves on as it does after a built-in
 * widget. Colours come from a theme, passed in or read from the global g_th, and go through col,
 * which also applies ImGui's style alpha. The remaining code resolves asset paths against a base
 * folder that is looked up once and that a test can replace.
 */
#include "launcher/ui/launcher_widgets.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qui {

namespace {

// While this is non-empty it wins over the folder SDL reports.
std::string s_test_folder;

// The lambda runs on the first call only, but the override is tested on each call, so a test can
// set or clear it at any time. If SDL reports no folder the result is empty and asset returns its
// path without a prefix.
const std::string& executable_folder() {
    static const std::string folder = [] {
        std::string f;
        if (char* base = SDL_GetBasePath()) {
            f = base;
            // SDL allocated the string, so it has to go back through SDL_free.
            SDL_free(base);
        }
        std::replace(f.begin(), f.end(), '\\', '/');
        return f;
    }();
    return s_test_folder.empty() ? folder : s_test_folder;
}

// Expects slashes, so asset converts backslashes first. "C:/x" is absolute; "C:x" is not. The cast
// matters because isalpha is undefined for negative char values.
bool absolute_path(const std::string& p) {
    if (p.empty()) return false;
    if (p[0] == '/') return true;
    return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '/';
}

}  // namespace

// An invisible button takes the input and the look is painted over its rectangle afterwards. g_th
// is dereferenced without a test, so a theme must be set before the call.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool arrow) {
    const LauncherTheme& t = *g_th;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    const float r = t.radius_sm;
    bool pressed = false, hovered = false;
    if (!enabled) ImGui::BeginDisabled();
    pressed = ImGui::InvisibleButton(id, size);
    hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (!enabled) ImGui::EndDisabled();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (enabled) {
        const float g = hovered ? 0.16f : 0.10f;
        // The glow is six stacked rectangles, largest first: n = 6 reaches 12 px out at a sixth of
        // g, n = 1 reaches 2 px at full g, so the light thickens towards the edge.
        for (int n = 6; n >= 1; --n) {
            const float grow = 2.0f * static_cast<float>(n);
            dl->AddRectFilled(ImVec2(p0.x - grow, p0.y - grow), ImVec2(p1.x + grow, p1.y + grow),
                              col(t.accent, static_cast<float>(7 - n) * g / 6.0f), r + grow);
        }
        dl->AddRectFilled(p0, p1, col(t.accent_deep), r);
        dl->PushClipRect(p0, p1, true);
        dl->AddRectFilledMultiColor(p0, p1, col(t.accent), col(t.accent), col(t.accent_deep), col(t.accent_deep));
        dl->PopClipRect();
        dl->AddRect(p0, p1, col(t.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    } else {
        // Disabled, it must not look like the call to action: a plain, dim
        // control without glow or gradient.
        dl->AddRectFilled(p0, p1, col(t.control), r);
        dl->AddRect(p0, p1, col(t.line), r, 0, 1.0f);
    }
    if (focused)
        dl->AddRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), col(t.focus), r + 2, 0, t.focus_width);

    const float w = ImGui::CalcTextSize(label).x;
    // The arrow takes 11 px plus a 10 px gap. A 60 px label then needs 81 px, and drawing starts
    // 40.5 px left of the centre.
    const float content = arrow ? w + 21.0f : w;
    const float cx = (p0.x + p1.x) * 0.5f, cy = (p0.y + p1.y) * 0.5f;
    const float left = cx - content * 0.5f;
    const ImU32 ink = col(enabled ? t.on_accent : t.text_dim);
    if (arrow)
        dl->AddTriangleFilled(ImVec2(left, cy - 6.05f), ImVec2(left, cy + 6.05f), ImVec2(left + 11.0f, cy), ink);
    dl->AddText(ImVec2(arrow ? left + 21.0f : left, cy - ImGui::GetTextLineHeight() * 0.5f), ink, label);
    return enabled && pressed;
}

// Stroke positions are fractions of the line height, so the mark scales with the font. The closing
// Dummy is what lets outcome_line put its text beside it with SameLine.
void state_mark(bool on, const LauncherTheme& t) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x, y = p.y, cy = y + h * 0.5f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (on) {
        const ImU32 c = col(t.ok);
        dl->AddLine(ImVec2(x + 0.16f * h, y + 0.5f * h), ImVec2(x + 0.4f * h, cy + 0.26f * h), c, 2.0f);
        dl->AddLine(ImVec2(x + 0.4f * h, cy + 0.26f * h), ImVec2(x + 0.84f * h, cy - 0.26f * h), c, 2.0f);
    } else {
        const ImU32 c = col(t.warn);
        dl->AddLine(ImVec2(x + 0.22f * h, cy - 0.24f * h), ImVec2(x + 0.78f * h, cy + 0.24f * h), c, 2.0f);
        dl->AddLine(ImVec2(x + 0.78f * h, cy - 0.24f * h), ImVec2(x + 0.22f * h, cy + 0.24f * h), c, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void eyebrow_tracked(const char* caption) {
    const ImVec4 c = g_th ? g_th->accent_alt : ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), col(c), 1.5f);
    float pen = p.x + 10.0f;
    const char* text = caption ? caption : "";
    // Draws and measures byte by byte, so captions must be plain ASCII; a multi-byte character
    // would be split.
    for (const char* ch = text; *ch; ++ch) {
        dl->AddText(ImVec2(pen, p.y), col(c), ch, ch + 1);
        pen += ImGui::CalcTextSize(ch, ch + 1).x + 2.2f;
    }
    ImGui::Dummy(ImVec2(pen - p.x, h));
    ImGui::Spacing();
}

void warn_line(const char* text, const LauncherTheme& t) {
    if (!text || !*text) return;
    ImGui::PushStyleColor(ImGuiCol_Text, t.warn);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void outcome_line(const char* text, bool failed, const LauncherTheme& t) {
    if (!text || !*text) return;
    state_mark(!failed, t);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, failed ? t.warn : t.ok);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

int elide_left(const char* full_text, float max_width, char* out, std::size_t out_size) {
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const char* text = full_text ? full_text : "";
    const std::size_t len = std::strlen(text);
    if (max_width >= ImGui::CalcTextSize(text).x) return std::snprintf(out, out_size, "%s", text);
    if (len > 1) {
        char work[320];
        // Drops one more leading byte per pass, so the first candidate that fits is the longest.
        // If none fits, the ellipsis alone is written, even when it is wider than max_width.
        for (std::size_t i = 1; i < len; ++i) {
            std::snprintf(work, sizeof work, "%s%s", kEllipsis, text + i);
            if (ImGui::CalcTextSize(work).x <= max_width) return std::snprintf(out, out_size, "%s", work);
        }
    }
    return std::snprintf(out, out_size, "%s", kEllipsis);
}

void image_fit(const LauncherTexture& tex, float box_width, float box_height) {
    if (tex.name != 0 && tex.width > 0 && tex.height > 0) {
        // The smaller ratio keeps the proportions: a 200x100 picture in a 100x100 box gets 0.5 and
        // is drawn 100x50.
        const float s = std::min(box_width / static_cast<float>(tex.width), box_height / static_cast<float>(tex.height));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex.name)),
                     ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s), ImVec2(0, 0),
                     ImVec2(1, 1));
    } else {
        ImGui::Dummy(ImVec2(box_width, box_height));
    }
}

std::string asset(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    if (absolute_path(p)) return p;
    std::string folder = executable_folder();
    // An empty path returns the folder as it is, with no slash added.
    if (!folder.empty() && !p.empty() && folder.back() != '/') folder += '/';
    return folder + p;
}

void set_asset_folder_for_tests(const char* folder) { s_test_folder = folder ? folder : ""; }

}  // namespace qui
