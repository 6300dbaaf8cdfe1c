// Pictures for the launcher: image files (JPEG, PNG, TGA) decoded to RGBA
// pixels and uploaded as OpenGL textures, optionally with a background colour
// keyed out, and screenshots of the launcher window written as PNG files.
// The GL calls need the launcher window's context current on this thread.
#pragma once

#include <cstdint>

namespace corvane::launcher {

// A GL texture with its size; name 0 and size 0 x 0 is "no picture".
struct LauncherTexture {
    unsigned int name = 0;
    int width = 0;
    int height = 0;
};

// RGBA pixels (red, green, blue, alpha; rows top to bottom, packed), or null
// for a missing or empty path, an unreadable or undecodable file. The sizes
// are written only on success; release with launcher_image_free.
std::uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
// The same for PNG files only (anything else is refused).
std::uint8_t* launcher_image_load_png_rgba(const char* path, int* width, int* height);
void launcher_image_free(std::uint8_t* pixels);

// {0, 0, 0} when the file does not decode; no texture is then created.
LauncherTexture launcher_texture_load(const char* path);
// Also makes every pixel whose red, green and blue each lie within
// `tolerance` of the top-left pixel's fully transparent (negative counts as 0).
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
// Deletes the texture and sets its name to 0; the size is left.
void launcher_texture_free(LauncherTexture* texture);

// Keys out the colour of the first pixel as above; exposed for its tests.
void launcher_image_colorkey(std::uint8_t* rgba, int width, int height, int tolerance);

// Writes the width x height area at the lower-left corner of the current GL
// read buffer to `path` as an RGB PNG file; says on standard error whether
// it worked.
bool launcher_capture_png(const char* path, int width, int height);

// Encodes top-to-bottom RGB rows as PNG and writes the file; false when
// encoding or writing fails.
bool launcher_write_png_rgb(const char* path, const std::uint8_t* rgb, int width, int height);

}  // namespace corvane::launcher
