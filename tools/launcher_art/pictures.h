// The launcher's own pictures, each drawn into a canvas at build time: the
// cover shown when a game ships none, the pads of the player cards, the
// header's brand mark, the disc verdict badges, the cartridges and transfer
// pak of the pak rows and the memory card.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"

namespace launcher_art {

struct Picture {
    std::string file;  // name under assets/img
    Canvas canvas;
};

std::vector<Picture> launcher_pictures();

}  // namespace launcher_art
