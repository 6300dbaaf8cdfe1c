// The memory-change trace: once per frame, one JSON line for every byte of
// work RAM, I/O, palette, VRAM or OAM that differs from what the previous
// frame left, limited to an address window. Meant for finding where a game
// keeps a value: play, then search the trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

namespace corvane {

struct TraceRegion {
    uint32_t base = 0;
    const uint8_t* live = nullptr;
    uint64_t size = 0;
    std::vector<uint8_t> shadow;  // the bytes as last seen (zero at first)
};

class MemoryChangeTrace {
  public:
    // Opens the output (truncating) and picks the regions that overlap the
    // bounds. Returns false, leaving the trace off, when the file cannot be
    // created.
    bool open(const std::string& path, uint32_t lo, uint32_t hi, const gba::GbaBus& bus);
    // CORVANE_WRAM_TRACE (set, even empty) with its bounds; off when unset.
    void open_from_environment(const gba::GbaBus& bus);
    bool is_open() const { return file_ != nullptr; }
    const std::vector<TraceRegion>& regions() const { return regions_; }

    // One frame's changes. The first step only fills the shadows.
    void step();
    void close() { file_.reset(); }

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<TraceRegion> regions_;
    uint32_t lo_ = 0;
    uint32_t hi_ = 0xFFFFFFFFu;
    bool primed_ = false;
    uint64_t steps_ = 0;
};

}  // namespace corvane
