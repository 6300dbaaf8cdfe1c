// The bindings section of the controller configuration view on the
// PlayStation: a gamepad table while the player uses a known gamepad, else a
// keyboard table with a primary and an alternate key per button, both in the
// console's fixed button order, with the map-all walk, profile saving and the
// prompt of the capture that waits. Its entry point is
// `draw_psx_binding_tables` (extra_screens.h).
#pragma once

#include <string>

#include "launcher/launcher_model.h"

namespace qui {

// The PlayStation button shown in row `row` (0..7) and column `column`
// (0..2) of either table.
int psx_table_button(int row, int column);
// How often `text` is bound among player `player`'s 24 primary and 24
// alternate key texts (an empty text counts as unbound: 0).
int psx_key_text_uses(const LauncherModel* model, int player, const char* text);
// The names of the other buttons (and the same button's other slot) bound to
// the same text as `button`'s `slot`, joined by ", ", at most 160 characters.
std::string psx_also_bound(const LauncherModel* model, int player, int button, int slot);

}  // namespace qui
