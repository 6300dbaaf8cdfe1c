// Key names in the sibling consoles' keyboard files: SDL's scancode names,
// the short aliases that the runners and the game's own "keybinds.ini"
// accept ("esc", "rshift", ...), "Mouse1" to "Mouse5" for the mouse buttons
// the launcher can capture (keys 513 to 517), and "None" for unbound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace consoles {

constexpr int32_t kFirstMouseKey = 513;
constexpr int32_t kLastMouseKey = 517;

// Which extra names a console's file accepts beside SDL's and the short
// aliases: both take "Mouse1" to "Mouse5" (any letter case); the PlayStation
// file also "lmb", "mmb" and "rmb".
enum class KeyNames : unsigned char { Nes, Psx };

// 0 for an empty text, "None" and any name that names no key.
int32_t key_from_name(std::string_view text, KeyNames names);

// "Mouse1".."Mouse5", SDL's name, or "None" for 0 and codes SDL has no name for.
std::string key_name(int32_t key);

}  // namespace consoles
