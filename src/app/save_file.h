// The save file: the raw image of the emulated save chip (the game's battery
// save) and nothing else. It is read into the chip at start-up and written
// back whenever the chip holds unsaved changes, replaced so that the old save
// survives any failure: a crash, a full disk or a folder that cannot be
// written leaves the previous file as it was.
#pragma once

#include <string>

#include "app/save_config.h"
#include "gba/save.h"

namespace corvane {

// Configures the chip the save configuration names (a size of 0 takes the
// type's default) and, for a chip, loads its file: `save_path`, or when that
// is empty the cartridge path with the extension ".sav" (stored back). A
// missing file leaves the chip erased; a shorter one fills the chip from the
// start, and a line on standard error says so. False, with the reason in
// `error` and nothing printed, when the
// file cannot be read, is larger than the chip or is refused by it. Prints
// the "save_loaded" line unless quiet.
bool load_save_file(gba::GbaSave& save, const SaveConfiguration& config,
                    const std::string& rom_path, std::string* save_path, bool quiet,
                    std::string* error);

// Writes the image when the chip holds unsaved changes and `save_path` is not
// empty; true when the file is current (written now, or nothing to write).
// A save path that is a symbolic link is written through: the file it leads
// to is replaced and the link stays.
// On success clears the chip's dirty flag and, unless quiet, prints the
// "save_flushed" line. On failure prints the reason to standard error, puts
// it into `error` and leaves the chip dirty so that a later flush retries.
bool flush_save_file(gba::GbaSave& save, const std::string& save_path, bool quiet,
                     std::string* error);

}  // namespace corvane
