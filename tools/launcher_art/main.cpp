// Draws the launcher's own pictures at build time as 32-bit TGA files with
// alpha and, given a colour-emoji font, builds the country-flag sheet
// "flags.png" from its flag bitmaps.
// Usage: corvane_launcher_art <output folder> [colour-emoji font]
#include <cstdio>
#include <string>

#include "flag_sheet_builder.h"
#include "pictures.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> [colour-emoji font]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const launcher_art::Picture& p : launcher_art::launcher_pictures()) {
        if (!p.canvas.write_tga(dir + "/" + p.file)) {
            std::fprintf(stderr, "corvane_launcher_art: cannot write %s/%s\n", dir.c_str(), p.file.c_str());
            return 1;
        }
    }
    if (argc == 3) {
        // Cells of 68 x 64 keep the flags sharp at twice the UI scale.
        const launcher_art::FlagSheetResult sheet = launcher_art::build_flag_sheet(argv[2], dir + "/flags.png", 68, 64);
        if (!sheet.ok) {
            std::fprintf(stderr, "corvane_launcher_art: no flag sheet: %s\n", sheet.error.c_str());
            return 1;
        }
    }
    return 0;
}
