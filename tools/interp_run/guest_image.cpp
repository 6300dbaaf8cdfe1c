/*
 * Reads a whole file into a local buffer, checks its size and hands it over by move. Both loaders
 * go through read_file, which reports open and read failures, and then apply their own size rules.
 * The caller's vector is assigned after the last check, so a failed load leaves it as it was.
 */
#include "guest_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "flat_bus.h"

namespace corvane {

namespace {

constexpr size_t kCartHeaderSize = 0xC0;
// The buses take what the loaders accept without checking again.
constexpr size_t kCartMaxSize = FlatBus::kRomMaxSize;
constexpr size_t kBiosSize = FlatBus::kBiosSize;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads at most `limit` + 1 bytes so that an oversized file is noticed
// without reading all of it.
bool read_file(const std::string& path, size_t limit, std::vector<uint8_t>& out,
               std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[64 * 1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        data.insert(data.end(), chunk, chunk + n);
        // Tested after each chunk, so data can end up to 64 KiB past the limit. Its size then
        // shows that the file is too large, but is not the file's length.
        if (data.size() > limit) break;
    }
    // fread returns 0 at the end of the file and on an error alike, so the stream has to be asked
    // which it was.
    if (std::ferror(f.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out = std::move(data);
    return true;
}

}  // namespace

bool load_cart_image(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::vector<uint8_t> data;
    if (!read_file(path, kCartMaxSize, data, error)) return false;
    if (data.size() < kCartHeaderSize) {
        error = path + " is truncated: " + std::to_string(data.size()) +
                " bytes, a cartridge image holds at least its 192-byte header";
        return false;
    }
    if (data.size() > kCartMaxSize) {
        error = path + " is larger than 32 MiB, the largest cartridge image";
        return false;
    }
    out = std::move(data);
    return true;
}

bool load_bios_image(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::vector<uint8_t> data;
    if (!read_file(path, kBiosSize, data, error)) return false;
    if (data.size() != kBiosSize) {
        // Reading stops early on an oversized file, so the message can say no more than "more than
        // 16384"; a short file was read to its end and gives its true size.
        error = path + (data.size() < kBiosSize ? " is truncated: " : " is too large: ") +
                (data.size() > kBiosSize ? "more than 16384" : std::to_string(data.size())) +
                " bytes, a BIOS image is exactly 16384 bytes";
        return false;
    }
    out = std::move(data);
    return true;
}

}  // namespace corvane
