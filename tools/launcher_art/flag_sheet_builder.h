// Builds the launcher's country-flag sheet from a colour-emoji font with
// embedded PNG bitmaps (CBLC/CBDT tables): every flag the font draws for a
// pair of regional indicators goes into the cell of its two letters in a
// 26 x 26 grid (row = first letter, column = second), the other cells stay
// transparent. The sheet is written as one PNG.
#pragma once

#include <string>

namespace launcher_art {

struct FlagSheetResult {
    bool ok = false;
    int flags = 0;      // cells filled
    std::string error;  // why no sheet was written
};

// `cell_w` x `cell_h` pixels per cell; each flag is scaled into its cell
// with its aspect kept and centred.
FlagSheetResult build_flag_sheet(const std::string& font_path, const std::string& png_path, int cell_w,
                                 int cell_h);

}  // namespace launcher_art
