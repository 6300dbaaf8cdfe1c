/*
 * Decodes picture files into RGBA memory, turns them into GL textures and writes RGB pixels out as
 * PNG. Both pixel loaders share one decoder that can insist on PNG; both texture loaders share one
 * path that decodes, optionally keys out the background, uploads and frees the pixels. A
 * screenshot is read from GL, repacked and flipped in its own buffer, then handed to the PNG
 * writer. Loaded pixels belong to the caller until released, and so do textures, which must be
 * deleted while their context is current.
 */
#include "launcher/launcher_image.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// The launcher's pictures are JPEG, PNG or TGA; no other decoder is built in,
// so no other format's parser ever sees a file. Kept private to this file,
// apart from any other copy of the library linked into the program.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace corvane::launcher {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint8_t* decode(const char* path, int* width, int* height, bool png_only) {
    if (!path || !*path) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    // stb_image chooses its decoder by content, so the file's name proves nothing; comparing the
    // first eight bytes is what keeps the other formats out.
    if (png_only) {
        std::uint8_t signature[8];
        const bool png = std::fread(signature, 1, sizeof signature, f) == sizeof signature &&
                         std::memcmp(signature, kPngSignature, sizeof signature) == 0;
        // The decoder reads from the current position. Without the rewind it would start at byte
        // 8, past the signature, and not recognise the file.
        if (!png || std::fseek(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            return nullptr;
        }
    }
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four channels whatever the file holds; a picture without alpha comes
    // out opaque.
    stbi_uc* pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
    std::fclose(f);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

LauncherTexture upload(const char* path, bool keyed, int tolerance) {
    int w = 0, h = 0;
    std::uint8_t* pixels = launcher_image_load_rgba(path, &w, &h);
    if (!pixels) return {};
    if (keyed) launcher_image_colorkey(pixels, w, h, tolerance);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without this the
    // texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping stops linear filtering at the border from blending in the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(pixels);
    return {name, w, h};
}

}  // namespace

std::uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
    return decode(path, width, height, false);
}

std::uint8_t* launcher_image_load_png_rgba(const char* path, int* width, int* height) {
    return decode(path, width, height, true);
}

void launcher_image_free(std::uint8_t* pixels) {
    if (pixels) stbi_image_free(pixels);
}

// The largest channel difference decides. With key (10, 20, 30) and tolerance 5, (14, 18, 35)
// differs by at most 5 and turns transparent, while (14, 18, 36) differs by 6 and stays. Matching
// pixels anywhere in the picture are cleared, not just those joined to the corner, and only their
// alpha changes.
void launcher_image_colorkey(std::uint8_t* rgba, int width, int height, int tolerance) {
    if (!rgba || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = rgba + 4 * i;
        const int d = std::max({std::abs(p[0] - kr), std::abs(p[1] - kg), std::abs(p[2] - kb)});
        if (d <= tolerance) p[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return upload(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return upload(path, true, tolerance);
}

// The zeroed name makes a second call on the same record do nothing.
void launcher_texture_free(LauncherTexture* texture) {
    if (!texture || texture->name == 0) return;
    const GLuint name = texture->name;
    glDeleteTextures(1, &name);
    texture->name = 0;
}

bool launcher_write_png_rgb(const char* path, const std::uint8_t* rgb, int width, int height) {
    if (!path || !rgb || width <= 0 || height <= 0) return false;
    stbi_write_png_compression_level = 8;
    stbi_write_force_png_filter = -1;  // the encoder picks a filter per row
    int size = 0;
    // Encoding finishes in memory before the file is opened, so a failed encode neither creates
    // nor truncates it. The stride of width * 3 means rows without padding.
    unsigned char* png = stbi_write_png_to_mem(rgb, width * 3, width, height, 3, &size);
    if (!png) return false;
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(png, 1, static_cast<std::size_t>(size), f) == static_cast<std::size_t>(size);
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    if (f && std::fclose(f) != 0) ok = false;
    STBIW_FREE(png);
    return ok;
}

bool launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(row * static_cast<std::size_t>(height)));
    if (!pixels) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // RGBA to RGB in place, then flip: GL's rows run bottom to top.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Going upwards works because the target 3 * i never passes the source 4 * i, so no unread
    // pixel is overwritten. The ranges can overlap, as bytes 4..6 moving to 3..5 for pixel 1,
    // hence memmove.
    for (std::size_t i = 0; i < count; ++i) std::memmove(pixels + 3 * i, pixels + 4 * i, 3);
    const std::size_t rgb_row = static_cast<std::size_t>(width) * 3;
    // Half the rows are enough: a height of 5 swaps rows 0 and 4, then 1 and 3, and leaves row 2
    // in place.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = pixels + rgb_row * static_cast<std::size_t>(y);
        std::uint8_t* b = pixels + rgb_row * static_cast<std::size_t>(height - 1 - y);
        std::swap_ranges(a, a + rgb_row, b);
    }
    const bool ok = launcher_write_png_rgb(path, pixels, width, height);
    std::free(pixels);
    if (ok)
        std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    else
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return ok;
}

}  // namespace corvane::launcher
