/*
 * Tests how emoji are found in UTF-8 text and how country flags are cut from a picture sheet and
 * scaled. The scan tests build text from code points with utf8() and compare the byte ranges that
 * clusters() collects. The flag tests write a sheet into the scratch folder, load it, render a
 * flag and compare single pixels as hex text. The loaded sheet is shared state, used by later
 * calls without a handle, and a successful render must be paired with quarl_emoji_free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/emoji.h"
#include "launcher/flag_sheet.h"
#include "launcher/launcher_image.h"
#include "scratch_dir.h"
#include <stb/stb_image_write.h>

namespace {

using namespace corvane::launcher;

// Encodes by range into one to four bytes: 0x2764 takes three, and 0x1F600 becomes F0 9F 98 80.
// The lengths expected in the tests below rest on this. Nothing is validated, so callers pass real
// code points.
std::string utf8(std::initializer_list<char32_t> cps) {
    std::string s;
    for (char32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For the selector 0xFE0F this gives EF B8 8F, which is why it adds three bytes to a
            // cluster.
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// The clusters the scanner finds, as "offset+length" from the start.
std::string clusters(const std::string& text) {
    std::string out;
    std::size_t pos = 0, offset = 0, length = 0;
    // Each search resumes right after the cluster just found, so the loop relies on found lengths
    // being above zero.
    while (quarl_emoji_scan(text.data(), text.size(), pos, &offset, &length)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(offset) + "+" + std::to_string(length);
        pos = offset + length;
    }
    return out;
}

TEST(EmojiScan, Clusters) {
    // Tag characters are ASCII letters shifted by 0xE0000, here "gbeng". At four bytes each they
    // take 20 bytes.
    const std::string tags = utf8({0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067});
    struct Case {
        const char* what;
        std::string text;
        const char* found;
    };
    // Lengths are in bytes. The family is four emoji of 4 and three joiners of 3, so 25; the
    // closed tag flag is 4 + 20 + 4 = 28. An incomplete tail is left out, so the unclosed tags and
    // a dangling joiner give just the 4 bytes of the base. Three indicators split into a pair of 8
    // and a single of 4.
    const Case cases[] = {
        {"plain text", "hello", ""},
        {"selector-only heart alone", utf8({0x2764}), ""},
        {"heart with selector", utf8({0x2764, 0xFE0F}), "0+6"},
        {"default emoji among text", "a" + utf8({0x1F600}) + "b", "1+4"},
        {"no selector: only the modifier", utf8({0x261D, 0x1F3FD}), "3+4"},
        {"selector and tone", utf8({0x261D, 0xFE0F, 0x1F3FD}), "0+10"},
        {"family", utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466}), "0+25"},
        {"joiner at the end", utf8({0x1F468, 0x200D}), "0+4"},
        {"joiner before text", utf8({0x1F468, 0x200D}) + "x", "0+4"},
        {"rainbow flag", utf8({0x1F3F3, 0xFE0F, 0x200D, 0x1F308}), "0+14"},
        {"three indicators", utf8({0x1F1E9, 0x1F1EA, 0x1F1EB}), "0+8 8+4"},
        {"unclosed tags", utf8({0x1F3F4}) + tags, "0+4"},
        {"closed tags", utf8({0x1F3F4}) + tags + utf8({0xE007F}), "0+28"},
        {"hash with selector only", utf8({'#', 0xFE0F}), ""},
        {"keycap", utf8({'#', 0x20E3}), "0+4"},
        {"keycap with selector", utf8({'7', 0xFE0F, 0x20E3}), "0+7"},
        {"broken bytes before an emoji", std::string("\xF0\x9F") + "x" + utf8({0x2705}), "3+3"},
        {"cut-short sequence at the end", utf8({0x1F600}).substr(0, 3), ""},
        {"modifier after a modifier", utf8({0x1F3FB, 0x1F3FC}), "0+4 4+4"},
    };
    for (const Case& c : cases) EXPECT_EQ(clusters(c.text), c.found) << c.what;

    std::size_t offset = 0, length = 0;
    // The size claims 4 bytes, so the null text has to be noticed before any byte is read.
    EXPECT_FALSE(quarl_emoji_scan(nullptr, 4, 0, &offset, &length));
    const std::string smile = utf8({0x1F600});
    EXPECT_FALSE(quarl_emoji_scan(smile.data(), smile.size(), 0, nullptr, &length));
    // Starting exactly at the end is allowed and finds nothing.
    EXPECT_FALSE(quarl_emoji_scan(smile.data(), smile.size(), 4, &offset, &length));
}

class FlagSheet : public launcher_test::ScratchDir {
  protected:
    // A sheet of 26 x 26 cells of cw x ch pixels; the cells of `flags` are
    // filled with `colour`, the rest transparent.
    std::string sheet(int cw, int ch, const std::vector<std::pair<int, int>>& flags,
                      std::uint32_t colour = 0xFF0000FF) {
        // One row per first letter and one column per second letter, so D-E is row 3, column 4.
        const int w = 26 * cw, h = 26 * ch;
        // The cast widens the product before it is multiplied further; zero bytes make the cells
        // transparent.
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 4, 0);
        // The colour is stored lowest byte first, in the order red, green, blue, alpha: the
        // default 0xFF0000FF is opaque red.
        for (const auto& [row, column] : flags)
            for (int y = row * ch; y < (row + 1) * ch; ++y)
                for (int x = column * cw; x < (column + 1) * cw; ++x)
                    for (int k = 0; k < 4; ++k)
                        rgb[(static_cast<std::size_t>(y) * w + x) * 4 + k] =
                            static_cast<std::uint8_t>(colour >> (8 * k));
        return write_rgba(rgb, w, h);
    }
    std::string write_rgba(const std::vector<std::uint8_t>& rgba, int w, int h) {
        const std::string file = path("flags" + std::to_string(++count_) + ".png");
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_NE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4), 0);
        return file;
    }
    // Numbers the files, so a second sheet in the same test does not overwrite the first.
    int count_ = 0;
};

// Pixels lie row after row without padding, four bytes each. The position is not checked, so x and
// y must lie inside the bitmap.
std::string rgba_of(const QuarlEmojiBitmap& b, int x, int y) {
    const std::uint8_t* p = b.pixels + (static_cast<std::size_t>(y) * b.width + x) * 4;
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
    return text;
}

TEST_F(FlagSheet, LoadHasAndRender) {
    // Before any sheet there are no flags, and other emoji cannot be drawn.
    EXPECT_EQ(std::string(quarl_emoji_backend_name()), "none");
    EXPECT_FALSE(quarl_emoji_backend_available());
    QuarlEmojiBitmap bitmap;
    const std::string smile = utf8({0x1F600});
    EXPECT_FALSE(quarl_emoji_render(smile.data(), smile.size(), 16, &bitmap));
    // A failed render must leave no pixels behind, so the caller has nothing to free.
    EXPECT_EQ(bitmap.pixels, nullptr);

    // 1 x 1 cells: D-E (row 3, column 4) and J-P.
    ASSERT_TRUE(quarl_emoji_flags_load(sheet(1, 1, {{3, 4}, {9, 15}}).c_str()));
    EXPECT_TRUE(quarl_emoji_flags_available());
    EXPECT_TRUE(quarl_emoji_flags_has('D', 'E'));
    // Small letters count as capitals, while the order matters: E-D would be row 4, column 3,
    // which is empty here.
    EXPECT_TRUE(quarl_emoji_flags_has('j', 'p'));
    EXPECT_FALSE(quarl_emoji_flags_has('E', 'D'));
    EXPECT_FALSE(quarl_emoji_flags_has('D', '1'));

    const std::string de = utf8({0x1F1E9, 0x1F1EA});
    char first = 0, second = 0;
    ASSERT_TRUE(quarl_emoji_flags_code(de.data(), de.size(), &first, &second));
    EXPECT_EQ(first, 'D');
    EXPECT_EQ(second, 'E');
    EXPECT_FALSE(quarl_emoji_flags_code(smile.data(), smile.size(), &first, &second));
    // Nine bytes are a pair plus one letter; the text must be exactly one flag.
    EXPECT_FALSE(quarl_emoji_flags_code((de + "x").data(), 9, &first, &second));

    // One source pixel enlarged to 16 x 16 of the same colour.
    ASSERT_TRUE(quarl_emoji_render(de.data(), de.size(), 16, &bitmap));
    EXPECT_EQ(bitmap.width, 16);
    EXPECT_EQ(bitmap.height, 16);
    // ASSERT stops at the first wrong pixel instead of reporting up to 256 of them.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(rgba_of(bitmap, x, y), "ff0000ff");
    quarl_emoji_free(&bitmap);
    // Freeing also clears the fields, so a stale pointer cannot be used again by mistake.
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.width, 0);
    quarl_emoji_free(nullptr);

    // A flag the sheet lacks, bad sizes and a missing bitmap fail.
    const std::string ed = utf8({0x1F1EA, 0x1F1E9});
    // Neither the sheet nor a backend can draw this one, so the render fails.
    EXPECT_FALSE(quarl_emoji_render(ed.data(), ed.size(), 16, &bitmap));
    EXPECT_FALSE(quarl_emoji_render(de.data(), de.size(), 0, &bitmap));
    EXPECT_FALSE(quarl_emoji_render(de.data(), 0, 16, &bitmap));
    EXPECT_FALSE(quarl_emoji_render(de.data(), de.size(), 16, nullptr));
}

TEST_F(FlagSheet, ScalingKeepsTheCellAspectAndWeighsAlpha) {
    // 20 x 15 cells; the A-A cell is left half opaque blue, right half
    // transparent red, so the colour of a mixed box comes from blue alone.
    const int cw = 20, ch = 15, w = 26 * cw, h = 26 * ch;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            if (x < cw / 2) {
                p[2] = 255;
                p[3] = 255;
            } else {
                // Red with alpha 0 is a trap: a plain average of the colours would let it tint the
                // mixed pixels.
                p[0] = 255;
            }
        }
    ASSERT_TRUE(quarl_emoji_flags_load(write_rgba(rgba, w, h).c_str()));
    QuarlEmojiBitmap b;
    // The size asked for is the height. At 15, the height of a cell, the pixels map one to one.
    ASSERT_TRUE(quarl_emoji_flags_render('A', 'A', 15, &b));
    EXPECT_EQ(b.width, 20);
    EXPECT_EQ(b.height, 15);
    EXPECT_EQ(rgba_of(b, 0, 0), "0000ffff");
    // The source pixel is red with alpha 0, yet the result is all zero: colour is dropped where
    // nothing is visible.
    EXPECT_EQ(rgba_of(b, 19, 14), "00000000");
    quarl_emoji_free(&b);
    // Shrunk to 2 pixels high: 3 x 2; the middle column's box holds 4 blue
    // and 3 transparent columns, so it is blue at 4/7 coverage.
    ASSERT_TRUE(quarl_emoji_flags_render('A', 'A', 2, &b));
    // The width follows the cell's shape: 20 * 2 / 15 = 2.67, rounded to 3.
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(rgba_of(b, 0, 1), "0000ffff");
    // Columns 6 to 12 fall into this box. Alpha is 255 * 4 / 7 = 145.7, rounded to 146 or hex 92,
    // and the blue stays at full strength because the transparent columns weigh nothing.
    EXPECT_EQ(rgba_of(b, 1, 1), "0000ff92");
    EXPECT_EQ(rgba_of(b, 2, 1), "00000000");
    quarl_emoji_free(&b);

    // Sheets that are not PNG, or whose sides are not multiples of 26, are
    // refused and the loaded sheet stays.
    put(path("text.png"), "not a picture");
    EXPECT_FALSE(quarl_emoji_flags_load(path("text.png").c_str()));
    // The height is right, so the width of 27 alone must cause the refusal.
    std::vector<std::uint8_t> odd(27 * 26 * 4, 255);
    EXPECT_FALSE(quarl_emoji_flags_load(write_rgba(odd, 27, 26).c_str()));
    const std::string tga = path("flags.tga");
    // The sides are right, so the file format alone must cause the refusal.
    ASSERT_NE(stbi_write_tga(tga.c_str(), 26, 26, 4, std::vector<std::uint8_t>(26 * 26 * 4, 255).data()), 0);
    EXPECT_FALSE(quarl_emoji_flags_load(tga.c_str()));
    EXPECT_FALSE(quarl_emoji_flags_load(nullptr));
    EXPECT_TRUE(quarl_emoji_flags_has('A', 'A'));
}

}  // namespace
