/*
 * Writes the end-of-run files: self-heal reports, requested memory and log dumps, and a session
 * record. The three public functions are independent of each other and take what they need from
 * their arguments, the environment and the runtime's own logs. Report names come from a filtered
 * game code unless the environment gives a path. The session record is built in memory, written
 * under a temporary name, renamed and followed by a pruning of older records.
 */
#include "app/exit_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/env_switch.h"
#include "gba/bus.h"
#include "heal/self_heal_report.h"
#include "host/touch_hub.h"
#include "runtime/diag_logs.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeptSessions = 8;

// Keeps only ASCII letters and digits, so that the result can go into a file name: "AB-1" becomes
// "AB1". A null or empty code, or one with nothing left after filtering, gives "unknown".
std::string name_of(const char* game_code) {
    std::string name;
    for (const char* p = game_code; p && *p; ++p)
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            name += *p;
    return name.empty() ? "unknown" : name;
}

// Matches the game's diagnostics callback, which hands back the target pointer untyped; it must
// point to a std::string.
void append_text(void* target, const char* bytes, std::size_t length) {
    static_cast<std::string*>(target)->append(bytes, length);
}

// Names start with the Unix time, so sorting by name puts older seconds first as long as the times
// have the same number of digits.
void prune_sessions(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The rfind at position 0 is a prefix test. Temporary files end in ".tmp", so they are
        // neither counted nor removed here.
        if (name.size() > 7 && name.rfind("session-", 0) == 0 && entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // Adding on the left avoids an unsigned underflow when there are fewer than eight files. With
    // ten files, indexes 0 and 1 are removed; with eight, none.
    for (size_t i = 0; i + kKeptSessions < files.size(); ++i) fs::remove(files[i], ec);
}

}  // namespace

// Each path is chosen separately, so one can be overridden while the other keeps its default name
// in the working directory.
void write_self_heal_reports(const char* game_code) {
    const std::string name = name_of(game_code);
    const char* frag = env::value("CORVANE_MISS_FRAG");
    const std::string frag_path = frag ? frag : "quarl_master_misses_" + name + ".toml.frag";
    self_heal_write_report(frag_path.c_str());
    const char* cov = env::value("CORVANE_COVERAGE_JSON");
    const std::string cov_path = cov ? cov : "quarl_coverage_" + name + ".json";
    self_heal_write_coverage_json(cov_path.c_str());
}

// Each dump depends on its own variable alone. A log that saves zero records prints no status
// line.
void write_exit_dumps(const gba::GbaBus& bus) {
    if (const char* path = env::value("CORVANE_FP_SAVE")) {
        const uint32_t n = runtime_fp_save_file(path);
        if (n != 0) std::printf("fp_ring_saved path=\"%s\" records=%u\n", path, n);
    }
    if (const char* path = env::value("CORVANE_IRQ_LOG")) {
        const uint32_t n = runtime_irq_log_save_file(path);
        if (n != 0) std::printf("irq_log_saved path=\"%s\" records=%u\n", path, n);
    }
    if (const char* path = env::value("CORVANE_SWI_LOG")) {
        const uint32_t n = runtime_swi_log_save_file(path);
        if (n != 0) std::printf("swi_log_saved path=\"%s\" records=%u\n", path, n);
    }
    if (const char* path = env::value("CORVANE_IWRAM_DUMP")) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bus.iwram), gba::GbaBus::kIwramSize);
        // Closing before the test flushes the buffer, so a full disk shows up in the stream state
        // as well as a failed open.
        out.close();
        if (out)
            std::printf("iwram_dump_saved path=\"%s\" bytes=32768\n", path);
        else
            std::fprintf(stderr, "[corvane:runtime] could not write IWRAM dump \"%s\"\n", path);
    }
    std::fflush(stdout);
}

void write_session_diagnostics(const RunOptions& options, const char* reason, uint64_t frame) {
    // A game with neither callback has nothing to record, whatever the environment says.
    if (!options.touch_mapping_callback && !options.game_diagnostics_callback) return;
    if (!env::on_when_nonempty_not_leading_zero("CORVANE_SESSION_DIAGNOSTICS")) return;
    const fs::path folder = "diagnostics";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const long long now = static_cast<long long>(std::time(nullptr));
    char file[160];
    // Time, frame and reason make up the name, for example "session-1700000000-3600-exit.json".
    std::snprintf(file, sizeof file, "session-%lld-%llu-%s.json", now,
                  static_cast<unsigned long long>(frame), reason);
    std::string text;
    text.reserve(1u << 20);
    char head[160];
    std::snprintf(head, sizeof head, "{\"reason\":\"%s\",\"unix_time\":%lld,\"frame\":%llu,\"touch\":",
                  reason, now, static_cast<unsigned long long>(frame));
    text += head;
    text += TouchHub::instance().diagnostics_json();
    text += ",\"game\":";
    std::string game;
    if (options.game_diagnostics_callback) options.game_diagnostics_callback(append_text, &game);
    // The game's text is inserted unquoted and so must itself be a JSON value. Empty output
    // becomes null, which keeps the record parsable.
    text += game.empty() ? "null" : game;
    text += "}\n";
    const fs::path final_path = folder / file;
    // The temporary file is in the same folder, so the rename stays on one file system and a
    // reader does not find a half-written record under the final name. A failed write returns
    // before the rename and the pruning.
    const fs::path tmp = folder / (std::string(file) + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "[corvane:runtime] session diagnostics write FAILED: %s\n",
                         tmp.string().c_str());
            return;
        }
    }
    fs::rename(tmp, final_path, ec);
    prune_sessions(folder);
    std::fprintf(stderr, "[corvane:runtime] session diagnostics (%s): %s (%zu bytes)\n", reason,
                 final_path.string().c_str(), text.size());
    std::fflush(stderr);
}

}  // namespace corvane
