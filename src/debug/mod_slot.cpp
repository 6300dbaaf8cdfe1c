/*
 * Stores one payload per key as a checked file and reads it back. Both directions first reduce the
 * key to a canonical file name and refuse a drive-relative folder, so a write and a read of the
 * same key meet at the same path. A write builds the whole image in memory, stages it as the .tmp
 * file and then moves files by rename; a read puts .mods and .bak through the same checks. Errors
 * come back as false plus a message, and no state is kept between calls.
 */
#include "debug/mod_slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gba/digest.h"
#include "platform/atomic_file.h"

namespace corvane::debug {

namespace {

constexpr char kSlotMagic[8] = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1'};
constexpr std::size_t kCrcOffset = 20;
// The largest image a write can produce, 24 + 256 + 16777216 = 16777496 bytes; a longer file is
// refused before memory is taken for it.
constexpr std::size_t kMaxSlotFile = kSlotHeaderSize + kMaxSlotIdentity + kMaxSlotPayload;

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Least significant byte first whatever the host's own order: 0x0102 is stored as 02 01 00 00.
void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// True for "C:" and "C:saves", which depend on the current directory of that drive; "C:/saves" and
// plain "saves" give false.
bool is_drive_relative_path(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char d = path[0];
    if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return false;
    return path.size() == 2 || (path[2] != '/' && path[2] != '\\');
}

std::string in_folder(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

enum class Sidecar { Valid, Missing, Invalid, IdentityMismatch };

// Reads the whole file when it could be a slot file at all.
Sidecar read_whole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Sidecar::Missing : Sidecar::Invalid;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(kSlotHeaderSize) ||
        st.st_size > static_cast<off_t>(kMaxSlotFile)) {
        ::close(fd);
        return Sidecar::Invalid;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // A read may return fewer bytes than asked or be interrupted, so it goes on until the size is
    // reached; a file that shrank meanwhile ends at n == 0 and counts as Invalid.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size() ? Sidecar::Valid : Sidecar::Invalid;
}

Sidecar read_sidecar_file(const std::string& path, const std::string& identity,
                          std::vector<std::uint8_t>* out) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) return Sidecar::Missing;
    std::vector<std::uint8_t> file;
    const Sidecar whole = read_whole(path, file);
    if (whole != Sidecar::Valid) return whole;
    if (std::memcmp(file.data(), kSlotMagic, sizeof kSlotMagic) != 0) return Sidecar::Invalid;
    const std::uint32_t version = get_u32(&file[8]);
    const std::uint32_t id_length = get_u32(&file[12]);
    const std::uint32_t payload_length = get_u32(&file[16]);
    const std::uint32_t stored_crc = get_u32(&file[kCrcOffset]);
    // The lengths come from the file, so they are bounded before use, which also keeps the sum
    // from overflowing. The size must match exactly: with 10 identity bytes and 100 payload bytes
    // only 134 passes.
    if (version != 1 || id_length > kMaxSlotIdentity || payload_length > kMaxSlotPayload ||
        file.size() != kSlotHeaderSize + std::size_t{id_length} + payload_length)
        return Sidecar::Invalid;
    // The checksum was taken with its own field zero, so the field is cleared again before the
    // sums are compared.
    put_u32(&file[kCrcOffset], 0);
    if (gba::crc32(file.data(), file.size()) != stored_crc) return Sidecar::Invalid;
    // Tested after the CRC, so a mismatch means an intact file written for another identity, not a
    // damaged one.
    if (id_length != identity.size() ||
        std::memcmp(&file[kSlotHeaderSize], identity.data(), id_length) != 0)
        return Sidecar::IdentityMismatch;
    const auto payload = file.begin() + static_cast<std::ptrdiff_t>(kSlotHeaderSize + id_length);
    out->assign(payload, file.end());
    return Sidecar::Valid;
}

}  // namespace

bool canonical_mod_slot_key(const std::string& key, std::string* out, std::string* error) {
    if (!out || key.empty() || key.size() > kMaxSlotKeyLength)
        return fail(error, "mod state: invalid slot key");
    std::string canonical;
    canonical.reserve(key.size());
    // The accepted characters include no '/' or '.', so a key cannot name a file outside the
    // folder. Keys that differ only in case, such as "Boss1" and "boss1", share one slot.
    for (const char c : key) {
        if (c >= 'A' && c <= 'Z') {
            canonical += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            canonical += c;
        } else {
            return fail(error, "mod state: slot key contains unsafe characters");
        }
    }
    if (canonical[0] == '-' || canonical[0] == '_')
        return fail(error, "mod state: slot key must start alphanumeric");
    *out = std::move(canonical);
    return true;
}

bool write_mod_state_slot(const std::string& folder, const std::string& key,
                          const std::string& identity, const std::vector<std::uint8_t>& payload,
                          std::string* error) {
    std::string name;
    if (!canonical_mod_slot_key(key, &name, error)) return false;
    if (is_drive_relative_path(folder))
        return fail(error, "mod state: drive-relative sidecar directory rejected");
    if (identity.size() > kMaxSlotIdentity || payload.size() > kMaxSlotPayload)
        return fail(error, "mod state: sidecar identity or payload too large");
    std::error_code ec;
    // An empty folder means the current directory: nothing is created, and in_folder yields the
    // bare file name.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return fail(error, "mod state: cannot create sidecar directory");

    std::vector<std::uint8_t> file(kSlotHeaderSize);
    std::memcpy(file.data(), kSlotMagic, sizeof kSlotMagic);
    put_u32(&file[8], 1);
    put_u32(&file[12], static_cast<std::uint32_t>(identity.size()));
    put_u32(&file[16], static_cast<std::uint32_t>(payload.size()));
    file.insert(file.end(), identity.begin(), identity.end());
    file.insert(file.end(), payload.begin(), payload.end());
    // The CRC field is still zero from the vector's construction while the sum runs over header,
    // identity and payload.
    put_u32(&file[kCrcOffset], gba::crc32(file.data(), file.size()));

    const std::string slot = in_folder(folder, name + ".mods");
    const std::string temp = in_folder(folder, name + ".tmp");
    const std::string backup = in_folder(folder, name + ".bak");
    // The temporary file is complete and on the disk before the old slot
    // file moves aside.
    const platform::FileReplaceResult staged =
        platform::replace_file(temp, file.data(), file.size(), platform::Durability::Sync);
    switch (staged.stage) {
        case platform::FileReplaceResult::Stage::None:
            break;
        case platform::FileReplaceResult::Stage::Open:
        case platform::FileReplaceResult::Stage::Write:
            return fail(error, "mod state: temporary sidecar write failed");
        default:
            std::filesystem::remove(temp, ec);
            return fail(error, "mod state: temporary sidecar flush failed");
    }
    if (std::filesystem::exists(slot, ec) && !ec) {
        // The rename replaces an earlier .bak, so one older copy is kept. A first write finds no
        // slot file and skips this step.
        if (std::rename(slot.c_str(), backup.c_str()) != 0) {
            std::filesystem::remove(temp, ec);
            return fail(error, "mod state: cannot make sidecar backup");
        }
    }
    // Between the two renames there is no .mods file; a read at that moment, or after a failure
    // here, finds the previous file, if there was one, as .bak.
    if (std::rename(temp.c_str(), slot.c_str()) != 0)
        return fail(error, "mod state: atomic sidecar replacement failed (backup retained)");
    return true;
}

bool read_mod_state_slot(const std::string& folder, const std::string& key,
                         const std::string& identity, std::vector<std::uint8_t>* out,
                         std::string* error) {
    if (!out) return fail(error, "mod state: null payload output");
    std::string name;
    if (!canonical_mod_slot_key(key, &name, error)) return false;
    if (is_drive_relative_path(folder))
        return fail(error, "mod state: drive-relative sidecar directory rejected");
    switch (read_sidecar_file(in_folder(folder, name + ".mods"), identity, out)) {
        case Sidecar::Valid:
            return true;
        // An intact slot file for another identity ends the read, so that an older copy is not
        // handed out in its place.
        case Sidecar::IdentityMismatch:
            return fail(error, "mod state: sidecar identity mismatch");
        default:
            break;
    }
    switch (read_sidecar_file(in_folder(folder, name + ".bak"), identity, out)) {
        case Sidecar::Valid:
            return true;
        case Sidecar::IdentityMismatch:
            return fail(error, "mod state: backup identity mismatch");
        default:
            return fail(error, "mod state: no valid sidecar slot");
    }
}

}  // namespace corvane::debug
