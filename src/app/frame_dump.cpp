/*
 * Writes selected frames as numbered PNG files until a requested count is reached. The settings
 * come from the environment or the constructor, and the presence of a folder is the on switch. A
 * caller asks wants() before dump() and then finished(); dump() itself checks only the folder, not
 * the frame range or the count.
 */
#include "app/frame_dump.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/image_writer.h"
#include "common/env_switch.h"

namespace corvane {

FrameDumper::FrameDumper(std::string folder, uint64_t first_frame, int64_t count)
    : folder_(std::move(folder)), first_frame_(first_frame), count_(count) {}

// Base 0 lets the start be written as "0x10" for 16, while the count is read as decimal.
FrameDumper FrameDumper::from_environment() {
    FrameDumper d;
    const char* folder = env::value("CORVANE_FRAMEDUMP_DIR");
    if (!folder) return d;
    d.folder_ = folder;
    if (const char* start = env::value("CORVANE_FRAMEDUMP_START"))
        d.first_frame_ = std::strtoull(start, nullptr, 0);
    if (const char* count = env::value("CORVANE_FRAMEDUMP_COUNT"))
        d.count_ = std::strtoll(count, nullptr, 10);
    return d;
}

bool FrameDumper::wants(uint64_t frame) const {
    return enabled() && frame >= first_frame_ && written_ < count_;
}

// Six digits are a minimum width: frame 1234567 gives "/f_1234567.png". Even a 20-digit number
// fits the 32-byte buffer.
std::string FrameDumper::file_name(const std::string& folder, uint64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/f_%06" PRIu64 ".png", frame);
    return folder + name;
}

bool FrameDumper::dump(uint64_t frame, const uint8_t* rgb, uint32_t width, uint32_t height) {
    if (!folder_) return false;
    const std::string path = file_name(*folder_, frame);
    if (!write_png(path, rgb, width, height)) {
        // A folder that stays unwritable fails every frame: report the 1st,
        // 2nd, 4th, 8th ... failure rather than flood the console.
        ++failed_;
        // True only for powers of two: 4 & 3 is 0, but 5 & 4 is 4.
        if ((failed_ & (failed_ - 1)) == 0)
            std::fprintf(stderr, "[corvane:runtime] failed to write %s\n", path.c_str());
        return false;
    }
    ++written_;
    return true;
}

}  // namespace corvane
