/*
 * Keeps one constant description per console and selects the one that fits a host's profile. Each
 * table is plain static data pointing at the button, panel, screen and file lists defined before
 * it, so several consoles can share one list. Lookup walks a name map first and falls back to the
 * profile's feature flags when no name fits, so it returns a table even for a null profile. The
 * result points at static storage: callers must not free it and may keep it. The header's extern
 * declarations give these const objects external linkage, so it must be included before they are
 * defined.
 */
#include "launcher/system_profile.h"

#include <cstring>
#include <string_view>

#include "launcher/fixed_text.h"
#include "launcher/launcher_profile.h"

namespace {

// In the button lists here, game_index equals the row's position, 0 to 23 in this one. Moving or
// inserting a row without renumbering breaks that match.
constexpr LauncherButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},           {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},        {"Cross", 6},          {"Square", 7},
    {"L1", 8},           {"L2", 9},            {"R1", 10},            {"R2", 11},
    {"L3", 12},          {"R3", 13},           {"Start", 14},         {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22},  {"R-Stick Right", 23},
};
// Four tables share this list: SNES, NDS, smsgg and vb. An edit made for one of them changes the
// buttons of all four.
constexpr LauncherButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// The numbering differs per console: index 0 is A here but Up in the other lists, so an index
// means nothing without its own table.
constexpr LauncherButton kN64Buttons[] = {
    {"A", 0},        {"B", 1},           {"Z", 2},           {"Start", 3},
    {"D-Pad Up", 4}, {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7},
    {"L", 8},        {"R", 9},           {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12},  {"C-Right", 13},    {"Stick Up", 14},   {"Stick Down", 15},
    {"Stick Left", 16}, {"Stick Right", 17},
};
// The order matters to kGenesisPadTypes: the first eight rows, Up to Start, are as many as the
// 3-button pad counts, and X, Y, Z and Mode complete the twelve of the 6-button pad.
constexpr LauncherButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
// L and R sit before Start, so Start is 8 here and 6 in kNesButtons; the two lists cannot stand in
// for each other.
constexpr LauncherButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
// Shared by the NES, GBC and GB tables.
constexpr LauncherButton kNesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
    {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7},
};
// Each row is id, name and button count. The counts 8 and 12 must agree with the layout of
// kGenesisButtons, whose full length is 12.
constexpr LauncherPadType kGenesisPadTypes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Panel lists end in nullptr because the table fields for them have no count beside them. A list
// without that end mark would give a reader nothing to stop at.
constexpr const char* kDashboardCommon[] = {"game", "controller", nullptr};
constexpr const char* kDashboardPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kDashboardN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kDashboardNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kControllerPanels[] = {"controller_config", nullptr};
// The GBA list is the one with a "solar" panel.
constexpr const char* kSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Used by the smsgg and vb tables as well as SNES; unlike kSettingsCommon it has no "system"
// panel.
constexpr const char* kSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kSettingsNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kSettingsCommon[] = {"video", "audio", "system", "hotkeys", nullptr};

// Screen and file lists carry no nullptr, since their tables store a count from count_of next to
// the pointer.
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
constexpr const char* kGbScreens[] = {"DMG",           "Game Boy Pocket",  "Game Boy Light",
                                      "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                      "Super Game Boy (No Border)"};

// Patterns are a star plus an extension. The same extension may appear for two consoles, as
// "*.bin" does here and for Genesis, so a pattern alone does not identify the console.
constexpr const char* kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char* kN64Files[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
// No "*.bin": that is the BIOS, which the game file browser must not offer.
constexpr const char* kGbaFiles[] = {"*.gba", "*.agb"};
constexpr const char* kNesFiles[] = {"*.nes"};
constexpr const char* kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsFiles[] = {"*.nds", "*.srl"};
constexpr const char* kSmsFiles[] = {"*.sms", "*.gg"};
constexpr const char* kVbFiles[] = {"*.vb", "*.vboy"};

// Hotkey masks: bit n offers hotkey n of the launcher's hotkey table.
constexpr int32_t kHotkeysGba = 1013;
// 181137 sets bits 0, 4, 7, 8, 9, 14, 15 and 17, so the offered hotkeys are not a contiguous
// range.
constexpr int32_t kHotkeysPsx = 181137;
// 51199 is 2047 + 16384 + 32768: bits 0 to 10 of the basic mask plus bits 14 and 15.
constexpr int32_t kHotkeysSnes = 51199;
// 2047 is 2^11 - 1, so hotkeys 0 to 10 are offered.
constexpr int32_t kHotkeysBasic = 2047;

// Takes the array by reference so that its length is deduced; passing a plain pointer fails to
// compile instead of giving a wrong count.
template <typename T, int N>
constexpr int32_t count_of(const T (&)[N]) {
    // An end mark counts too: kDashboardCommon would give 3 for two panels, so this suits only the
    // lists without nullptr.
    return N;
}

}  // namespace

// The bound 4 is also in the header's declaration, so adding a name means changing both.
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// clang-format off
const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", "psx", "Disc", kPsxButtons, count_of(kPsxButtons),
    "pad_psx.tga", "pad_psx_analog.tga", "pad_psx_digital.tga", 8, 2, 0,
    nullptr, 0, 1, nullptr, 0, 0, 0, 2, 2, nullptr, {}, 0, 0, 1, nullptr, kHotkeysPsx,
    kDashboardPsx, kSettingsPsx, kControllerPanels, nullptr, 0, kPsxFiles, count_of(kPsxFiles),
    "PlayStation disc image (.cue)", {nullptr, nullptr}, 0, nullptr, nullptr, 0};
// The values are positional and follow the member order of LauncherSystemProfile, so inserting a
// member in the middle of the struct shifts the later values of every table. The empty braces zero
// all 16 capabilities, and the 0 after the player count 2 is bind_slots, which counts as one key
// slot.
const LauncherSystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", "snes", "ROM", kSnesButtons, count_of(kSnesButtons),
    "pad_snes.tga", nullptr, nullptr, 2, 0, 0,
    nullptr, 0, 1, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysSnes,
    kDashboardCommon, kSettingsSnes, kControllerPanels, nullptr, 0, kSnesFiles, count_of(kSnesFiles),
    "Super Nintendo ROM (.sfc)", {nullptr, nullptr}, 0, nullptr, nullptr, 0};
// The only table with tpak_ports_fixed set and with a wordmark image; its dashboard list adds
// "tpak" to match.
const LauncherSystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", "n64", "ROM", kN64Buttons, count_of(kN64Buttons),
    "pad_n64.tga", nullptr, nullptr, 4, 2, 0,
    nullptr, 0, 1, nullptr, 0, 0, 1, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardN64, kSettingsCommon, kControllerPanels, nullptr, 0, kN64Files, count_of(kN64Files),
    "Nintendo 64 ROM (.z64)", {nullptr, nullptr}, 0, nullptr, "wordmark_n64.tga", 0};
// The only table with pad types and with ws_cells_offered set.
const LauncherSystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", "genesis", "ROM", kGenesisButtons, count_of(kGenesisButtons),
    "pad_genesis.tga", nullptr, nullptr, 4, 0, 0,
    kGenesisPadTypes, count_of(kGenesisPadTypes), 1, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 1, 0, 0,
    nullptr, kHotkeysBasic, kDashboardCommon, kSettingsCommon, kControllerPanels, nullptr, 0,
    kGenesisFiles, count_of(kGenesisFiles), "Genesis ROM (.bin)", {nullptr, nullptr}, 0, nullptr,
    nullptr, 0};
// Its mask 1013 is 1023 less bits 1 and 3, so those two hotkeys are not offered. This table alone
// sets audio_panel_switch and, as the last value, fixed_input_source.
const LauncherSystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", "gba", "ROM", kGbaButtons, count_of(kGbaButtons),
    "pad_gba.tga", nullptr, nullptr, 1, 0, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysGba,
    kDashboardCommon, kSettingsGba, kControllerPanels, kGbaScreens, count_of(kGbaScreens),
    kGbaFiles, count_of(kGbaFiles), "Game Boy Advance ROM (.gba .agb)", {nullptr, nullptr}, 1, nullptr,
    nullptr, 1};
// The only table that names its two renderer choices; the others leave both labels null.
const LauncherSystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", kNesButtons, count_of(kNesButtons),
    "pad_nes.tga", nullptr, nullptr, 4, 0, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardCommon, kSettingsCommon, kControllerPanels, nullptr, 0, kNesFiles, count_of(kNesFiles),
    "NES ROM (.nes)", {"Accelerated", "Software"}, 0, nullptr, nullptr, 0};
// Differs from the GB table only in its names, pad image and filter text; buttons, screens and
// file patterns are shared, so both accept .gb and .gbc files.
const LauncherSystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", "gbc", "ROM", kNesButtons, count_of(kNesButtons),
    "pad_gbc.tga", nullptr, nullptr, 1, 2, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardCommon, kSettingsCommon, kControllerPanels, kGbScreens, count_of(kGbScreens),
    kGbFiles, count_of(kGbFiles), "Game Boy Color ROM (.gbc)", {nullptr, nullptr}, 0, nullptr,
    nullptr, 0};
const LauncherSystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", "gb", "ROM", kNesButtons, count_of(kNesButtons),
    "pad_gb.tga", nullptr, nullptr, 1, 2, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardCommon, kSettingsCommon, kControllerPanels, kGbScreens, count_of(kGbScreens),
    kGbFiles, count_of(kGbFiles), "Game Boy ROM (.gb)", {nullptr, nullptr}, 0, nullptr, nullptr, 0};
// Uses the SNES button list, with a dashboard list that adds "identity".
const LauncherSystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", "nds", "ROM", kSnesButtons, count_of(kSnesButtons),
    "pad_nds.tga", nullptr, nullptr, 1, 0, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardNds, kSettingsNds, kControllerPanels, nullptr, 0, kNdsFiles, count_of(kNdsFiles),
    "Nintendo DS ROM (.nds)", {nullptr, nullptr}, 0, nullptr, nullptr, 0};
const LauncherSystemProfile kSystemProfile_smsgg = {
    "smsgg", "MASTER SYSTEM", "smsgg", "ROM", kSnesButtons, count_of(kSnesButtons),
    "pad_smsgg.tga", nullptr, nullptr, 2, 0, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardCommon, kSettingsSnes, kControllerPanels, nullptr, 0, kSmsFiles, count_of(kSmsFiles),
    "Master System ROM (.sms)", {nullptr, nullptr}, 0, nullptr, nullptr, 0};
const LauncherSystemProfile kSystemProfile_vb = {
    "vb", "VIRTUAL BOY", "vb", "ROM", kSnesButtons, count_of(kSnesButtons),
    "pad_vb.tga", nullptr, nullptr, 2, 0, 0,
    nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, {}, 0, 0, 0, nullptr, kHotkeysBasic,
    kDashboardCommon, kSettingsSnes, kControllerPanels, nullptr, 0, kVbFiles, count_of(kVbFiles),
    "Virtual Boy ROM (.vb)", {nullptr, nullptr}, 0, nullptr, nullptr, 0};
// clang-format on

namespace {

// Maps a host's console name to a table. Several names may lead to one table, as "GENESIS" and
// "SEGA GENESIS" do, so aliases need no second table.
struct NamedTable {
    const char* console_name;
    const LauncherSystemProfile* table;
};

// The order in which console names are tried; the first equal name wins.
constexpr NamedTable kTablesByName[] = {
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

}  // namespace

// Never returns null. A matching name outranks the feature flags: "Genesis" with bios_supported
// set still yields the Genesis table.
const LauncherSystemProfile* launcher_system_profile_for(const LauncherProfile* profile) {
    const char* name = profile ? profile->console_name : nullptr;
    // An empty name is treated like a missing one. Whole names are compared, so "GAME BOY COLOR"
    // cannot stop at the "GAME BOY" row.
    if (name && *name)
        for (const NamedTable& entry : kTablesByName)
            if (launcher_text::equal_ci(name, entry.console_name)) return entry.table;
    // Reached only when no name matched. One flag is enough, and a null profile makes this false,
    // which selects the SNES table.
    const bool psx_like = profile && (profile->pad_mode_offered || profile->window_size_offered ||
                                      profile->renderer_offered || profile->bios_supported ||
                                      profile->supersampling_offered);
    return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// Compares with case, unlike the console name lookup: "gb" matches the GB table, while "GB" and
// "gbc" do not. A null table, table id or argument gives false.
bool launcher_platform_is(const LauncherSystemProfile* table, const char* id) {
    return table && table->platform_id && id && std::strcmp(table->platform_id, id) == 0;
}
