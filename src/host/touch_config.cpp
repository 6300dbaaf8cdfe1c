/*
 * Loads and saves the on-screen pad's settings as one section of an INI file. Reading scans the
 * file line by line, picks out three known keys and records for each whether it was present.
 * Writing builds the section's text from the state and has the INI helper replace that section.
 */
#include "host/touch_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/ini_file.h"

namespace corvane {
namespace {

constexpr const char* kSection = "Touch";

std::string config_path(const std::string& folder) { return folder + "/config.ini"; }

// strtod/strtol over the whole value; `ok` false when nothing was read.
double read_number(const std::string& text, bool integer, bool& ok) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // pad_visible is read as a whole number, so "0.7" counts as 0 and leaves the pad hidden.
    const double v = integer ? static_cast<double>(std::strtol(begin, &end, 10)) : std::strtod(begin, &end);
    // NaN is turned away here because the clamp applied to the toggle position would let it
    // through.
    ok = end != begin && !std::isnan(v);
    return ok ? v : 0.0;
}

}  // namespace

void read_touch_section(const std::string& folder, TouchSection& out) {
    const std::string path = config_path(folder);
    ini_scan(path, [&](const IniLine& line) {
        if (!ini_same_name(line.section, kSection)) return;
        if (line.kind == IniLine::Malformed) {
            std::fprintf(stderr, "host_window: %s:%d: ignored: expected key = value\n", path.c_str(),
                         line.number);
            return;
        }
        if (line.kind != IniLine::Entry) return;
        const bool is_pad = ini_same_name(line.key, "pad_visible");
        const bool is_x = ini_same_name(line.key, "toggle_x");
        const bool is_y = ini_same_name(line.key, "toggle_y");
        // Unknown keys are skipped without a message.
        if (!is_pad && !is_x && !is_y) return;
        const std::string value(line.value);
        bool ok = false;
        const double v = read_number(value, is_pad, ok);
        if (!ok)
            std::fprintf(stderr, "host_window: %s:%d: \"%s\" is not a number; reading 0\n",
                         path.c_str(), line.number, value.c_str());
        // A value that failed to parse is still stored, as 0, and its has_ flag is still set.
        if (is_pad) {
            out.has_pad_visible = true;
            out.pad_visible = v != 0;
        } else {
            // Positions outside the range are pulled to its ends, so 1.5 becomes 1.
            const float f = std::clamp(static_cast<float>(v), 0.0f, 1.0f);
            (is_x ? out.has_toggle_x : out.has_toggle_y) = true;
            (is_x ? out.toggle_x : out.toggle_y) = f;
        }
    });
    std::fflush(stderr);
}

// Returns an empty string when neither the visibility nor a custom toggle position is to be saved.
std::string touch_section_body(const TouchConfigState& s) {
    std::ostringstream body;
    if (s.pad_visible_saved) body << "pad_visible = " << (s.pad_visible ? 1 : 0) << "\n";
    if (s.toggle_custom) {
        // The stream's default of six significant digits writes 0.1f as 0.1 rather than its longer
        // binary value.
        body << "toggle_x = " << static_cast<double>(s.toggle_x) << "\n";
        body << "toggle_y = " << static_cast<double>(s.toggle_y) << "\n";
    }
    return body.str();
}

bool save_touch_config(const std::string& folder, const TouchConfigState& state, std::string& error) {
    // Without a configuration folder there is nowhere to save, which counts as success and leaves
    // `error` as it was.
    if (folder.empty()) return true;
    return ini_rewrite_section(config_path(folder), kSection, touch_section_body(state), error);
}

}  // namespace corvane
