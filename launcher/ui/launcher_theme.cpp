/*
 * Maps a platform code to a constant palette, expands that into a LauncherTheme, and writes a
 * theme into ImGui's live style. The two public functions are independent steps:
 * launcher_theme_for only builds a value and touches no ImGui state, while apply_theme_style needs
 * a current ImGui context. Palette entries are matched to theme fields by position alone, so the
 * table order and the slot list have to change together.
 */
#include "launcher/ui/launcher_theme.h"

#include <cctype>
#include <initializer_list>

#include "launcher/ui/imgui_compat.h"

namespace qui {

const LauncherTheme* g_th = nullptr;

namespace {

// Holds no alpha; opaque() adds 1.0 when a theme is built, and translucent uses pick their own
// alpha when drawing.
struct Rgb {
    float r, g, b;
};

// One column of the colour table: bg, bg_band, surface, surface_hover,
// control, control_hover, line, accent, accent_deep, on_accent, accent_alt,
// text, text_dim.
struct Palette {
    // The index is the only link to a theme field: entry 7 becomes accent because slots[7] in
    // launcher_theme_for points there. A new colour needs the array size, every palette, the slot
    // list and the loop bound changed together.
    Rgb c[13];
    // Nonzero makes draw_backdrop lay dark lines over the whole window.
    int scanlines;
};

// Also serves a null code and codes that match no prefix. Its accent and accent_alt are equal, so
// the glowing rules have the same hue as the buttons.
constexpr Palette kDefault = {{{0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f},
                               {0.125f, 0.165f, 0.243f}, {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f},
                               {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f}, {0.431f, 0.247f, 0.812f},
                               {1, 1, 1}, {0.604f, 0.361f, 1.0f}, {0.925f, 0.933f, 0.965f},
                               {0.529f, 0.565f, 0.659f}},
                              1};
constexpr Palette kGba = {{{0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f},
                           {0.145f, 0.133f, 0.247f}, {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f},
                           {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f}, {0.325f, 0.29f, 0.741f},
                           {1, 1, 1}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
                           {0.525f, 0.51f, 0.647f}},
                          0};
// Here accent_alt differs from accent: it repeats the default palette's violet, so rules and the
// lobby caption stand apart from the pink controls.
constexpr Palette kGbc = {{{0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f},
                           {0.157f, 0.106f, 0.176f}, {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f},
                           {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f}, {0.643f, 0.157f, 0.451f},
                           {1, 1, 1}, {0.604f, 0.361f, 1.0f}, {0.937f, 0.918f, 0.945f},
                           {0.596f, 0.541f, 0.62f}},
                          0};
// The accent is light, so on_accent is the dark background colour instead of the white that most
// palettes use.
constexpr Palette kGb = {{{0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f},
                          {0.122f, 0.153f, 0.086f}, {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f},
                          {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f}, {0.376f, 0.51f, 0.098f},
                          {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f}, {0.914f, 0.929f, 0.878f},
                          {0.545f, 0.573f, 0.475f}},
                         0};
constexpr Palette kPs = {{{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f},
                          {0.11f, 0.153f, 0.251f}, {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f},
                          {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f}, {0.102f, 0.353f, 0.839f},
                          {1, 1, 1}, {0.18f, 0.49f, 1.0f}, {0.91f, 0.925f, 0.961f},
                          {0.494f, 0.541f, 0.639f}},
                         0};
// The one palette whose surface is slightly darker than bg_band (0.098 against 0.106 in red), so
// panels look sunken where the backdrop is brightest. Its accent_alt is blue against a red accent.
constexpr Palette kN64 = {{{0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f},
                           {0.145f, 0.153f, 0.169f}, {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f},
                           {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f}, {0.686f, 0.145f, 0.114f},
                           {1, 1, 1}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
                           {0.541f, 0.557f, 0.596f}},
                          0};
constexpr Palette kNes = {{{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f},
                           {0.149f, 0.161f, 0.18f}, {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f},
                           {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f}, {0.659f, 0.118f, 0.09f},
                           {1, 1, 1}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
                           {0.541f, 0.557f, 0.588f}},
                          1};
constexpr Palette kGen = {{{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f},
                           {0.106f, 0.153f, 0.235f}, {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f},
                           {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f}, {0.055f, 0.451f, 0.702f},
                           {1, 1, 1}, {0.09f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
                           {0.498f, 0.545f, 0.643f}},
                          1};
// Like the green palette it puts a near-black on_accent on a bright accent; white text would have
// little contrast there.
constexpr Palette kNds = {{{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f},
                           {0.114f, 0.133f, 0.157f}, {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f},
                           {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f}, {0.047f, 0.553f, 0.667f},
                           {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
                           {0.557f, 0.596f, 0.639f}},
                          0};

// std::tolower is undefined for negative values other than EOF, and a plain char may be negative,
// hence the cast through unsigned char.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The code's first characters, letters folded, against `prefix`.
bool begins(const char* code, const char* prefix) {
    // Only the code is folded, so prefixes must be written in lower case. The end of the code is
    // tested before its character is compared: "g" against "gb" fails at the terminator and
    // nothing beyond it is read. "PSX" against "ps" matches.
    for (; *prefix; ++prefix, ++code)
        if (!*code || lower(*code) != *prefix) return false;
    return true;
}

// The first match wins, so "gba" and "gbc" have to be tested before "gb", which is a prefix of
// both. Tested first, "gb" would give those codes the green palette. Longer codes match too: "psx"
// takes the "ps" row. The reference is to a constant with static lifetime, so callers may keep it.
const Palette& palette_for(const char* code) {
    if (!code) return kDefault;
    if (begins(code, "ps")) return kPs;
    if (begins(code, "gba")) return kGba;
    if (begins(code, "gbc")) return kGbc;
    if (begins(code, "gb")) return kGb;
    if (begins(code, "ge")) return kGen;
    if (begins(code, "nds")) return kNds;
    if (begins(code, "n64")) return kN64;
    if (begins(code, "nes")) return kNes;
    return kDefault;
}

ImVec4 opaque(const Rgb& c) { return ImVec4(c.r, c.g, c.b, 1.0f); }

}  // namespace

// Spacings, radii and font size are not set here and keep the defaults of LauncherTheme, the same
// for each platform.
LauncherTheme launcher_theme_for(const char* platform_code) {
    const Palette& p = palette_for(platform_code);
    LauncherTheme t;
    // Must list the fields in the order of the palette columns. A swapped pair still compiles and
    // only shows as wrong colours.
    ImVec4* slots[13] = {&t.bg,     &t.bg_band,     &t.surface,   &t.surface_hover, &t.control,
                         &t.control_hover, &t.line, &t.accent,    &t.accent_deep,   &t.on_accent,
                         &t.accent_alt, &t.text,    &t.text_dim};
    for (int i = 0; i < 13; ++i) *slots[i] = opaque(p.c[i]);
    // Status, focus and scanline colours do not depend on the platform, so a warning or the focus
    // ring looks the same under each palette.
    t.ok = ImVec4(0.275f, 0.89f, 0.608f, 1.0f);
    t.warn = ImVec4(0.961f, 0.698f, 0.235f, 1.0f);
    t.focus = ImVec4(0.22f, 0.882f, 0.902f, 1.0f);
    t.scanline = ImVec4(0.0f, 0.0f, 0.0f, 0.18f);
    t.scanlines = p.scanlines;
    return t;
}

// Builds a fresh style and copies it over the live one at the end. Repeated calls therefore start
// from the same values and nothing adds up, but style changes made elsewhere are lost and must be
// made again afterwards.
void apply_theme_style(const LauncherTheme& t) {
    ImGuiStyle style;
    // Fills all the colour slots first, so those not named below keep a usable dark value.
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(t.space_lg, t.space_lg);
    style.FramePadding = ImVec2(t.space_md, t.space_sm);
    style.ItemSpacing = ImVec2(t.space_md, t.space_sm);
    style.WindowRounding = style.ChildRounding = t.radius_lg;
    style.FrameRounding = style.GrabRounding = t.radius_sm;
    style.ChildBorderSize = style.FrameBorderSize = 1.0f;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = t.text;
    c[ImGuiCol_TextDisabled] = t.text_dim;
    c[ImGuiCol_WindowBg] = t.bg;
    // Child windows are painted with the surface colour by default; draw_body has to push a
    // transparent ChildBg to let the backdrop through.
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = t.surface;
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = t.line;
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = t.control;
    for (ImGuiCol k : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                       ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
        c[k] = t.control_hover;
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = t.accent;
    // The slot index comes from the compat header because ImGui renamed this colour between
    // releases.
    c[compat::kColNavCursor] = t.focus;
    // The preset's own blues would show on dialog title bars, slider grabs,
    // selected text and resize grips: those take the theme's colours too.
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = t.surface;
    c[ImGuiCol_TitleBgActive] = t.surface_hover;
    c[ImGuiCol_SliderGrab] = t.accent_deep;
    c[ImGuiCol_SliderGrabActive] = t.accent;
    // The selection is drawn behind the text, and the low alpha keeps the letters readable on a
    // strong accent.
    c[ImGuiCol_TextSelectedBg] = ImVec4(t.accent.x, t.accent.y, t.accent.z, 0.35f);
    c[ImGuiCol_ResizeGrip] = ImVec4(t.line.x, t.line.y, t.line.z, 0.5f);
    c[ImGuiCol_ResizeGripHovered] = t.control_hover;
    c[ImGuiCol_ResizeGripActive] = t.accent;
    c[ImGuiCol_SeparatorHovered] = t.control_hover;
    c[ImGuiCol_SeparatorActive] = t.accent;
    c[ImGuiCol_Tab] = t.control;
    c[ImGuiCol_TabHovered] = t.control_hover;
    c[ImGuiCol_TabActive] = t.accent_deep;
    c[ImGuiCol_TabUnfocused] = t.surface;
    c[ImGuiCol_TabUnfocusedActive] = t.control;
    c[ImGuiCol_DragDropTarget] = t.accent;
    ImGui::GetStyle() = style;
}

}  // namespace qui
