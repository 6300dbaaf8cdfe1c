// Preparing a patched cartridge for a run: the chosen patch is applied in
// memory to the verified cartridge, the result is checked and written into a
// cache folder under a name made of the cartridge's and the patch's SHA-1, and
// that file is what the game then runs. The chosen cartridge file is never
// changed. The launcher model keeps the selection and shows the status text;
// this is the work behind its "prepare" step once patching is switched on.
#pragma once

#include <string>

namespace corvane::launcher {

struct RomPatchRequest {
    bool rom_verified = false;          // every configured cartridge check passed
    std::string rom_path;               // the verified cartridge
    std::string rom_sha1_hex;           // its SHA-1 text
    std::string patch_path;             // the chosen patch file
    std::string cache_dir;              // where patched images are kept
    std::string expected_patched_sha1;  // empty: the game expects no particular result
};

struct RomPatchPrepared {
    bool ok = false;
    std::string status;              // the line the launcher shows under the patch choice
    std::string effective_rom_path;  // the cache file the game runs; set on success
    std::string patched_sha1;        // SHA-1 text of the patched image; set on success
    // CRC-32 of the patched image as 8 lower-case hex digits; set once the
    // image is built and checked, and kept when writing it fails afterwards.
    std::string patched_crc32;
};

// Status texts.
inline constexpr const char* kPatchStatusPrepared = "Patch prepared and checksum-verified.";
inline constexpr const char* kPatchStatusNotVerified =
    "The source ROM must verify before applying a patch.";
inline constexpr const char* kPatchStatusUnavailable = "Patch file or cache directory is unavailable.";
inline constexpr const char* kPatchStatusUnreadable = "Could not read the source ROM or patch file.";
inline constexpr const char* kPatchStatusTooLargeInput =
    "The source ROM or patch file is larger than 64 MiB.";
inline constexpr const char* kPatchStatusRejected =
    "Patch rejected: wrong source, invalid data, or checksum failure.";
inline constexpr const char* kPatchStatusTooLargeOutput =
    "Patch rejected: the patched ROM would be larger than 64 MiB.";
inline constexpr const char* kPatchStatusWrongRelease =
    "This executable was built for a different patch release.";
inline constexpr const char* kPatchStatusPathTooLong = "The patched-ROM cache path is too long.";
inline constexpr const char* kPatchStatusWriteFailed = "Could not write the patched-ROM cache.";
inline constexpr const char* kPatchStatusPublishFailed = "Could not publish the patched-ROM cache.";

// The cache file for a cartridge and a patch: the folder, a "/" unless it
// already ends in one, the cartridge's SHA-1 text, "-", the patch's SHA-1
// text and the cartridge file's extension (".rom" when it has none of at most
// 12 characters, dot included).
std::string rom_patch_cache_name(const std::string& cache_dir, const std::string& rom_sha1_hex,
                                 const std::string& patch_sha1_hex, const std::string& rom_path);

// Builds, checks and publishes the patched image. Rebuilt on every call; a
// failure leaves no temporary file behind and says why in `status`.
RomPatchPrepared rom_patch_prepare(const RomPatchRequest& request);

}  // namespace corvane::launcher
