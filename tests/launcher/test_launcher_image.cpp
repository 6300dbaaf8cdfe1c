/*
 * Tests reading and writing pictures, colour keying, and the texture calls that must fail early.
 * Files are made in a scratch directory with the launcher's PNG writer or stb's writers, then
 * decoded to four bytes per pixel and compared. The colour-key test works on pixels in memory. The
 * texture test runs without a GL context, so it covers just the paths that end before any GL work.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_image.h"
#include "scratch_dir.h"

namespace {

using namespace corvane::launcher;
using Pixels = std::vector<std::uint8_t>;

class LauncherImage : public launcher_test::ScratchDir {
  protected:
    // Copies the decoded pixels into a vector and frees the decoder's buffer, so tests own nothing
    // by hand. A failed decode gives an empty vector. w and h must not be null here, as the copy's
    // length is computed from them.
    Pixels load(const std::string& file, int* w, int* h) {
        std::uint8_t* p = launcher_image_load_rgba(file.c_str(), w, h);
        if (!p) return {};
        Pixels out(p, p + static_cast<std::size_t>(*w) * *h * 4);
        launcher_image_free(p);
        return out;
    }
};

TEST_F(LauncherImage, PngRoundTripKeepsEveryPixel) {
    // 5 x 3 RGB rows top to bottom with distinct values.
    const int w = 5, h = 3;
    Pixels rgb(w * h * 3);
    // Wraps modulo 256, yet the 45 values stay distinct because 17 is odd; rgb[15], the start of
    // the second row, is 258 - 256 = 2. Swapped channels or flipped rows would therefore show up.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 17 + 3);
    const std::string file = path("shot.png");
    ASSERT_TRUE(launcher_write_png_rgb(file.c_str(), rgb.data(), w, h));
    int rw = 0, rh = 0;
    const Pixels back = load(file, &rw, &rh);
    // The sizes are checked fatally because the loop below indexes back by them, and a failed load
    // leaves it empty.
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(back[i * 4 + 0], rgb[i * 3 + 0]);
        EXPECT_EQ(back[i * 4 + 1], rgb[i * 3 + 1]);
        EXPECT_EQ(back[i * 4 + 2], rgb[i * 3 + 2]);
        EXPECT_EQ(back[i * 4 + 3], 255);  // RGB gains an opaque alpha
    }
    EXPECT_FALSE(launcher_write_png_rgb(path("no/such/folder/x.png").c_str(), rgb.data(), w, h));
    EXPECT_FALSE(launcher_write_png_rgb(file.c_str(), rgb.data(), 0, h));
}

TEST_F(LauncherImage, DecodesOnlyJpegPngAndTga) {
    const Pixels grey(4 * 2, 200);  // 4 x 2 grey-alpha
    const std::string tga = path("a.tga"), jpg = path("a.jpg"), bmp = path("a.bmp");
    // The component count of 1 makes each of the eight bytes one grey pixel; decoding spreads it
    // to 200, 200, 200 with alpha 255.
    ASSERT_NE(stbi_write_tga(tga.c_str(), 4, 2, 1, grey.data()), 0);
    ASSERT_NE(stbi_write_jpg(jpg.c_str(), 4, 2, 1, grey.data(), 90), 0);
    ASSERT_NE(stbi_write_bmp(bmp.c_str(), 4, 2, 1, grey.data()), 0);
    int w = -1, h = -1;
    const Pixels from_tga = load(tga, &w, &h);
    ASSERT_EQ(from_tga.size(), 4u * 2 * 4);
    EXPECT_EQ(from_tga[0], 200);
    EXPECT_EQ(from_tga[3], 255);
    // JPEG is lossy, so the size is compared but not the pixel values.
    EXPECT_EQ(load(jpg, &w, &h).size(), 4u * 2 * 4);
    // The PNG-only loader takes neither.
    EXPECT_EQ(launcher_image_load_png_rgba(tga.c_str(), &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_png_rgba(jpg.c_str(), &w, &h), nullptr);

    // Unusable inputs give null and leave the sizes alone.
    put(path("text.png"), "not an image");
    // Reset because the loads above stored 4 and 2; a failed load that wrote sizes would now be
    // noticed.
    w = h = -1;
    // The BMP is a well-formed picture, refused for its format alone.
    for (const std::string& f : {bmp, path("text.png"), path("missing.png"), std::string()})
        EXPECT_EQ(launcher_image_load_rgba(f.c_str(), &w, &h), nullptr) << f;
    EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // The sizes are optional.
    std::uint8_t* p = launcher_image_load_rgba(tga.c_str(), nullptr, nullptr);
    EXPECT_NE(p, nullptr);
    launcher_image_free(p);
    launcher_image_free(nullptr);
}

TEST(LauncherImageColorKey, ToleranceAgainstTheTopLeftPixel) {
    // Key 100,100,100; others differ by 0, 5 and 40 on their largest channel.
    const Pixels start = {100, 100, 100, 255, 100, 100, 100, 255, 95, 104, 100, 255, 100, 100, 140, 255};
    struct Case {
        int tolerance;
        std::vector<int> alpha;
    };
    // The limit is inclusive and a negative tolerance acts as 0. The third pixel is off by 5 in
    // red and 4 in green, so its largest difference is 5: tolerance 5 clears its alpha, 0 keeps it
    // at 255.
    const Case cases[] = {
        {0, {0, 0, 255, 255}}, {-7, {0, 0, 255, 255}}, {5, {0, 0, 0, 255}}, {255, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        // Keying edits the buffer in place, so each case starts from a fresh copy.
        Pixels px = start;
        launcher_image_colorkey(px.data(), 4, 1, c.tolerance);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], c.alpha[i]) << c.tolerance << " " << i;
        EXPECT_EQ(px[8], 95);  // colours stay
    }
}

TEST(LauncherTexture, UnusableFilesCreateNothing) {
    // No GL context here: a failed decode must return before any GL call.
    const LauncherTexture t = launcher_texture_load("/no/such/picture.tga");
    EXPECT_EQ(t.name, 0u);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    EXPECT_EQ(launcher_texture_load_colorkey(nullptr, 3).name, 0u);
    LauncherTexture none;
    // A default-constructed texture holds no GL name, so freeing it must not reach GL either.
    launcher_texture_free(&none);
    launcher_texture_free(nullptr);
    EXPECT_FALSE(launcher_capture_png("x.png", 0, 10));
}

}  // namespace
