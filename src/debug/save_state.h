// Whole-machine save states: the "GBAS" container that holds the guest CPU
// record, the host call-return stack, every device's section, three run
// counters and the mods' state, made and restored in memory (rewind) or
// through files (slots, suspend, start-up, the debug server).
//
// A load checks the whole image first and restores nothing from an image it
// refuses. Section sizes are checked against their formats, and a device
// that refuses its section undoes the load: every device already restored
// gets its previous state back, so a refused image leaves the machine
// exactly as it was.
//
// Saves and loads touch guest state without locks: call them on the thread
// that runs guest code, or while that thread is parked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace corvane::debug {

class ModStateRegistry;

inline constexpr char kMagic[4] = {'G', 'B', 'A', 'S'};
inline constexpr std::uint32_t kStateVersion = 2;
// Magic, version, digest text, section count.
inline constexpr std::size_t kStateHeaderSize = 52;
// The CPU body: the 180-byte CPU record and the call-return depth, then
// four bytes per call-return entry.
inline constexpr std::size_t kCpuBodySize = 184;
inline constexpr std::size_t kMetaBodySize = 24;
// No state file is larger: the machine's sections with room to spare, and a
// full mod catalog (32 providers of 4 MiB each).
inline constexpr std::uint64_t kMaxStateFileSize = 160ull << 20;

// What a save or load works on; owns nothing.
struct SnapshotContext {
    gba::GbaBus* bus = nullptr;
    gba::GbaPpu* ppu = nullptr;
    // 40 lower-case hex digits of the cartridge's SHA-1; null or empty: the
    // image is bound to no cartridge and a load compares nothing.
    const char* rom_sha1 = nullptr;
    std::uint64_t* steps = nullptr;
    std::uint64_t* cycles = nullptr;
    std::uint64_t* sync_frames = nullptr;
    ModStateRegistry* mod_registry = nullptr;
};

// On failure each returns false and, when `error` is given, replaces its
// text with the reason; success leaves `error` alone.
bool save_state_bytes(std::vector<std::uint8_t>* out, const SnapshotContext& ctx,
                      std::string* error);
bool load_state_bytes(const std::uint8_t* data, std::uint64_t size, const SnapshotContext& ctx,
                      std::string* error);
// The file is replaced atomically (written to "<path>.tmp", synced, renamed).
bool save_state(const char* path, const SnapshotContext& ctx, std::string* error);
bool load_state(const char* path, const SnapshotContext& ctx, std::string* error);

}  // namespace corvane::debug
