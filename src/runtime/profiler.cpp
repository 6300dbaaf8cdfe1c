// Two opt-in profilers that need no instrumentation of translated code: a
// sampling thread that reads the guest program counter every 250 us and
// reports a histogram of guest addresses, and the phase profiler that times
// the scanline renderer inside the device catch-up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/env_switch.h"
#include "gba/ppu/ppu.h"
#include "runtime/gba_symbol_map.h"
#include "runtime/runtime_internal.h"

namespace corvane {

std::unordered_map<uint32_t, uint64_t> g_pc_hist;
std::atomic<int> g_sampling{0};
std::thread g_sampler;

}  // namespace corvane

namespace corvane::rt {

bool g_phase_prof = false;
uint64_t g_prof_scanline_count = 0;
uint64_t g_prof_scanline_ns = 0;

namespace {

void phase_report() {
    const double avg = g_prof_scanline_count ? double(g_prof_scanline_ns) / double(g_prof_scanline_count) : 0.0;
    std::fprintf(stderr, "[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
                 static_cast<unsigned long long>(g_prof_scanline_ns),
                 static_cast<unsigned long long>(g_prof_scanline_count), avg);
}

const bool s_phase_read = [] {
    g_phase_prof = env::on_when_set_not_exactly_zero("CORVANE_PHASE_PROF");
    if (g_phase_prof) std::atexit(phase_report);
    return true;
}();

// Guest state as the sampler thread reads it while the game thread runs on:
// one untearable load each, no lock.
template <class T>
T observed(T& value) {
    return std::atomic_ref<T>(value).load(std::memory_order_relaxed);
}

uint32_t sampled_pc() { return observed(g_cpu.R[15]); }

// Set while a live report reads the picture unit, so that the game thread
// does not release it under the reader (see sampler_wait_for_ppu_readers).
std::atomic<int> s_reading_ppu{0};

void sample_report(const char* label) {
    std::vector<std::pair<uint32_t, uint64_t>> pairs(g_pc_hist.begin(), g_pc_hist.end());
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    uint64_t total = 0;
    for (const auto& p : pairs) total += p.second;
    if (total == 0) return;
    std::fprintf(stderr, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", label,
                 static_cast<unsigned long long>(total), sampled_pc(), observed(g_cpu.cpsr),
                 static_cast<unsigned long long>(observed(g_runtime_cycles)));
    s_reading_ppu.store(1);
    if (gba::GbaPpu* ppu = std::atomic_ref<gba::GbaPpu*>(g_ppu).load())
        std::fprintf(stderr, " ppu_frame=%llu vcount=%u",
                     static_cast<unsigned long long>(observed(ppu->frame_count)),
                     unsigned(observed(ppu->vcount)));
    s_reading_ppu.store(0);
    std::fputc('\n', stderr);
    for (size_t i = 0; i < pairs.size() && i < 30; ++i) {
        uint32_t off = 0;
        const char* name = gba_symbol_lookup(pairs[i].first, &off);
        char sym[160] = "";
        if (name) std::snprintf(sym, sizeof sym, " <%s+0x%X>", name, off);
        std::fprintf(stderr, "  0x%08X%s  %5.2f%%  (%llu)\n", pairs[i].first, sym,
                     double(pairs[i].second) * 100.0 / double(total),
                     static_cast<unsigned long long>(pairs[i].second));
    }
    std::fflush(stderr);
}

void sampler_main(long live_seconds) {
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::seconds(live_seconds >= 1 ? live_seconds : 86400);
    auto deadline = clock::now() + interval;
    while (g_sampling.load()) {
        ++g_pc_hist[sampled_pc()];
        if (live_seconds >= 1 && clock::now() >= deadline) {
            sample_report("live");
            deadline += interval;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(250000));
    }
}

void sampler_stop() {
    g_sampling.store(0);
    if (g_sampler.joinable()) g_sampler.join();
    sample_report("exit");
}

}  // namespace

void sampler_wait_for_ppu_readers() {
    // Sequentially consistent with the reader: either it saw the new
    // picture unit, or this sees it reading and waits for it to finish.
    while (s_reading_ppu.load() != 0) std::this_thread::yield();
}

void sampler_start_once() {
    if (!env::on_when_set("CORVANE_SAMPLE")) return;
    if (g_sampling.exchange(1) != 0) return;
    long live = 0;
    if (const char* v = env::value("CORVANE_SAMPLE_LIVE_SECONDS")) live = std::strtol(v, nullptr, 10);
    g_sampler = std::thread(sampler_main, live);
    std::atexit(sampler_stop);
}

}  // namespace corvane::rt
