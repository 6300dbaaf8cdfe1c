/*
 * Keeps the table that ties each emoji cluster to a code point and, after rendering, to its pixels
 * in the font atlas. A sprite's index sets its code point, so entries are only appended here and
 * keep their places. A rebuild must run in order: emoji_render_sprites makes the pixels,
 * emoji_add_glyphs reserves rectangles of their size, the atlas is built, and emoji_copy_pixels
 * fills the rectangles.
 */
#include "launcher/ui/emoji_sprites.h"

#include <algorithm>
#include <cstring>

#include "launcher/emoji.h"

namespace qui {

std::vector<EmojiSprite> g_emoji_sprites;
// Maps a cluster to its index rather than to a pointer, because the vector may move its sprites as
// it grows.
std::unordered_map<std::string, std::size_t> g_emoji_lookup = [] {
    std::unordered_map<std::string, std::size_t> map;
    map.max_load_factor(1.0f);
    return map;
}();
// Pixel size of the last render; 0 means that the sprites must be rendered again.
int g_emoji_px = 0;
std::size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

// The returned pointer holds only until the next new cluster, whose insertion may move the vector.
// The index is checked before use: the range has 6400 code points, so index 6399 is the last one
// accepted.
const EmojiSprite* emoji_sprite_for(const char* cluster, std::size_t length) {
    if (!cluster || length == 0) return nullptr;
    std::string key(cluster, length);
    if (auto it = g_emoji_lookup.find(key); it != g_emoji_lookup.end()) return &g_emoji_sprites[it->second];
    const std::size_t index = g_emoji_sprites.size();
    if (index > static_cast<std::size_t>(kEmojiLastCodepoint - kEmojiFirstCodepoint)) return nullptr;
    EmojiSprite sprite;
    sprite.utf8 = key;
    sprite.codepoint = static_cast<ImWchar>(kEmojiFirstCodepoint + index);
    g_emoji_sprites.push_back(std::move(sprite));
    g_emoji_lookup.emplace(std::move(key), index);
    g_emoji_atlas_dirty = true;
    // A sprite added after the size was chosen is rendered at the next rebuild.
    g_emoji_px = 0;
    return &g_emoji_sprites[index];
}

void emoji_render_sprites(int px) {
    if (px == g_emoji_px) return;
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
        s.ready = false;
        s.rgba.clear();
        s.rgba.shrink_to_fit();
        // Sprites past the budget stay in the table without pixels and keep their code points. The
        // test comes before the render, so the sprite that crosses the limit is still kept.
        if (g_emoji_sprite_bytes > kEmojiSpriteBudget) continue;
        corvane::launcher::QuarlEmojiBitmap bitmap;
        if (!corvane::launcher::quarl_emoji_render(s.utf8.data(), s.utf8.size(), px, &bitmap)) continue;
        const std::size_t bytes = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4;
        s.width = bitmap.width;
        s.height = bitmap.height;
        s.rgba.assign(bitmap.pixels, bitmap.pixels + bytes);
        s.ready = true;
        // The pixels were copied into the sprite above, so the renderer's bitmap can be released.
        corvane::launcher::quarl_emoji_free(&bitmap);
        g_emoji_sprite_bytes += bytes;
    }
}

void emoji_add_glyphs(ImFont* font, float font_size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (EmojiSprite& s : g_emoji_sprites) {
        // Ids from an earlier build mean nothing in the new atlas, so they are cleared even for
        // sprites that are skipped.
        s.glyph_id = -1;
        if (!font || !s.ready) continue;
        // The advance leaves one pixel after the picture, and the offset centres it in the line: a
        // 16 high sprite in a 20 pixel font moves down by 2.
        s.glyph_id = atlas->AddCustomRectFontGlyph(font, s.codepoint, s.width, s.height,
                                                   static_cast<float>(s.width + 1),
                                                   ImVec2(0.0f, (font_size - static_cast<float>(s.height)) * 0.5f));
    }
}

void emoji_copy_pixels(ImFontAtlas* atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels) return;
    for (const EmojiSprite& s : g_emoji_sprites) {
        if (!s.ready || s.glyph_id < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph_id);
        // A rectangle that found no place in the atlas has no valid position to write to.
        if (!r || !r->IsPacked()) continue;
        const int w = std::min<int>(s.width, r->Width), h = std::min<int>(s.height, r->Height);
        // Copies row by row because the two strides differ: the atlas's width for the target, the
        // sprite's width for the source.
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels + (static_cast<std::size_t>(r->Y + y) * width + r->X) * 4,
                        s.rgba.data() + static_cast<std::size_t>(y) * s.width * 4, static_cast<std::size_t>(w) * 4);
    }
}

}  // namespace qui
