/*
 * Stands between the launcher's pages and the callbacks of a host's mod manager. The fill
 * functions wrap the calls that read records: they clear the record, check that the callback
 * exists and end the texts before a page reads them. Failures of operations come out as one line
 * in the model's mod_status. Switching all features builds on both, with a snapshot taken first so
 * that a failure can be undone. The remaining helpers, for search, order, patterns and integer
 * options, work only on their arguments, and the file keeps no state of its own between calls.
 */
#include "launcher/ui/mod_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "launcher/caption_lookup.h"
#include "launcher/fixed_text.h"
#include "launcher/mod_filters.h"
#include "launcher/model_cartridge.h"
#include "launcher/ui/fixed_format.h"

namespace qui {
namespace {

// A host may fill a text to its very end; the launcher reads only what fits.
template <std::size_t N>
void term(char (&text)[N]) {
    // Costs the last character of a text that fills its array: eight bytes "ABCDEFGH" read as
    // "ABCDEFG".
    text[N - 1] = '\0';
}

// Ends the texts of all eight slots whatever the count says, then forces the count into range
// because draw_linkified_mod_author loops up to it: 12 becomes 8 and -3 becomes 0.
void term_links(QuarlLauncherCModAuthorLink (&links)[8], int& count) {
    for (QuarlLauncherCModAuthorLink& link : links) {
        term(link.link_text);
        term(link.url);
    }
    count = std::clamp(count, 0, 8);
}

// Every text array of the record that is read must be named in its overload; one left out could
// reach strcmp or append without an end.
void terminate(QuarlLauncherCModPackage& p) {
    term(p.id), term(p.version), term(p.display_name), term(p.author), term(p.summary), term(p.license);
    term(p.project_label), term(p.project_url), term(p.notice);
    term_links(p.author_links, p.author_link_count);
}

void terminate(QuarlLauncherCModFeature& f) {
    term(f.id), term(f.package_id), term(f.package_version), term(f.package_name), term(f.display_name);
    term(f.author), term(f.description), term(f.project_label), term(f.project_url), term(f.group);
    term(f.notice);
    term_links(f.author_links, f.author_link_count);
}

void terminate(QuarlLauncherCModOption& o) {
    term(o.id), term(o.label), term(o.description), term(o.group), term(o.value);
}

void terminate(QuarlLauncherCModDiagnostic& d) {
    term(d.resource), term(d.message_text), term(d.other_package), term(d.other_feature);
}

void terminate(QuarlLauncherCModFile& f) {
    term(f.id), term(f.label), term(f.description), term(f.current_path), term(f.status);
    term(f.pattern_list), term(f.filter_text), term(f.target_kind);
}

// Neither std::string nor std::string_view may be built from a null pointer.
const char* text_or_empty(const char* t) { return t ? t : ""; }

// `haystack` contains `needle` ignoring the case of ASCII letters.
bool contains_folded(std::string haystack, const char* needle) {
    // Both texts are folded as copies, the haystack being taken by value, so the caller's query
    // keeps its case. An empty needle is found at position 0 and therefore matches.
    std::string query = text_or_empty(needle);
    for (char& c : haystack) c = launcher_text::fold(c);
    for (char& c : query) c = launcher_text::fold(c);
    return haystack.find(query) != std::string::npos;
}

}  // namespace

const char* mod_package_extension(const QuarlLauncherCModCallbacks* r) {
    return r && !launcher_text::empty(r->package_extension) ? r->package_extension : ".dravix";
}

const char* mod_package_filter(const QuarlLauncherCModCallbacks* r) {
    return r && !launcher_text::empty(r->package_filter_text) ? r->package_filter_text
                                                               : "Vintrel mod package (.dravix)";
}

// Being able to list features is not enough: without both setters the view falls back to the
// package page. The choice callback is not required here, since ModChoiceSource::fill checks for
// it on each call.
bool mod_feature_mode(const QuarlLauncherCModCallbacks* r) {
    return r && r->feature_count && r->feature_at && r->feature_option_at && r->set_feature_enabled &&
           r->set_feature_option;
}

bool mod_fill_package(const QuarlLauncherCModCallbacks* r, int index, QuarlLauncherCModPackage* out) {
    // Clearing first means that fields the host leaves alone read as empty or 0. After a failure
    // reported by the host the texts have not been ended, so callers must skip the record when
    // this returns false. The other fill functions follow the same pattern.
    std::memset(out, 0, sizeof *out);
    if (!r || !r->package_at || !r->package_at(r->user_data, index, out)) return false;
    terminate(*out);
    return true;
}

bool mod_fill_feature(const QuarlLauncherCModCallbacks* r, int index, QuarlLauncherCModFeature* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->feature_at || !r->feature_at(r->user_data, index, out)) return false;
    terminate(*out);
    return true;
}

bool mod_fill_package_option(const QuarlLauncherCModCallbacks* r, const char* package_id, int index,
                             QuarlLauncherCModOption* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->package_option_at || !r->package_option_at(r->user_data, package_id, index, out)) return false;
    terminate(*out);
    return true;
}

bool mod_fill_feature_option(const QuarlLauncherCModCallbacks* r, const char* package_id, const char* feature_id,
                             int index, QuarlLauncherCModOption* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->feature_option_at || !r->feature_option_at(r->user_data, package_id, feature_id, index, out))
        return false;
    terminate(*out);
    return true;
}

bool mod_fill_version(const QuarlLauncherCModCallbacks* r, const char* package_id, int index,
                      QuarlLauncherCModVersion* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->package_version_at || !r->package_version_at(r->user_data, package_id, index, out)) return false;
    // The version text is ended here directly, without a terminate overload.
    term(out->version);
    return true;
}

bool mod_fill_file(const QuarlLauncherCModCallbacks* r, const char* package_id, const char* feature_id, int index,
                   QuarlLauncherCModFile* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->file_at || !r->file_at(r->user_data, package_id, feature_id, index, out)) return false;
    terminate(*out);
    return true;
}

bool mod_fill_validation(const QuarlLauncherCModCallbacks* r, const char* package_id, const char* feature_id,
                         int index, QuarlLauncherCModDiagnostic* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->validation_at || !r->validation_at(r->user_data, package_id, feature_id, index, out))
        return false;
    terminate(*out);
    return true;
}

bool mod_fill_load_failure(const QuarlLauncherCModCallbacks* r, int index, QuarlLauncherCModDiagnostic* out) {
    std::memset(out, 0, sizeof *out);
    if (!r || !r->load_failure_at || !r->load_failure_at(r->user_data, index, out)) return false;
    terminate(*out);
    return true;
}

bool ModChoiceSource::fill(const char* option_id, int index, QuarlLauncherCModChoice* out) const {
    std::memset(out, 0, sizeof *out);
    if (!record) return false;
    bool filled = false;
    // The feature id alone decides which callback is asked; a feature source never falls back to
    // the package's choices.
    if (feature_id) {
        filled = record->feature_choice_at &&
                 record->feature_choice_at(record->user_data, package_id, feature_id, option_id, index, out);
    } else {
        filled = record->package_choice_at &&
                 record->package_choice_at(record->user_data, package_id, option_id, index, out);
    }
    if (!filled) return false;
    term(out->value);
    term(out->label);
    return true;
}

// Returns a copy, so the text stays valid whatever later calls do to the host's own buffer.
std::string mod_error_text(const QuarlLauncherCModCallbacks* r) {
    const char* text = r && r->last_error ? r->last_error(r->user_data) : nullptr;
    return launcher_text::empty(text) ? std::string("The mod operation failed.") : std::string(text);
}

void mod_set_status(LauncherModel* model, const char* text) {
    if (model) launcher_text::copy(model->mod_status, text);
}

void mod_report_error(LauncherModel* model) {
    if (!model) return;
    mod_set_status(model, mod_error_text(model->mod_callbacks).c_str());
}

bool mod_apply_lobby_mods(LauncherModel* model) {
    const QuarlLauncherCModCallbacks* r = model ? model->mod_callbacks : nullptr;
    // A host without this callback has nothing to prepare, so the start goes ahead.
    if (!r || !r->apply_lobby_mods) return true;
    if (r->apply_lobby_mods(r->user_data, launcher_model_rom_path(model))) return true;
    // Must come before the next line, which reads the reason back out of mod_status.
    mod_report_error(model);
    const char* why = model->mod_status[0] ? model->mod_status : "this lobby's mods could not be applied on this machine.";
    format_cut(model->netplay_status, "Cannot start: %s", why);
    return false;
}

// The fields are joined with single spaces and the query is searched as one piece, not word by
// word. With the name "Hud" and the id "hud.plus", the query "HUD hud" matches across the two.
// draw_package_details also uses this for options, by passing a package whose name and summary it
// has replaced.
bool mod_text_matches(const char* query, const QuarlLauncherCModPackage& p) {
    if (launcher_text::empty(query)) return true;
    std::string joined;
    joined.append(p.display_name).append(" ").append(p.id).append(" ").append(p.author).append(" ").append(p.summary);
    return contains_folded(std::move(joined), query);
}

bool mod_feature_text_matches(const char* query, const QuarlLauncherCModFeature& f) {
    if (launcher_text::empty(query)) return true;
    std::string joined;
    for (const char* part : {f.display_name, f.id, f.group, f.author, f.description, f.package_name, f.package_id}) {
        joined.append(part).append(" ");
    }
    joined.append(f.notice);
    // The caption is searched in its translated form. The tier is tested first because
    // mod_tier_caption returns null for other tiers, and null must not be appended.
    if (f.tier == 1 || f.tier == 2) joined.append(" ").append(launcher_i18n_text(mod_tier_caption(f.tier)));
    return contains_folded(std::move(joined), query);
}

// Usable as an ordering for std::sort: the first differing key decides, and two equal items give
// false both ways. The comparison is by byte, so "Zoom" comes before "aim".
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const QuarlLauncherCModFeature& x = a.feature;
    const QuarlLauncherCModFeature& y = b.feature;
    for (const auto& [p, q] : {std::pair<const char*, const char*>{x.group, y.group},
                               {x.display_name, y.display_name},
                               {x.package_id, y.package_id},
                               {x.id, y.id}}) {
        const int c = std::strcmp(p, q);
        if (c != 0) return c < 0;
    }
    return false;
}

// Runs in two passes: read every feature into a snapshot, then switch those that need it. The
// snapshot holds the ids and old states that the undo works from.
void set_all_mod_features(LauncherModel* model, bool on) {
    const QuarlLauncherCModCallbacks* r = model ? model->mod_callbacks : nullptr;
    if (!r || !r->feature_count || !r->feature_at || !r->set_feature_enabled) return;
    const char* done = on ? "All mod features enabled. Changes apply on PLAY."
                          : "All mod features disabled. Changes apply on PLAY.";
    const int count = r->feature_count(r->user_data);
    // Having no features counts as success and gets the same message.
    if (count <= 0) {
        mod_set_status(model, done);
        return;
    }
    std::vector<QuarlLauncherCModFeature> snapshot(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Nothing has been switched yet, so one unreadable feature can end the whole operation
        // without an undo.
        if (!mod_fill_feature(r, i, &snapshot[i])) {
            mod_report_error(model);
            return;
        }
    }
    std::vector<int> switched;
    const int target = on ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const QuarlLauncherCModFeature& f = snapshot[i];
        // Features already in the wanted state are passed over, so only those really switched land
        // in the undo list. Any nonzero enabled counts as on.
        if (launcher_mod_feature_concealed(r, &f) || (f.enabled ? 1 : 0) == target) continue;
        if (r->set_feature_enabled(r->user_data, f.package_id, f.id, target)) {
            switched.push_back(i);
            continue;
        }
        const char* why = r->last_error ? r->last_error(r->user_data) : nullptr;
        // Copied before the undo, because the calls below may replace the host's last error or
        // free its text.
        const std::string kept = launcher_text::empty(why) ? std::string() : std::string(why);
        // Undone in reverse order, last switched first, each to the state in the snapshot.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
            const QuarlLauncherCModFeature& back = snapshot[*it];
            r->set_feature_enabled(r->user_data, back.package_id, back.id, back.enabled ? 1 : 0);
        }
        // If the failed switch left no text, the host is asked once more, with the default message
        // as the last resort.
        if (kept.empty())
            mod_report_error(model);
        else
            mod_set_status(model, kept.c_str());
        return;
    }
    mod_set_status(model, done);
}

std::vector<std::string> mod_split_patterns(const char* list) {
    std::vector<std::string> patterns;
    const std::string_view text = text_or_empty(list);
    std::size_t start = 0;
    // For "a,,b" the pieces start at 0, 2 and 3: "a" is kept, the empty one at 2 is dropped, "b"
    // runs to the end, and start becomes 5, past the size of 4, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        if (comma > start) patterns.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return patterns;
}

std::int64_t mod_integer_parse(const char* text, std::int64_t min_value) {
    if (launcher_text::empty(text)) return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would spoil
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // The whole text must be used up: "12x" stops at the x and gives min_value, as does a number
    // too large for 64 bits.
    if (errno != 0 || end == text || *end != '\0') return min_value;
    return v;
}

std::int64_t mod_integer_commit(std::int64_t value, std::int64_t min_value, std::int64_t max_value,
                                std::int64_t step) {
    // A step of 0 would make the remainder below a division by zero.
    if (step <= 0) step = 1;
    value = std::max(std::min(value, max_value), min_value);
    // Unsigned because the distance between two 64-bit values may not fit a signed one. With min
    // -5, step 10 and value 12 the offset is 17, the remainder 7 and the result 5. Rounding goes
    // down towards min, so the result never leaves the range, but a max off the grid cannot be
    // reached: with max 20 the highest value is 15.
    const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(min_value);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) - offset % static_cast<std::uint64_t>(step));
}

// Callers must be ready for null, which stands for every tier but 1 and 2.
const char* mod_tier_caption(int tier) {
    return tier == 1 ? "EXPERIMENTAL" : tier == 2 ? "DEVELOPER" : nullptr;
}

const char* mod_tier_text(int tier) {
    if (tier == 1)
        return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
               "looks wrong.";
    if (tier == 2)
        return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- "
               "you are seeing it because this is a local build.";
    return nullptr;
}

}  // namespace qui
