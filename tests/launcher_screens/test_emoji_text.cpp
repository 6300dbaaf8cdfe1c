/*
 * Checks the conversion between UTF-8 emoji clusters and the private-use characters, from U+E000
 * up, that stand for them in drawn text. A cluster seen for the first time registers a sprite and
 * still comes out as text; it turns into a sprite character only after the sprites have been
 * rendered. The tests therefore show a cluster once, rebuild, and show it again. The sprite list,
 * the dirty flag and the pixel size are globals that the fixture and the code under test share.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/flag_sheet.h"
#include "launcher/ui/emoji_sprites.h"
#include "launcher/ui/emoji_text.h"
#include "launcher_screens/screens_fixture.h"
#include <stb/stb_image_write.h>

namespace screens_test {
namespace {

using namespace qui;

const std::string kUs = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // regional indicators U, S
const std::string kDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // D, E
const std::string kFirstSprite = "\xEE\x80\x80";              // U+E000
const std::string kSecondSprite = "\xEE\x80\x81";             // U+E001

class EmojiText : public ScreensTest {
  protected:
    EmojiText() {
        // A flag sheet of 1-pixel cells with the flags of US and DE.
        std::vector<std::uint8_t> rgba(26 * 26 * 4, 0);
        // A cell's row is the first letter and its column the second: US is row 20, column 18, so
        // pixel 20 * 26 + 18 = 538 and byte 2152. All four channels become 0xFF, while the other
        // cells stay fully transparent.
        for (auto [row, column] : {std::pair{'U' - 'A', 'S' - 'A'}, std::pair{'D' - 'A', 'E' - 'A'}})
            for (int k = 0; k < 4; ++k) rgba[(row * 26 + column) * 4 + k] = 0xFF;
        const std::string sheet = path("flags.png");
        EXPECT_NE(stbi_write_png(sheet.c_str(), 26, 26, 4, rgba.data(), 26 * 4), 0);
        EXPECT_TRUE(corvane::launcher::quarl_emoji_flags_load(sheet.c_str()));
        g_emoji_px = 16;
    }

    // What the frame loop's font rebuild does with new sprites.
    void rebuild_fonts() { emoji_render_sprites(16); }

    // The capacity includes the terminator, so the default of 96 holds 95 bytes of text. The
    // buffer starts full of 'x' so that no zero byte is there before emoji_display writes one.
    static std::string shown(const std::string& text, std::size_t capacity = 96) {
        std::vector<char> out(capacity, 'x');
        emoji_display(text.c_str(), out.data(), capacity);
        return out.data();
    }
    static std::string plain(const std::string& text) {
        char out[kEmojiTextCapacity];
        emoji_restore(text.c_str(), out, sizeof out);
        return out;
    }
};

TEST_F(EmojiText, ClustersBecomeSpriteCharactersAndBack) {
    EXPECT_EQ(shown("plain name"), "plain name");
    // First sight adds the sprite; until the fonts are rebuilt it shows as text.
    EXPECT_EQ(shown("go " + kUs + "!"), "go " + kUs + "!");
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    rebuild_fonts();
    EXPECT_EQ(shown("go " + kUs + "!"), "go " + kFirstSprite + "!");
    EXPECT_EQ(shown(kUs + kUs), kFirstSprite + kFirstSprite) << "one sprite per cluster, wherever it appears";
    EXPECT_EQ(plain("go " + kFirstSprite + "!"), "go " + kUs + "!");
    EXPECT_EQ(plain("x" + kSecondSprite), "x" + kSecondSprite) << "a character of no sprite stays";
    EXPECT_EQ(plain("caf\xC3\xA9 \xE2\x9C"), "caf\xC3\xA9 \xE2\x9C") << "a cut sequence is copied byte by byte";

    // A picture the renderer cannot draw keeps the cluster as text.
    const std::string smile = "\xF0\x9F\x98\x80";
    shown(smile);
    rebuild_fonts();
    EXPECT_EQ(shown(smile), smile);
}

TEST_F(EmojiText, OutputIsCutBeforeASpriteThatDoesNotFit) {
    // The result is dropped because the call is made only to register the sprite; without it the
    // rebuild would have nothing to draw.
    shown(kUs);
    rebuild_fonts();
    const std::string text(93, 'n');
    EXPECT_EQ(shown(text + kUs), text) << "93 bytes and a 3-byte character do not fit 95";
    // 92 + 3 = 95 bytes is the exact fit, with the last byte of the buffer left for the
    // terminator.
    const std::string shorter(92, 'n');
    EXPECT_EQ(shown(shorter + kUs), shorter + kFirstSprite);
    EXPECT_EQ(shown(std::string(200, 'z'), 32), std::string(31, 'z'));
}

TEST_F(EmojiText, NoSpritesWithoutAPixelSize) {
    g_emoji_px = 0;
    EXPECT_EQ(shown("a" + kDe), "a" + kDe);
    EXPECT_TRUE(g_emoji_sprites.empty());
}

TEST_F(EmojiText, TypingKeepsTheFieldInDisplayForm) {
    shown(kDe);
    rebuild_fonts();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "ab%s", kDe.c_str());
    ui->frame([&] {
        ImGuiInputTextCallbackData data{};
        data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        data.Buf = buffer;
        data.BufSize = sizeof buffer;
        data.BufTextLen = static_cast<int>(std::strlen(buffer));
        data.CursorPos = data.BufTextLen;
        emoji_input_callback(&data);
        EXPECT_EQ(std::string(buffer), "ab" + kFirstSprite);
        // The cursor starts at byte 10, after two letters and two 4-byte indicators. It has to
        // move to 2 + 3 = 5, or it would point past the shortened text.
        EXPECT_EQ(data.CursorPos, 5);
        EXPECT_EQ(data.SelectionStart, 5);
    });
}

TEST_F(EmojiText, TypedEmojiSurviveSixteenBitCharacters) {
    char field[64] = "selected on focus";
    bool focus = true;
    auto draw = [&] {
        // Focus is requested on the first frame only; the second frame lets the request take
        // effect before any text is sent.
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("##field", field, sizeof field, kEmojiInputFlags, emoji_input_callback);
    };
    ui->frames(2, draw);
    emoji_text_input(kDe.c_str());  // the picture is not drawn yet
    ui->frames(2, draw);
    // The field may hold the cluster or its sprite character, and plain() gives the same text for
    // both.
    EXPECT_EQ(plain(field), kDe) << "typed text replaces the selection";
    emoji_text_input("!");
    ui->frames(2, draw);
    EXPECT_EQ(plain(field), kDe + "!") << "plain text is typed as usual, after the emoji";
}

TEST_F(EmojiText, CountryFlags) {
    auto draw = [&](const char* code) {
        ui->frame([&] {
            np_draw_country_flag(theme, code);
            // The bar is the first text of the frame when the flag call draws no text, so "|"
            // means that the code produced none.
            ImGui::TextUnformatted("|");
        });
        return ui->texts().empty() ? std::string() : ui->texts().front().text;
    };
    EXPECT_EQ(draw("u1"), "|");
    EXPECT_EQ(draw(""), "|");
    EXPECT_EQ(draw("zz"), "[ZZ]");
    EXPECT_EQ(draw("us").find("[US]"), std::string::npos) << "a flag the sheet has is drawn as a picture";
    EXPECT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_EQ(g_emoji_sprites[0].utf8, kUs);
}

}  // namespace
}  // namespace screens_test
