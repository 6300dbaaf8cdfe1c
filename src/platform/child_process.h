// Running another program: an argument vector handed to posix_spawn, never a
// shell or a command string, so no argument is ever re-parsed. Used for the
// desktop's file dialogs and for checks that run a helper program.
#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

struct ChildResult {
    bool started = false;  // false: the program could not be run at all
    int exit_status = -1;  // exit code, or -1 when it ended by a signal
    std::string output;    // everything it wrote to standard output
    std::string error;     // why it could not be started
};

// Runs argv[0] (searched on PATH when it holds no '/') with the given
// arguments, standard input from /dev/null and standard error inherited, and
// waits for it to end.
ChildResult run_and_capture(const std::vector<std::string>& argv);

// The full path of `program` on PATH, or empty when it is not there.
std::string find_on_path(const std::string& program);

}  // namespace corvane::platform
