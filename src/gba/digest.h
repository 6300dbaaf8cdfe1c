// SHA-1, SHA-256 and CRC-32 over whole byte buffers, used to identify
// user-supplied images, to name generated files and to vouch for the
// libraries the program itself wrote.
#pragma once

#include <array>
#include <cstdint>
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

Sha1Digest sha1(const void* data, std::uint64_t length);
Sha256Digest sha256(const void* data, std::uint64_t length);
std::uint32_t crc32(const void* data, std::uint64_t length);

// Two digests written in hexadecimal are the same whatever their letter case.
bool same_digest_text(const std::string& a, const std::string& b);

// CRC-32 of a fixed-size window sliding over a buffer one byte at a time, at
// constant cost per step: searching a cartridge image for a known CRC at
// every offset would otherwise cost the window size per offset.
class Crc32Window {
  public:
    explicit Crc32Window(std::uint64_t window);
    // Starts at `p` (the window's bytes); returns the window's CRC-32.
    std::uint32_t start(const std::uint8_t* p);
    // Drops `out` (the window's first byte) and appends `in`; returns the
    // CRC-32 of the window that now begins one byte later.
    std::uint32_t roll(std::uint8_t out, std::uint8_t in);

  private:
    std::uint64_t window_;
    std::uint32_t reg_ = 0;     // register without the initial and final inversion
    std::uint32_t adjust_ = 0;  // what those inversions add for this window size
    std::uint32_t drop_[256];   // a leading byte's share of the register
};

}  // namespace gba
