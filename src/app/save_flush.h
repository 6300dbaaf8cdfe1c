// Writing the emulated save chip (the game's battery save) to its file. The
// file is the chip's raw image and nothing else, and it is replaced so that
// the old save survives any failure: a crash, a full disk or a folder that
// cannot be written leaves the previous file as it was.
#pragma once

#include <string>

#include "gba/save.h"

namespace corvane {

// Writes the image when the chip holds unsaved changes and `save_path` is not
// empty; true when the file is current (written now, or nothing to write).
// On success clears the chip's dirty flag and, unless quiet, prints the
// "save_flushed" line. On failure prints the reason to standard error, puts
// it into `error` and leaves the chip dirty so that a later flush retries.
bool flush_save_file(gba::GbaSave& save, const std::string& save_path, bool quiet,
                     std::string* error);

}  // namespace corvane
