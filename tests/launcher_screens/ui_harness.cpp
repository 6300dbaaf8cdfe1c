/*
 * Runs ImGui frames in memory and turns their vertices back into text, so tests can find captions
 * and act on them. The constructor builds the font atlas and maps each visible glyph's texture
 * corner to the glyph. Every frame passes the stored mouse position to ImGui, runs the caller's
 * drawing, renders, and rebuilds the list of text runs. The input helpers look up a caption in
 * that list, then set mouse or key state and run more frames. A frame must therefore have been
 * drawn before a caption can be found.
 */
#include "launcher_screens/ui_harness.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace screens_test {
namespace {

// The top-left texture corner of a glyph. Exact float comparison works because ImGui copies these
// values unchanged from the glyph into the vertices.
struct GlyphKey {
    float u, v;
    bool operator<(const GlyphKey& o) const { return u != o.u ? u < o.u : v < o.v; }
};

// One map shared by all harnesses. Its pointers lead into the current context's font, so they hold
// only while that harness lives, and two harnesses must not overlap.
std::map<GlyphKey, const ImFontGlyph*>& glyph_map() {
    static std::map<GlyphKey, const ImFontGlyph*> map;
    return map;
}

// Encodes code points up to 0xFFFF. For é, 0xE9, the two-byte branch gives 0xC0 | 3 = 0xC3 and
// 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& s, unsigned c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

UiHarness::UiHarness(ImVec2 display) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop ImGui from reading or writing its settings and log files, so no window state
    // carries over between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    // A fixed step makes ImGui's time depend only on the number of frames: 60 frames are one
    // second.
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The SDL backend's key map, so tests press keys the way the window does.
    const int keys[][2] = {{ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
                           {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
                           {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
                           {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
                           {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
                           {ImGuiKey_Delete, SDL_SCANCODE_DELETE},    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
                           {ImGuiKey_Space, SDL_SCANCODE_SPACE},      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
                           {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
                           {ImGuiKey_A, SDL_SCANCODE_A},              {ImGuiKey_C, SDL_SCANCODE_C},
                           {ImGuiKey_V, SDL_SCANCODE_V},              {ImGuiKey_X, SDL_SCANCODE_X},
                           {ImGuiKey_Y, SDL_SCANCODE_Y},              {ImGuiKey_Z, SDL_SCANCODE_Z}};
    for (const auto& k : keys) io.KeyMap[k[0]] = k[1];

    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    // This call builds the atlas. NewFrame needs it built, and the glyphs' texture corners are not
    // set until then, so the map is filled afterwards.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    glyph_map().clear();
    const ImFont* font = io.Fonts->Fonts[0];
    // Blank glyphs draw no quad and are left out; collect() recovers spaces from the gaps between
    // letters.
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) glyph_map()[{g.U0, g.V0}] = &g;
}

UiHarness::~UiHarness() { ImGui::DestroyContext(); }

// Text pointers from an earlier find() are invalid after this call, because collect() rebuilds the
// list.
void UiHarness::frame(const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse_;
    ImGui::NewFrame();
    if (host_window_) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        // NoBringToFrontOnFocus keeps the host behind windows the drawing opens, even when the
        // host is clicked.
        ImGui::Begin("##test_host", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
    }
    draw();
    if (host_window_) ImGui::End();
    ImGui::Render();
    collect();
    // Keys last for one frame. Mouse buttons are not reset here, so the click helpers release them
    // themselves.
    for (bool& down : io.KeysDown) down = false;
}

void UiHarness::frames(int count, const std::function<void()>& draw) {
    for (int i = 0; i < count; ++i) frame(draw);
}

void UiHarness::collect() {
    texts_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    const float space = ImGui::GetIO().Fonts->Fonts[0]->FindGlyph(' ')->AdvanceX;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        // Starts empty for each draw list, so text is never joined across lists.
        DrawnText* run = nullptr;
        float run_line = 0.0f, run_pen = 0.0f;  // the run's line top and where its next glyph would start
        // Lists also hold shapes that are not text, so the scan moves one vertex at a time until a
        // glyph's top-left corner matches. The vertex two places on must then be the same glyph's
        // bottom-right corner.
        for (int i = 0; i + 2 < v.Size; ++i) {
            auto it = glyph_map().find({v[i].uv.x, v[i].uv.y});
            if (it == glyph_map().end()) continue;
            const ImFontGlyph* g = it->second;
            if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1) continue;
            const ImVec2 a = v[i].pos, c = v[i + 2].pos;
            // Glyph boxes sit at their own offsets; the pen and line positions line words up.
            const float scale = g->Y1 > g->Y0 ? (c.y - a.y) / (g->Y1 - g->Y0) : 1.0f;
            const float line = a.y - g->Y0 * scale;
            const float pen = a.x - g->X0 * scale;
            // A glyph joins the run if its colour and line agree and the gap is under 1.6 spaces.
            // With a space 7 wide at scale 1, a gap of 7 passes 3.5 and adds a blank, while 11.2
            // or more starts a new run.
            const bool same_line = run && run->colour == v[i].col && std::fabs(line - run_line) < 1.0f &&
                                   pen >= run_pen - 1.0f && pen - run_pen < 1.6f * space * scale;
            if (!same_line) {
                texts_.push_back({std::string(), a, c, v[i].col});
                run = &texts_.back();
            } else if (pen - run_pen > 0.5f * space * scale) {
                run->text += ' ';
            }
            append_utf8(run->text, g->Codepoint);
            run->min.x = std::min(run->min.x, a.x);
            run->min.y = std::min(run->min.y, a.y);
            run->max.x = std::max(run->max.x, c.x);
            run->max.y = std::max(run->max.y, c.y);
            run_line = line;
            run_pen = pen + g->AdvanceX * scale;
            // Together with the loop's own step this skips the quad's four vertices.
            i += 3;
        }
    }
}

bool UiHarness::shows(std::string_view needle) const { return find(needle) != nullptr; }

// Whole-run matches are tried first, so a button's caption wins over an earlier sentence that
// contains it.
const DrawnText* UiHarness::find(std::string_view text) const {
    for (const DrawnText& t : texts_)
        if (t.text == text) return &t;
    for (const DrawnText& t : texts_)
        if (t.text.find(text) != std::string::npos) return &t;
    return nullptr;
}

const DrawnText* UiHarness::find_exact(std::string_view text, int nth) const {
    // The count goes down only on equal runs, so nth = 1 passes over the first match and returns
    // the second.
    for (const DrawnText& t : texts_)
        if (t.text == text && nth-- == 0) return &t;
    return nullptr;
}

bool UiHarness::click_exact(std::string_view text, int nth, const std::function<void()>& draw, int button) {
    const DrawnText* t = find_exact(text, nth);
    if (!t) return false;
    // The centre is worked out before click_at() draws, since its first frame replaces the runs
    // that t points into.
    click_at(ImVec2((t->min.x + t->max.x) * 0.5f, (t->min.y + t->max.y) * 0.5f), draw, button);
    return true;
}

std::string UiHarness::dump() const {
    std::string out;
    for (const DrawnText& t : texts_) out += "[" + t.text + "] ";
    return out;
}

void UiHarness::click_at(ImVec2 pos, const std::function<void()>& draw, int button) {
    ImGuiIO& io = ImGui::GetIO();
    mouse_ = pos;
    // The first frame only moves the mouse, so the item is hovered before the press. ImGui buttons
    // normally act on release, hence separate press and release frames.
    frame(draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
    // What the click changed (a view, a popup) shows from the next frames on.
    frames(2, draw);
}

bool UiHarness::click(std::string_view text, const std::function<void()>& draw, int button) {
    const DrawnText* t = find(text);
    if (!t) return false;
    click_at(ImVec2((t->min.x + t->max.x) * 0.5f, (t->min.y + t->max.y) * 0.5f), draw, button);
    return true;
}

bool UiHarness::double_click(std::string_view text, const std::function<void()>& draw) {
    const DrawnText* t = find(text);
    if (!t) return false;
    ImGuiIO& io = ImGui::GetIO();
    mouse_ = ImVec2((t->min.x + t->max.x) * 0.5f, (t->min.y + t->max.y) * 0.5f);
    frame(draw);
    // The two presses are two frames apart, about 0.03 seconds, well within ImGui's default
    // double-click time.
    for (int k = 0; k < 2; ++k) {
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }
    return true;
}

bool UiHarness::hover(std::string_view text, const std::function<void()>& draw) {
    const DrawnText* t = find(text);
    if (!t) return false;
    mouse_ = ImVec2((t->min.x + t->max.x) * 0.5f, (t->min.y + t->max.y) * 0.5f);
    // Sixty frames make one second of ImGui time. The mouse stays over the text afterwards.
    frames(60, draw);
    return true;
}

void UiHarness::type(std::string_view utf8, const std::function<void()>& draw, bool enter) {
    ImGuiIO& io = ImGui::GetIO();
    // The copy adds the terminating null that a string_view may lack. The characters are queued
    // and reach the focused field in the next frame.
    io.AddInputCharactersUTF8(std::string(utf8).c_str());
    frame(draw);
    if (enter) press_key(ImGuiKey_Enter, draw);
}

void UiHarness::press_key(int imgui_key, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    // The key must be one the constructor mapped, because the map gives the index into KeysDown.
    // It is down for the first frame only, and the second lets ImGui see the release.
    io.KeysDown[io.KeyMap[imgui_key]] = true;
    frame(draw);
    frame(draw);
}

}  // namespace screens_test
