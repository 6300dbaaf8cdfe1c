#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace corvane::platform {

namespace {

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Some file systems cannot sync a folder and say so; that is no failure of
// ours and the rename stands.
bool sync_folder(const std::string& path, int* error_number) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error_number = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!ok) *error_number = errno;
    ::close(fd);
    return ok;
}

// The file a chain of symbolic links at `path` ends at (`path` itself when
// it is no link); a dangling link's target, which is then created.
std::string link_target(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at(path);
    // More links than any sane chain has: a loop, which the write then meets.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) break;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at.string();
}

}  // namespace

std::string FileReplaceResult::reason() const {
    return detail.empty() ? std::string(std::strerror(error_number)) : detail;
}

FileReplaceResult replace_file(const std::string& path, const void* data, std::size_t size,
                               Durability durability) {
    FileReplaceResult result;
    const std::string target = link_target(path);
    result.temp_path = target + ".tmp";
    auto fail = [&result](FileReplaceResult::Stage stage, int error_number) {
        result.stage = stage;
        result.error_number = error_number;
        return result;
    };

    // The new file keeps the permissions the user gave the old one.
    mode_t mode = 0666;
    struct stat old_file {};
    if (::stat(target.c_str(), &old_file) == 0) mode = old_file.st_mode & 07777;
    // A folder in the way fails the open below by itself.
    struct stat temp {};
    if (::lstat(result.temp_path.c_str(), &temp) == 0 && !S_ISREG(temp.st_mode) &&
        !S_ISDIR(temp.st_mode)) {
        result.detail = result.temp_path + " is in the way and is no regular file";
        return fail(FileReplaceResult::Stage::Open, 0);
    }
    // No link followed and no wait for a FIFO's reader, should one appear at
    // the name after the look above.
    const int fd = ::open(result.temp_path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return fail(FileReplaceResult::Stage::Open, errno);
    if (::fstat(fd, &temp) != 0 || !S_ISREG(temp.st_mode)) {
        ::close(fd);
        result.detail = result.temp_path + " is in the way and is no regular file";
        return fail(FileReplaceResult::Stage::Open, 0);
    }
    int write_errno = 0;
    bool written = write_all(fd, data, size);
    if (!written) write_errno = errno;
    if (written && durability == Durability::Sync && ::fsync(fd) != 0) {
        written = false;
        write_errno = errno;
    }
    // A close can report a deferred write error (NFS, quotas).
    if (::close(fd) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        ::unlink(result.temp_path.c_str());
        return fail(FileReplaceResult::Stage::Write, write_errno);
    }
    if (std::rename(result.temp_path.c_str(), target.c_str()) != 0)
        return fail(FileReplaceResult::Stage::Rename, errno);
    if (durability == Durability::Sync) {
        int e = 0;
        if (!sync_folder(target, &e)) return fail(FileReplaceResult::Stage::SyncFolder, e);
    }
    return result;
}

}  // namespace corvane::platform
