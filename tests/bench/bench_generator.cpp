// The offline generator over the largest test cartridge and over a synthetic
// image of 20,000 functions: time for finder plus emitter plus file layout,
// and how much C it writes per guest instruction (what the build of the
// output has to compile).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "finder/finder_asm.h"
#include "generator.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::gen;

struct Input {
    std::string label;
    std::vector<uint8_t> image;
    GenConfig config;
};

void report(benchmark::State& state, const Translation& t) {
    const GenStats& s = t.stats;
    state.counters["functions"] = double(s.functions);
    state.counters["guest_insns"] = double(s.instructions);
    state.counters["C_bytes_per_insn"] = s.instructions ? double(s.body_bytes) / double(s.instructions) : 0.0;
    state.counters["C_MiB"] = double(s.body_bytes) / (1024.0 * 1024.0);
    state.counters["units"] = double(s.units);
    state.counters["insns_per_s"] = benchmark::Counter(double(s.instructions), benchmark::Counter::kIsIterationInvariantRate);
}

void run(benchmark::State& state, const Input& in) {
    GenOptions opt;
    opt.image_label = in.label;
    Translation t;
    for (auto _ : state) {
        std::string error;
        if (!build_translation(in.image, in.config, opt, t, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(t.files.data());
    }
    report(state, t);
}

// The test cartridge with the most guest instructions to translate.
const Input& largest_test_cart() {
    static const Input input = [] {
        Input best;
        uint64_t best_insns = 0;
        const fs::path dir = fs::path(CORVANE_BINARY_DIR) / "guest";
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
            if (e.path().extension() != ".gba") continue;
            std::ifstream f(e.path(), std::ios::binary);
            Input in{e.path().filename().string(),
                     std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), {}};
            GenOptions opt;
            opt.image_label = in.label;
            Translation t;
            std::string error;
            if (build_translation(in.image, in.config, opt, t, error) && t.stats.instructions > best_insns) {
                best_insns = t.stats.instructions;
                best = std::move(in);
            }
        }
        return best;
    }();
    return input;
}

// 20,000 Thumb functions of ten instructions each (stack frame, arithmetic,
// loads and stores, a high-register move), seeded through the configuration
// as a real game's are, behind an ARM entry that parks.
const Input& synthetic_20k() {
    static const Input input = [] {
        using namespace fasm;
        constexpr uint32_t kBase = 0x08000000;
        constexpr uint32_t kFirst = 0x08000100;
        constexpr uint32_t kCount = 20000;
        constexpr uint32_t kSize = 20;
        Input in;
        in.label = "synthetic_20k.gba";
        Image img(kBase, kFirst - kBase + kCount * kSize + 0x100);
        img.arm(kBase, {a_b(kBase, kBase)});
        for (uint32_t i = 0; i < kCount; ++i) {
            const uint32_t f = kFirst + i * kSize;
            img.thumb(f, {t_push(0x10, true), t_movs(0, 1), t_add(0, 0, 1), t_ldr(2, 1, 0),
                          0x604A,  // str r2, [r1, #4]
                          t_cmp(0, 3), t_lsl(3, 0, 2),
                          0x58CB,  // ldr r3, [r1, r3]
                          t_mov_hi(8, 3), t_pop(0x10, true)});
            in.config.extra_funcs.push_back({f, corvane::CpuMode::Thumb, "", false});
        }
        in.image = std::move(img.bytes);
        return in;
    }();
    return input;
}

void BM_GenerateLargestTestCart(benchmark::State& state) {
    const Input& in = largest_test_cart();
    if (in.image.empty()) {
        state.SkipWithError("no test cartridge in the build tree (build the guest images first)");
        return;
    }
    state.SetLabel(in.label);
    run(state, in);
}
BENCHMARK(BM_GenerateLargestTestCart)->Unit(benchmark::kMillisecond);

void BM_GenerateSynthetic20k(benchmark::State& state) { run(state, synthetic_20k()); }
BENCHMARK(BM_GenerateSynthetic20k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
