// Reading and accepting a jump table once a scan has seen its dispatch.
#include <cstdio>

#include "common/env_switch.h"
#include "finder/finder.h"
#include "finder/finder_internal.h"

namespace corvane {

// Turns the word table behind a computed jump into new function seeds. The reader walks the table
// until an entry can't be a code address or the limit is reached, then accepts or rejects the
// table as a whole. An accepted table becomes a data range, so later checks no longer take its
// words for code, and its targets go to discovered_seeds, which run moves to its work list.
bool jump_table_detection_enabled() {
    static const bool enabled = !env::on_when_set("CORVANE_NO_JT");
    return enabled;
}

bool jt_report_enabled() {
    static const bool enabled = env::on_when_set("CORVANE_JT_REPORT");
    return enabled;
}

void FunctionFinder::read_jump_table(Scan& s, uint32_t table, uint32_t entry_size, uint32_t site,
                                     bool via_bx, uint32_t want) {
    if (entry_size != 4) return;
    // The address is claimed before any entry is checked, so a rejected table is not read again
    // from another site.
    if (!jump_table_addresses.insert(table).second) return;
    if (journal_) journal_->table_addresses.push_back(table);

    const uint32_t limit = want != 0 ? want : 1024;
    // Without a known count the entries themselves must prove the table, so each target is probed
    // for six instructions instead of one.
    const uint32_t checks = want != 0 ? 1 : 6;
    const CpuMode fn_mode = s.fn->mode;
    std::vector<FunctionSeed> entries;
    bool overlap = false;
    for (uint32_t i = 0;; ++i) {
        const uint32_t e = table + 4 * i;
        if (!can_read_at(e, 4)) break;
        if (addr_in_data_range(e)) {
            // Only a table whose first word is already data counts as an overlap; a later hit just
            // ends the walk.
            overlap = i == 0;
            break;
        }
        const uint32_t word = read_u32(e);
        CpuMode mode;
        uint32_t t;
        if (via_bx) {
            mode = (word & 1) ? CpuMode::Thumb : CpuMode::Arm;
            t = word & ~1u;
            // 0x08001235 gives Thumb code at 0x08001234, but 0x08001236 would be ARM code off a
            // word boundary and ends the table.
            if (t == 0 || (mode == CpuMode::Arm && (word & 2))) break;
        } else {
            mode = fn_mode;
            t = word & (mode == CpuMode::Thumb ? ~1u : ~3u);
            if (t == 0) break;
        }
        uint32_t mapped;
        if (!in_image(t) || addr_in_data_range(t) || !map_addr_to_source(t, &mapped)) break;
        if (!decodable_run(t, mode, checks)) break;
        FunctionSeed seed;
        seed.address = t;
        seed.mode = mode;
        entries.push_back(std::move(seed));
        if (entries.size() >= limit) break;
    }

    // A bounded table must be complete: with want 5, a bad fourth entry leaves 3 and rejects it.
    const bool accepted = want != 0 ? entries.size() == want : entries.size() >= 2;
    if (jt_report_enabled()) {
        std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n",
                     table, site, via_bx ? "BX" : "MOVpc", want != 0 ? "yes" : "no", want,
                     entries.size(),
                     accepted  ? "EMIT"
                     : overlap ? "overlap"
                               : "reject");
    }
    if (!accepted) {
        ++(overlap     ? stat_jt_overlap
           : want != 0 ? stat_jt_reject_bounded
                       : stat_jt_reject_unbounded);
        return;
    }
    const uint32_t count = uint32_t(entries.size());
    // The end is exclusive: 3 entries at 0x08001000 give a range ending at 0x0800100C.
    data_ranges.push_back({table, table + 4 * count, "auto jump_table"});
    for (uint32_t i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "autojt_%08X_%02u", table, i);
        entries[i].name = name;
        discovered_seeds.push_back(std::move(entries[i]));
        ++stat_jump_table_cases;
    }
    jump_tables.push_back({table, 4, count, site, fn_mode, via_bx, want != 0});
    ++stat_jump_tables;
}

}  // namespace corvane
