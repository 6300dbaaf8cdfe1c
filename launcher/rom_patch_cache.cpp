/*
 * Applies a patch to a verified cartridge in memory and publishes the result as a file in the
 * cache folder. rom_patch_prepare is a chain of checks, on the request, the input files, the
 * patch, the expected SHA-1, the path length and the write, and the first to fail sets the status
 * text. Nothing is written before the image has passed, and the fields for the finished file are
 * set last. The file name carries both input hashes, so different pairings get different files.
 */
#include "launcher/rom_patch_cache.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "launcher/bounded_read.h"
#include "launcher/launcher_digest.h"
#include "launcher/rom_patch.h"
#include "platform/atomic_file.h"

namespace corvane::launcher {

namespace {

// Paths the launcher stores in its fixed 512-byte fields.
constexpr std::size_t kMaxPathLength = 511;

std::string sha1_text(const std::vector<std::uint8_t>& bytes) {
    // 20 digest bytes become 40 hex digits; the 41st char is for the terminator.
    std::uint8_t digest[20];
    quarlui_sha1_compute(bytes.data(), bytes.size(), digest);
    char text[41];
    quarlui_sha1_hex(digest, text);
    return text;
}

}  // namespace

std::string rom_patch_cache_name(const std::string& cache_dir, const std::string& rom_sha1_hex,
                                 const std::string& patch_sha1_hex, const std::string& rom_path) {
    std::string name = cache_dir;
    if (name.empty() || (name.back() != '/' && name.back() != '\\')) name += '/';
    const std::string file = std::filesystem::path(rom_path).filename().string();
    // "game.v1.gba" gives ".gba", since only the last dot counts.
    const std::size_t dot = file.rfind('.');
    const std::string extension =
        dot != std::string::npos && file.size() - dot <= 12 ? file.substr(dot) : ".rom";
    return name + rom_sha1_hex + "-" + patch_sha1_hex + extension;
}

RomPatchPrepared rom_patch_prepare(const RomPatchRequest& request) {
    RomPatchPrepared result;
    // Returns `result` as filled so far, which is how the CRC text survives a later write failure.
    auto fail = [&result](const char* status) {
        result.status = status;
        return result;
    };
    if (!request.rom_verified || request.rom_sha1_hex.empty()) return fail(kPatchStatusNotVerified);
    if (request.patch_path.empty() || request.cache_dir.empty()) return fail(kPatchStatusUnavailable);

    std::vector<std::uint8_t> rom, patch;
    const BoundedRead rom_read = read_file_bounded(request.rom_path, kRomImageLimit, rom);
    // The patch is not read once the cartridge has failed, and Unreadable only fills the gap.
    // TooLarge must therefore be tested first, or an oversized cartridge would be reported as
    // unreadable.
    const BoundedRead patch_read =
        rom_read == BoundedRead::Ok ? read_file_bounded(request.patch_path, kRomImageLimit, patch)
                                    : BoundedRead::Unreadable;
    if (rom_read == BoundedRead::TooLarge || patch_read == BoundedRead::TooLarge)
        return fail(kPatchStatusTooLargeInput);
    if (rom_read != BoundedRead::Ok || patch_read != BoundedRead::Ok)
        return fail(kPatchStatusUnreadable);

    std::vector<std::uint8_t> patched;
    PatchError why = PatchError::None;
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), patched, &why))
        return fail(why == PatchError::TooLarge ? kPatchStatusTooLargeOutput : kPatchStatusRejected);
    rom.clear();
    rom.shrink_to_fit();

    const std::string patch_sha1 = sha1_text(patch);
    const std::string patched_sha1 = sha1_text(patched);
    // Compared as text, so letter case counts.
    if (!request.expected_patched_sha1.empty() && request.expected_patched_sha1 != patched_sha1)
        return fail(kPatchStatusWrongRelease);

    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", quarlui_crc32_compute(patched.data(), patched.size()));
    result.patched_crc32 = crc;

    const std::string name =
        rom_patch_cache_name(request.cache_dir, request.rom_sha1_hex, patch_sha1, request.rom_path);
    // 511 characters and a terminator exactly fill the 512-byte field.
    if (name.size() > kMaxPathLength) return fail(kPatchStatusPathTooLong);

    const platform::FileReplaceResult written = platform::replace_file(
        name, patched.data(), patched.size(), platform::Durability::Sync);
    switch (written.stage) {
        case platform::FileReplaceResult::Stage::None:
            break;
        case platform::FileReplaceResult::Stage::Open:
        case platform::FileReplaceResult::Stage::Write:
            return fail(kPatchStatusWriteFailed);
        // A temporary file may remain after these stages; replace_file reports its name.
        case platform::FileReplaceResult::Stage::Rename:
        case platform::FileReplaceResult::Stage::SyncFolder:
            ::unlink(written.temp_path.c_str());
            return fail(kPatchStatusPublishFailed);
    }

    result.ok = true;
    result.status = kPatchStatusPrepared;
    result.effective_rom_path = name;
    result.patched_sha1 = patched_sha1;
    return result;
}

}  // namespace corvane::launcher
