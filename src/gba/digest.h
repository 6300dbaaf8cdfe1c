// SHA-1, SHA-256 and CRC-32 over whole byte buffers, used to identify
// user-supplied images, to name generated files and to vouch for the
// libraries the program itself wrote.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace gba {

struct Sha1Digest {
    std::array<std::uint8_t, 20> bytes{};
    // Always lower case.
    std::string hex() const;
    bool operator==(const Sha1Digest&) const = default;
};

struct Sha256Digest {
    std::array<std::uint8_t, 32> bytes{};
    // Always lower case.
    std::string hex() const;
    bool operator==(const Sha256Digest&) const = default;
};

// Which code computes SHA-1 and CRC-32: the portable code, or the host's
// instruction-set extensions where it has them (the x86 SHA instructions for
// SHA-1, carry-less multiplication for CRC-32). Both give the same digests;
// tests cap the path to compare the two on one host.
enum class DigestPath : int {
    kPortable = 0,
    kHostExtensions = 1,
};

// Caps the path the digests take; kHostExtensions lifts the cap.
void digest_cap_path(DigestPath cap);

// Whether the digests run on the host's extensions now (the host has them
// and the cap allows them).
bool sha1_uses_extensions();
bool crc32_uses_extensions();

Sha1Digest sha1(const void* data, std::uint64_t length);

// SHA-1 of bytes that arrive in pieces: `finish` (called once) gives what
// sha1 gives for all of them at once.
class Sha1Stream {
  public:
    Sha1Stream();
    void add(const void* data, std::uint64_t length);
    Sha1Digest finish();

  private:
    std::uint32_t h_[5];
    std::uint8_t pending_[64] = {};  // a block begun and not yet complete
    std::uint64_t pending_size_ = 0;
    std::uint64_t length_ = 0;
};
Sha256Digest sha256(const void* data, std::uint64_t length);
std::uint32_t crc32(const void* data, std::uint64_t length);
// The CRC-32 of bytes that arrive in pieces: `before` is the CRC-32 of the
// bytes so far (0 for none), the result that of those followed by these.
std::uint32_t crc32_append(std::uint32_t before, const void* data, std::uint64_t length);

// Two digests written in hexadecimal are the same whatever their letter case.
bool same_digest_text(const std::string& a, const std::string& b);

// The first window of `window` bytes at an even offset j (j + window <=
// length) whose CRC-32 is `crc`, earliest first; none when no window has it.
// Each window costs a few table lookups, not `window` of them.
std::optional<std::uint64_t> find_crc32_window(const std::uint8_t* data, std::uint64_t length,
                                               std::uint64_t window, std::uint32_t crc);

}  // namespace gba
