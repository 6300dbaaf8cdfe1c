/*
 * Checks ownership and write permission of folders and files before their content is used.
 * private_dir walks down from the base, and each folder must pass before the next one below it is
 * examined or created. open_private_file opens first and then examines the descriptor, so the
 * verdict concerns the very file that will be read. Both share the rule in not_private.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane::platform {

namespace {

// The mask drops the file type bits: a folder with st_mode 040775 prints as "0775".
std::string mode_text(mode_t mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", unsigned(mode & 07777));
    return buf;
}

// Empty when `st` describes something only this user may change.
std::string not_private(const std::string& path, const struct stat& st) {
    if (st.st_uid != ::geteuid()) return path + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return path + " is writable by others (mode " + mode_text(st.st_mode) + ")";
    return {};
}

}  // namespace

PrivateDir private_dir(const std::string& base, const std::string& relative, bool create) {
    PrivateDir out;
    std::string path = base;
    std::size_t from = 0;
    for (;;) {
        struct stat st;
        // lstat looks at a symbolic link itself; stat would follow it and the link test below
        // could not see it.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                out.reason = "cannot examine " + path + ": " + std::strerror(errno);
                return out;
            }
            if (!create) {
                out.state = PrivateDirState::Missing;
                out.reason = path + " does not exist";
                return out;
            }
            // EEXIST means another process created the folder after the lstat above, which is no
            // failure.
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
                out.reason = "cannot create " + path + ": " + std::strerror(errno);
                return out;
            }
            // Whatever is there now (ours, or another process's) is checked.
            if (::lstat(path.c_str(), &st) != 0) {
                out.reason = "cannot examine " + path + ": " + std::strerror(errno);
                return out;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            out.reason = path + " is a symbolic link";
            return out;
        }
        if (!S_ISDIR(st.st_mode)) {
            out.reason = path + " is not a folder";
            return out;
        }
        // An empty reason is the pass mark, so it is also what a Ready result carries.
        out.reason = not_private(path, st);
        if (!out.reason.empty()) return out;
        if (from >= relative.size()) break;
        std::size_t slash = relative.find('/', from);
        if (slash == std::string::npos) slash = relative.size();
        // For "a//b" the rounds append "/a", then nothing for the empty component, then "/b". An
        // empty `relative` checks the base alone.
        if (slash > from) path += "/" + relative.substr(from, slash - from);
        from = slash + 1;
    }
    out.state = PrivateDirState::Ready;
    return out;
}

int open_private_file(const std::string& path, std::string* reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (reason) *reason = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = "cannot examine " + path + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = path + " is not a regular file";
    else
        why = not_private(path, st);
    // The caller now owns the descriptor and has to close it.
    if (why.empty()) return fd;
    ::close(fd);
    if (reason) *reason = why;
    return -1;
}

}  // namespace corvane::platform
