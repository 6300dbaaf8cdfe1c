/*
 * Measures launcher start-up by printing the time between successive marks. The free function
 * keeps one process-wide timer and reads the environment once, so later changes to the variables
 * have no effect. BootTimer takes its clock as a function, so it can run on a different time
 * source.
 */
#include "launcher/boot_timing.h"

#include <time.h>

#include "common/env_switch.h"

namespace corvane::launcher {

namespace {

std::uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

bool launcher_boot_timing_wanted() {
    // A non-empty first variable settles the matter: "0" there turns timing off even when
    // KRT_BOOT_TIMING is "1".
    if (env::on_when_nonempty("PSX_LAUNCHER_BOOT_TIMING"))
        return env::on_when_nonempty_not_leading_zero("PSX_LAUNCHER_BOOT_TIMING");
    return env::on_when_nonempty_not_leading_zero("KRT_BOOT_TIMING");
}

BootTimer::BootTimer(Clock clock) : clock_(clock) {}

void BootTimer::mark(const char* label, bool enabled, std::FILE* out) {
    if (on_ < 0) {
        on_ = enabled ? 1 : 0;
        // The first enabled mark sets both starting points, so it prints times close to zero.
        if (on_) first_ = previous_ = clock_();
    }
    if (!on_) return;
    const std::uint64_t now = clock_();
    std::fprintf(out, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n",
                 static_cast<double>(now - previous_) / 1e6, static_cast<double>(now - first_) / 1e6,
                 label && *label ? label : "?");
    std::fflush(out);
    previous_ = now;
}

void launcher_boot_timing_mark(const char* label) {
    static BootTimer timer(monotonic_ns);
    static const bool wanted = launcher_boot_timing_wanted();
    timer.mark(label, wanted, stderr);
}

}  // namespace corvane::launcher
