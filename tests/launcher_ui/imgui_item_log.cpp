/*
 * Records the screen rectangle of labelled ImGui widgets, so tests can look up where one was
 * drawn. The linker sends four widget calls to the wrappers here; each runs the real widget, logs
 * its rectangle under the label and returns the real result.
 */
#include "imgui_item_log.h"

namespace ui_test {

std::map<std::string, ItemRect>& item_log() {
    static std::map<std::string, ItemRect> log;
    return log;
}

namespace {

void note(const char* label) {
    if (!label) return;
    // Must run straight after the widget, since ImGui reports the rectangle of the last item.
    // emplace keeps the first rectangle when a label repeats, until the log is cleared.
    item_log().emplace(label, ItemRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

}  // namespace

}  // namespace ui_test

// The real calls, renamed by the linker's --wrap.
extern "C" {
// These mangled names must match ImGui's signatures exactly for the wrapping to take effect.
bool __real__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size);
bool __real__ZN5ImGui8CheckboxEPKcPb(const char* label, bool* v);
bool __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, int flags, const ImVec2& size);
bool __real__ZN5ImGui15InvisibleButtonEPKcRK6ImVec2i(const char* id, const ImVec2& size, int flags);

bool __wrap__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size) {
    const bool r = __real__ZN5ImGui6ButtonEPKcRK6ImVec2(label, size);
    ui_test::note(label);
    return r;
}
bool __wrap__ZN5ImGui8CheckboxEPKcPb(const char* label, bool* v) {
    const bool r = __real__ZN5ImGui8CheckboxEPKcPb(label, v);
    ui_test::note(label);
    return r;
}
bool __wrap__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, int flags, const ImVec2& size) {
    const bool r = __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(label, selected, flags, size);
    ui_test::note(label);
    return r;
}
bool __wrap__ZN5ImGui15InvisibleButtonEPKcRK6ImVec2i(const char* id, const ImVec2& size, int flags) {
    const bool r = __real__ZN5ImGui15InvisibleButtonEPKcRK6ImVec2i(id, size, flags);
    ui_test::note(id);
    return r;
}
}
