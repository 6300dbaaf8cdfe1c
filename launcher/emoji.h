// Colour emoji for the launcher's texts. The screens find emoji clusters in
// UTF-8 text with the scanner, render each distinct cluster once into an
// RGBA picture and place it in their font atlas. Country flags come from a
// bundled flag sheet; other emoji need the system's colour-emoji renderer,
// which this platform does not offer (backend "none"): rendering them fails
// and the screens show the cluster's text as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::launcher {

// width x height RGBA pixels, straight alpha, rows top to bottom; owned by
// the caller after a successful render, released with quarl_emoji_free.
struct QuarlEmojiBitmap {
    int width = 0;
    int height = 0;
    std::uint8_t* pixels = nullptr;
};

// The first emoji cluster at or after byte `start`: keycaps, regional-
// indicator pairs, pictographs with their selector, skin tone and tag run,
// and sequences of these joined by U+200D.
bool quarl_emoji_scan(const char* text, std::size_t length, std::size_t start,
                      std::size_t* offset, std::size_t* cluster_length);

// Renders one cluster with a glyph height of about `pixel_size` pixels.
// False (and an empty bitmap) for null or empty text, a size of 0 or below,
// a null bitmap, or a cluster nothing can draw.
bool quarl_emoji_render(const char* text, std::size_t length, int pixel_size,
                        QuarlEmojiBitmap* bitmap);
void quarl_emoji_free(QuarlEmojiBitmap* bitmap);

// Whether the system colour-emoji renderer works, and its name ("none" here).
bool quarl_emoji_backend_available();
const char* quarl_emoji_backend_name();

}  // namespace corvane::launcher
