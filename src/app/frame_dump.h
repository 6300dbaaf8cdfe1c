// Numbered PNG dumps of presented frames ("f_000123.png"), switched on by
// CORVANE_FRAMEDUMP_DIR. The run loop offers each frame it presents; after
// the requested number of files the run is asked to end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

class FrameDumper {
  public:
    // CORVANE_FRAMEDUMP_DIR (an existing folder; dumps are on when it is set),
    // CORVANE_FRAMEDUMP_START (first frame counter dumped, base from the text,
    // default 0) and CORVANE_FRAMEDUMP_COUNT (decimal, default 200).
    static FrameDumper from_environment();
    FrameDumper() = default;
    FrameDumper(std::string folder, uint64_t first_frame, int64_t count);

    bool enabled() const { return folder_.has_value(); }
    // This frame is due: dumps are on, it is at or past the first frame and
    // fewer than the count have been written.
    bool wants(uint64_t frame) const;
    // Writes the frame. A file that cannot be written is reported on standard
    // error (at the 1st, 2nd, 4th ... failure) and does not count, so the next
    // frame is tried instead.
    bool dump(uint64_t frame, const uint8_t* rgb, uint32_t width, uint32_t height);
    // All requested files are written; the run should end.
    bool finished() const { return enabled() && written_ >= count_; }

    int64_t written() const { return written_; }
    static std::string file_name(const std::string& folder, uint64_t frame);

  private:
    std::optional<std::string> folder_;
    uint64_t first_frame_ = 0;
    int64_t count_ = 200;
    int64_t written_ = 0;
    uint64_t failed_ = 0;
};

}  // namespace corvane
