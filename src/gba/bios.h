// Holder of the user-supplied 16 KiB boot ROM image: loads it, insists on the
// exact size, optionally checks its SHA-1, and answers bounded reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gba {

class GbaBios {
  public:
    static constexpr std::uint32_t kSize = 16384;

    // An empty expected digest skips the check; either letter case matches.
    bool load_from_file(const std::string& path, const std::string& expected_sha1,
                        std::string* error);

    std::uint8_t read8(std::uint32_t offset) const;
    std::uint16_t read16(std::uint32_t offset) const;
    std::uint32_t read32(std::uint32_t offset) const;

    bool loaded = false;
    std::array<std::uint8_t, kSize> image{};
    std::string sha1_hex;
};

}  // namespace gba
