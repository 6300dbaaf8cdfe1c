#include "launcher/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::launcher {

BoundedRead read_file_bounded(const std::string& path, std::size_t limit,
                              std::vector<std::uint8_t>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return BoundedRead::Unreadable;
    struct stat st {};
    // Only regular files: a FIFO or device would block or never end.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return BoundedRead::Unreadable;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return BoundedRead::TooLarge;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    // A file that shrank while it was read is not the file that was measured.
    if (done != out.size()) {
        out.clear();
        return BoundedRead::Unreadable;
    }
    return BoundedRead::Ok;
}

}  // namespace corvane::launcher
