// The records through which a host game with a mod manager offers its mods
// to the launcher: one `QuarlLauncherCModCallbacks` of optional function
// pointers, and the fixed-size records the launcher zeroes and the host
// fills. This game supplies none; the launcher's Mods view appears only for a
// host that does.
#pragma once

#include <cstdint>

// Defines the plain records and the callback table through which a launcher lists and changes a
// host's mods. A list is read by index from 0 up to a count, which comes from a callback or from a
// record already read, and the host writes into a record the caller supplies. Text sits in fixed
// arrays, so a record can be copied whole and holds no pointer to free. Ids read from one record
// are passed to later calls to name the same package, feature, option or file.
struct QuarlLauncherCModAuthorLink {
    char link_text[64];
    char url[256];
};

struct QuarlLauncherCModPackage {
    char id[96];
    char version[32];
    char display_name[128];
    char author[96];
    QuarlLauncherCModAuthorLink author_links[8];
    int author_link_count;
    char summary[512];
    char license[64];
    char project_label[128];
    char project_url[256];
    char notice[256];
    int enabled;
    int option_count;
    int removable;
    int has_notice;
};

// Carries its package's id, version and name, so a feature can be matched to its package without
// another call. The package filter compares `package_id` alone, whatever the version.
struct QuarlLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char display_name[128];
    char author[96];
    QuarlLauncherCModAuthorLink author_links[8];
    // Must stay within 0 to 8, the length of the array above.
    int author_link_count;
    char description[512];
    char project_label[128];
    char project_url[256];
    char group[96];
    char notice[256];
    int enabled;
    int option_count;
    int has_notice;
    int camera_input;
    int hidden_when_off;  // listed only while enabled; concealed on request
    int tier;             // 0 none, 1 experimental, 2 developer
};

// Serves packages and features alike. The value is text whatever its kind, and the option setters
// take text too, while the limits and step are 64-bit integers.
struct QuarlLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[256];
    int value_kind;  // 0 switch, 1 choice, 3 text, other integer
    int64_t min_value;
    int64_t max_value;
    int64_t step;
    int choice_count;
    int locked;
};

struct QuarlLauncherCModChoice {
    char value[128];
    char label[128];
};

struct QuarlLauncherCModVersion {
    char version[32];
    int current;
};

// Shared by `validation_at`, which is asked about a package and feature, and `load_failure_at`,
// which takes only an index.
struct QuarlLauncherCModDiagnostic {
    int severity;
    char resource[192];
    char message_text[512];
    char other_package[96];
    char other_feature[96];
};

struct QuarlLauncherCModFile {
    char id[96];
    char label[128];
    char description[512];
    char current_path[256];
    unsigned char host_data[768];
    char status[256];
    char pattern_list[128];
    char filter_text[128];
    int required;
    int verified;
    char target_kind[64];
};

// Function pointers may be null. The filters test both `feature_count` and `feature_at` before
// calling either.
struct QuarlLauncherCModCallbacks {
    // Goes back to the host as the first argument of each call, which lets plain function pointers
    // reach its own state.
    void* user_data;
    int (*package_count)(void* ud);
    int (*package_at)(void* ud, int index, QuarlLauncherCModPackage* out);
    int (*package_option_at)(void* ud, const char* package_id, int index, QuarlLauncherCModOption* out);
    int (*package_choice_at)(void* ud, const char* package_id, const char* option_id, int index,
                             QuarlLauncherCModChoice* out);
    int (*package_version_count)(void* ud, const char* package_id);
    int (*package_version_at)(void* ud, const char* package_id, int index, QuarlLauncherCModVersion* out);
    int (*install_package)(void* ud, const char* path);
    int (*remove_package)(void* ud, const char* package_id, const char* version);
    int (*set_package_enabled)(void* ud, const char* package_id, int enabled);
    int (*select_package_version)(void* ud, const char* package_id, const char* version);
    int (*set_package_option)(void* ud, const char* package_id, const char* option_id, const char* value);
    int (*apply_for_launch)(void* ud, const char* game_path);
    const char* (*last_error)(void* ud);
    int (*feature_count)(void* ud);
    // A return of 0 means no record was delivered; the filters skip that index and go on with the
    // next.
    int (*feature_at)(void* ud, int index, QuarlLauncherCModFeature* out);
    int (*feature_option_at)(void* ud, const char* package_id, const char* feature_id, int index,
                             QuarlLauncherCModOption* out);
    int (*feature_choice_at)(void* ud, const char* package_id, const char* feature_id, const char* option_id,
                             int index, QuarlLauncherCModChoice* out);
    int (*set_feature_enabled)(void* ud, const char* package_id, const char* feature_id, int enabled);
    int (*set_feature_option)(void* ud, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);
    int (*validation_count)(void* ud, const char* package_id, const char* feature_id);
    int (*validation_at)(void* ud, const char* package_id, const char* feature_id, int index,
                         QuarlLauncherCModDiagnostic* out);
    const char* package_extension;
    const char* package_filter_text;
    int (*apply_lobby_mods)(void* ud, const char* game_path);
    int (*file_count)(void* ud, const char* package_id, const char* feature_id);
    int (*file_at)(void* ud, const char* package_id, const char* feature_id, int index, QuarlLauncherCModFile* out);
    int (*set_file)(void* ud, const char* package_id, const char* feature_id, const char* file_id, const char* path);
    int (*load_failure_count)(void* ud);
    int (*load_failure_at)(void* ud, int index, QuarlLauncherCModDiagnostic* out);
    // A plain flag, not a function. Nonzero takes features marked `hidden_when_off` off the list,
    // even enabled ones.
    int conceal_hidden_features;
};
