// The run's side of whole-state saves and loads, shared by every caller
// (save-state slots, rewind, suspend, --load-state, the debug server): the
// resets that follow every successful load, the names of slot and suspend
// files beside the cartridge, and the confinement of paths that debug
// clients ask for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debug/save_state.h"

namespace corvane::debug {

// The run's template with the process-wide mod-state registry filled in, as
// every save and load uses it.
SnapshotContext with_mod_registry(const SnapshotContext& run);

// After a successful load: the frame mark (`sync_frames`) takes the restored
// picture unit's frame counter, the guest cycle counter restarts at 0 with
// nothing pending for the devices, the fingerprint ring empties and the
// state epoch advances. A load from a file first silences the mod audio.
void finish_state_load(const SnapshotContext& ctx, bool from_file);

// Save or load through a file with the run's template; a load finishes as
// above. Failures leave the machine as it was and say why in `error`.
bool save_state_file(const std::string& path, const SnapshotContext& run, std::string* error);
bool load_state_file(const std::string& path, const SnapshotContext& run, std::string* error);
// The same in memory, for rewind points (no mod audio reset).
bool capture_state(std::vector<std::uint8_t>& out, const SnapshotContext& run, std::string* error);
bool restore_state(const std::vector<std::uint8_t>& image, const SnapshotContext& run,
                   std::string* error);

// Beside the cartridge, its extension replaced: game.gba gives game.state3
// for slot 3, game.suspend.state and game.suspend.pending.
std::string slot_state_path(const std::string& rom_path, int slot);
std::string suspend_state_path(const std::string& rom_path);
std::string suspend_marker_path(const std::string& rom_path);
// The marker holds the frame counter in decimal and a line feed.
bool write_suspend_marker(const std::string& rom_path, std::uint64_t frame, std::string* error);
// Errors are ignored; the suspend state itself stays.
void remove_suspend_marker(const std::string& rom_path);
// Both the marker and the suspend state exist.
bool suspend_pending(const std::string& rom_path);

// A path a debug client asked for, confined to `folder` (empty: the working
// folder): relative, no ".." component, no control characters, no symbolic
// link among the parts that exist, and, when it exists, a regular file.
// False with the reason in `error`.
bool resolve_request_path(std::string_view folder, std::string_view request, std::string& resolved,
                          std::string& error);

}  // namespace corvane::debug
