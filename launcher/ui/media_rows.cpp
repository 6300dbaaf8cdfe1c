/*
 * Draws the save and accessory controls from LauncherModel on each frame and hands button presses
 * to the launcher_model functions. panel_save_draw chooses by the profile's save kind between one
 * framed box with the password and battery-save rows and a set of memory-card boxes;
 * panel_tpak_draw lays out a box for each port whose pak has a body. File choices come back
 * through callbacks that do nothing on a null path. Between frames the code keeps the password
 * being edited and the last failed new card of each slot, while g_save_fill_h asks for stretched
 * card boxes and is used up by one draw.
 */
#include "launcher/ui/media_rows.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/model_media.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"
#include "launcher/ui/screen_state.h"

namespace qui {

// Entries are looked up by position with the result of pak_kind_of, so each entry's kind must
// equal its index. pak_kind_has_body repeats the has_body rule and has to change with it.
const PakKind kPakKinds[2] = {{0, "None", false}, {1, "Transfer Pak", true}};

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// While this is set, the row shows an input field over s_pw_buf. The model's password stays as it
// was until Save commits the buffer.
bool s_pw_editing = false;
char s_pw_buf[128] = {};

// Why the last "New" of a slot made no card (empty when it made one): the
// slot keeps its old card, and the card says so instead of looking done.
char s_memcard_failure[2][256] = {};

// The save file exists and has bytes to keep.
bool save_file_present(const char* path) {
    if (launcher_text::empty(path)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // The position after seeking to the end is the file's size, so an empty file counts as no
    // save, and so does one that can't be measured.
    const bool sized = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > 0;
    std::fclose(f);
    return sized;
}

void text_dim(const LauncherTheme& t, const char* text) { ImGui::TextColored(t.text_dim, "%s", text); }

// The text is printed through "%s", so a percent sign in a file name or cartridge title shows as
// it is.
void elided(const char* text, float width, const ImVec4& colour) {
    char shown[512];
    elide_left(text, width, shown, sizeof shown);
    ImGui::TextColored(colour, "%s", shown);
}

void draw_password_row(LauncherModel* m, const LauncherTheme& t) {
    // The caption falls back from password_caption to password_label and then to a plain word, so
    // the row has a label whichever field is filled.
    const char* caption = !launcher_text::empty(m->password_caption) ? m->password_caption
                          : !launcher_text::empty(m->password_label) ? m->password_label
                                                                     : "Password";
    const float row_end = ImGui::GetWindowContentRegionMax().x;
    ImGui::AlignTextToFramePadding();
    text_dim(t, caption);
    ImGui::SameLine(0, t.space_lg);
    ImGui::PushID("password");
    if (!s_pw_editing) {
        if (m->password_text[0])
            ImGui::TextUnformatted(m->password_text);
        else
            text_dim(t, tr("(Not set)"));
        // Puts the 84-wide button at the right end of the row; the max keeps it from starting left
        // of the row in a very narrow window.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), row_end - 84));
        if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
            // Editing starts from a copy, which Cancel can drop without touching the model.
            launcher_text::copy(s_pw_buf, m->password_text);
            s_pw_editing = true;
        }
    } else {
        // Leaves room for two 84-wide buttons and the gap before each: with 500 free and a gap of
        // 8, the field gets 500 - 168 - 16 = 316. It never shrinks below 80.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t.space_sm));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        ImGui::SameLine(0, t.space_sm);
        if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0, t.space_sm);
        if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    }
    ImGui::PopID();
}

void draw_save_line(LauncherModel* m, const LauncherTheme& t) {
    // The file is looked at again on each draw, so a save that appears or vanishes changes the row
    // without a cached flag to refresh.
    const bool present = save_file_present(m->save_path);
    const float row_end = ImGui::GetWindowContentRegionMax().x;
    const float buttons_x = row_end - (168 + t.space_sm);
    ImGui::AlignTextToFramePadding();
    text_dim(t, tr("Save"));
    ImGui::SameLine(76);
    if (!present) {
        text_dim(t, tr("no save yet"));
    } else {
        // The name keeps all the room up to the buttons.
        char shown[256];
        const std::string_view name = launcher_text::file_name(m->save_path);
        char whole[256];
        launcher_text::copy(whole, name);
        save_name_fit(whole, buttons_x - t.space_sm - ImGui::GetCursorPosX(), shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        // save_name_fit doesn't say whether it cut the name, so the two strings are compared, and
        // the tooltip appears only when something was cut.
        if (std::strcmp(shown, whole) != 0) compat::item_tooltip(whole);
    }
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), buttons_x));
    if (ImGui::Button(tr("Import"), ImVec2(84, 30))) {
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
            if (path) launcher_model_import_sram(m, path);
        });
    }
    ImGui::SameLine(0, t.space_sm);
    ImGui::BeginDisabled(!present);
    if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
    ImGui::EndDisabled();
    // The model's status message carries a topic; the test keeps messages about other things out
    // of this row.
    if (m->status_topic == kStatusBatterySave) outcome_line(m->status_message, m->status_failed != 0, t);
}

// One memory card in its child windows, `card_w` wide.
void memcard_card(LauncherModel* m, const LauncherTheme& t, int slot, float card_w, bool fill) {
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", slot);
    std::snprintf(inner, sizeof inner, "mcp%d", slot);
    // ImGui reads the child background when BeginChild runs. Popping the colour right after the
    // outer call makes only that child transparent, and the bordered inner card keeps the theme's
    // background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fill) {
        // When stretched, the outer child takes all the height left and the inner one, with height
        // 0, fills it.
        ImGui::BeginChild(outer, ImVec2(card_w, ImGui::GetContentRegionAvail().y), false);
        ImGui::PopStyleColor();
        ImGui::BeginChild(inner, ImVec2(card_w, 0), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        draw_memcard_slot(m, t, slot);
        ImGui::EndChild();
        ImGui::EndChild();
    } else {
        compat::begin_auto_child(outer, card_w, false);
        ImGui::PopStyleColor();
        compat::begin_auto_child(inner, card_w, true);
        draw_memcard_slot(m, t, slot);
        compat::end_auto_child();
        compat::end_auto_child();
    }
}

void draw_memcards(LauncherModel* m, const LauncherTheme& t) {
    const int count = m->system_profile->save_slot_count;
    // A slot count other than 1 or 2, zero included, is treated as 2. s_memcard_failure has room
    // for just two slots, so this bound also protects its index.
    const int slots = count == 1 || count == 2 ? count : 2;
    const float gap = t.space_sm;
    const float w = ImGui::GetContentRegionAvail().x;
    // Counts the 300-wide cards that fit. n cards need only n - 1 gaps, so one gap is added to the
    // width first: with a gap of 8, a width of 608 gives 616 / 308 = 2, while 607 gives 1.
    const int columns = std::clamp(static_cast<int>((gap + w) / (gap + 300)), 1, slots);
    float card_w = 300;
    int per_row = 2;
    // In a single column the card may shrink below 300 to fit the window, and the recount with
    // that width puts a second card underneath.
    if (columns == 1) {
        card_w = std::min(w, 300.0f);
        per_row = std::clamp(static_cast<int>((gap + w) / (gap + card_w)), 1, slots);
    }
    // The request to stretch holds only with more than 180 of height left. It must be settled
    // before the cards are drawn, because draw_memcard_slot reads the flag too, and it is cleared
    // at the end, so a caller has to set it again for each draw.
    if (g_save_fill_h) g_save_fill_h = ImGui::GetContentRegionAvail().y > 180;
    const bool fill = g_save_fill_h;
    memcard_card(m, t, 0, card_w, fill);
    if (slots == 2) {
        if (per_row >= 2)
            ImGui::SameLine(0, gap);
        else
            ImGui::Dummy(ImVec2(0, gap));
        memcard_card(m, t, 1, card_w, fill);
    }
    g_save_fill_h = false;
}

// A picture fitted into a box keeping its aspect, or the empty box.
void fitted(const LauncherTexture& texture, float w, float h) { image_fit(texture, w, h); }

}  // namespace

int pak_kind_of(const LauncherModel* m, int port) { return launcher_model_tpak_enabled(m, port) ? 1 : 0; }

bool pak_kind_has_body(int kind) { return kind == 1; }

// Tries ever shorter beginnings of the name, each measured with the ellipsis attached, because
// only the font can tell how wide a text comes out.
void save_name_fit(const char* name, float max_width, char* out, std::size_t size) {
    if (!out || size == 0) return;
    const char* text = launcher_text::or_empty(name);
    if (ImGui::CalcTextSize(text).x <= max_width) {
        launcher_text::copy(out, size, text);
        return;
    }
    std::size_t n = std::strlen(text);
    char candidate[512];
    // Each pass drops one whole character: n steps back a byte and then past any UTF-8
    // continuation bytes, so the cut never splits a character. For "abé", which is four bytes, n
    // goes to 3, finds the second byte of "é" and moves on to 2, which gives "ab…".
    while (n > 0) {
        --n;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::snprintf(candidate, sizeof candidate, "%.*s%s", static_cast<int>(n), text, kEllipsis);
        if (ImGui::CalcTextSize(candidate).x <= max_width) {
            launcher_text::copy(out, size, candidate);
            return;
        }
    }
    launcher_text::copy(out, size, kEllipsis);
}

void draw_save_row(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    // Either password path brings up the password row. A game that also has a battery save gets
    // both rows, and one with neither draws nothing.
    if (!launcher_text::empty(m->password_text_path) || !launcher_text::empty(m->password_save_path)) {
        draw_password_row(m, t);
        if (!m->has_save_path) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (m->has_save_path) draw_save_line(m, t);
}

void panel_save_draw(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    // Save kind 2 selects the memory cards. A missing profile takes the framed branch, so
    // draw_memcards can use system_profile without testing it.
    if (!m->system_profile || m->system_profile->save_kind != 2) {
        compat::begin_auto_child("save", 0, true);
        eyebrow_tracked(tr("SAVES"));
        draw_save_row(m, t);
        compat::end_auto_child();
        return;
    }
    draw_memcards(m, t);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot) {
    ImGui::PushID(slot);
    const bool on = m->settings.memcard_enabled[slot] != 0;
    const uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
    // Only the low 15 bits stand for blocks, so the top bit is masked off before counting: a mask
    // of 0x8005 gives 2, shown as "2 / 15".
    const int used = std::popcount(static_cast<unsigned>(mask & 0x7FFF));
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    float box_h = 108, box_w = 97.46341f;
    if (g_save_fill_h) {
        // 1.1081082 is the inverse of the width ratio 0.902439, so the first term is the height at
        // which the box takes half the width. With 300 by 300 free, 166 is less than 300 - 110 =
        // 190 and lies within 92 to 200, so the box becomes about 166 high and 150 wide.
        box_h = std::min(std::max(std::min(0.5f * avail.x * 1.1081082f, avail.y - 110), 92.0f), 200.0f);
        box_w = 0.902439f * box_h;
    }
    const ImVec2 top = ImGui::GetCursorPos();
    const LauncherTexture& pic = g_pictures.memcard;
    if (usable(pic)) {
        // A usable picture keeps the height and sets the width from its own aspect, so text_x must
        // be worked out after this.
        box_w = box_h * pic.width / pic.height;
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(pic.name)), ImVec2(box_w, box_h));
    } else {
        ImGui::Dummy(ImVec2(box_w, box_h));
    }
    const float text_x = top.x + box_w + 14;
    ImGui::SetCursorPos(ImVec2(text_x, top.y));
    bool enabled = on;
    // The model is toggled at once, but "on" was read earlier, so the rest of this draw still
    // shows the old state.
    if (ImGui::Checkbox(tr("Enabled"), &enabled)) launcher_model_toggle_memcard(m, slot);
    ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + 10));
    char name[40];
    if (m->settings.memcard_path[slot][0])
        launcher_text::copy(name, launcher_text::file_name(m->settings.memcard_path[slot]));
    else
        std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), slot + 1);
    ImGui::TextColored(on ? t.accent : t.text_dim, "%s", name);
    ImGui::SetCursorPos(ImVec2(text_x, top.y + ImGui::GetFrameHeight() + 10 + ImGui::GetTextLineHeight() + 6));
    ImGui::TextColored(t.text_dim, "%d / 15", used);

    // Fades the blocks, the failure line and the buttons of a card that is off, on top of any
    // fading already in force. This changes looks only: Browse and New still work.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
    ImGui::SetCursorPos(ImVec2(top.x, top.y + box_h + 14));
    // Fifteen squares and 14 gaps of 4, which make the 56, must fit the row. With 300 free the
    // side is 244 / 15, about 16.3; from 326 upwards it stays at 18.
    const float s = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
        const ImVec2 a(origin.x + i * (s + 4), origin.y);
        const ImVec2 b(a.x + s, a.y + s);
        dl->AddRectFilled(a, b, col((mask >> i) & 1 ? t.accent : t.control), 3.0f);
        dl->AddRect(a, b, col(t.line), 3.0f, 0, 1.0f);
    }
    // The draw list takes up no layout space, so this reserves the area of the squares and moves
    // the cursor below them.
    ImGui::Dummy(ImVec2(15 * s + 56, std::max(s, 1.0f)));
    // In a stretched card the gap takes all the height but the 32 of the buttons, which puts them
    // at the foot. A failure line takes its own height off the gap, so the buttons stay where they
    // were as long as the gap is large enough.
    float gap = g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16.0f;
    if (s_memcard_failure[slot][0]) {
        char line[300], shown[300];
        const std::string_view name_part = launcher_text::file_name(s_memcard_failure[slot]);
        std::snprintf(line, sizeof line, "Could not create %.*s.", static_cast<int>(name_part.size()),
                      name_part.data());
        save_name_fit(line, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        const float before = ImGui::GetCursorPosY();
        ImGui::TextColored(t.warn, "%s", shown);
        compat::item_tooltip(s_memcard_failure[slot]);
        gap -= ImGui::GetCursorPosY() - before;
    }
    if (gap > 0) ImGui::Dummy(ImVec2(0, gap));
    const float bw = (ImGui::GetContentRegionAvail().x - t.space_sm) * 0.5f;
    if (ImGui::Button(tr("Browse"), ImVec2(bw, 32))) {
        ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                     [m, slot](const char* path) {
                         // With nothing chosen, both the card and an earlier failure text stay.
                         // The text lives outside the function, so the callback can clear it after
                         // this draw has ended.
                         if (!path) return;
                         launcher_model_set_memcard_path(m, slot, path);
                         s_memcard_failure[slot][0] = '\0';
                     });
    }
    ImGui::SameLine(0, t.space_sm);
    if (ImGui::Button(tr("New"), ImVec2(bw, 32))) {
        PickRequest request;
        request.kind = 1;
        request.title = "Create new memory card";
        request.patterns = {"*.mcd", "*.mcr", "*.mc"};
        request.filter_description = "PS1 memory card (.mcd)";
        request.on_result = [m, slot](const char* path) {
            if (!path) return;
            launcher_model_new_memcard(m, slot, path);
            // The outcome is read from the model: the card counts as made if the slot's path now
            // equals the chosen one. If not, the chosen path is kept for the next draw to show as
            // failed.
            const bool made = std::strcmp(m->settings.memcard_path[slot], path) == 0;
            launcher_text::copy(s_memcard_failure[slot], made ? "" : path);
        };
        ui_pick(m, std::move(request));
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const int ports = launcher_model_pak_ports(m);
    // Collecting the ports first lets the columns be worked out from the cards really drawn;
    // "listed" leads from a card's position back to its port.
    int listed[4];
    int count = 0;
    for (int port = 0; port < ports && count < 4; ++port)
        if (kPakKinds[pak_kind_of(m, port)].has_body) listed[count++] = port;
    // The clamp below needs an upper bound of at least 1, so this return must come before it.
    if (count == 0) return;
    const float gap = t.space_md;
    const float w = ImGui::GetContentRegionAvail().x;
    const int columns = std::clamp(static_cast<int>((gap + w) / (gap + 300)), 1, count);
    // The cards share what the gaps leave: with a gap of 12 and 636 free there are two columns,
    // each (636 - 12) / 2 = 312 wide.
    float card_w = (w - (columns - 1) * gap) / columns;
    if (card_w < 1) card_w = w;
    for (int k = 0; k < count; ++k) {
        const int port = listed[k];
        if (k > 0) {
            if (k % columns == 0)
                ImGui::Dummy(ImVec2(0, gap));
            else
                ImGui::SameLine(0, gap);
        }
        char outer[16], inner[16];
        std::snprintf(outer, sizeof outer, "pk%d", port);
        std::snprintf(inner, sizeof inner, "pak%d", port);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        compat::begin_auto_child(outer, card_w, false);
        ImGui::PopStyleColor();
        compat::begin_auto_child(inner, card_w, true);
        ImGui::PushID(port);
        char caption[96];
        std::snprintf(caption, sizeof caption, "%s %d - %s", tr("PLAYER"), port + 1,
                      tr(kPakKinds[pak_kind_of(m, port)].caption));
        // Only ASCII letters are raised; the bytes of multi-byte UTF-8 characters in a translated
        // caption pass unchanged.
        for (char* c = caption; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        eyebrow_tracked(caption);
        draw_pak_body(m, t, port);
        ImGui::PopID();
        compat::end_auto_child();
        compat::end_auto_child();
    }
}

void draw_pak_body(LauncherModel* m, const LauncherTheme& t, int port) {
    if (!m || port < 0 || port > 3) return;
    // Everything is placed by fixed offsets from the corner "o": the 88-wide picture, a column at
    // 100 for the buttons, and texts at 132, beside the 28-wide cartridge icon. That icon and its
    // margin are the 32 taken off the text widths.
    const float d = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    const float a = std::max(80.0f, d - 100);
    const ImVec2 o = ImGui::GetCursorPos();
    const float line = ImGui::GetTextLineHeight();
    const char* rom = m->settings.tpak_rom_path[port];
    const bool cart = rom[0] != '\0';
    const TpakCartInfo& info = m->tpak_info[port];
    // Until this is set nothing in "info" is shown: the title falls back to the ROM's file name
    // and the save line to "No save data".
    const bool info_ok = m->tpak_ready[port] != 0;

    fitted(g_pictures.tpak, 88, 112);
    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y));
    // The range test guards the picture lookup: a kind outside 1 to 4, an empty pak or info that
    // isn't ready uses entry 0.
    const int kind = cart && info_ok && info.cart_kind >= 1 && info.cart_kind <= 4 ? info.cart_kind : 0;
    fitted(g_pictures.cart[kind], 28, 28);

    ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2));
    if (cart) {
        char name[256];
        if (info_ok && info.cart_title[0])
            launcher_text::copy(name, info.cart_title);
        else
            launcher_text::copy(name, launcher_text::file_name(rom));
        elided(name, a - 32, t.text);
    } else {
        elided(tr("Empty"), a - 32, t.text_dim);
    }
    ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2 + line + 4));
    if (cart && info_ok && info.save_text[0]) {
        char save[96];
        if (info.cart_id[0])
            std::snprintf(save, sizeof save, "%s  \xC2\xB7  ID %s", info.save_text, info.cart_id);
        else
            launcher_text::copy(save, info.save_text);
        elided(save, a - 32, t.text_dim);
    } else {
        elided(cart ? tr("No save data") : tr("No cartridge"), a - 32, t.text_dim);
    }

    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 48));
    if (ImGui::Button(cart ? tr("Change cartridge...") : tr("Insert cartridge..."), ImVec2(a, 28))) {
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* path) {
                         if (path) launcher_model_set_tpak_rom(m, port, path);
                     });
    }
    if (!cart) {
        // Leaves the cursor below the 112-high picture, so what follows doesn't overlap it.
        ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
        return;
    }
    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 80));
    if (ImGui::Button(tr("Remove"), ImVec2(a, 26))) {
        launcher_model_clear_tpak(m, port);
        // Removing the cartridge leaves the pak in the port. The test must follow the clear,
        // because toggling a pak that is still in would take it out.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
    text_dim(t, tr("Battery save"));
    const char* save = m->settings.tpak_save_path[port];
    char save_name[256];
    if (save[0])
        launcher_text::copy(save_name, launcher_text::file_name(save));
    else
        launcher_text::copy(save_name, "Default (runtime chooses)");
    elided(save_name, d, t.text);
    const float bw = (d - t.space_sm) * 0.5f;
    if (ImGui::Button(tr("Browse save..."), ImVec2(bw, 26))) {
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char* path) {
            if (path) launcher_model_set_tpak_save(m, port, path);
        });
    }
    ImGui::SameLine(0, t.space_sm);
    if (ImGui::Button(tr("Use default"), ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
}

void pak_kind_picker(LauncherModel* m, int port, float width) {
    if (!m) return;
    ImGui::PushID("pak");
    const int current = pak_kind_of(m, port);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(kPakKinds[current].caption))) {
        for (const PakKind& kind : kPakKinds) {
            // A toggle is enough because there are just two kinds; a third would need a real
            // setter. The second test keeps a click on the current kind from switching it away.
            if (ImGui::Selectable(tr(kind.caption), kind.kind == current) && kind.kind != current)
                launcher_model_toggle_tpak(m, port);
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

}  // namespace qui
