// The game run: configuration, BIOS and cartridge checks, the machine, the
// boot, and the run loop in its windowed, windowless or debug-server form,
// up to the final save flush. Its result is the process exit code.
#pragma once

#include <cstdint>

#include "app/run_options.h"

namespace corvane {

int32_t run_game(int32_t argc, char** argv, const RunOptions& options);

}  // namespace corvane
