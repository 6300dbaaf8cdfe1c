// Where the launcher screens put their buttons, check boxes, selectables and
// invisible buttons in the last frame, by label: the test executable wraps
// those Dear ImGui calls at link time (see tests/CMakeLists.txt) and records
// each item's rectangle, so a test can click an item by its label.
#pragma once

#include <imgui.h>

#include <map>
#include <string>

namespace ui_test {

struct ItemRect {
    ImVec2 min, max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Label -> rectangle of the items drawn since the last clear; a label drawn
// twice keeps its first place.
std::map<std::string, ItemRect>& item_log();

}  // namespace ui_test
