/*
 * Draws one option of a package or a feature as an ImGui row and says when the user changed it.
 * draw_mod_option_row puts the current value in the caller's buffer, picks an editor by value_kind
 * and returns true once that editor has written a new value there; passing it on to the host is
 * left to the caller. Switches and choices report at once, while number and text fields keep the
 * unfinished edit in file-level state between frames and report when it ends. The author line
 * stands apart and cuts one text into plain runs and links.
 */
#include "launcher/ui/mod_option_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/fixed_text.h"
#include "launcher/ui/imgui_compat.h"

namespace qui {
namespace {

constexpr float kFieldX = 260.0f;
constexpr float kFieldWidth = 230.0f;

// What an integer field holds while the user edits it, keyed by the field's
// identity; the text is the option value the number was made from.
struct IntegerEdit {
    std::int64_t value = 0;
    std::string text;
};

// Entries are made on first use and stay for the life of the process, one for each field identity.
std::unordered_map<ImGuiID, IntegerEdit>& integer_edits() {
    static std::unordered_map<ImGuiID, IntegerEdit> edits;
    return edits;
}

// All text fields share one buffer; this id says whose unfinished text is in it, and 0 means
// nobody's.
ImGuiID g_text_owner = 0;
char g_text_edit[kModEditSize] = {};

void label_then_field(const char* label) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kFieldX);
    ImGui::SetNextItemWidth(kFieldWidth);
}

bool choice_editor(const QuarlLauncherCModOption& o, char* edit, const ModChoiceSource& choices) {
    // A value that matches none of the choices is still shown, as its raw text.
    const char* preview = o.value;
    // Declared outside the loop because preview may point into it until BeginCombo has run; a
    // pointer into the loop's own record would dangle.
    QuarlLauncherCModChoice shown{};
    for (int i = 0; i < o.choice_count; ++i) {
        QuarlLauncherCModChoice c;
        if (!choices.fill(o.id, i, &c) || std::strcmp(c.value, o.value) != 0) continue;
        shown = c;
        preview = shown.label[0] ? shown.label : shown.value;
        break;
    }
    label_then_field(o.label);
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview)) {
        for (int i = 0; i < o.choice_count; ++i) {
            QuarlLauncherCModChoice c;
            if (!choices.fill(o.id, i, &c)) continue;
            ImGui::PushID(i);
            const bool selected = std::strcmp(c.value, o.value) == 0;
            // A choice without a label is listed by its value, as the closed combo shows it.
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, selected)) {
                launcher_text::copy(edit, kModEditSize, c.value);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

bool draw_mod_integer_option(const QuarlLauncherCModOption& o, char* edit) {
    label_then_field(o.label);
    const std::int64_t parsed = mod_integer_parse(o.value, o.min_value);
    IntegerEdit& entry = integer_edits()[compat::peek_id("##integer")];
    // Reloads only when the option's text is no longer the one the number came from. The option
    // keeps its old text until the commit, so reloading every frame would wipe out what is being
    // typed.
    if (entry.text != o.value) {
        entry.value = std::max(std::min(parsed, o.max_value), o.min_value);
        entry.text = o.value;
    }
    const std::int64_t step = o.step > 0 ? o.step : 1;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &entry.value, &step, nullptr);
    // Typed digits commit when the field is left after an edit; the second test catches a change
    // reported while the item is not active.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (!commit) return false;
    entry.value = mod_integer_commit(entry.value, o.min_value, o.max_value, o.step);
    std::snprintf(edit, kModEditSize, "%lld", static_cast<long long>(entry.value));
    // Remembers the committed text so that the number is kept when the option comes back with it.
    // If the host refuses the value, the texts differ on the next draw and the old number is
    // loaded again.
    entry.text = edit;
    return true;
}

bool draw_mod_text_option(const QuarlLauncherCModOption& o, char* edit) {
    label_then_field(o.label);
    const ImGuiID id = compat::peek_id("##text");
    // A field that does not own the buffer refills it with its option's value on every draw; once
    // it owns it, the copying stops and the typed text survives.
    if (id != g_text_owner) launcher_text::copy(g_text_edit, o.value);
    ImGui::InputText("##text", g_text_edit, sizeof g_text_edit);
    if (ImGui::IsItemActivated()) g_text_owner = id;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        launcher_text::copy(edit, kModEditSize, g_text_edit);
        if (g_text_owner == id) g_text_owner = 0;
        return true;
    }
    // Leaving the field without an edit also gives up the buffer, so the next draw shows the
    // option's value again.
    if (ImGui::IsItemDeactivated() && g_text_owner == id) g_text_owner = 0;
    return false;
}

bool draw_mod_option_row(const QuarlLauncherCModOption& o, char* edit, const ModChoiceSource& choices,
                         bool honour_locked) {
    ImGui::PushID(o.id);
    // The buffer holds the current value even when the row reports no change.
    launcher_text::copy(edit, kModEditSize, o.value);
    const bool locked = honour_locked && o.locked;
    if (locked) ImGui::BeginDisabled();
    // The group turns label and field into one item, so the tooltip below answers to both.
    ImGui::BeginGroup();
    bool changed = false;
    switch (o.value_kind) {
        case 0: {
            // Only the exact text "true" ticks the box; "1" or "True" shows as off.
            bool on = std::strcmp(o.value, "true") == 0;
            if (ImGui::Checkbox(o.label, &on)) {
                launcher_text::copy(edit, kModEditSize, on ? "true" : "false");
                changed = true;
            }
            break;
        }
        case 1: changed = choice_editor(o, edit, choices); break;
        case 3: changed = draw_mod_text_option(o, edit); break;
        // Every kind other than 0, 1 and 3 is edited as an integer.
        default: changed = draw_mod_integer_option(o, edit); break;
    }
    ImGui::EndGroup();
    if (o.description[0]) compat::item_tooltip(o.description, compat::TooltipDelay::Normal, 420.0f);
    if (locked) ImGui::EndDisabled();
    ImGui::PopID();
    return changed && !locked;
}

void draw_linkified_mod_author(const char* author, const QuarlLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& t) {
    if (launcher_text::empty(author)) return;
    ImGui::TextColored(t.text_dim, "by: ");
    ImGui::SameLine(0.0f, 0.0f);
    const std::string_view text(author);
    auto plain = [&](std::size_t from, std::size_t to) {
        ImGui::PushStyleColor(ImGuiCol_Text, t.text_dim);
        ImGui::TextUnformatted(author + from, author + to);
        ImGui::PopStyleColor();
    };
    if (link_count < 1 || !links) {
        plain(0, text.size());
        return;
    }
    std::size_t p = 0;
    while (true) {
        std::size_t best = std::string_view::npos;
        const QuarlLauncherCModAuthorLink* chosen = nullptr;
        for (int i = 0; i < link_count; ++i) {
            // An empty link text would match at p with length zero, and p would never move on.
            if (!links[i].link_text[0] || !links[i].url[0]) continue;
            const std::size_t at = text.find(links[i].link_text, p);
            // The leftmost match wins, and on a tie the earlier link. With "Ann, Bob" and a link
            // for "Bob", best is 5: "Ann, " is drawn plain, then the link, and p becomes 8, the
            // end. A text not found gives npos, which is never below best.
            if (at < best) {
                best = at;
                chosen = &links[i];
            }
        }
        if (!chosen) {
            plain(p, text.size());
            return;
        }
        if (best > p) {
            plain(p, best);
            ImGui::SameLine(0.0f, 0.0f);
        }
        // The position serves as id, so a name that occurs twice gives two separate links.
        ImGui::PushID(static_cast<int>(best));
        compat::text_link(chosen->link_text, chosen->url, t.accent_alt);
        ImGui::PopID();
        p = best + std::strlen(chosen->link_text);
        if (p >= text.size()) return;
        ImGui::SameLine(0.0f, 0.0f);
    }
}

}  // namespace qui
