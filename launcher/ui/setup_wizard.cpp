/*
 * Draws the first-run setup as a modal popup, rebuilt from the launcher model on each call, and
 * swaps in a progress modal while a job runs. The wizard entry point polls the job, gathers the
 * derived values into a Frame and passes it to either the toolchain page or the media page. The
 * pages keep their state in the model: buttons and picker callbacks write to it or call
 * launcher_model functions that start jobs. A page that returns true has already ended the popup,
 * so the caller must not end it again.
 */
#include "launcher/ui/setup_wizard.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "app/build_images.h"
#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_jobs.h"
#include "launcher/ui/builtin_picker.h"
#include "launcher/ui/disc_verdict.h"
#include "launcher/ui/extra_screens.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/pick_request.h"

namespace qui {
namespace {

// Addresses behind the wizard's links and the store named in its disc notes.
constexpr const char* kToolchainRepoUrl = "https://github.com/Brennock/ostrel-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/Brennock/ostrel-toolchains/releases";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";
constexpr const char* kStoreRerelease = "a digital storefront";

// These titles also serve as ImGui popup IDs, so the open check, the open call and the begin call
// must all use the same constant.
constexpr const char* kWizard = "First-run setup";
constexpr const char* kProgress = "Setup progress";
// The length 6 is passed again as a literal where the disc slot picker is requested; change both
// together.
constexpr const char* const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// Everything the wizard works out from the model afresh each frame.
struct Frame {
    LauncherModel* m;
    const LauncherTheme& t;
    // Neither text is empty: a missing title becomes "this game" and a missing noun becomes "ROM",
    // so the sentences built from them still read properly.
    const char* title;
    const char* noun;
    SetupConsoleKind kind;
    bool confirm_only;
    bool regen;
    // False whenever confirm_only is set, so a build that only needs its media confirmed shows no
    // preparation step.
    bool prepare;
    bool disc_console;
    // True when a file is set, its path is not empty and its size label is not "--". It enables
    // the prepare button that works on the selected file.
    bool usable;
    // Numbers shown in the step headings. With BIOS support they are 1, 2 and 3; without it the
    // game step becomes 1 and the preparation step 2.
    int bios_step, game_step, prep_step;
    // Right edge of the content area in window coordinates, the form PushTextWrapPos expects.
    float wrap;
};

// The text goes through "%s", so a percent sign in a model-supplied hint is printed and not read
// as a format.
void hint(const Frame& f, const char* text) {
    ImGui::PushTextWrapPos(f.wrap);
    ImGui::TextColored(f.t.text_dim, "%s", text);
    ImGui::PopTextWrapPos();
}

void wrapped(const Frame& f, const char* text, const ImVec4& colour) {
    ImGui::PushTextWrapPos(f.wrap);
    ImGui::TextColored(colour, "%s", text);
    ImGui::PopTextWrapPos();
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

void link(const Frame& f, const char* caption, const char* url) {
    compat::text_link(caption, url, f.t.accent_alt);
    compat::item_tooltip(url);
}

// Starts a row: the text is lowered to line up with the framed buttons that follow, and the
// closing SameLine keeps the next item on this row.
void mark(const Frame& f, bool ok) {
    ImGui::AlignTextToFramePadding();
    if (ok)
        ImGui::TextColored(f.t.ok, "OK");
    else
        ImGui::TextColored(f.t.warn, "Needed");
    ImGui::SameLine();
}

void path_text(const char* path, float width, const ImVec4& colour) {
    char shown[512];
    elide_left(path, width, shown, sizeof shown);
    ImGui::TextColored(colour, "%s", shown);
}

// Ends the wizard popup and shows the progress modal in its place; true when
// a job started.
bool hand_over_to_progress(const Frame& f) {
    // The order matters. CloseCurrentPopup has to run inside the popup, and the progress modal has
    // to be opened after EndPopup, so that its ID is formed at the same level as when the wizard
    // entry point opens it directly.
    if (!f.m->job_running) return false;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    draw_setup_progress_modal(f.m, f.t);
    return true;
}

// The shared message area of both pages: job_detail in the ok colour, status_message in the
// warning colour. The final gap is added even when both are empty, which keeps the buttons apart
// from the content.
void status_lines(const Frame& f) {
    if (f.m->job_detail[0]) {
        gap(8);
        wrapped(f, f.m->job_detail, f.t.ok);
    }
    if (f.m->status_message[0]) {
        gap(6);
        wrapped(f, f.m->status_message, f.t.warn);
    }
    gap(14);
}

// Only records the quit action in the model; the popup stays open and is ended normally for this
// frame. The leading SameLine puts the button to the right of the item drawn before it.
bool quit_button(const Frame& f) {
    ImGui::SameLine();
    if (ImGui::Button("Quit", ImVec2(100, 34))) f.m->action = kActionQuit;
    return false;
}

// The toolchain page; true when a job started (the popup is then ended).
bool toolchain_page(const Frame& f) {
    LauncherModel* m = f.m;
    // Chooses between the update wording and the first-install wording for the whole page. The
    // Back button on the media page clears the skip flag, so a skipped update is offered again on
    // return.
    const bool update = m->toolchain_installed && m->toolchain_update_available && !m->toolchain_update_skipped;
    ImGui::TextColored(f.t.accent, "%s", update ? "Toolchain update" : "Build tools");
    char line[400];
    // Both formats take the title as their single argument, so a reworded one must keep exactly
    // one %s.
    std::snprintf(line, sizeof line,
                  update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                           "install for this session, or install from an offline zip."
                         : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                           "(cmake-clang-v1), or provide a matching zip for offline setup.",
                  f.title);
    hint(f, line);
    gap(12);
    ImGui::TextUnformatted("1. Portable toolchain");
    hint(f, "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
            "asset from the repo below).");
    // Shown for an update or once either version is known; a version that is still unknown appears
    // as a dash.
    if (update || m->toolchain_version[0] || m->toolchain_latest[0]) {
        gap(4);
        std::snprintf(line, 160, "Installed: %s   Latest: %s", m->toolchain_version[0] ? m->toolchain_version : "\xE2\x80\x94",
                      m->toolchain_latest[0] ? m->toolchain_latest : "\xE2\x80\x94");
        ImGui::TextColored(update ? f.t.warn : f.t.ok, "%s", line);
    }
    gap(4);
    ImGui::TextColored(f.t.text_dim, "Source / manual download:");
    ImGui::SameLine();
    link(f, "Brennock/ostrel-toolchains", kToolchainRepoUrl);
    gap(6);
    bool download = m->toolchain_auto_download != 0;
    // The part after ## is not displayed but counts towards the ImGui ID, which keeps these
    // captions distinct from similar ones elsewhere in the popup.
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &download)) {
        m->toolchain_auto_download = download ? 1 : 0;
        // Choosing the download drops the old message, which may concern a zip that no longer
        // matters. Unticking leaves the message in place.
        if (download) m->status_message[0] = '\0';
    }
    if (!download) {
        gap(8);
        ImGui::TextUnformatted("Toolchain zip");
        hint(f, "Select a cmake-clang-v1-*.zip from Brennock/ostrel-toolchains releases.");
        link(f, "Open ostrel-toolchains releases", kToolchainReleasesUrl);
        gap(4);
        mark(f, m->toolchain_zip_path[0] != '\0');
        if (m->toolchain_zip_path[0])
            path_text(m->toolchain_zip_path, 320, f.t.text);
        else
            ImGui::TextColored(f.t.text_dim, "(none selected)");
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))) {
            PickRequest request;
            request.title = "Select cmake-clang-v1 toolchain zip";
            request.patterns = {"*.zip"};
            request.filter_description = "Toolchain zip archives";
            request.start_path = m->toolchain_zip_path;
            request.embedded = true;
            // Captures the model pointer and not the Frame, which lives on the stack of a single
            // draw call and would dangle if the callback ran later. A null path leaves the earlier
            // selection and message untouched.
            request.on_result = [m](const char* path) {
                if (!path) return;
                launcher_text::copy(m->toolchain_zip_path, path);
                m->status_message[0] = '\0';
            };
            ui_pick(m, std::move(request));
        }
        ImGui::PopStyleVar();
    }
    status_lines(f);
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    ImGui::BeginDisabled(!can);
    // The result is kept until after EndDisabled, so the disabled block is closed before the click
    // can start a job and end the popup.
    const bool next = ImGui::Button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34));
    ImGui::EndDisabled();
    if (!can) compat::item_tooltip("Enable automatic download or select a toolchain zip", compat::TooltipDelay::None);
    if (next) {
        launcher_model_start_ensure_toolchain(m);
        // If the start call left no job running, the page simply carries on drawing, and
        // status_lines can show any message on the next pass.
        if (hand_over_to_progress(f)) return true;
    }
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        compat::item_tooltip("Keep the installed toolchain for this session.");
    }
    quit_button(f);
    return false;
}

void media_heading(const Frame& f) {
    char line[512];
    // A needed rebuild takes precedence over plain confirmation, so this branch requires regen to
    // be false. The final branch is left for a setup that needs neither.
    if (f.confirm_only && !f.regen) {
        std::snprintf(line, sizeof line, f.m->bios_supported ? "Confirm BIOS and %s" : "Confirm %s", f.noun);
        ImGui::TextColored(f.t.accent, "%s", line);
        // The PlayStation text names the game title, while the two texts after it name the media
        // noun, so each call passes a different argument.
        if (f.kind == SetupConsoleKind::PlayStation && f.m->bios_supported)
            std::snprintf(line, sizeof line,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                          "were cleared from settings.",
                          f.title);
        else if (f.m->bios_supported)
            std::snprintf(line, sizeof line,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                          "previous picks were cleared from settings.",
                          f.noun);
        else
            std::snprintf(line, sizeof line,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                          "cleared from settings.",
                          f.noun);
    } else if (f.regen) {
        ImGui::TextColored(f.t.accent, "Rebuild required for this BIOS");
        std::snprintf(line, sizeof line,
                      "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild "
                      "to compile this one in (you need a disc image for that), or switch back to OpenBIOS to play "
                      "now.",
                      f.title);
    } else {
        ImGui::TextColored(f.t.accent, "Setup required");
        // Every format chosen in the switch is filled with the title and then the noun, so each
        // needs two %s in that order. With the fallbacks this one starts "this game needs a
        // playable ROM".
        const char* other = "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                            "this dump).";
        const char* format = other;
        switch (f.kind) {
            // Cases that test bios_supported keep the general format when it is false, so a
            // console without BIOS support is never told to supply one.
            case SetupConsoleKind::PlayStation:
                if (f.m->bios_supported) format = "%s needs a %s to launch. You must legally own the dumps.";
                break;
            case SetupConsoleKind::Gba:
                if (f.m->bios_supported)
                    format = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                             "below (you must legally own these dumps).";
                break;
            case SetupConsoleKind::Snes:
                format = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                         "legally own this dump).";
                break;
            case SetupConsoleKind::Other:
                if (f.m->bios_supported)
                    format = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                             "legally own these dumps).";
                break;
        }
        std::snprintf(line, sizeof line, format, f.title, f.noun);
    }
    hint(f, line);
}

void bios_step(const Frame& f) {
    LauncherModel* m = f.m;
    const bool psx = f.kind == SetupConsoleKind::PlayStation;
    const bool gba = f.kind == SetupConsoleKind::Gba;
    ImGui::TextUnformatted(gba ? "1. GBA BIOS (required)" : psx ? "1. PlayStation BIOS (optional)" : "1. BIOS");
    if (gba) {
        char line[256];
        // %.8s prints only the first eight characters of the expected hash, enough to compare by
        // eye with a dump.
        std::snprintf(line, sizeof line,
                      "Browse for your gba_bios.bin dump (16 KB, SHA-1 %.8s\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game "
                      "Boy Advance). Setup packages do not ship a redistributable GBA BIOS.",
                      corvane::kBuildBiosSha1);
        hint(f, line);
    } else {
        hint(f, psx ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
                    : "Browse for a BIOS image required by this console.");
    }
    // The mark follows bios_ok and not the path, so a selected file can still read "Needed", and
    // an empty path can read "OK".
    mark(f, m->bios_ok != 0);
    if (m->settings.bios_path[0])
        path_text(m->settings.bios_path, 300, f.t.text);
    else
        ImGui::TextColored(f.t.text_dim, "%s", psx ? "OpenBIOS" : "(none selected)");
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32)))
        request_bios_picker(m,
                            gba   ? "Select GBA BIOS (gba_bios.bin)"
                            : psx ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                  : "Select BIOS file",
                            true);
    if (psx) {
        ImGui::SameLine();
        // Read once so that the disabled state and the tooltip agree, even if the click below
        // changes the path in the same frame.
        const bool set = m->settings.bios_path[0] != '\0';
        ImGui::BeginDisabled(!set);
        if (ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        compat::item_tooltip(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
    }
    ImGui::PopStyleVar();
    // Every status text is shown here; the model's warning test only decides its colour.
    if (m->bios_status[0])
        wrapped(f, m->bios_status, launcher_model_bios_status_is_warning(m) ? f.t.warn : f.t.text_dim);
    gap(12);
}

// The single-file form of the step, used when the model reports fewer than two discs. It joins the
// file row, the disc verdict and a note about track images.
void game_step(const Frame& f) {
    LauncherModel* m = f.m;
    const bool psx = f.kind == SetupConsoleKind::PlayStation;
    char line[768];
    std::snprintf(line, sizeof line, "%d. %s image", f.game_step, f.noun);
    ImGui::TextUnformatted(line);
    if (psx) {
        std::snprintf(line, sizeof line,
                      "NOTE: vintrel games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                      "official re-release image (.car, e.g. from %s). Note the number of tracks required by this "
                      "project; multitrack discs are often Redump-formatted dumps. You can generate your own from the "
                      "original disc with redumper (%s). You cannot convert a single-track .bin or .iso to multitrack.",
                      kStoreRerelease, kRedumperUrl);
        hint(f, line);
        link(f, "Open redumper", kRedumperUrl);
    } else {
        hint(f, f.kind == SetupConsoleKind::Gba    ? "Select your verified Game Boy Advance ROM (.gba)."
                : f.kind == SetupConsoleKind::Snes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                   : "Select your game ROM file.");
    }
    // A set path is not enough for "OK": the size label must differ from "--", and on disc
    // consoles the verdict must be neither 0 nor 3.
    const bool needed = !m->rom_set || std::strcmp(m->rom_size_label, "--") == 0 ||
                        (f.disc_console && (m->disc_verdict == 0 || m->disc_verdict == 3));
    mark(f, !needed);
    path_text(m->rom_set && m->rom_path[0] ? m->rom_path : "(none selected)", 360, f.t.text);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    char caption[96];
    std::snprintf(caption, sizeof caption, "Browse %s##setup", f.noun);
    if (ImGui::Button(caption, ImVec2(128, 32))) {
        char title[160];
        std::snprintf(title, sizeof title, psx ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", f.noun);
        const LauncherSystemProfile* sp = m->system_profile;
        // Patterns, count and filter text are taken from the profile together or not at all, so
        // the picker never gets a count without its patterns.
        const bool patterns = sp && sp->file_patterns && sp->file_pattern_count >= 1;
        request_rom_picker(m, title, patterns ? sp->file_patterns : nullptr, patterns ? sp->file_pattern_count : 0,
                           patterns ? sp->file_filter_text : nullptr, true);
    }
    ImGui::PopStyleVar();
    if (f.disc_console) draw_verdict_block(m, f.t, ImGui::GetContentRegionAvail().x);
    if (psx && m->rom_set && m->rom_path[0]) {
        // Finds the last dot, so "Game v1.1.BIN" yields ".BIN". The comparison skips the dot and
        // ignores case, and the warning prints the extension as it was typed.
        const char* dot = std::strrchr(m->rom_path, '.');
        if (dot && (launcher_text::equal_ci(dot + 1, "bin") || launcher_text::equal_ci(dot + 1, "img"))) {
            std::snprintf(line, sizeof line,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          dot);
            wrapped(f, line, f.t.warn);
        }
    }
}

// Replaces game_step when there are two or more discs, with one row per disc. The located count
// drives the heading colour and decides whether the sibling search is available.
void discs_step(const Frame& f, int discs) {
    LauncherModel* m = f.m;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::Text("%d. Disc images (%d)", f.game_step, discs);
    const int ready = launcher_model_discs_ready_count(m);
    ImGui::TextColored(ready == discs ? f.t.ok : f.t.warn, "%d of %d located", ready, discs);
    ImGui::SameLine();
    ImGui::TextColored(f.t.text_dim, "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(f.t.text_dim, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::Text("vintrel games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                    "re-release image (.car, e.g. from %s).\n\nA single-track .bin or .iso cannot be converted to "
                    "multitrack. Redump-style dumps are the usual source; you can make your own from the original disc "
                    "with redumper (%s).\n\nAlways point Generate at the .cue when one exists.",
                    kStoreRerelease, kRedumperUrl);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    // Sized to fit all rows without scrolling: with 8 px padding, 23 px rows and 3 discs it is 16
    // + 69 = 85 px.
    const float height = 2 * style.WindowPadding.y + discs * ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < discs; ++i) {
            // Each row has a button with the same caption, so the row index is pushed to give each
            // one its own ID.
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(launcher_model_disc_label(m, i));
            ImGui::SameLine(72);
            // Holds back 100 px of the row: 88 for the Browse button and the rest as space before
            // it.
            const float area = ImGui::GetContentRegionAvail().x - 100;
            const char* suggested = launcher_model_disc_suggested_name(m, i);
            // A located disc shows its path, with the full text as tooltip since the row may
            // shorten it. Otherwise the suggested file name appears dimmed, to tell the user what
            // to look for.
            if (launcher_model_disc_ready(m, i)) {
                path_text(launcher_model_disc_path(m, i), area, f.t.text);
                compat::item_tooltip(launcher_model_disc_path(m, i));
            } else if (suggested && suggested[0]) {
                path_text(suggested, area, f.t.text_dim);
                char tip[320];
                std::snprintf(tip, sizeof tip, "Look for a file named:\n%s", suggested);
                compat::item_tooltip(tip);
            } else {
                ImGui::TextColored(f.t.text_dim, "(not selected)");
            }
            ImGui::SameLine();
            const float right = ImGui::GetWindowContentRegionMax().x - 88;
            // Right-aligns the button but only ever moves the cursor forward, so it can't be
            // placed on top of a long name.
            if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                char title[160];
                // The label is cut to 95 characters so that the ending with the accepted
                // extensions always fits: 7 + 95 + 22 is 124, below the 160 byte buffer.
                std::snprintf(title, sizeof title, "Select %.95s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
                request_disc_slot_picker(m, i, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)",
                                         true);
            }
            ImGui::PopID();
        }
    }
    // Sits outside the if because ImGui requires EndChild after every BeginChild, even one that
    // returned false.
    ImGui::EndChild();
    // The search needs one located disc to start from and at least one still to find. With three
    // discs it is enabled at 1 or 2 located and disabled at 0 or 3.
    const bool can = ready >= 1 && ready < discs;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button("Find other discs", ImVec2(150, 28))) {
        // The outcome goes into job_detail, which status_lines draws further down the same page,
        // so it appears in the same frame as the click.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->job_detail, sizeof m->job_detail, "Located %d more disc image(s).", found);
        else
            launcher_text::copy(m->job_detail,
                                "No sibling disc images found next to the one you picked -- browse for them.");
    }
    ImGui::EndDisabled();
    if (ready == 0) compat::item_tooltip("Pick one disc first, then this looks for the rest.", compat::TooltipDelay::None);
}

// The preparation step; true when a job started (the popup is then ended).
bool prepare_step(const Frame& f) {
    LauncherModel* m = f.m;
    const bool psx = f.kind == SetupConsoleKind::PlayStation;
    gap(12);
    char line[160];
    if (!launcher_text::empty(m->prepare_step_title))
        std::snprintf(line, sizeof line, "%d. %.127s", f.prep_step, m->prepare_step_title);
    else
        std::snprintf(line, sizeof line, psx ? "%d. Generate from disc" : "%d. Convert raw dump (optional)", f.prep_step);
    ImGui::TextUnformatted(line);
    hint(f, !launcher_text::empty(m->prepare_step_hint) ? m->prepare_step_hint
            : psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                    "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                    "exists."
                  : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                    "written next to the game.");
    // The first match wins: a caption supplied by the model, then the rebuild wording when a build
    // follows the preparation, then the wording for the console.
    const char* caption = !launcher_text::empty(m->prepare_button_caption) ? m->prepare_button_caption
                          : m->build_after_prepare && m->rebuild           ? "Generate & rebuild\xE2\x80\xA6"
                          : psx                                            ? "Prepare disc\xE2\x80\xA6"
                                                                           : "Convert raw dump\xE2\x80\xA6";
    // Two ways to get the input: either the file picked in the game step is used, and must be
    // usable first, or the button opens a picker and the job starts from its callback.
    if (m->prepare_uses_selected_disc) {
        ImGui::BeginDisabled(!f.usable);
        const bool pressed = ImGui::Button(caption, ImVec2(240, 32));
        ImGui::EndDisabled();
        if (!f.usable) {
            std::snprintf(line, sizeof line, "Select a verified %s first", f.noun);
            compat::item_tooltip(line, compat::TooltipDelay::None);
        }
        if (pressed) {
            // Copies the path so that the argument stays valid even if the call rewrites the
            // model's own rom_path buffer while it sets up the job.
            const std::string path = m->rom_path;
            launcher_model_start_prepare_disc(m, path.c_str());
        }
    } else if (ImGui::Button(caption, ImVec2(240, 32))) {
        PickRequest request;
        request.embedded = true;
        if (psx) {
            request.title = "Select disc (.cue/.bin/.car)";
            request.patterns = {"*.cue", "*.bin", "*.car"};
            request.filter_description = "PlayStation disc (.cue/.bin/.car)";
        } else {
            request.title = "Select raw disc dump to convert";
            request.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
            request.filter_description = "Disc dump";
        }
        // A null path does nothing, so no job starts and the wizard stays as it was.
        request.on_result = [m](const char* path) {
            if (path) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(request));
    }
    return hand_over_to_progress(f);
}

// Explains a disabled finish button with the first reason that applies, starting with the missing
// file because the later checks mean little without one. The file text sits in a static buffer, so
// it is overwritten by the next call. Null means none of these checks matched.
const char* finish_hint(const Frame& f) {
    static char line[96];
    const LauncherModel* m = f.m;
    if (!m->rom_set || !m->rom_path[0]) {
        std::snprintf(line, sizeof line, "Select a %s first", f.noun);
        return line;
    }
    if (m->job_running) return "Wait for the current job to finish";
    if (m->bios_supported && m->bios_needs_regen) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->bios_supported && !m->bios_ok) return "BIOS check required";
    if (m->netplay_enabled && f.disc_console && !m->disc_netplay_id) return "Disc mount / track layout not accepted";
    return nullptr;
}

// The media page; true when the popup was ended (a job started, or the wizard finished).
bool media_page(const Frame& f) {
    LauncherModel* m = f.m;
    media_heading(f);
    gap(10);
    if (m->bios_supported) bios_step(f);
    const int discs = launcher_model_disc_count(m);
    if (discs < 2)
        game_step(f);
    else
        discs_step(f, discs);
    // The popup is already ended when this returns true, so the page must return at once; any
    // further item would land in the window behind it.
    if (f.prepare && prepare_step(f)) return true;
    status_lines(f);

    if (m->toolchain_step) {
        // Goes back to the toolchain page with a fresh start: the skipped update is offered again,
        // and messages from this page are cleared because both pages share them.
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            m->setup_step = 0;
            m->toolchain_update_skipped = 0;
            m->status_message[0] = '\0';
            m->job_detail[0] = '\0';
        }
        ImGui::SameLine();
    }
    // Used only when there is no preparation step on the page. With one, the finish branches below
    // apply instead.
    if (f.regen && !f.prepare) {
        // Serves as both condition and explanation: null enables the button, otherwise the text is
        // shown as its tooltip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        ImGui::BeginDisabled(blocker != nullptr);
        if (ImGui::Button("Generate & rebuild", ImVec2(220, 34))) launcher_model_setup_start_bios_regen(m);
        ImGui::EndDisabled();
        if (blocker) compat::item_tooltip(blocker, compat::TooltipDelay::None);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
        compat::item_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        // Checked after both buttons, so a rebuild started by the click above swaps to the
        // progress modal within the same frame.
        if (hand_over_to_progress(f)) return true;
    } else if (m->build_required) {
        // A required build has no finish button: setup completes by itself as soon as the model
        // allows it. The action test keeps it from finishing again once a relaunch has been
        // requested.
        if (launcher_model_can_finish_setup(m) && m->action != kActionRelaunch) {
            launcher_model_finish_setup(m);
            // Only marks the popup for closing. EndPopup is still due, which is why this path goes
            // on to return false and leaves that to the caller.
            ImGui::CloseCurrentPopup();
        }
    } else {
        char caption[64];
        if (f.confirm_only)
            std::snprintf(caption, sizeof caption, m->bios_supported ? "Confirm BIOS and %s" : "Confirm %s", f.noun);
        else
            launcher_text::copy(caption, "Continue to launcher");
        const bool can = launcher_model_can_finish_setup(m) != 0;
        ImGui::BeginDisabled(!can);
        const bool pressed = ImGui::Button(caption, ImVec2(220, 34));
        ImGui::EndDisabled();
        if (!can) compat::item_tooltip(finish_hint(f), compat::TooltipDelay::None);
        if (pressed) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    }
    quit_button(f);
    return false;
}

}  // namespace

// Looks for known fragments in the case-folded name, so new ones must be written in folded form.
// The first match wins, and a name without a match, such as "Game Boy", gives Other.
SetupConsoleKind setup_console_kind(const char* name) {
    const std::string folded = [&] {
        std::string s = launcher_text::or_empty(name);
        for (char& c : s) c = launcher_text::fold(c);
        return s;
    }();
    auto has = [&](const char* needle) { return folded.find(needle) != std::string::npos; };
    if (has("playstation") || has("psx") || has("ps1")) return SetupConsoleKind::PlayStation;
    if (has("game boy advance") || has("gba")) return SetupConsoleKind::Gba;
    if (has("super nintendo") || has("snes")) return SetupConsoleKind::Snes;
    return SetupConsoleKind::Other;
}

// Meant to be called every frame. It draws nothing unless the wizard has been offered and is
// either open or has a job running.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->setup_wizard_offered || !(m->setup_open || m->job_running)) return;
    // Polled before job_running is read, so a job that has just ended leads back to the wizard in
    // this frame rather than the next.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, t);
        return;
    }
    // Tested again because the first check also passes for a running job with the wizard closed,
    // and polling may have ended that job.
    if (!m->setup_open) return;
    // An embedded picker is drawn in place of the wizard pages, inside the same popup, so no
    // second modal has to be stacked on top.
    const bool browsing = builtin_picker_open() && builtin_picker_embedded();
    if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float width = browsing ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Minimum and maximum width are equal, 640 or 720, so auto-resize changes the height alone.
    // That is capped at 92% of the work area, about 993 px of 1080.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(width, 520.0f), 0), ImVec2(width, vp->WorkSize.y * 0.92f));
    // ImGui wants EndPopup only after a begin that returned true, so this early return must not
    // call it.
    if (!ImGui::BeginPopupModal(kWizard, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (browsing) {
        draw_builtin_rom_picker_contents(m, t, false);
        ImGui::EndPopup();
        return;
    }
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    // Filled by position, so the values must follow the field order of the struct. Swapping two
    // neighbouring bool fields would still compile and silently exchange their meaning.
    const Frame f{m,
                  t,
                  launcher_text::empty(m->title) ? "this game" : m->title,
                  launcher_text::empty(m->media_noun) ? "ROM" : m->media_noun,
                  setup_console_kind(m->console_name),
                  confirm_only,
                  launcher_model_setup_needs_bios_regen(m) != 0,
                  !confirm_only && (m->prepare_disc || m->prepare_disc_progress),
                  m->system_profile && m->system_profile->media_kind == 1,
                  m->rom_set && m->rom_path[0] && std::strcmp(m->rom_size_label, "--") != 0,
                  m->bios_supported ? 1 : 0,
                  m->bios_supported ? 2 : 1,
                  m->bios_supported ? 3 : 2,
                  ImGui::GetWindowContentRegionMax().x};
    // The toolchain page shows only when the model has that step and setup_step is 0; otherwise
    // the media page is drawn.
    const bool ended = m->toolchain_step && m->setup_step == 0 ? toolchain_page(f) : media_page(f);
    if (!ended) ImGui::EndPopup();
}

// Reached both from the wizard entry point and from hand_over_to_progress. It opens, fills and
// ends its own popup, so it must be called with the wizard's popup not begun or already ended.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!ImGui::IsPopupOpen(kProgress)) ImGui::OpenPopup(kProgress);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, FLT_MAX));
    if (!ImGui::BeginPopupModal(kProgress, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const char* title = m->job_title[0]                              ? m->job_title
                        : !launcher_text::empty(m->prepare_button_caption) ? m->prepare_button_caption
                                                                            : "Setup";
    ImGui::TextColored(t.accent, "%s", title);
    char line[256];
    std::snprintf(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  launcher_text::empty(m->title) ? "this game" : m->title);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(t.text_dim, "%s", line);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));

    char status[260];
    // Works on a local copy because the text may be shortened below, and the model's job_detail
    // has to stay whole.
    launcher_text::copy(status, m->job_detail[0] ? m->job_detail : "Working\xE2\x80\xA6");
    // Decided from the wording, with case taken into account, and before the text is shortened, so
    // a cut message keeps its warning colour.
    const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                         std::strstr(status, "DO NOT");
    const float wrap = ImGui::GetContentRegionAvail().x;
    // Room for two lines plus one pixel of slack: a 16 px line height gives 33.
    const float area = ImGui::GetTextLineHeight() * 2 + 1;
    const std::size_t length = std::strlen(status);
    if (ImGui::CalcTextSize(status, nullptr, false, wrap).y > area) {
        char probe[264];
        // The callback measures a prefix with its ellipsis already added, so the result fits as it
        // will be drawn. The probe buffer holds the worst case: 259 bytes of status, 3 for the
        // ellipsis and the terminator make 263 of 264.
        const std::size_t keep = setup_fit_prefix(status, length, [&](std::size_t n) {
            std::snprintf(probe, sizeof probe, "%.*s\xE2\x80\xA6", static_cast<int>(n), status);
            return ImGui::CalcTextSize(probe, nullptr, false, wrap).y <= area;
        });
        // Built again because the probe holds whichever length was measured last, which need not
        // be the one that was kept.
        std::snprintf(probe, sizeof probe, "%.*s\xE2\x80\xA6", static_cast<int>(keep), status);
        launcher_text::copy(status, probe);
    }
    const ImVec2 top = ImGui::GetCursorPos();
    // Wraps at the same width that was used for measuring; a different one could bring back a
    // third line.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextColored(warning ? t.warn : t.accent, "%s", status);
    ImGui::PopTextWrapPos();
    // Moves past the full two-line area whatever the text used, so the progress bar doesn't jump
    // when a message changes from one line to two.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + area));
    ImGui::Dummy(ImVec2(0, 8));
    // A negative job_progress means no fraction is known, and job_pulse is drawn instead. The
    // empty overlay text suppresses the percentage ImGui would otherwise print.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_pulse, ImVec2(-1, 14), "");
    if (m->status_message[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(t.warn, "%s", m->status_message);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
}

}  // namespace qui
