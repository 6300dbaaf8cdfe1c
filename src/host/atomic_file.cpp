/*
 * Reads whole files and replaces them through a temporary sibling, using plain POSIX descriptors.
 * Both functions report failure by returning false with a message that names the step, the path
 * and the system's error text. Neither keeps state between calls, but two replacements of one path
 * at the same time would share the same temporary name, so callers must not overlap them.
 */
#include "host/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {
namespace {

std::string describe(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

}  // namespace

bool replace_file_atomically(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string tmp = path + ".tmp";
    // Keep the permissions the user gave the old file.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    // O_TRUNC discards whatever an interrupted earlier run left in the temporary file. The umask
    // still applies to mode when the file is created here.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        error = describe("cannot create", tmp, errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = describe("cannot write", tmp, errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // write may accept only part of the bytes, so the loop resumes at done; empty input skips
        // it and produces an empty file.
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        error = describe("cannot flush", tmp, errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    // A close failure counts as a failed write, and the descriptor isn't closed a second time.
    if (::close(fd) != 0) {
        error = describe("cannot close", tmp, errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = describe("cannot rename over", path, errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool read_whole_file(const std::string& path, std::string& bytes, bool& missing, std::string& error) {
    bytes.clear();
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return true;
        }
        error = describe("cannot open", path, errno);
        return false;
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = describe("cannot read", path, errno);
            ::close(fd);
            // Bytes read before the error stay in the output string, so callers must check the
            // result first.
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace corvane
