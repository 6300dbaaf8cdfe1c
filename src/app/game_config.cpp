/*
 * Fills the run's arguments from a small subset of TOML, read line by line. The main file is
 * applied first and may name a region; overlay files for that region, in the "config" folder
 * beside it, are then applied to the same arguments, so later values replace earlier ones. Unknown
 * sections and keys are passed over, while an invalid save type or size, or a file that cannot be
 * read, stops the load with a message.
 */
#include "app/game_config.h"

#include <filesystem>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "app/save_config.h"
#include "app/text_parse.h"
#include "platform/regular_file.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The largest n for which 240 + 2 * n fits a signed 32-bit integer: it gives 2,147,483,646.
constexpr int32_t kMaxWidescreenColumns = 1073741703;

// The line without its comment: everything from the first '#' outside double
// quotes. Quotes have no escapes; each one switches inside and outside.
std::string_view strip_comment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Quotes removed (nothing inside unescaped); "TBD" stands for no value yet.
std::string value_text(std::string raw) {
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    if (raw == "TBD") raw.clear();
    return raw;
}

// Exactly "true" or "1"; other text, such as "True" or "yes", counts as false.
bool truth(const std::string& v) {
    return v == "true" || v == "1";
}

// Applies one key at a time to the arguments. It keeps a reference to the path and raw pointers to
// the outputs, so it must not outlive the call that created it.
class TomlApplier {
  public:
    TomlApplier(const std::string& path, Args* args, std::string* region, std::string* error)
        : path_(path),
          folder_(fs::path(path).parent_path().string()),
          args_(args),
          region_(region),
          error_(error) {}

    // Returns false only for a bad save type or size.
    bool key(const std::string& section, const std::string& key, const std::string& v, int line) {
        Args& a = *args_;
        if (section == "game") {
            if (key == "short_name") a.short_name = v;
            if (key == "default_region" && region_) *region_ = v;
        } else if (section == "bios" || section == "rom") {
            const bool bios = section == "bios";
            // An empty path leaves the earlier value in place, whereas an empty digest or checksum
            // below clears it.
            if (key == "path" && !v.empty())
                (bios ? a.bios_path : a.rom_path) = resolve_config_path(folder_, v);
            if (key == "sha1") (bios ? a.bios_sha1 : a.rom_sha1) = lower_ascii(v);
            if (key == "crc32")
                (bios ? a.bios_crc32 : a.rom_crc32) = v.empty() ? 0 : parse_hex_u32(v);
            if (bios && key == "hle") a.bios_hle = truth(v);
            if (bios && key == "hle_keep_intro") a.bios_hle_keep_intro = truth(v);
            if (bios && key == "skip_intro") a.bios_skip_intro = truth(v) ? 1 : 0;
        } else if (section == "save") {
            if (key == "path" && !v.empty()) a.save_path = resolve_config_path(folder_, v);
            if (key == "type" && !v.empty()) {
                gba::SaveType type;
                if (!parse_save_type(v, &type))
                    return fail("invalid [save].type value \"" + v + "\" in " + where(line) +
                                " (expected sram|eeprom|flash512|flash1m)");
                a.save_type = type;
            }
            if (key == "size" && !v.empty() && !parse_u64(v, &a.save_size))
                return fail("invalid [save].size value in " + where(line));
        } else if (section == "video") {
            int32_t n = 0;
            if (key == "screen") a.screen = v;
            // A width below 240 or one that does not parse is ignored without an error. Both keys
            // set the same field, so the later line wins; widescreen = 24 gives 240 + 48 = 288.
            if (key == "view_width" && parse_int(v, &n) && n >= 240) a.view_width = n;
            if (key == "widescreen" && parse_int(v, &n) && n >= 0 && n <= kMaxWidescreenColumns)
                a.view_width = 240 + 2 * n;
            if (key == "resize_view") a.resize_view = truth(v);
            if (key == "sharp_filter") a.sharp_filter = truth(v);
            if (key == "affine_filter") a.affine_filter = truth(v);
        } else if (section == "audio") {
            if (key == "shadow") a.audio_shadow = truth(v);
        }
        return true;
    }

  private:
    std::string where(int line) const { return path_ + ":" + std::to_string(line); }
    bool fail(std::string message) {
        if (error_) *error_ = std::move(message);
        return false;
    }

    const std::string& path_;
    std::string folder_;
    Args* args_;
    std::string* region_;
    std::string* error_;
};

// Looks at the entry itself and does not follow a link. A dangling link therefore counts as
// present and leads to an error on opening, instead of being skipped as absent.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

}  // namespace

// Works on the text alone, without touching the disk: "/a/b" with "../c.sav" gives "/a/c.sav". An
// absolute value ignores the folder.
std::string resolve_config_path(const std::string& folder, const std::string& value) {
    const fs::path v(value);
    const fs::path joined = v.is_absolute() ? v : fs::path(folder) / v;
    return joined.lexically_normal().string();
}

// Values are assigned as lines are read, so when this returns false the lines before the failing
// one have already changed the arguments.
bool apply_toml_file(const std::string& path, Args* args, std::string* region, std::string* error) {
    // Only a regular file: a folder holds no lines, and a FIFO would hold the
    // start-up until someone wrote to it.
    std::string what;
    std::FILE* file = platform::fopen_regular_file(path, &what);
    if (!file) {
        if (error) *error = "could not open config " + path + (what.empty() ? "" : " (it is " + what + ")");
        return false;
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) != 0;) text.append(chunk, n);
    // The error flag has to be read before the file is closed, since the handle is invalid
    // afterwards.
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    std::istringstream in(text);
    TomlApplier applier(path, args, region, error);
    std::string section;
    std::string raw;
    // Blank and comment lines are counted too, so the number in an error message matches the file.
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string text = trim(strip_comment(raw));
        if (text.empty()) continue;
        // A section name holds until the next header. Inner spaces are trimmed, so "[ save ]" is
        // the same as "[save]".
        if (text.front() == '[' && text.back() == ']') {
            section = trim(std::string_view(text).substr(1, text.size() - 2));
            continue;
        }
        // Only the first '=' splits the line, so a value may contain more of them. A line without
        // one is skipped.
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(text).substr(0, eq));
        const std::string value = value_text(trim(std::string_view(text).substr(eq + 1)));
        if (!applier.key(section, key, value, line)) return false;
    }
    if (read_failed) {
        if (error) *error = "could not read config " + path;
        return false;
    }
    return true;
}

bool load_config(Args* args, std::string* error) {
    if (args->config_path.empty()) return true;
    fs::path main_file(args->config_path);
    if (!entry_exists(main_file)) {
        // Only this exact default name may be absent; any other path that does not exist is an
        // error.
        if (args->config_path == "game.toml") return true;
        if (error) *error = "config file does not exist: " + args->config_path;
        return false;
    }
    std::error_code ec;
    // An absolute path gives a plain "game.toml" a real parent folder, from which the overlay
    // folder is derived.
    const fs::path absolute = fs::absolute(main_file, ec);
    if (!ec) main_file = absolute;
    main_file = main_file.lexically_normal();

    std::string region;
    if (!apply_toml_file(main_file.string(), args, &region, error)) return false;
    if (region.empty()) return true;

    const fs::path overlays = main_file.parent_path() / "config";
    // The order runs from general to specific. With short name "my_game" and region "eu" it is
    // eu.toml, my_game_eu.toml, mygame_eu.toml. The list is complete before an overlay is read, so
    // a short name set in one does not change it.
    std::vector<std::string> names{region + ".toml"};
    if (!args->short_name.empty()) {
        names.push_back(args->short_name + "_" + region + ".toml");
        if (args->short_name.find('_') != std::string::npos) {
            std::string squeezed;
            for (const char c : args->short_name)
                if (c != '_') squeezed += c;
            names.push_back(squeezed + "_" + region + ".toml");
        }
    }
    for (const std::string& name : names) {
        const fs::path overlay = overlays / name;
        // Absent overlays are skipped, but one that exists must load. The null region means an
        // overlay cannot choose another region.
        if (entry_exists(overlay) && !apply_toml_file(overlay.string(), args, nullptr, error))
            return false;
    }
    return true;
}

}  // namespace corvane
