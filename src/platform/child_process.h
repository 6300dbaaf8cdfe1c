// Running another program: an argument vector handed to posix_spawn, never a
// shell or a command string, so no argument is ever re-parsed. Used for the
// desktop's file dialogs, for checks that run a helper program and for the
// external compiler of runtime overlays.
#pragma once

#include <cstdint>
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

struct LoggedRun {
    bool started = false;    // false: the program could not be run at all
    bool timed_out = false;  // it was still running at the time limit and was killed
    int exit_status = -1;    // exit code; -1 when not started, killed or ended by a signal
    std::string error;       // why it could not be started
};

// Runs argv[0] (searched on PATH when it holds no '/') with standard input
// from /dev/null and standard output and error both written to `log_path`,
// which is created anew with mode 0600 (the output is discarded when it
// cannot be). The program and everything it starts form a process group of
// their own; with a `timeout_ms` above 0 the whole group is killed when the
// program has not ended by then, so a hung helper cannot hold the caller.
LoggedRun run_logged(const std::vector<std::string>& argv, const std::string& log_path,
                     std::uint32_t timeout_ms);

// The full path of `program` on PATH, or empty when it is not there.
std::string find_on_path(const std::string& program);

}  // namespace corvane::platform
