// Still images of a frame (24-bit RGB, 3 bytes a pixel, rows from the top, no
// row padding): an uncompressed BMP, and a PNG whose pixel data sits in
// stored deflate blocks, so no compression library is needed. An existing
// file is replaced only by a complete new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

std::vector<uint8_t> encode_bmp(const uint8_t* rgb, uint32_t width, uint32_t height);
std::vector<uint8_t> encode_png(const uint8_t* rgb, uint32_t width, uint32_t height);

// False when the file cannot be written; they print nothing.
bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);

}  // namespace corvane
