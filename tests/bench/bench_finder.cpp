// Function finder over a synthetic 16 MiB cartridge of about 24,000 source
// functions (Thumb callers with literal pools, leaves, switch statements with
// jump tables, ARM routines reached through code pointers). Reports the run
// time, what was found, and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "finder/finder.h"
#include "finder/finder_asm.h"

using namespace corvane;
using namespace fasm;

namespace {

constexpr uint32_t kBase = 0x08000000;
constexpr std::size_t kImageSize = 16u << 20;
constexpr int kSourceFunctions = 24000;

enum class Kind { Caller, Leaf, Switch, Arm };

struct Layout {
    Kind kind;
    uint32_t at;
    uint32_t size;
    int cases;
};

// Entry of every source function, with its instruction set.
std::vector<std::pair<uint32_t, CpuMode>> g_entries;

Image build_image() {
    std::mt19937 rng(12345);
    std::vector<Layout> fns(kSourceFunctions);
    uint32_t at = kBase + 0x200;
    for (int i = 0; i < kSourceFunctions; ++i) {
        Layout& l = fns[i];
        // Every other function is a caller of the next two, so the whole
        // program hangs off one entry; literal pools add random pointers.
        const unsigned pick = rng() % 10;
        l.kind = (i % 2 == 0) ? Kind::Caller
                 : pick < 4   ? Kind::Leaf
                 : pick < 7   ? Kind::Switch
                 : pick < 9   ? Kind::Caller
                              : Kind::Arm;
        l.cases = 4 + int(rng() % 12);
        l.at = at;
        switch (l.kind) {
            case Kind::Caller:
                l.size = 20;
                break;
            case Kind::Leaf:
                l.size = 12;
                break;
            case Kind::Switch:
                l.size = 20 + 4 * l.cases + 4 * l.cases + 4;
                break;
            case Kind::Arm:
                l.size = 16;
                break;
        }
        at += l.size;
    }

    Image img(kBase, kImageSize);
    for (int i = 0; i < kSourceFunctions; ++i) {
        const Layout& l = fns[i];
        const uint32_t a = l.at;
        g_entries.emplace_back(a, l.kind == Kind::Arm ? CpuMode::Arm : CpuMode::Thumb);
        switch (l.kind) {
            case Kind::Caller: {
                const Layout& next = fns[std::min(i + 1, kSourceFunctions - 1)];
                const Layout& pointed =
                    next.kind == Kind::Arm ? next : fns[rng() % kSourceFunctions];
                // BL cannot reach ARM code: ARM callees are reached through
                // the pointer in the literal pool, and the call goes to the
                // caller after them.
                auto thumb_callee = [&](std::size_t k) {
                    while (fns[k].kind == Kind::Arm) k = (k + 1) % kSourceFunctions;
                    return fns[k].at;
                };
                const uint32_t call1 = thumb_callee(std::min(i + 1, kSourceFunctions - 1));
                const uint32_t call2 = thumb_callee(std::min(i + 2, kSourceFunctions - 1));
                img.h(a, t_push(0, true));
                img.bl(a + 2, call1);
                img.bl(a + 6, call2);
                img.thumb(a + 10, {t_ldr_lit(0, a + 10, a + 16), t_pop(0, true), t_nop});
                img.w(a + 16, pointed.kind == Kind::Arm ? pointed.at : pointed.at + 1);
                break;
            }
            case Kind::Leaf:
                img.thumb(a, {t_push(0x10, true), t_movs(0, i & 0xFF), t_nop, t_nop, t_nop,
                              t_pop(0x10, true)});
                break;
            case Kind::Switch: {
                const uint32_t table = a + 20, cases = table + 4 * l.cases;
                const uint32_t end = cases + 4 * l.cases;
                img.thumb(a, {t_push(0, true), t_cmp(0, l.cases - 1), t_bcond(HI, a + 4, end),
                              t_lsl(0, 0, 2), t_ldr_lit(1, a + 8, a + 16), t_add(0, 0, 1),
                              t_ldr(0, 0, 0), t_mov_hi(15, 0)});
                img.w(a + 16, table);
                for (int c = 0; c < l.cases; ++c) {
                    const uint32_t ca = cases + 4 * c;
                    img.w(table + 4 * c, ca + 1);
                    img.thumb(ca, {t_movs(0, c), t_b(ca + 2, end)});
                }
                img.thumb(end, {t_pop(0, true), t_nop});
                break;
            }
            case Kind::Arm:
                img.arm(a, {a_push(0x4010), a_mov_imm(0, 1), a_nop, a_pop(0x8010)});
                break;
        }
    }
    return img;
}

const Image& image() {
    static const Image img = build_image();
    return img;
}

void BM_FinderSyntheticCartridge(benchmark::State& state) {
    const Image& img = image();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::size_t functions = 0, tables = 0, literal_seeds = 0, entries_found = 0;
    for (auto _ : state) {
        FunctionFinder f(img.data(), img.size(), kBase);
        FunctionSeed entry;
        entry.address = kBase + 0x200;
        entry.mode = CpuMode::Thumb;
        entry.name = "entry";
        f.add_seed(entry);
        f.run(1'000'000);
        functions = f.functions.size();
        tables = f.jump_tables.size();
        literal_seeds = f.stat_literal_seeds;
        entries_found = 0;
        for (const auto& [a, m] : g_entries)
            entries_found += f.function_index.count(function_key(a, m));
        if (f.partial_result) state.SkipWithError("work-list brake");
        benchmark::DoNotOptimize(f.functions.data());
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["functions"] = double(functions);
    state.counters["jump_tables"] = double(tables);
    state.counters["literal_seeds"] = double(literal_seeds);
    state.counters["source_functions"] = double(g_entries.size());
    state.counters["source_found"] = double(entries_found);
    state.counters["peak_rss_MiB"] = double(ru.ru_maxrss) / 1024.0;
    // What the finder adds on top of the image and the process.
    state.counters["finder_peak_MiB"] = double(ru.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FinderSyntheticCartridge)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
