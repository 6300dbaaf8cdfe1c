/*
 * Converts between plain text, which holds whole emoji clusters, and a display form in which a
 * cluster is replaced by its sprite's private-use character. Drawn text goes through
 * emoji_display; an edited field holds the display form, and emoji_restore gives its plain text
 * back. Typed emoji are queued by emoji_text_input, and emoji_input_callback puts them into the
 * field and rewrites the field after edits. All of this shares the sprite table with the font
 * rebuild, so a picture can appear later than its cluster is first met.
 */
#include "launcher/ui/emoji_text.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>
#include <string_view>

#include "launcher/emoji.h"
#include "launcher/flag_sheet.h"
#include "launcher/ui/emoji_sprites.h"
#include "launcher/ui/imgui_compat.h"

namespace qui {
namespace {

// The sprite of a cluster, made on first sight within the limits (the next
// font rebuild draws it); null when sprites are not made or the cluster is
// past the limits.
const EmojiSprite* sprite_for(std::string_view cluster) {
    const std::string key(cluster);
    if (auto it = g_emoji_lookup.find(key); it != g_emoji_lookup.end()) return &g_emoji_sprites[it->second];
    // No sprite is made before a font size is known. An addition sets that size back to 0, so
    // another new cluster gets null until a render sets it again; known clusters are found above
    // regardless.
    if (g_emoji_px <= 0 || g_emoji_sprites.size() >= kEmojiMaxSprites || g_emoji_sprite_bytes > kEmojiSpriteBudget) return nullptr;
    return emoji_sprite_for(key.data(), key.size());
}

// Appends up to `n` bytes that fit before the terminator's place.
char* append(char* at, char* end, const char* src, std::size_t n) {
    const std::size_t room = static_cast<std::size_t>(end - at);
    if (n > room) n = room;
    std::memcpy(at, src, n);
    return at + n;
}

// Byte length of the UTF-8 sequence led by `lead` (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The display form; for text being typed (`typing`) a sprite stands in for
// its cluster even before its picture is drawn, since the GUI's 16-bit
// characters would lose the cluster itself.
char* display_form(const char* text, char* out, std::size_t capacity, bool typing) {
    if (!out || capacity == 0) return out;
    char* at = out;
    // The last byte is kept for the terminator, so `end` is where it goes at the latest.
    char* const end = out + capacity - 1;
    const std::size_t length = text ? std::strlen(text) : 0;
    std::size_t pos = 0;
    while (pos < length && at < end) {
        std::size_t start = 0, n = 0;
        // Each round copies the text before the next cluster and then the cluster in one form or
        // the other; with no cluster left, the rest is copied as it is.
        if (!corvane::launcher::quarl_emoji_scan(text, length, pos, &start, &n)) {
            at = append(at, end, text + pos, length - pos);
            break;
        }
        at = append(at, end, text + pos, start - pos);
        if (at >= end) break;
        const std::string_view cluster(text + start, n);
        const EmojiSprite* sprite = sprite_for(cluster);
        if (sprite && (sprite->ready || typing)) {
            // Three bytes suffice for the whole private-use range: U+E000 becomes EE 80 80.
            const std::uint32_t cp = sprite->codepoint;
            const char utf8[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                                  static_cast<char>(0x80 | (cp & 0x3F))};
            // A sprite character is written whole or not at all, as part of one would be invalid
            // UTF-8.
            if (end - at < 3) break;
            at = append(at, end, utf8, 3);
        } else {
            at = append(at, end, cluster.data(), cluster.size());
        }
        pos = start + n;
    }
    *at = '\0';
    return at;
}

// Typed text with emoji waits here for the focused emoji field, which inserts
// it itself: the GUI drops private-use characters typed into a text field.
std::string g_typed;
// Frame in which text was last queued; -1 before the first.
int g_typed_frame = -1;

}  // namespace

// Returns the position of the terminator, so the caller can get the length by subtraction.
char* emoji_display(const char* text, char* out, std::size_t capacity) {
    return display_form(text, out, capacity, false);
}

void emoji_text_input(const char* utf8) {
    const std::size_t length = utf8 ? std::strlen(utf8) : 0;
    std::size_t start = 0, n = 0;
    // Text without emoji takes the GUI's normal path. Once a cluster is found, the whole piece is
    // queued, letters included, which keeps its characters in order.
    if (!corvane::launcher::quarl_emoji_scan(utf8, length, 0, &start, &n)) {
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        return;
    }
    char shown[128];
    display_form(utf8, shown, sizeof shown, true);
    g_typed += shown;
    g_typed_frame = ImGui::GetFrameCount();
}

// The inverse of the display form: it maps a private-use character back through its index in the
// sprite table and copies everything else unchanged. Characters beyond the sprites made so far
// count as ordinary text.
void emoji_restore(const char* display, char* out, std::size_t capacity) {
    if (!out || capacity == 0) return;
    char* at = out;
    char* const end = out + capacity - 1;
    const std::size_t length = display ? std::strlen(display) : 0;
    std::size_t pos = 0;
    while (pos < length && at < end) {
        const unsigned char lead = static_cast<unsigned char>(display[pos]);
        std::size_t n = sequence_length(lead);
        // A sequence cut off by the end of the text is taken byte by byte, so the decoding below
        // does not read past it.
        if (pos + n > length) n = 1;
        if (n == 3) {
            const std::uint32_t cp = ((lead & 0x0Fu) << 12) | ((display[pos + 1] & 0x3Fu) << 6) |
                                     (display[pos + 2] & 0x3Fu);
            if (cp >= kEmojiFirstCodepoint && cp < kEmojiFirstCodepoint + g_emoji_sprites.size()) {
                const std::string& cluster = g_emoji_sprites[cp - kEmojiFirstCodepoint].utf8;
                // A cluster can be longer than the three bytes it replaces; one that does not fit
                // ends the output instead of being split.
                if (static_cast<std::size_t>(end - at) < cluster.size()) break;
                at = append(at, end, cluster.data(), cluster.size());
                pos += 3;
                continue;
            }
        }
        if (static_cast<std::size_t>(end - at) < n) break;
        at = append(at, end, display + pos, n);
        pos += n;
    }
    *at = '\0';
}

// Serves two events of the input field: Always inserts the queued text, and Edit brings the
// changed field back into display form. The field must be created with both callback flags.
int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data) return 0;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        // Text queued in frame 10 is accepted in frames 10 and 11. Older text was meant for a
        // field that has since lost focus or gone, and is dropped by the clear below.
        if (!g_typed.empty() && g_typed_frame >= ImGui::GetFrameCount() - 1) {
            // Typing replaces the selection, whose ends may be in either order, so the lower one
            // is where the text goes.
            if (data->SelectionStart != data->SelectionEnd) {
                const int from = std::min(data->SelectionStart, data->SelectionEnd);
                data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
                data->CursorPos = from;
            }
            data->InsertChars(data->CursorPos, g_typed.c_str());
            data->SelectionStart = data->SelectionEnd = data->CursorPos;
        }
        g_typed.clear();
        return 0;
    }
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    // Going back to plain text first lets the scan see the clusters as they now stand after the
    // edit.
    char plain[kEmojiTextCapacity];
    char shown[kEmojiTextCapacity];
    emoji_restore(data->Buf, plain, sizeof plain);
    const char* shown_end = display_form(plain, shown, sizeof shown, true);
    const int shown_length = static_cast<int>(shown_end - shown);
    // An unchanged result leaves the field and its cursor alone, and one without room for the
    // terminator is not written.
    if (shown_length == data->BufTextLen && std::memcmp(shown, data->Buf, shown_length) == 0) return 0;
    if (shown_length >= data->BufSize) return 0;

    // The cursor is a byte offset, and the rewrite can change lengths. The text before it is
    // converted on its own, and the resulting length is the new offset: after a single four-byte
    // emoji that has a sprite, 4 becomes 3.
    const int cursor = std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, static_cast<int>(kEmojiTextCapacity) - 1));
    char before[kEmojiTextCapacity];
    std::memcpy(before, data->Buf, static_cast<std::size_t>(cursor));
    before[cursor] = '\0';
    char before_plain[kEmojiTextCapacity];
    char before_shown[kEmojiTextCapacity];
    emoji_restore(before, before_plain, sizeof before_plain);
    const int new_cursor =
        static_cast<int>(display_form(before_plain, before_shown, sizeof before_shown, true) - before_shown);

    // Edits go through these calls because they also update the GUI's text length and its changed
    // flag.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown, shown_end);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(new_cursor, data->BufTextLen);
    return 0;
}

void emoji_text(const char* text, std::size_t capacity, const ImVec4& colour) {
    char shown[kEmojiTextCapacity];
    // The caller's capacity can shorten the shown text but not extend it past the local buffer.
    emoji_display(text, shown, std::min(capacity, sizeof shown));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
}

void np_draw_country_flag(const LauncherTheme& theme, const char* code) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // The tests stop at the first failure, so an empty or one-letter code is not read past its
    // terminator. Letters after the second are ignored.
    if (!code || !letter(code[0]) || !letter(code[1])) return;
    // Clearing this bit makes an ASCII letter upper case: 'd' (0x64) becomes 'D' (0x44).
    const char a = static_cast<char>(code[0] & ~0x20), b = static_cast<char>(code[1] & ~0x20);
    const char* backend = corvane::launcher::quarl_emoji_backend_name();
    // With DirectWrite, or with no backend at all, a flag is drawn only if the flag sheet has this
    // pair; otherwise the letters appear in brackets.
    const bool renderer = corvane::launcher::quarl_emoji_backend_available() && std::strcmp(backend, "directwrite") != 0;
    if (renderer || corvane::launcher::quarl_emoji_flags_has(a, b)) {
        char pair[9];
        for (int i = 0; i < 2; ++i) {
            // A flag is a pair of regional indicator characters, which start at U+1F1E6 for 'A'.
            // 'D' gives U+1F1E9, written as F0 9F 87 A9, so two letters need eight bytes and a
            // terminator.
            const std::uint32_t cp = 0x1F1E6u + static_cast<std::uint32_t>((i == 0 ? a : b) - 'A');
            pair[i * 4 + 0] = static_cast<char>(0xF0 | (cp >> 18));
            pair[i * 4 + 1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            pair[i * 4 + 2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            pair[i * 4 + 3] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        pair[8] = '\0';
        char shown[32];
        emoji_display(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        const char tip[3] = {a, b, '\0'};
        compat::item_tooltip(tip);
    } else {
        ImGui::TextColored(theme.text_dim, "[%c%c]", a, b);
    }
    // Leaves the cursor on the same line, so that the caller's next item follows the flag.
    ImGui::SameLine(0.0f, 6.0f);
}

}  // namespace qui
