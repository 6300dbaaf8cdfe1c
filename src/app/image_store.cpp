#include "app/image_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "gba/digest.h"
#include "platform/regular_file.h"

namespace corvane {

namespace {

// Opens `path` for reading and learns its size; `st` receives its status.
// On success the caller closes `*fd`.
ReadFailure open_sized(const std::string& path, int* fd, struct stat* st, uint64_t* size,
                       std::string* what) {
    // A folder opens for reading on this platform but holds no bytes, and a
    // FIFO would hold the start-up until someone writes to it.
    std::string kind;
    *fd = platform::open_regular_file(path, &kind);
    if (what) *what = kind;
    if (*fd < 0) return ReadFailure::Open;
    if (::fstat(*fd, st) != 0) *st = {};
    ReadFailure failure = ReadFailure::None;
    const off_t end = ::lseek(*fd, 0, SEEK_END);
    if (end < 0 || ::lseek(*fd, 0, SEEK_SET) != 0) failure = ReadFailure::Size;
    if (failure != ReadFailure::None) {
        ::close(*fd);
        return failure;
    }
    *size = static_cast<uint64_t>(end);
    return ReadFailure::None;
}

ReadFailure read_exactly(int fd, uint8_t* p, uint64_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, p, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return ReadFailure::Read;
        p += got;
        size -= static_cast<uint64_t>(got);
    }
    return ReadFailure::None;
}

// Reading a cartridge costs about half of what its SHA-1 does: a helper
// hashes each piece as soon as it has been read, while the reader takes the
// piece's CRC-32 as it stands in the cache, so both digests are ready
// shortly after the last piece. Smaller files are read, then digested when
// asked.
constexpr uint64_t kPiece = uint64_t{1} << 20;
constexpr uint64_t kDigestWhileReadingFrom = 2 * kPiece;

struct ReadDigests {
    gba::Sha1Digest sha1;
    uint32_t crc32 = 0;
};

ReadFailure read_digesting(int fd, uint8_t* p, uint64_t size, ReadDigests* digests) {
    constexpr uint64_t kFailed = UINT64_MAX;
    std::atomic<uint64_t> filled{0};  // bytes read so far, or kFailed
    gba::Sha1Stream stream;
    std::thread hasher;
    try {
        hasher = std::thread([&] {
            for (uint64_t hashed = 0; hashed < size;) {
                const uint64_t f = filled.load(std::memory_order_acquire);
                if (f == kFailed) return;
                if (f == hashed) {
                    filled.wait(f, std::memory_order_acquire);
                    continue;
                }
                stream.add(p + hashed, f - hashed);
                hashed = f;
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: read, then digest here.
        const ReadFailure failure = read_exactly(fd, p, size);
        if (failure == ReadFailure::None) *digests = {gba::sha1(p, size), gba::crc32(p, size)};
        return failure;
    }
    ReadFailure failure = ReadFailure::None;
    uint32_t crc = 0;
    for (uint64_t done = 0; done < size && failure == ReadFailure::None;) {
        const uint64_t piece = std::min(kPiece, size - done);
        failure = read_exactly(fd, p + done, piece);
        if (failure == ReadFailure::None) {
            filled.store(done + piece, std::memory_order_release);
            filled.notify_one();
            crc = gba::crc32_append(crc, p + done, piece);
        } else {
            filled.store(kFailed, std::memory_order_release);
            filled.notify_one();
        }
        done += piece;
    }
    hasher.join();
    if (failure == ReadFailure::None) *digests = {stream.finish(), crc};
    return failure;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileIdentity& o) const {
        auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
               same(changed, o.changed);
    }
};

struct StoreEntry {
    std::string path;
    FileIdentity identity;
    SharedImage image;
};

// A handful of files is all a start-up reads (the BIOS, the cartridge, the
// odd rejected pick); the oldest entry makes room for a new one.
constexpr std::size_t kMaxEntries = 4;

std::mutex g_store_mutex;
std::vector<StoreEntry> g_store;

// Whether a file last changed at `changed` can have changed again without
// its times showing it, for a read that began at `read_start`: the kernel
// stamps files from a clock that moves in ticks of a few milliseconds.
bool changed_too_recently(const timespec& changed, const timespec& read_start) {
    return changed.tv_sec >= read_start.tv_sec - 1;
}

}  // namespace

ReadFailure read_whole_file(const std::string& path, std::vector<uint8_t>* out, std::string* what) {
    out->clear();
    int fd = -1;
    struct stat st {};
    uint64_t size = 0;
    ReadFailure failure = open_sized(path, &fd, &st, &size, what);
    if (failure != ReadFailure::None) return failure;
    try {
        out->assign(static_cast<std::size_t>(size), 0);
        failure = read_exactly(fd, out->data(), size);
    } catch (const std::bad_alloc&) {
        failure = ReadFailure::Read;
    } catch (const std::length_error&) {
        failure = ReadFailure::Read;
    }
    ::close(fd);
    if (failure != ReadFailure::None) out->clear();
    return failure;
}

std::unique_ptr<ImageBytes> ImageBytes::allocate(std::size_t size) {
    std::unique_ptr<ImageBytes> image(new ImageBytes);
    if (size == 0) return image;
    // Huge pages must start on their own boundary: map one more and start
    // the bytes at the first boundary inside.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const bool huge = size >= kHugePage;
    const std::size_t mapped = huge ? size + kHugePage : size;
    if (mapped < size) return nullptr;
    void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    image->mapping_ = m;
    image->mapping_size_ = mapped;
    auto start = reinterpret_cast<std::uintptr_t>(m);
    if (huge) {
        start = (start + kHugePage - 1) & ~(kHugePage - 1);
        // Only a hint: without huge pages the bytes live in small ones.
        ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    }
    image->data_ = reinterpret_cast<uint8_t*>(start);
    image->size_ = size;
    return image;
}

ImageBytes::~ImageBytes() {
    if (mapping_) ::munmap(mapping_, mapping_size_);
}

const std::string& ImageBytes::sha1_hex() const {
    std::call_once(sha1_once_, [this] { sha1_hex_ = gba::sha1(data_, size_).hex(); });
    return sha1_hex_;
}

void ImageBytes::know_digests(std::string sha1_hex, uint32_t crc32) const {
    std::call_once(sha1_once_, [&] { sha1_hex_ = std::move(sha1_hex); });
    std::call_once(crc32_once_, [&] { crc32_ = crc32; });
}

uint32_t ImageBytes::crc32() const {
    std::call_once(crc32_once_, [this] { crc32_ = gba::crc32(data_, size_); });
    return crc32_;
}

SharedImage read_image(const std::string& path, ReadFailure* failure, std::string* what) {
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0) {
        const FileIdentity identity = FileIdentity::of(now);
        std::lock_guard<std::mutex> lock(g_store_mutex);
        for (std::size_t i = 0; i < g_store.size(); ++i) {
            if (g_store[i].path != path || !(g_store[i].identity == identity)) continue;
            StoreEntry hit = std::move(g_store[i]);
            g_store.erase(g_store.begin() + static_cast<std::ptrdiff_t>(i));
            g_store.push_back(std::move(hit));
            *failure = ReadFailure::None;
            return g_store.back().image;
        }
    }

    timespec read_start{};
    ::clock_gettime(CLOCK_REALTIME, &read_start);
    int fd = -1;
    struct stat st {};
    uint64_t size = 0;
    *failure = open_sized(path, &fd, &st, &size, what);
    if (*failure != ReadFailure::None) return nullptr;
    std::unique_ptr<ImageBytes> bytes =
        size <= SIZE_MAX ? ImageBytes::allocate(static_cast<std::size_t>(size)) : nullptr;
    ReadDigests digests;
    const bool digesting = size >= kDigestWhileReadingFrom;
    if (!bytes)
        *failure = ReadFailure::Read;
    else if (digesting)
        *failure = read_digesting(fd, bytes->fill(), size, &digests);
    else
        *failure = read_exactly(fd, bytes->fill(), size);
    ::close(fd);
    if (*failure != ReadFailure::None) return nullptr;
    if (digesting) bytes->know_digests(digests.sha1.hex(), digests.crc32);
    SharedImage image = std::move(bytes);

    std::lock_guard<std::mutex> lock(g_store_mutex);
    for (std::size_t i = 0; i < g_store.size(); ++i) {
        if (g_store[i].path != path) continue;
        g_store.erase(g_store.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    if (changed_too_recently(st.st_ctim, read_start)) return image;
    if (g_store.size() == kMaxEntries) g_store.erase(g_store.begin());
    g_store.push_back({path, FileIdentity::of(st), image});
    return image;
}

}  // namespace corvane
