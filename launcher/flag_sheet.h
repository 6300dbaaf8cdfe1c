// Country flags drawn from a bundled sprite sheet ("assets/img/flags.png"):
// a PNG of 26 x 26 cells, row = first letter and column = second letter of
// the two-letter code, an empty (fully transparent) cell meaning "no flag".
// Flag emoji are pairs of regional-indicator code points; the emoji renderer
// draws a pair from the sheet when the sheet has it.
#pragma once

#include <cstddef>

#include "launcher/emoji.h"

namespace corvane::launcher {

// Loads a sheet, replacing the previous one only when the new one is a PNG
// whose sides are multiples of 26 (at least 26).
bool quarl_emoji_flags_load(const char* path);
bool quarl_emoji_flags_available();
// Letters "A"-"Z" in either case.
bool quarl_emoji_flags_has(char first, char second);
// True when the text is exactly two regional indicators (8 bytes); gives
// their letters in upper case.
bool quarl_emoji_flags_code(const char* text, std::size_t length, char* first, char* second);
// The pair's flag at `pixel_size` pixels high, the cell's aspect kept,
// box-filtered with alpha weighting.
bool quarl_emoji_flags_render(char first, char second, int pixel_size, QuarlEmojiBitmap* bitmap);

}  // namespace corvane::launcher
