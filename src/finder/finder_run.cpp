// The finder's driver: the depth-first work list over seeds and everything
// discovery reveals, then the finishing steps that make the result tile the
// code (order, clipping, resume points, counters).
#include <algorithm>
#include <cstdio>
#include <map>

#include "finder/finder.h"
#include "finder/finder_internal.h"

namespace corvane {

namespace {

// Expands seeds into a full function list and then tidies that list. run pops one seed at a time,
// lets discover_one scan it, and queues the branch targets and the seeds left in the three seed
// lists, each address and mode pair once. finish_run works on the complete list, and its steps
// depend on their order: clipping needs sorted functions, moving resume points needs clipped ends,
// and the index needs final positions. Both halves share the origin flags, which tell caller seeds
// from discovered ones.
constexpr uint8_t kSeeded = 1;
constexpr uint8_t kFound = 2;

// A forced entry is processed even when max_functions has been reached.
struct QueuedSeed {
    FunctionSeed seed;
    bool forced = false;
};

// Zero for code that runs where it is stored. Functions with equal deltas come from the same
// mapping, so their addresses can be compared; the result is signed because the source may lie
// below the start.
int64_t mapping_delta(const Function& f) {
    return int64_t(f.source) - int64_t(f.start);
}

}  // namespace

void FunctionFinder::run(uint64_t max_functions) {
    partial_result = false;
    drop_range_index();

    // Collected before the code-copy seeds are appended, so that those do not count as the
    // caller's.
    std::unordered_set<uint64_t> caller_keys;
    for (const FunctionSeed& s : seeds) caller_keys.insert(function_key(s.address, s.mode));
    const std::size_t caller_count = seeds.size();

    std::vector<FunctionSeed> copy_seeds = collect_code_copy_seeds();
    stat_code_copy_seeds = copy_seeds.size();
    for (FunctionSeed& s : copy_seeds) seeds.push_back(std::move(s));

    // A speculative scan before this run may have left `quiet` set; seed
    // collisions are always reported.
    quiet = false;
    for (const FunctionSeed& s : seeds) {
        // A seed inside a data range is only reported here; it is still queued below.
        if (find_data_range(s.address)) record_collision(s.address, 0, s.name, "seed");
    }

    std::unordered_map<uint64_t, FunctionSeed> first_seed;
    std::unordered_set<uint64_t> queued_keys;
    std::unordered_map<uint64_t, uint8_t> origin;
    for (const FunctionSeed& s : seeds) {
        const uint64_t k = function_key(s.address, s.mode);
        queued_keys.insert(k);
        // The first seed for a key wins; its name and source later override or fill in those of a
        // duplicate.
        first_seed.try_emplace(k, s);
    }
    stat_caller_seeds = caller_count;

    // Entries behind the current position are taken newest-batch first, in
    // batch order; keeping the waiting entries reversed on a stack gives that
    // order with constant work per entry.
    std::vector<QueuedSeed> waiting;
    waiting.reserve(seeds.size());
    for (std::size_t i = seeds.size(); i-- > 0;) {
        const bool caller = i < caller_count;
        waiting.push_back({seeds[i], caller});
        origin[function_key(seeds[i].address, seeds[i].mode)] |= caller ? kSeeded : kFound;
    }
    std::size_t queued_total = seeds.size();  // every entry ever queued
    std::size_t pos = 0;                      // entries taken so far
    // Counts the forced entries still waiting. It must match the stack, because the loop may stop
    // at max_functions only when it is zero.
    uint64_t forced_pending = caller_count;

    std::vector<QueuedSeed> batch;
    while (!waiting.empty()) {
        if (functions.size() >= max_functions && forced_pending == 0) break;
        // The brake compares all entries ever queued, not those waiting, so a long run that keeps
        // its stack short can trip it too.
        if (queued_total > worklist_brake) {
            std::fprintf(stderr,
                         "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) — halting; "
                         "discovery is not converging\n",
                         queued_total, pos, functions.size());
            std::fflush(stderr);
            partial_result = true;
            break;
        }
        QueuedSeed e = std::move(waiting.back());
        waiting.pop_back();
        if (e.forced && forced_pending > 0) --forced_pending;

        const uint64_t key = function_key(e.seed.address, e.seed.mode);
        // The status passes on to everything the entry reveals, so max_functions does not cut off
        // what a caller's seed reaches. With a limit of 1 and one caller seed that branches to two
        // new addresses, forced_pending goes from 1 to 0 and then to 2, and all three are scanned.
        const bool caller_entry = e.forced || caller_keys.count(key);
        if (!caller_entry && functions.size() >= max_functions) {
            ++pos;
            continue;
        }
        if (auto it = first_seed.find(key); it != first_seed.end()) {
            if (!it->second.name.empty()) e.seed.name = it->second.name;
            if (e.seed.source == 0) e.seed.source = it->second.source;
        }

        const std::size_t before = functions.size();
        discover_one(e.seed.address, e.seed.mode, e.seed.name, e.seed.source, e.seed.speculative);
        // An unchanged count means the scan added no function, so there are no branch targets to
        // follow.
        if (functions.size() != before) {
            const Function& f = functions.back();
            batch.clear();
            for (uint32_t t : f.branch_targets) {
                const uint64_t k = function_key(t, f.mode);
                // Marked before the duplicate test, so a caller seed that is also reached by a
                // branch ends up with both flags.
                origin[k] |= kFound;
                if (!queued_keys.insert(k).second) continue;
                uint32_t src = 0;
                if (f.source != f.start) {
                    // Keeps the target in the same copy as its function: start 0x03000000 with
                    // source 0x08001000 puts target 0x03000040 at 0x08001040. A result outside the
                    // image leaves 0, and the address is then mapped through the code copies.
                    const int64_t v = int64_t(t) - int64_t(f.start) + int64_t(f.source);
                    if (v >= 0 && v <= 0xFFFFFFFF && in_image(uint32_t(v))) src = uint32_t(v);
                }
                FunctionSeed s;
                s.address = t;
                s.mode = f.mode;
                s.source = src;
                s.speculative = e.seed.speculative;
                batch.push_back({std::move(s), caller_entry});
            }
            for (std::vector<FunctionSeed>* list :
                 {&discovered_seeds, &literal_seeds, &harvested_seeds}) {
                for (FunctionSeed& s : *list) {
                    const uint64_t k = function_key(s.address, s.mode);
                    origin[k] |= kFound;
                    if (!queued_keys.insert(k).second) continue;
                    batch.push_back({std::move(s), caller_entry});
                }
                // Emptied even where entries were duplicates, so the next function starts with
                // clean lists.
                list->clear();
            }
            if (caller_entry) forced_pending += batch.size();
            queued_total += batch.size();
            // Pushed in reverse so that batch[0] is popped next and the batch is worked through
            // before older entries.
            for (std::size_t i = batch.size(); i-- > 0;) waiting.push_back(std::move(batch[i]));
        }
        ++pos;
    }

    finish_run(origin);
}

void FunctionFinder::finish_run(const std::unordered_map<uint64_t, uint8_t>& origin) {
    // 1. Exclusions.
    if (!excludes.empty()) {
        const std::size_t before = functions.size();
        // Excluded functions go first, so they can't clip a neighbour or take over its resume
        // points. Functions found through them stay.
        std::erase_if(functions, [&](const Function& f) { return excludes.count(f.start) != 0; });
        stat_excluded = before - functions.size();
    }

    // 2. Order.
    std::sort(functions.begin(), functions.end(), [](const Function& a, const Function& b) {
        if (a.start != b.start) return a.start < b.start;
        return uint8_t(a.mode) < uint8_t(b.mode);
    });

    const bool any_pinned = !pinned_keys.empty();
    // Pinned functions are entry points that may lie inside another function, so step 3 neither
    // clips them nor lets them clip others.
    auto is_pinned = [&](const Function& f) {
        return any_pinned && pinned_keys.count(function_key(f.start, f.mode)) != 0;
    };
    using Group = std::pair<uint8_t, int64_t>;  // instruction set and mapping delta

    // 3. End clipping: walking backwards, remember the next clipping start of
    // each group, so each function finds its first follower in constant time.
    {
        std::map<Group, uint32_t> next_start;
        for (std::size_t i = functions.size(); i-- > 0;) {
            Function& f = functions[i];
            const Group g{uint8_t(f.mode), mapping_delta(f)};
            if (is_pinned(f)) continue;
            // With functions at 0x100 to 0x140 and 0x120 to 0x160 in one group, the first now ends
            // at 0x120. Functions in another instruction set or mapping are left alone; scan_end
            // keeps the old end.
            if (auto it = next_start.find(g); it != next_start.end())
                f.end = std::min(f.end, it->second);
            next_start[g] = f.start;
        }
    }

    // 3b. Resume points the scan marked past a function's clipped end belong
    // to the function that now holds them (none where one starts there: its
    // own row serves).
    {
        // The indices follow the sorted list, so each group is in start order and can be searched
        // by halves. They hold only while functions is neither reordered nor shortened.
        std::map<Group, std::vector<std::size_t>> holders;  // by start
        for (std::size_t i = 0; i < functions.size(); ++i)
            holders[{uint8_t(functions[i].mode), mapping_delta(functions[i])}].push_back(i);
        std::vector<std::pair<std::size_t, uint32_t>> moved;
        for (Function& f : functions) {
            if (f.resume_points.empty()) continue;
            const std::vector<std::size_t>& list = holders[{uint8_t(f.mode), mapping_delta(f)}];
            std::erase_if(f.resume_points, [&](uint32_t a) {
                // The start itself is no resume point, because the function's normal entry covers
                // it.
                if (a > f.start && a < f.end) return false;
                auto it = std::upper_bound(
                    list.begin(), list.end(), a,
                    [&](uint32_t v, std::size_t idx) { return v < functions[idx].start; });
                if (it != list.begin()) {
                    const std::size_t h = *std::prev(it);
                    // If a function is clipped to 0x120 and had marked 0x130, the point moves to
                    // the one covering 0x120 to 0x160. A point equal to that start, or in a gap,
                    // is dropped.
                    if (functions[h].start < a && a < functions[h].end) moved.emplace_back(h, a);
                }
                return true;
            });
        }
        // Added only after every list has been filtered, so no list grows during the walk; the
        // sort below then removes duplicates.
        for (const auto& [h, a] : moved) functions[h].resume_points.push_back(a);
        for (Function& f : functions) {
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
        }
    }

    // 4. Absorption of pinned functions into their containers.
    if (any_pinned) {
        std::map<Group, std::vector<std::size_t>> containers;  // non-pinned, by start
        for (std::size_t i = 0; i < functions.size(); ++i)
            if (!is_pinned(functions[i]))
                containers[{uint8_t(functions[i].mode), mapping_delta(functions[i])}].push_back(i);
        for (Function& p : functions) {
            if (!is_pinned(p)) continue;
            auto git = containers.find({uint8_t(p.mode), mapping_delta(p)});
            if (git == containers.end()) continue;
            const std::vector<std::size_t>& list = git->second;
            // Non-pinned functions of one group no longer overlap, so only
            // the last one starting below P can contain it.
            auto it = std::lower_bound(
                list.begin(), list.end(), p.start,
                [&](std::size_t idx, uint32_t a) { return functions[idx].start < a; });
            if (it == list.begin()) continue;
            Function& c = functions[*std::prev(it)];
            // A pinned function outside every container stays in the list as a function of its
            // own.
            if (c.start < p.start && p.start < c.end) {
                c.resume_points.push_back(p.start);
                p.absorbed = true;
            }
        }
        for (Function& f : functions) {
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
        }
        // Removal waits until here because containers holds positions that erasing would shift.
        std::erase_if(functions, [](const Function& f) { return f.absorbed; });
    }

    // 5. Every instruction a resume point.
    if (resume_every_instruction) {
        for (Function& f : functions) {
            const uint32_t step = mode_width(f.mode);
            // The 64-bit counter can't wrap at the top of the address space. A Thumb function from
            // 0x100 to 0x108 gets 0x102, 0x104 and 0x106.
            for (uint64_t a = uint64_t(f.start) + step; a < f.end && a <= 0xFFFFFFFFu; a += step)
                f.resume_points.push_back(uint32_t(a));
            std::sort(f.resume_points.begin(), f.resume_points.end());
            f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                                  f.resume_points.end());
        }
    }

    // 6. Counters.
    stat_resume_points = stat_functions_with_resume_points = 0;
    // Counted after all removals and moves, so the totals describe the final list.
    for (const Function& f : functions) {
        stat_resume_points += f.resume_points.size();
        if (!f.resume_points.empty()) ++stat_functions_with_resume_points;
    }
    stat_functions = functions.size();
    stat_arm_functions = stat_thumb_functions = 0;
    stat_found_only = stat_seeded_and_found = stat_seeded_only = 0;
    for (const Function& f : functions) {
        ++(f.mode == CpuMode::Thumb ? stat_thumb_functions : stat_arm_functions);
        auto it = origin.find(function_key(f.start, f.mode));
        // A key without flags is counted in none of the three origin totals.
        const uint8_t flags = it == origin.end() ? 0 : it->second;
        if (flags == kFound)
            ++stat_found_only;
        else if (flags == (kSeeded | kFound))
            ++stat_seeded_and_found;
        else if (flags == kSeeded)
            ++stat_seeded_only;
    }

    // The index must describe the list the caller reads.
    function_index.clear();
    // Sorting and erasing have changed positions, so any index built earlier would point at the
    // wrong functions.
    for (std::size_t i = 0; i < functions.size(); ++i)
        function_index[function_key(functions[i].start, functions[i].mode)] = i;
}

}  // namespace corvane
