// The launcher's settings turned into run-loop arguments, so that a start
// through the launcher, or one that skips the window because of the saved
// skip setting, configures window, sound and view exactly as a typed command
// line would.
#pragma once

#include <string>
#include <vector>

#include "app/run_options.h"
#include "launcher/seam_config.h"

namespace corvane_seam {

// Appends "--scale", "--volume", "--linear-filter", the filters and gyro the
// build offers, "--screen", "--fullscreen=" when on, and the view arguments.
void seam_append_setting_args(std::vector<std::string>& arguments, const SeamConfig& config,
                              const corvane::RunOptions& options);

}  // namespace corvane_seam
