/*
 * Turns key names from binding files into key numbers and back, so that both directions agree on
 * mouse buttons and unbound keys. Reading tries the shared scancode lookup before the mouse names.
 */
#include "launcher/consoles/key_names.h"

#include "host/input_bindings.h"
#include "launcher/binding_display.h"
#include "launcher/consoles/line_editor.h"
#include "launcher/launcher_model.h"

namespace consoles {

int32_t key_from_name(std::string_view text, KeyNames names) {
    if (text.empty()) return 0;
    if (const int32_t key = corvane::keybind_scancode_from_name(std::string(text)); key != 0) return key;
    const std::string lower = lower_cut(text, 31);
    // The length test admits one digit only: "Mouse3" gives 513 + 2 = 515, while "mouse12" falls
    // through to 0.
    if (lower.size() == 6 && lower.compare(0, 5, "mouse") == 0 && lower[5] >= '1' && lower[5] <= '5')
        return kFirstMouseKey + (lower[5] - '1');
    if (names == KeyNames::Psx) {
        if (lower == "lmb") return kFirstMouseKey;
        if (lower == "mmb") return kFirstMouseKey + 1;
        if (lower == "rmb") return kFirstMouseKey + 2;
    }
    return 0;
}

std::string key_name(int32_t key) {
    char text[kLauncherLabelSize];
    launcher_binding_text(key, text, sizeof text);
    return key == 0 || std::string_view(text) == "(unbound)" ? std::string("None") : std::string(text);
}

}  // namespace consoles
