// Cartridge patches in memory: the IPS, IPS32 and BPS formats, chosen by the
// patch's magic. The appliers never touch the source; they build the patched
// image in a new buffer and refuse, rather than allocate, an image larger than
// a limit, since a hostile patch can name offsets and sizes of gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::launcher {

// The largest image the launcher reads, hashes, patches or builds: four
// times the 16 MiB cartridge, which also covers the sibling consoles' largest
// cartridges.
inline constexpr std::size_t kRomImageLimit = std::size_t{64} << 20;

enum class PatchFormat : int { Unknown = 0, Ips = 1, Ips32 = 2, Bps = 3 };

// Why an applier refused; the appliers' callers show one status for all but
// the size limit.
enum class PatchError : unsigned char {
    None,
    BadArguments,    // missing buffer, source pointer missing for a non-empty size
    UnknownFormat,   // no known magic
    Truncated,       // the patch ends inside a record, a number or the footer
    TooLarge,        // the patched image would pass the limit
    WrongSource,     // BPS: source size or CRC differs
    PatchChecksum,   // BPS: the patch's own CRC differs
    InvalidData,     // BPS: an action reads or writes out of bounds
    TargetChecksum,  // BPS: the built image's CRC differs
};

// 1 IPS, 2 IPS32, 3 BPS, 0 unknown.
int ips_detect_format(const std::uint8_t* patch, std::size_t size);

// Each returns true with the patched image in `out`; on failure `out` is
// empty and `why` (when given) says what was wrong. `limit` caps the size of
// the image built.
bool rom_patch_apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
                     std::size_t patch_size, std::vector<std::uint8_t>& out,
                     PatchError* why = nullptr, std::size_t limit = kRomImageLimit);
bool ips_apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
               std::size_t patch_size, std::vector<std::uint8_t>& out, PatchError* why = nullptr,
               std::size_t limit = kRomImageLimit);
bool bps_apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
               std::size_t patch_size, std::vector<std::uint8_t>& out, PatchError* why = nullptr,
               std::size_t limit = kRomImageLimit);

}  // namespace corvane::launcher
