// Blank PlayStation memory cards: the raw 128 KiB image of a freshly
// formatted card (16 blocks of 8 KiB; block 0 holds the header, the
// directory of the 15 data blocks and the broken-sector list), as the
// launcher writes it when the player asks for a new card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kMemcardBytes = 131072;

// The formatted image.
std::vector<uint8_t> memcard_blank_image();

extern "C" {
// Writes the blank image to `path`, replacing any file there through a
// temporary file; 0 on success, -1 on failure (the old file then stays).
int32_t quarlui_memcard_format_file(const char* path);
}
