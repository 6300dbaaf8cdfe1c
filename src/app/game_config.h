// The per-game configuration file ("game.toml" by default) and its region
// overlays in a "config" folder beside it: where the BIOS, cartridge and save
// files are, what the images must hash to, the save chip, and display, audio
// and BIOS-mode preferences. The file is a line-oriented subset of TOML; the
// sections this program does not know (the code generator's tables among
// them) are passed over.
#pragma once

#include <string>

#include "app/args.h"

namespace corvane {

// Reads `config_path` and then its overlays into `args`. An empty path means
// no configuration; a missing "game.toml" (the default) is no error, any
// other missing file is.
bool load_config(Args* args, std::string* error);

// Applies one file. Stores the `default_region` of the file into `region`
// when that is given. On failure the lines before the failing one stay
// applied; the error names the file and the line.
bool apply_toml_file(const std::string& path, Args* args, std::string* region, std::string* error);

// A path value of the file: an absolute value as it is, a relative one
// joined to the file's folder; both lexically normal.
std::string resolve_config_path(const std::string& folder, const std::string& value);

}  // namespace corvane
