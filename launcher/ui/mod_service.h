// What the Mods view and the game start ask of a host's mod manager through
// its `QuarlLauncherCModCallbacks` record: filling records safely, the one
// error rule every failed call reports through, applying a lobby's mods
// before a netplay start, the search tests and list order of the two mod
// pages, switching every feature at once, and the arithmetic of integer
// options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/mod_records.h"

namespace qui {

// The record's package file extension and dialog filter, with the defaults
// ".dravix" and "Vintrel mod package (.dravix)" for a null or empty text.
const char* mod_package_extension(const QuarlLauncherCModCallbacks* record);
const char* mod_package_filter(const QuarlLauncherCModCallbacks* record);

// Feature mode: the record can list, switch and configure features.
bool mod_feature_mode(const QuarlLauncherCModCallbacks* record);

// Each zeroes the record, asks the host and terminates every text of what it
// wrote; false when the member is missing or the host reports failure.
bool mod_fill_package(const QuarlLauncherCModCallbacks* record, int index, QuarlLauncherCModPackage* out);
bool mod_fill_feature(const QuarlLauncherCModCallbacks* record, int index, QuarlLauncherCModFeature* out);
bool mod_fill_package_option(const QuarlLauncherCModCallbacks* record, const char* package_id, int index,
                             QuarlLauncherCModOption* out);
bool mod_fill_feature_option(const QuarlLauncherCModCallbacks* record, const char* package_id,
                             const char* feature_id, int index, QuarlLauncherCModOption* out);
bool mod_fill_version(const QuarlLauncherCModCallbacks* record, const char* package_id, int index,
                      QuarlLauncherCModVersion* out);
bool mod_fill_file(const QuarlLauncherCModCallbacks* record, const char* package_id, const char* feature_id,
                   int index, QuarlLauncherCModFile* out);
bool mod_fill_validation(const QuarlLauncherCModCallbacks* record, const char* package_id,
                         const char* feature_id, int index, QuarlLauncherCModDiagnostic* out);
bool mod_fill_load_failure(const QuarlLauncherCModCallbacks* record, int index, QuarlLauncherCModDiagnostic* out);

// The choices of one option, for the option rows: the package's or the
// feature's choice function bound to its ids.
struct ModChoiceSource {
    const QuarlLauncherCModCallbacks* record = nullptr;
    const char* package_id = nullptr;
    const char* feature_id = nullptr;  // null: a package option
    bool fill(const char* option_id, int index, QuarlLauncherCModChoice* out) const;
};

// The host's last-error text, or "The mod operation failed." without one.
std::string mod_error_text(const QuarlLauncherCModCallbacks* record);
// Writes that text into the model's `mod_status`.
void mod_report_error(LauncherModel* model);
void mod_set_status(LauncherModel* model, const char* text);

// Makes the joined lobby's mods ready before a netplay start, from the plain
// game path. True when the start may go ahead (no record, no such member, or
// success); false with the error in `mod_status` and the "Cannot start: %s"
// line in `netplay_status` otherwise.
bool mod_apply_lobby_mods(LauncherModel* model);

bool mod_text_matches(const char* query, const QuarlLauncherCModPackage& package);
bool mod_feature_text_matches(const char* query, const QuarlLauncherCModFeature& feature);

struct ModFeatureListItem {
    int index = 0;
    QuarlLauncherCModFeature feature{};
};
// Group, then name, then package id, then id, byte by byte.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);

// Switches every feature that is not concealed, all or nothing: a failed
// switch puts back those already switched and reports the host's error.
void set_all_mod_features(LauncherModel* model, bool on);

// The patterns of a file slot's comma-separated list (empty pieces dropped,
// nothing trimmed).
std::vector<std::string> mod_split_patterns(const char* list);

// An integer option's text as a number: `min_value` when it is not a whole
// base-10 number, 0 when empty.
std::int64_t mod_integer_parse(const char* text, std::int64_t min_value);
// The value clamped to max, raised to min and put on the step grid from min.
std::int64_t mod_integer_commit(std::int64_t value, std::int64_t min_value, std::int64_t max_value,
                                std::int64_t step);

// The tier captions and texts (tier 1 experimental, 2 developer; null otherwise).
const char* mod_tier_caption(int tier);
const char* mod_tier_text(int tier);

}  // namespace qui
