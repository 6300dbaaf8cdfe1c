/*
 * Starts other programs through posix_spawnp and reports how they ended. run_and_capture drains
 * the child's standard output through a pipe until end of file and only then waits for the child;
 * run_logged sends output to a log file and can bound the wait, with wait_until doing the timed
 * part. Both close the parent's copy of the handed-over descriptor right after the spawn. Failures
 * to start come back as text in the result.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace corvane::platform {

namespace {

// The null-terminated argument vector posix_spawn takes; it points into argv.
std::vector<char*> arg_vector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The cast only satisfies the char* that posix_spawn asks for. The pointers hold as long as
    // the caller's strings live and stay unmodified.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

std::string find_on_path(const std::string& program) {
    if (program.empty()) return {};
    // A name with a slash is checked as a path by itself, relative to the working directory if
    // need be, and PATH is not consulted.
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    // With PATH "/usr/bin::/bin" the rounds try "/usr/bin", then "." for the empty entry, then
    // "/bin". The last round finds no colon, so substr takes the whole rest and the search ends.
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

ChildResult run_and_capture(const std::vector<std::string>& argv) {
    ChildResult result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of programs spawned elsewhere in the process; a stray copy
    // of the write end would hold back end of file below. The child's duplicate on standard output
    // does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    std::vector<char*> args = arg_vector(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        ::close(fds[0]);
        result.error = argv[0] + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    char buffer[4096];
    // Reading has to come before waitpid: a child that fills the pipe blocks in its write and
    // would never end. End of file needs every copy of the write end closed, the parent's
    // included.
    while (true) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // The status means something only when waitpid returned this child. Exit code 3 gives 3, death
    // by a signal gives -1.
    result.exit_status = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Waits for `pid` until `deadline`; true with *status filled when it ended.
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
    using Clock = std::chrono::steady_clock;
    // A process descriptor turns the wait into one poll; kernels without it
    // get a polling loop with a short, growing sleep.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    long sleep_us = 200;
    for (;;) {
        // Checking the child before the clock means one that ended right at the deadline still
        // counts as ended.
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            if (pidfd >= 0) ::close(pidfd);
            // The child cannot be waited for; -1 tells run_logged that there is no real status to
            // decode.
            if (done < 0) *status = -1;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            // The descriptor becomes readable when the process ends. Capping each poll at 1000 ms
            // also keeps the cast to int in range.
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        } else {
            // Sleeps run 200, 400, 800 and so on up to 20000 microseconds, cut to the time left.
            // That cap also keeps tv_nsec below one second.
            const long us = std::min<long long>(sleep_us, left.count() * 1000 + 1);
            const timespec ts{0, us * 1000};
            ::nanosleep(&ts, nullptr);
            sleep_us = std::min(sleep_us * 2, 20000L);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return false;
}

}  // namespace

LoggedRun run_logged(const std::vector<std::string>& argv, const std::string& log_path,
                     std::uint32_t timeout_ms) {
    LoggedRun result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A log that cannot be opened costs only the output; the program still runs.
    if (log < 0) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<char*> args = arg_vector(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out reaches the programs it started
    // too; and the signal mask of a plain process, whatever this thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Group 0 makes the child's own pid the group id, which is what lets the kill below address
    // the group as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (log >= 0) ::close(log);
    if (rc != 0) {
        result.error = argv[0] + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    int status = 0;
    if (timeout_ms == 0) {
        pid_t waited;
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        result.exit_status = waited == pid ? exit_code_of(status) : -1;
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (wait_until(pid, deadline, &status)) {
        result.exit_status = status < 0 ? -1 : exit_code_of(status);
        return result;
    }
    ::kill(-pid, SIGKILL);
    // SIGKILL went to the group, but the direct child still has to be reaped here.
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    result.timed_out = true;
    result.exit_status = -1;
    return result;
}

}  // namespace corvane::platform
