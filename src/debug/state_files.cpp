/*
 * Wraps whole-state saves and loads with the shared mod registry and the resets that must follow a
 * load, and settles the paths involved. A load goes through with_mod_registry, then the loader,
 * and only on success through finish_state_load, so a refused image resets no counters here. The
 * suspend functions work on two files beside the cartridge, the state and a small marker, and a
 * resume counts as pending only with both present. resolve_request_path stands apart: it checks a
 * path as text first, then on disk, and opens nothing.
 */
#include "debug/state_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "debug/mod_state.h"
#include "gba/audio/mod_audio.h"
#include "gba/ppu/ppu.h"
#include "platform/atomic_file.h"
#include "runtime/diag_logs.h"
#include "runtime/resumable.h"

namespace corvane::debug {

namespace {

// Only the part from the last dot of the file name on is replaced: game.v2.gba with .state3 gives
// game.v2.state3. A name without an extension gets the new one appended.
std::string with_extension(const std::string& rom_path, const std::string& extension) {
    return std::filesystem::path(rom_path).replace_extension(extension).string();
}

}  // namespace

// Works on a copy, so the caller's template keeps its own mod_registry, while the copied pointers
// still lead to the same live machine.
SnapshotContext with_mod_registry(const SnapshotContext& run) {
    SnapshotContext ctx = run;
    ctx.mod_registry = &global_mod_state_registry();
    return ctx;
}

void finish_state_load(const SnapshotContext& ctx, bool from_file) {
    if (from_file) gba_mod_audio_on_savestate_load();
    // Runs after the load, when the picture unit already holds the restored count. If either
    // pointer is null, the mark is left alone.
    if (ctx.sync_frames && ctx.ppu) *ctx.sync_frames = ctx.ppu->frame_count;
    // Through the timing context, not by writing the counter: the devices
    // would otherwise owe the whole old count as pending cycles.
    RuntimeTimingContext timing;
    // Captured first so that whatever else the context holds goes back unchanged; only the three
    // fields below are cleared.
    runtime_capture_timing_context(timing);
    timing.cycles = 0;
    timing.pending_cycles = 0;
    timing.event_budget = 0;
    runtime_restore_timing_context(timing);  // also advances the state epoch
    // Stamps recorded before the load belong to the old cycle count and could not be compared with
    // those that start again from 0.
    runtime_fp_reset();
}

bool save_state_file(const std::string& path, const SnapshotContext& run, std::string* error) {
    return save_state(path.c_str(), with_mod_registry(run), error);
}

bool load_state_file(const std::string& path, const SnapshotContext& run, std::string* error) {
    const SnapshotContext ctx = with_mod_registry(run);
    if (!load_state(path.c_str(), ctx, error)) return false;
    finish_state_load(ctx, true);
    return true;
}

bool capture_state(std::vector<std::uint8_t>& out, const SnapshotContext& run, std::string* error) {
    return save_state_bytes(&out, with_mod_registry(run), error);
}

bool restore_state(const std::vector<std::uint8_t>& image, const SnapshotContext& run,
                   std::string* error) {
    const SnapshotContext ctx = with_mod_registry(run);
    if (!load_state_bytes(image.data(), image.size(), ctx, error)) return false;
    finish_state_load(ctx, false);
    return true;
}

std::string slot_state_path(const std::string& rom_path, int slot) {
    return with_extension(rom_path, ".state" + std::to_string(slot));
}

std::string suspend_state_path(const std::string& rom_path) {
    return with_extension(rom_path, ".suspend.state");
}

std::string suspend_marker_path(const std::string& rom_path) {
    return with_extension(rom_path, ".suspend.pending");
}

// Frame 1200 is written as the five bytes "1200" and a line feed. suspend_pending looks only at
// whether the file exists, not at this number.
bool write_suspend_marker(const std::string& rom_path, std::uint64_t frame, std::string* error) {
    const std::string path = suspend_marker_path(rom_path);
    const std::string text = std::to_string(frame) + "\n";
    const platform::FileReplaceResult r =
        platform::replace_file(path, text.data(), text.size(), platform::Durability::Sync);
    if (r.ok()) return true;
    if (error) *error = "cannot write " + path + ": " + r.reason();
    return false;
}

// The error_code overload does not throw, and a marker that is already gone is no error.
void remove_suspend_marker(const std::string& rom_path) {
    std::error_code ec;
    std::filesystem::remove(suspend_marker_path(rom_path), ec);
}

// A directory under either name does not count, and a failed query reads as "not pending" instead
// of throwing.
bool suspend_pending(const std::string& rom_path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(suspend_marker_path(rom_path), ec) &&
           std::filesystem::is_regular_file(suspend_state_path(rom_path), ec);
}

bool resolve_request_path(std::string_view folder, std::string_view request, std::string& resolved,
                          std::string& error) {
    if (request.empty()) {
        error = "missing path";
        return false;
    }
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // be refused as a control character.
    for (const char c : request) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "path holds control characters";
            return false;
        }
    }
    // Either separator counts, so that a path means the same wherever the
    // program runs; a drive letter makes a path absolute or drive-relative.
    const bool drive =
        request.size() >= 2 && request[1] == ':' &&
        ((request[0] >= 'A' && request[0] <= 'Z') || (request[0] >= 'a' && request[0] <= 'z'));
    if (request[0] == '/' || request[0] == '\\' || drive) {
        error = "path must be relative to the states folder";
        return false;
    }
    std::size_t start = 0;
    // Whole parts are compared, so "a..b" passes, while "a/../b" fails at its second part (start
    // 2, end 4).
    while (start <= request.size()) {
        std::size_t end = request.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = request.size();
        if (request.substr(start, end - start) == "..") {
            error = "path must stay inside the states folder";
            return false;
        }
        start = end + 1;
    }
    std::string path =
        folder.empty() ? std::string(request) : std::string(folder) + "/" + std::string(request);
    // Names alone do not keep a path inside: a symbolic link on the way could
    // lead anywhere. And a path that names a FIFO or a device would block the
    // server on it. Every part that exists is looked at as the system will
    // walk it, separated by '/'.
    std::string at = folder.empty() ? std::string() : std::string(folder) + "/";
    std::size_t from = 0;
    while (from < request.size()) {
        std::size_t end = request.find('/', from);
        if (end == std::string_view::npos) end = request.size();
        at.append(request.substr(from, end - from));
        // Trailing slashes do not hide the final part: in "dir/" the part "dir" already counts as
        // last, so a directory is refused there, though it may stand in the middle of a path.
        const bool last = end >= request.size() || request.find_first_not_of('/', end) == std::string_view::npos;
        struct stat st {};
        // lstat describes the link itself; stat would follow it and the check below could not see
        // it.
        if (::lstat(at.c_str(), &st) != 0) break;  // nothing beyond exists yet
        if (S_ISLNK(st.st_mode)) {
            error = "path must stay inside the states folder (it leads through a symbolic link)";
            return false;
        }
        if (last && !S_ISREG(st.st_mode)) {
            error = "path names no regular file";
            return false;
        }
        at += '/';
        from = end + 1;
    }
    resolved = std::move(path);
    return true;
}

}  // namespace corvane::debug
