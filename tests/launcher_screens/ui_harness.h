// A Dear ImGui context without a window for the launcher screens' tests: the
// font atlas is built in memory, each frame runs NewFrame to Render inside a
// full-size host window, and the text the frame drew is read back from the
// draw lists (glyph quads matched to the atlas), so a test can ask what a
// screen shows and click a caption as a user would.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace screens_test {

struct DrawnText {
    std::string text;
    ImVec2 min, max;
    ImU32 colour = 0;
};

class UiHarness {
  public:
    explicit UiHarness(ImVec2 display = ImVec2(1280, 900));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame: `draw` runs inside a borderless window covering the display
    // (or, after `without_host_window`, straight after NewFrame, for code
    // that opens its own windows).
    void frame(const std::function<void()>& draw);
    void without_host_window() { host_window_ = false; }
    // Several frames of the same drawing (popups open a frame late).
    void frames(int count, const std::function<void()>& draw);

    // Text runs of the last frame: words of one colour on one line, joined by blanks.
    const std::vector<DrawnText>& texts() const { return texts_; }
    // Some run of the last frame contains `needle`.
    bool shows(std::string_view needle) const;
    // The run that equals `text`, else the first that contains it; null when none.
    const DrawnText* find(std::string_view text) const;
    // The `nth` run (from 0) that equals `text`; null when there are fewer.
    const DrawnText* find_exact(std::string_view text, int nth = 0) const;
    // Clicks the `nth` run that equals `text`.
    bool click_exact(std::string_view text, int nth, const std::function<void()>& draw, int button = 0);
    std::string dump() const;

    // Moves the mouse over `text` and clicks it (press and release over three
    // frames of `draw`, then two more so that what the click opened shows);
    // false when the text is not on screen.
    bool click(std::string_view text, const std::function<void()>& draw, int button = 0);
    bool double_click(std::string_view text, const std::function<void()>& draw);
    // Clicks at a position.
    void click_at(ImVec2 pos, const std::function<void()>& draw, int button = 0);
    // Hovers `text` long enough for delayed tooltips.
    bool hover(std::string_view text, const std::function<void()>& draw);
    // Types into the focused field, then optionally presses Enter.
    void type(std::string_view utf8, const std::function<void()>& draw, bool enter = false);
    void press_key(int imgui_key, const std::function<void()>& draw);

    void set_mouse(ImVec2 pos) { mouse_ = pos; }
    ImGuiIO& io() { return ImGui::GetIO(); }

  private:
    void collect();
    bool host_window_ = true;
    ImVec2 mouse_{-1000, -1000};
    std::vector<DrawnText> texts_;
};

}  // namespace screens_test
