/*
 * Turns the recorded misses and the overlay counters into a console summary, a TOML proposal and a
 * JSON summary. The console and JSON paths each copy the miss map into an address-ordered list,
 * group neighbouring misses into runs, and flag the longer runs as possible jump tables. Runs hold
 * indexes into that list, so a list and its runs must come from the same copy. The proposal reuses
 * the list and runs built for the console. Nothing here changes the recorded misses.
 */
#include "heal/self_heal_report.h"

#include <cstdio>

#include "common/json_text.h"
#include "heal/overlay_loader.h"
#include "heal/self_heal.h"
#include "runtime/gba_symbol_map.h"

namespace corvane {

namespace {

// Both limits are inclusive: a gap of exactly 128 bytes still joins two misses, and three misses
// are enough to flag a run. Console, proposal and JSON share them, so they flag the same regions.
constexpr uint32_t kMaxGap = 128;
constexpr uint64_t kMinRun = 3;

// The map iterates in ascending address order and the copy keeps it; the clustering depends on
// that order to find neighbours.
std::vector<SelfHealMiss> miss_list() {
    std::vector<SelfHealMiss> out;
    for (const auto& [pc, rec] : self_heal_misses()) out.push_back({pc, rec.thumb, rec.bridged});
    return out;
}

const char* mode_text(bool thumb) { return thumb ? "thumb" : "arm"; }

// A header field as it may stand on a comment line of the proposal: the
// title comes from the cartridge, and a line break in it would end the
// comment and leave the rest as TOML.
std::string comment_field(const std::string& s) {
    if (s.empty()) return "(unknown)";
    std::string out = s;
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and be replaced too. As written they pass through, while "AB\nC" becomes "AB?C" and
    // stays on one line.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Whether miss i lies in a flagged run.
std::vector<bool> flagged(const std::vector<SelfHealMiss>& misses,
                          const std::vector<MissCluster>& runs) {
    // One flag per miss, under the same index as the list, so the JSON loop can look a miss up
    // without searching the runs.
    std::vector<bool> in(misses.size(), false);
    for (const MissCluster& c : runs)
        if (c.jump_table_candidate)
            for (uint64_t i = c.begin; i < c.end; ++i) in[i] = true;
    return in;
}

// Counts flagged runs, not the misses inside them: a flagged run of five misses adds one.
size_t count_flagged(const std::vector<MissCluster>& runs) {
    size_t n = 0;
    for (const MissCluster& c : runs) n += c.jump_table_candidate ? 1 : 0;
    return n;
}

// Expects runs built from this same list, since it indexes misses through them. The caller opens
// and closes f.
void write_proposal(std::FILE* f, const std::vector<SelfHealMiss>& misses,
                    const std::vector<MissCluster>& runs) {
    static const char* const kHeader[] = {
        "# quarl_master_misses.toml.frag — AUTO-GENERATED proposal.",
        "# These guest PCs were reached by runtime_dispatch with no generated",
        "# function and were bridged through the interpreter this session.",
        "# A HUMAN reviews these and merges the genuine ones into the binary's",
        "# config; this file is NEVER auto-merged (the game.toml of this project",
        "# is never written automatically).",
        "#",
        "# Proposal shapes:",
        "#   [[extra_func]]  — a standalone missed function entry.",
        "#   [[jump_table]]  — flagged in a comment when a tight run of",
        "#       consecutive same-mode misses looks like a computed-jump",
        "#       switch's case targets. Sizing the table covers the whole",
        "#       switch in ONE entry; prefer it over the per-case [[extra_func]].",
        "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the",
        "# game's game.toml.",
    };
    for (const char* line : kHeader) std::fprintf(f, "%s\n", line);
    // The temporary strings live until the end of this statement, so their c_str() pointers stay
    // valid for the whole call.
    std::fprintf(f, "#\n# game:  %s\n# code:  %s\n# sha1:  %s\n\n",
                 comment_field(self_heal_program_title()).c_str(),
                 comment_field(self_heal_program_code()).c_str(),
                 comment_field(self_heal_program_sha1()).c_str());
    for (const MissCluster& c : runs) {
        // The end index is exclusive: begin 2 and end 5 give three misses, the last at index 4. A
        // run holds at least one miss, so end - 1 is a valid index.
        const size_t len = size_t(c.end - c.begin);
        if (c.jump_table_candidate) {
            std::fprintf(f,
                         "# ── JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] ──\n"
                         "# Likely the case targets of a computed-jump switch the finder\n"
                         "# could not size. PREFER one sized [[jump_table]] over the %zu\n"
                         "# [[extra_func]] below: find the abs32 table base (the\n"
                         "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
                         "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> "
                         "format=\"abs32\" entries_mode=\"auto\"`.\n",
                         len, mode_text(misses[c.begin].thumb), misses[c.begin].pc,
                         misses[c.end - 1].pc, len);
        }
        // Misses in a flagged run still get their own entries, so the proposal stays complete if
        // the region turns out not to be a jump table.
        for (uint64_t i = c.begin; i < c.end; ++i) {
            std::fprintf(f,
                         "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from "
                         "self-heal miss-log; bridged x%llu%s\"\n\n",
                         misses[i].pc, mode_text(misses[i].thumb),
                         static_cast<unsigned long long>(misses[i].bridged),
                         c.jump_table_candidate
                             ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])"
                             : "");
        }
    }
}

}  // namespace

// Splits the list into consecutive runs that together cover every miss once. With max_gap 128 and
// min_run 3, Thumb misses at 0x08000100, 0x08000140, 0x080001C0 and 0x08000244 have gaps of 64,
// 128 and 132, giving {0, 3, true} and {3, 4, false}. The gap is measured between neighbours, so a
// run may span more than max_gap: the first one spans 192 bytes.
std::vector<MissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& misses,
                                                  uint32_t max_gap, uint64_t min_run) {
    std::vector<MissCluster> runs;
    uint64_t i = 0;
    while (i < misses.size()) {
        uint64_t j = i + 1;
        // The order test comes before the subtraction because the addresses are unsigned: a lower
        // address after a higher one would wrap to a huge gap. Here it simply ends the run.
        while (j < misses.size() && misses[j].thumb == misses[i].thumb &&
               misses[j].pc >= misses[j - 1].pc && misses[j].pc - misses[j - 1].pc <= max_gap)
            ++j;
        runs.push_back({i, j, (j - i) >= min_run});
        // j starts at i + 1, so each pass consumes at least one miss and the loop ends.
        i = j;
    }
    return runs;
}

// Console output comes first. The proposal is written only when there are misses and a path, so
// otherwise a file from an earlier session is left as it was.
void self_heal_write_report(const char* proposal_path) {
    const OverlayCounters oc = overlay_counters();
    const std::vector<SelfHealMiss> misses = miss_list();
    // Healed native code alone also rules out full static coverage, even with an empty miss list.
    if (misses.empty() && oc.healed_native == 0) {
        std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
        return;
    }
    std::printf(
        "self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu "
        "native_calls=%llu inflight=%llu failed=%llu\n",
        misses.size(), static_cast<unsigned long long>(self_heal_interpreted_insns()),
        static_cast<unsigned long long>(oc.healed_native),
        static_cast<unsigned long long>(oc.native_calls),
        static_cast<unsigned long long>(oc.inflight), static_cast<unsigned long long>(oc.failed));
    const std::vector<MissCluster> runs = self_heal_cluster_misses(misses, kMaxGap, kMinRun);
    const size_t n_flagged = count_flagged(runs);
    if (!misses.empty()) {
        std::printf(
            "  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / "
            "[[jump_table]] proposals — human-review + merge, never auto-merged)\n",
            misses.size(), proposal_path ? proposal_path : "(none)");
        if (n_flagged > 0)
            std::printf(
                "  %zu jump-table candidate region(s) flagged — prefer a sized [[jump_table]] over "
                "the per-PC [[extra_func]] runs.\n",
                n_flagged);
    }
    for (const SelfHealMiss& m : misses) {
        uint64_t calls = 0;
        // Only the healed flag is printed here; the call count appears in the JSON.
        const bool healed = overlay_query(m.pc, m.thumb, &calls);
        uint32_t off = 0;
        const char* name = gba_symbol_lookup(m.pc, &off);
        std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", m.pc, mode_text(m.thumb),
                    static_cast<unsigned long long>(m.bridged), healed ? " [HEALED->native]" : "",
                    name ? " near " : "", name ? name : "");
    }
    if (misses.empty() || !proposal_path) return;
    std::FILE* f = std::fopen(proposal_path, "w");
    if (!f) {
        std::fprintf(stderr, "self_heal: could not open %s for the miss proposal\n", proposal_path);
        return;
    }
    write_proposal(f, misses, runs);
    // Buffered text may reach the disk only at the close, so a write error can first show up here.
    if (std::fclose(f) != 0)
        std::fprintf(stderr, "self_heal: could not write %s for the miss proposal\n", proposal_path);
}

// Yields a complete object even without misses; the "misses" array is then empty.
std::string self_heal_misses_json() {
    const OverlayCounters oc = overlay_counters();
    const std::vector<SelfHealMiss> misses = miss_list();
    const std::vector<MissCluster> runs = self_heal_cluster_misses(misses, kMaxGap, kMinRun);
    const std::vector<bool> in_run = flagged(misses, runs);
    const bool not_static = !misses.empty() || oc.healed_native > 0;
    // The identity comes from the cartridge header and the command line:
    // any bytes at all.
    std::string out = "{\"ok\":true,\"program\":";
    json::append_quoted(out, self_heal_program_title());
    out += ",\"code\":";
    json::append_quoted(out, self_heal_program_code());
    out += ",\"sha1\":";
    json::append_quoted(out, self_heal_program_sha1());
    json::appendf(out,
                  ",\"coverage\":\"%s\",\"enabled\":%s,\"distinct_misses\":%zu,"
                  "\"interpreted_insns\":%llu,\"healed_native\":%llu,\"native_calls\":%llu,"
                  "\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,"
                  "\"misses\":[",
                  not_static ? "NOT_STATIC" : "FULLY_STATIC",
                  overlay_was_enabled() ? "true" : "false", misses.size(),
                  static_cast<unsigned long long>(self_heal_interpreted_insns()),
                  static_cast<unsigned long long>(oc.healed_native),
                  static_cast<unsigned long long>(oc.native_calls),
                  static_cast<unsigned long long>(oc.inflight),
                  static_cast<unsigned long long>(oc.failed), count_flagged(runs));
    for (size_t i = 0; i < misses.size(); ++i) {
        uint64_t calls = 0;
        const bool healed = overlay_query(misses[i].pc, misses[i].thumb, &calls);
        // The comma goes before each entry but the first, so none trails. The call count is given
        // as 0 unless the miss is healed.
        json::appendf(out,
                      "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,"
                      "\"native_calls\":%llu,\"jump_table_candidate\":%s}",
                      i ? "," : "", misses[i].pc, mode_text(misses[i].thumb),
                      static_cast<unsigned long long>(misses[i].bridged), healed ? "true" : "false",
                      static_cast<unsigned long long>(healed ? calls : 0),
                      in_run[i] ? "true" : "false");
    }
    out += "]}";
    return out;
}

// A null path fails silently, a failed open with a message. Opening with "w" empties an existing
// file before the JSON is built.
bool self_heal_write_coverage_json(const char* path) {
    if (!path) return false;
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::fprintf(stderr, "self_heal: could not open %s for the coverage summary\n", path);
        return false;
    }
    const std::string json = self_heal_misses_json();
    std::fprintf(f, "%s\n", json.c_str());
    return std::fclose(f) == 0;
}

}  // namespace corvane
