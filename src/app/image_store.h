// The user's image files as this process has read them. The input gate, the
// asset check and the machine's loader each look at the cartridge; through
// here a 16 MiB image is read once and its SHA-1 and CRC-32 computed once
// for all of them, and every check applies to the very bytes the run uses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

enum class ReadFailure { None, Open, Size, Read };

// Reads a whole file into `out` (emptied on failure). Only a regular file is
// read: anything else (a folder, a FIFO, a device) counts as a file that
// cannot be opened, and `what`, when given, then says what it is.
ReadFailure read_whole_file(const std::string& path, std::vector<uint8_t>* out,
                            std::string* what = nullptr);

// A file's whole content with its digests, each computed on first request.
// The memory is mapped for it alone and not cleared first (the read fills
// it), in huge pages where the system gives them: faulting a cartridge in
// 4 KiB at a time costs more than reading it.
class ImageBytes {
  public:
    // Memory for `size` bytes, to be filled through `fill`; null when the
    // system has none to give.
    static std::unique_ptr<ImageBytes> allocate(std::size_t size);
    ~ImageBytes();
    ImageBytes(const ImageBytes&) = delete;
    ImageBytes& operator=(const ImageBytes&) = delete;

    uint8_t* fill() { return data_; }
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // 40 lower-case hexadecimal digits.
    const std::string& sha1_hex() const;
    uint32_t crc32() const;

  private:
    friend std::shared_ptr<const ImageBytes> read_image(const std::string& path, ReadFailure* failure,
                                                        std::string* what);
    ImageBytes() = default;
    // The digests the read computed on the way.
    void know_digests(std::string sha1_hex, uint32_t crc32) const;

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    mutable std::once_flag sha1_once_;
    mutable std::string sha1_hex_;
    mutable std::once_flag crc32_once_;
    mutable uint32_t crc32_ = 0;
};

using SharedImage = std::shared_ptr<const ImageBytes>;

// The content of `path`: the bytes an earlier call read when the file is
// still the same one, unchanged since (device, inode, size, modification and
// change times), else read now. A file changed within the second before it
// was read is read again next time, since a second change in the same
// timestamp tick would leave its times as they were. Null on failure, with
// the reason in `failure`.
SharedImage read_image(const std::string& path, ReadFailure* failure, std::string* what = nullptr);

}  // namespace corvane
