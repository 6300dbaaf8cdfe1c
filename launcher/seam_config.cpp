/*
 * Loads and saves two sections of a settings file, [Launcher] for SeamConfig and [Solar] for
 * SeamSolar, and looks up a single path in a TOML file. Loading goes through read_section, which
 * hands each pair to the caller to convert and store; a key missing from the file leaves its field
 * as it was, so defaults must be set beforehand. Saving builds the section's body as text and
 * passes it to save_section. Load and save name their keys separately, so the spellings must be
 * kept the same in both.
 */
#include "launcher/seam_config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/game_config.h"
#include "host/ini_file.h"
#include "launcher/settings_io.h"

namespace corvane_seam {

// The index is the value of SeamConfig::screen and the word is what the file holds, so reordering
// the words changes what existing settings mean.
const char* const kScreenTokens[5] = {"raw", "unlit", "frontlit", "backlit", "classic"};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_line(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    // Removing '\r' here lets files with CRLF line ends read the same as those with plain '\n'.
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Calls `pair` (key, value) for every "key = value" line of `section`; keys
// and section names compare exactly. False when the file cannot be read.
template <typename PairFn>
bool read_section(const std::string& path, std::string_view section, PairFn pair) {
    std::string contents;
    // A missing file counts as unreadable, so seam_config_load returns without touching the
    // struct.
    if (!read_settings_file(path, &contents) || !path_exists(path)) return false;
    bool inside = false;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        const std::string_view line = trim_line(std::string_view(contents).substr(at, end - at));
        // On a last line without a line break this steps past the end and stops the loop after
        // that line has been handled.
        at = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto name = corvane::ini_section_header(line);
            // A line that starts with '[' but is no valid header also closes the section. A
            // section that appears twice is read both times, and for a repeated key the last value
            // wins.
            inside = name && *name == section;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        // The split is at the first '=', so a value may contain more of them. Both views point
        // into `contents` and die with this call; `pair` must copy what it keeps.
        pair(trim_blanks(line.substr(0, eq)), trim_blanks(line.substr(eq + 1)));
    }
    return true;
}

// Decimal with an optional sign; text that does not start with a number is 0.
int to_int(std::string_view text) {
    // strtol needs a terminated string, which a view into the file does not give.
    const std::string s(text);
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    // Out-of-range numbers stick at the limits instead of wrapping: 3000000000 becomes 2147483647.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Text without a number gives 0, but "nan" and "inf" are accepted by strtof, so the caller has to
// limit the result.
float to_float(std::string_view text) {
    return std::strtof(std::string(text).c_str(), nullptr);
}

// Index 0 is left out of the search because "raw" and unknown words both end up as 0.
int screen_from_word(std::string_view word) {
    for (int i = 1; i < 5; ++i)
        if (word == kScreenTokens[i]) return i;
    return 0;
}

std::string format_float(float value) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 1.0 is saved as "1", 1.2345678 as
    // "1.23457".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// False means the settings were not saved; only a failed rewrite is also printed to stderr.
bool save_section(const std::string& path, const char* section, const std::string& body) {
    // A settings file too large to read is never rewritten.
    std::string unused;
    if (!read_settings_file(path, &unused)) return false;
    std::string error;
    if (corvane::ini_rewrite_section(path, section, body, error)) return true;
    std::fprintf(stderr, "[corvane:launcher] cannot save [%s] in %s: %s\n", section, path.c_str(),
                 error.c_str());
    return false;
}

}  // namespace

void seam_config_load(const std::string& path, SeamConfig* c) {
    if (!c) return;
    // Ties a key to the int field it fills. A new int setting needs a row in the table and a
    // matching put in seam_config_save.
    struct IntKey {
        const char* key;
        int SeamConfig::*field;
    };
    static constexpr IntKey kInts[] = {
        {"scale", &SeamConfig::scale},
        {"fullscreen", &SeamConfig::fullscreen},
        {"volume", &SeamConfig::volume},
        {"linear_filter", &SeamConfig::linear_filter},
        {"sharp_filter", &SeamConfig::sharp_filter},
        {"affine_filter", &SeamConfig::affine_filter},
        {"skip_launcher", &SeamConfig::skip_launcher},
        {"widescreen", &SeamConfig::widescreen},
        {"aspect_index", &SeamConfig::aspect_index},
        {"adaptive_view", &SeamConfig::adaptive_view},
        {"netplay_view", &SeamConfig::netplay_view},
        {"assist_tools", &SeamConfig::assist_tools},
        {"assist_fast_forward_multiplier", &SeamConfig::assist_fast_forward_multiplier},
        {"assist_rewind_key", &SeamConfig::assist_rewind_key},
        {"assist_fast_key", &SeamConfig::assist_fast_key},
        {"assist_rewind_pad", &SeamConfig::assist_rewind_pad},
        {"assist_fast_pad", &SeamConfig::assist_fast_pad},
        {"rom_patch_enabled", &SeamConfig::rom_patch_enabled},
    };
    const bool read = read_section(path, "Launcher", [&](std::string_view key, std::string_view v) {
        for (const IntKey& k : kInts)
            if (key == k.key) {
                c->*k.field = to_int(v);
                return;
            }
        if (key == "gyro_sensitivity")
            c->gyro_sensitivity = to_float(v);
        else if (key == "screen")
            c->screen = screen_from_word(v);
        else if (key == "rom_patch_path")
            c->rom_patch_path.assign(v);
    });
    // Without a readable file the caller's values stay exactly as they were, without being limited
    // either.
    if (!read) return;
    // Amounts are moved to the nearest limit, so a scale of 12 becomes 8. Modes have no nearest
    // value, so a fullscreen of 7 falls back to 0.
    c->scale = std::clamp(c->scale, 1, 8);
    c->volume = std::clamp(c->volume, 0, 100);
    if (c->screen < 0 || c->screen > 4) c->screen = 0;
    if (c->fullscreen < 0 || c->fullscreen > 2) c->fullscreen = 0;
    // NaN fails both comparisons of a clamp; it takes the lower limit.
    if (!(c->gyro_sensitivity >= 0.25f)) c->gyro_sensitivity = 0.25f;
    if (c->gyro_sensitivity > 4.0f) c->gyro_sensitivity = 4.0f;
    c->assist_tools = std::clamp(c->assist_tools, -1, 1);
    // Runs after the whole section has been read because it depends on two keys, which may come in
    // either order. Any non-zero number becomes 1, but only when there is a path to patch with.
    c->rom_patch_enabled = c->rom_patch_enabled != 0 && !c->rom_patch_path.empty() ? 1 : 0;
}

bool seam_config_save(const std::string& path, const SeamConfig& c) {
    // The value indexes kScreenTokens below, so one out of range is written as "raw". The other
    // numbers are written as they are and limited on the next load.
    const int screen = c.screen >= 0 && c.screen <= 4 ? c.screen : 0;
    std::string body;
    auto put = [&body](const char* key, const std::string& value) {
        body += key;
        body += " = ";
        body += value;
        body += '\n';
    };
    put("scale", std::to_string(c.scale));
    put("fullscreen", std::to_string(c.fullscreen));
    put("linear_filter", std::to_string(c.linear_filter));
    put("sharp_filter", std::to_string(c.sharp_filter));
    put("affine_filter", std::to_string(c.affine_filter));
    put("screen", kScreenTokens[screen]);
    put("volume", std::to_string(c.volume));
    put("skip_launcher", std::to_string(c.skip_launcher));
    put("widescreen", std::to_string(c.widescreen));
    put("aspect_index", std::to_string(c.aspect_index));
    put("adaptive_view", std::to_string(c.adaptive_view));
    put("netplay_view", std::to_string(c.netplay_view));
    put("gyro_sensitivity", format_float(c.gyro_sensitivity));
    put("assist_tools", std::to_string(c.assist_tools));
    put("assist_fast_forward_multiplier", std::to_string(c.assist_fast_forward_multiplier));
    put("assist_rewind_key", std::to_string(c.assist_rewind_key));
    put("assist_fast_key", std::to_string(c.assist_fast_key));
    put("assist_rewind_pad", std::to_string(c.assist_rewind_pad));
    put("assist_fast_pad", std::to_string(c.assist_fast_pad));
    put("rom_patch_enabled", std::to_string(c.rom_patch_enabled));
    // A line break in the path would end the line and inject keys.
    std::string patch = c.rom_patch_path;
    patch.erase(std::remove_if(patch.begin(), patch.end(),
                               [](char ch) { return ch == '\n' || ch == '\r'; }),
                patch.end());
    put("rom_patch_path", patch);
    // The body holds only the keys put above; unlike seam_solar_save, this function carries over
    // no other pairs from the old section.
    return save_section(path, "Launcher", body);
}

void seam_solar_load(const std::string& path, SeamSolar* s) {
    if (!s) return;
    // The result is ignored: with no readable file the struct keeps the caller's values. The two
    // numbers are stored without limits, and any source other than exactly "manual" becomes 0.
    read_section(path, "Solar", [&](std::string_view key, std::string_view v) {
        if (key == "zip")
            s->zip.assign(v);
        else if (key == "country")
            s->country.assign(v);
        else if (key == "source")
            s->source = v == "manual" ? 1 : 0;
        else if (key == "manual_step")
            s->manual_step = to_int(v);
        else if (key == "full_sun")
            s->full_sun = to_int(v);
    });
}

// Reads the old section first and then writes the known keys followed by the kept pairs. A file
// that cannot be read stops the save, since its unknown pairs would be lost.
bool seam_solar_save(const std::string& path, const SeamSolar& s) {
    // Unknown pairs of the old section (comments holding "=" among them)
    // follow the known ones.
    std::string kept_pairs;
    std::string contents;
    if (!read_settings_file(path, &contents)) return false;
    bool inside = false;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        std::string_view line = std::string_view(contents).substr(at, end - at);
        at = end + 1;
        if (const auto name = corvane::ini_section_header(line)) {
            // Names are matched by ini_same_name here, while read_section compares them exactly.
            inside = corvane::ini_same_name(*name, "Solar");
            continue;
        }
        const std::size_t eq = line.find('=');
        // Lines without '=' are not carried over, so plain comments and blank lines of the old
        // section are dropped.
        if (!inside || eq == std::string_view::npos) continue;
        const std::string_view key = trim_blanks(line.substr(0, eq));
        // These keys are written fresh below; keeping their old lines would leave each of them
        // twice. "# zip = 1" has the key "# zip", so it is kept.
        if (key == "zip" || key == "country" || key == "source" || key == "manual_step" ||
            key == "full_sun")
            continue;
        // The kept lines get a plain '\n', so a '\r' from a CRLF file must go first.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        kept_pairs.append(line);
        kept_pairs += '\n';
    }
    // A line break inside a value would start a new line in the section, which would then be read
    // as a pair of its own.
    auto clean = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(),
                                  [](char ch) { return ch == '\n' || ch == '\r'; }),
                   text.end());
        return text;
    };
    std::string body;
    body += "zip = " + clean(s.zip) + "\n";
    body += "country = " + clean(s.country) + "\n";
    body += std::string("source = ") + (s.source ? "manual" : "live") + "\n";
    body += "manual_step = " + std::to_string(s.manual_step) + "\n";
    body += "full_sun = " + std::to_string(s.full_sun) + "\n";
    body += kept_pairs;
    return save_section(path, "Solar", body);
}

// Returns the quoted value of `key` in `section`, made into a usable path, or "" when there is
// none. Section and key must match exactly, and an empty `section` finds keys above the first
// header.
std::string toml_path_value(const std::string& file, const std::string& section,
                            const std::string& key) {
    std::string contents;
    if (!path_exists(file) || !read_settings_file(file, &contents)) return "";
    std::string current;
    for (std::size_t at = 0; at < contents.size();) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        std::string_view line = std::string_view(contents).substr(at, end - at);
        at = end + 1;
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Takes the text between the brackets as it stands, inner blanks included. Without a
            // closing bracket the previous section stays current.
            if (close != std::string_view::npos) current.assign(line.substr(1, close - 1));
            continue;
        }
        if (current != section) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view k = line.substr(0, eq);
        while (!k.empty() && is_blank(k.back())) k.remove_suffix(1);
        if (k != key) continue;
        const std::string_view rest = line.substr(eq + 1);
        const std::size_t first = rest.find('"');
        const std::size_t last = rest.rfind('"');
        // Fewer than two quotes means no quoted string; the search goes on, so a later line with
        // the same key can still supply the value.
        if (first == std::string_view::npos || last == first) continue;
        // Backslashes are kept as they are, because no escapes are decoded.
        const std::string value(rest.substr(first + 1, last - first - 1));
        if (value.empty()) return "";
        if (std::filesystem::path(value).is_absolute()) return value;
        // A relative value is resolved with the folder of `file`, not the working directory: for
        // "/etc/a.toml" and "roms/b" the base passed is "/etc".
        return corvane::resolve_config_path(std::filesystem::path(file).parent_path().string(),
                                            value);
    }
    return "";
}

}  // namespace corvane_seam
