// Start-up of the program: from process start to the guest's first run
// slice, windowless, on the demo's 16 MiB cartridge with the file cache warm.
// The program is run as a user would run it, so everything it does on the
// way counts: loading the binary, configuration, the checks of the BIOS and
// the cartridge, the save file, the devices and the runtime's tables.
//
// `steps:0` stops before the first guest instruction and `steps:1` after
// the first slice; both include the exit (the save flush and the reports),
// so they bound the start-up from above.
//
// The digests and the scans over the image, the start-up's work that grows
// with the cartridge, are timed on their own beside it; the digests on the
// portable code (extensions:0) and on the host's instruction-set extensions.
//
// On a shared machine other work decides the process figures; run under
// `chrt -f 10` they show what an idle one gives.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gba/audio/mp2k_detect.h"
#include "gba/cartridge_scan.h"
#include "gba/digest.h"
#include "support/file_bytes.h"

extern char** environ;

namespace {

const std::vector<uint8_t>& cart_image() {
    static const std::vector<uint8_t> rom = test_support::read_file_bytes(CORVANE_STARTUP_CART);
    return rom;
}

// A folder of its own for the program's save file and exit reports.
const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::temp_directory_path() /
                                  ("corvane_bench_startup_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Runs the program once with its output discarded; its exit status.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, work_dir().c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ProcessStartup(benchmark::State& state) {
    const std::string save = (work_dir() / "startup.sav").string();
    const std::vector<std::string> args = {
        CORVANE_STARTUP_PROGRAM, "--no-window", "--quiet", "--steps",
        std::to_string(state.range(0)), "--rom", CORVANE_STARTUP_CART, "--bios",
        CORVANE_STARTUP_BIOS, "--save", save};
    // The first run warms the file cache and is not timed.
    if (run_program(args) != 0) {
        state.SkipWithError("the program did not run");
        return;
    }
    for (auto _ : state)
        if (run_program(args) != 0) state.SkipWithError("the program failed");
}
BENCHMARK(BM_ProcessStartup)->ArgName("steps")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Caps the digests to the portable code for one benchmark when its argument
// is 0.
struct DigestPathFor {
    explicit DigestPathFor(const benchmark::State& state) {
        gba::digest_cap_path(state.range(0) ? gba::DigestPath::kHostExtensions : gba::DigestPath::kPortable);
    }
    ~DigestPathFor() { gba::digest_cap_path(gba::DigestPath::kHostExtensions); }
};

void BM_Sha1Cartridge(benchmark::State& state) {
    const std::vector<uint8_t>& rom = cart_image();
    const DigestPathFor path(state);
    for (auto _ : state) benchmark::DoNotOptimize(gba::sha1(rom.data(), rom.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rom.size()));
}
BENCHMARK(BM_Sha1Cartridge)->ArgName("extensions")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Crc32Cartridge(benchmark::State& state) {
    const std::vector<uint8_t>& rom = cart_image();
    const DigestPathFor path(state);
    for (auto _ : state) benchmark::DoNotOptimize(gba::crc32(rom.data(), rom.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rom.size()));
}
BENCHMARK(BM_Crc32Cartridge)->ArgName("extensions")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The one pass for the save, clock and sound-pool signatures.
void BM_CartridgeScan(benchmark::State& state) {
    const std::vector<uint8_t>& rom = cart_image();
    for (auto _ : state) benchmark::DoNotOptimize(gba::scan_cartridge(rom.data(), rom.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rom.size()));
}
BENCHMARK(BM_CartridgeScan)->Unit(benchmark::kMillisecond);

// The sound engine's detection on an image without it: the pool search and
// then the code window's CRC at every even offset.
void BM_SoundEngineAbsent(benchmark::State& state) {
    const std::vector<uint8_t>& rom = cart_image();
    for (auto _ : state) benchmark::DoNotOptimize(gba::mp2k_detect(rom.data(), rom.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rom.size()));
}
BENCHMARK(BM_SoundEngineAbsent)->Unit(benchmark::kMillisecond);

}  // namespace
