// Reading cartridge and BIOS images from disk for the interpreter driver.
// A missing, unreadable, truncated or oversized file gives an error message
// that names the file; nothing is loaded then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// A cartridge must hold at least its 0xC0-byte header and at most 32 MiB.
bool load_cart_image(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// A BIOS image is exactly 16 KiB.
bool load_bios_image(const std::string& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace corvane
