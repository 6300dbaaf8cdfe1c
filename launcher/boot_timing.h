// Boot-timing marks: with KRT_BOOT_TIMING (or PSX_LAUNCHER_BOOT_TIMING) on,
// each phase boundary of the launcher's start-up prints how long it took
// since the previous mark and since the first.
#pragma once

#include <cstdint>
#include <cstdio>

namespace corvane::launcher {

// Prints "[boot-timing] +<since previous> ms  total <since first> ms  <label>"
// to standard error when boot timing is on (decided at the first mark).
void launcher_boot_timing_mark(const char* label);

// Whether the environment switches boot timing on: PSX_LAUNCHER_BOOT_TIMING
// when it is set and non-empty, else KRT_BOOT_TIMING; the one that decides is
// off when it starts with "0".
bool launcher_boot_timing_wanted();

// The marks' clock and printer, apart from the process-wide instance.
class BootTimer {
  public:
    using Clock = std::uint64_t (*)();  // nanoseconds, monotonic

    explicit BootTimer(Clock clock);
    // The first mark decides with `enabled` (later values are ignored).
    void mark(const char* label, bool enabled, std::FILE* out);

  private:
    Clock clock_;
    int on_ = -1;  // -1 not yet decided
    std::uint64_t first_ = 0;
    std::uint64_t previous_ = 0;
};

}  // namespace corvane::launcher
