// The gate before any machine is built: the BIOS and the one cartridge image
// this build is made for must be present, and the run then works on exactly
// the files that passed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_options.h"

namespace corvane {

// Checks the BIOS (from "--bios" or the remembered "bios.cfg") against the
// BIOS digest the options accept and the cartridge (from "--rom" or
// "rom.cfg") for 16 MiB and the run options' digest. On success appends "--rom", "--bios" and
// "--rom-sha1" with the checked values and returns 0; otherwise prints one
// tagged line to standard error and returns 1. With help requested it
// returns 0 at once: the entry prints the usage instead of running.
int32_t game_validate_inputs(std::vector<std::string>& arguments, const RunOptions& options);

// The same with the BIOS digest given, for builds and tests that check
// against another one.
int32_t game_validate_inputs(std::vector<std::string>& arguments, const RunOptions& options,
                             const std::string& bios_sha1);

}  // namespace corvane
