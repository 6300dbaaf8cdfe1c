// The colour-emoji sprites of the launcher's font atlas: each distinct emoji
// cluster that a screen shows gets one private-use code point (U+E000 up;
// characters are 16 bits wide here) whose glyph is the cluster rendered in
// colour. The emoji text screens add sprites; the font rebuild renders them
// at the font's size within a memory budget and copies their pixels into the
// atlas.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qui {

struct EmojiSprite {
    std::string utf8;               // the cluster's text
    ImWchar codepoint = 0;          // its private-use glyph
    int width = 0, height = 0;      // rendered size
    std::vector<std::uint8_t> rgba;  // rendered pixels
    bool ready = false;
    int glyph_id = -1;              // the atlas's custom rectangle, -1 none
};

inline constexpr ImWchar kEmojiFirstCodepoint = 0xE000;
inline constexpr ImWchar kEmojiLastCodepoint = 0xF8FF;
// Bytes of rendered sprite pixels the atlas may hold.
inline constexpr std::size_t kEmojiSpriteBudget = 8388607;

extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, std::size_t> g_emoji_lookup;
extern int g_emoji_px;
extern std::size_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;

// The sprite of a cluster, added (and the atlas marked for a rebuild) when
// new; null when the private-use range is used up.
const EmojiSprite* emoji_sprite_for(const char* cluster, std::size_t length);

// Font rebuild steps: render every sprite at `px` when the size changed,
// add the ready ones to `font` as custom glyphs, and after the atlas is
// built copy their pixels into it.
void emoji_render_sprites(int px);
void emoji_add_glyphs(ImFont* font, float font_size);
void emoji_copy_pixels(ImFontAtlas* atlas);

}  // namespace qui
