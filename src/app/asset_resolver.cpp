/*
 * Turns a path and an AssetRule into a loaded, checked image or a printable reason for refusing
 * it. resolve_asset runs the search and hands each candidate to load_and_validate, which checks
 * the size first and the digests after reading; validate_asset_path applies the same checks to one
 * path without searching. The result carries the outcome: ok with data, ok with a warning to be
 * shown, or an error. The path helpers tie the remembered-path file to the program's folder, so
 * what write_cache stores in one run is what read_remembered_path offers in the next.
 */
#include "app/asset_resolver.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/string_format.h"
#include "gba/digest.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Steps through the packed texts by their lengths plus one for each NUL. For "ROM\0*.gba\0" as a
// literal, the description moves the pointer 4, the patterns 6, and it then stands on the
// literal's own final NUL, which ends the loop. A filter that is not null but starts with an empty
// text gives an empty list, not the all-files entry.
std::vector<platform::FileFilter> filters_of(const char* filter) {
    std::vector<platform::FileFilter> out;
    if (!filter) return {{"All Files", "*.*"}};
    while (*filter) {
        platform::FileFilter f;
        f.description = filter;
        filter += f.description.size() + 1;
        f.patterns = filter;
        if (f.patterns.empty()) break;  // a description without patterns ends the list
        filter += f.patterns.size() + 1;
        out.push_back(std::move(f));
    }
    return out;
}

// A std::string must not be built from a null pointer, so a rule without a title becomes empty
// text here.
std::string title_of(const AssetRule& rule) {
    return rule.title ? rule.title : "";
}

// Any kind of entry counts, directories included. The error_code form makes a path that cannot be
// examined count as absent instead of throwing.
bool entry_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec)) && !ec;
}

class DesktopPrompter final : public AssetPrompter {
  public:
    platform::FilePick pick_file(const std::string& prompt,
                                 const std::vector<platform::FileFilter>& filters) override {
        return platform::open_file_dialog(prompt, filters);
    }
    void show_message(platform::MessageIcon icon, const std::string& caption,
                      const std::string& text) override {
        platform::show_message_box(icon, caption, text);
    }
};

}  // namespace

AssetPrompter& desktop_asset_prompter() {
    // Built on the first call and kept until the program exits, so the reference handed out stays
    // valid for any caller.
    static DesktopPrompter prompter;
    return prompter;
}

namespace {

// The messages of the first whole-file reader ...
std::string first_form_error(ReadFailure failure, const std::string& path,
                             const std::string& what) {
    switch (failure) {
        case ReadFailure::Open:
            return "open failed: " + path + (what.empty() ? "" : " is " + what);
        case ReadFailure::Size:
            return "ftell failed: " + path;
        case ReadFailure::Read:
            return "short read: " + path;
        case ReadFailure::None:
            break;
    }
    return {};
}

// ... and of the run loop's.
std::string second_form_error(ReadFailure failure, const std::string& path,
                              const std::string& what) {
    switch (failure) {
        case ReadFailure::Open:
            return "could not open " + path + (what.empty() ? "" : " (it is " + what + ")");
        case ReadFailure::Size:
            return "could not stat " + path;
        case ReadFailure::Read:
            return "could not read " + path;
        case ReadFailure::None:
            break;
    }
    return {};
}

}  // namespace

// The error text is written only on failure and is not cleared on success. A caller that uses it
// to tell a failure from empty data must pass in an empty string.
std::vector<uint8_t> read_file(const std::string& path, std::string* error) {
    std::vector<uint8_t> data;
    std::string what;
    const ReadFailure failure = read_whole_file(path, &data, &what);
    if (failure != ReadFailure::None && error) *error = first_form_error(failure, path, what);
    return data;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::string what;
    const ReadFailure failure = read_whole_file(path, out, &what);
    if (failure != ReadFailure::None && error) *error = second_form_error(failure, path, what);
    return failure == ReadFailure::None;
}

SharedImage read_image_file(const std::string& path, std::string* error) {
    ReadFailure failure = ReadFailure::None;
    std::string what;
    SharedImage image = read_image(path, &failure, &what);
    if (!image && error) *error = second_form_error(failure, path, what);
    return image;
}

fs::path program_folder(const std::string& program_path) {
    const fs::path program(program_path);
    // A bare program name such as "game" has no parent path and so gives the working folder.
    if (program_path.empty() || !program.has_parent_path()) return ".";
    std::error_code ec;
    const fs::path absolute = fs::absolute(program, ec);
    if (ec) return program.parent_path();
    // "sub/../" and links resolved, so that paths shown to the player name
    // the folder plainly.
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    // When links cannot be resolved, the absolute but unresolved folder still serves.
    return ec ? absolute.parent_path() : folder;
}

fs::path side_file_path(const std::string& program_path, const char* override_name,
                        const char* default_name) {
    // A null and an empty override both select the default name.
    const fs::path name(override_name && *override_name ? override_name : default_name);
    return name.is_absolute() ? name : program_folder(program_path) / name;
}

std::string read_remembered_path(const fs::path& file) {
    // A path is a line of a few hundred bytes; a first line longer than this
    // is no remembered path (and a huge corrupt file is never read whole).
    constexpr std::size_t kMaxLine = 4096;
    // Binary mode passes carriage returns through unchanged; the trimming below removes them from
    // the end of the line.
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // One byte more than the limit is requested, so that a line of exactly the limit can be told
    // from a longer one. A shorter file fails the full read, but gcount still gives the bytes that
    // arrived.
    std::string line(kMaxLine + 1, '\0');
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = line.find('\n');
    // Without a newline, 4096 bytes pass as a last line that lacks its end, while 4097 prove the
    // line too long.
    if (end == std::string::npos && line.size() > kMaxLine) return {};
    if (end != std::string::npos) line.resize(end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\n'))
        line.pop_back();
    if (line.empty()) return {};
    const fs::path remembered(line);
    if (remembered.is_absolute()) return line;
    std::error_code ec;
    // The file's own path is made absolute first, so the result does not depend on the working
    // folder. For example, "../roms/a.gba" in /opt/app/rom.cfg gives /opt/roms/a.gba.
    fs::path folder = fs::absolute(file, ec).parent_path();
    if (ec) folder = file.parent_path();
    return (folder / remembered).lexically_normal().string();
}

void write_cache(const std::string& file, const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    const std::string text = (ec ? fs::path(path) : absolute.lexically_normal()).string() + "\n";
    platform::replace_file(file, text.data(), text.size(), platform::Durability::Rename);
}

AssetResult load_and_validate(const std::string& path, const AssetRule& rule) {
    AssetResult r;
    r.path = path;
    const std::string title = title_of(rule);
    // Fills the result being built and returns a copy. Both uses come before data is set, so a
    // size rejection carries no bytes.
    auto size_mismatch = [&](uint64_t size) {
        r.error = title + " size mismatch: got " + std::to_string(size) + " bytes, expected " +
                  std::to_string(rule.expected_size) + " bytes.";
        return r;
    };
    // A file of the wrong size is refused before it is read, however large.
    std::error_code ec;
    // A failure to get the size is not reported here; the read below meets the problem itself and
    // names it. A size of 0 also goes on, so that an empty file is not reported as a size
    // mismatch.
    const uintmax_t on_disk = fs::file_size(path, ec);
    if (!ec && rule.expected_size != 0 && on_disk != 0 && on_disk != rule.expected_size)
        return size_mismatch(on_disk);

    ReadFailure failure = ReadFailure::None;
    std::string what;
    SharedImage image = read_image(path, &failure, &what);
    if (!image) {
        r.error = first_form_error(failure, path, what);
        return r;
    }
    if (image->size() == 0) {
        r.error = "read failed: " + path;
        return r;
    }
    // Checked again on the bytes actually loaded, because the size query may have failed or the
    // file may have changed since.
    if (rule.expected_size != 0 && image->size() != rule.expected_size) return size_mismatch(image->size());
    r.data = std::move(image);
    r.sha1 = r.data->sha1_hex();
    r.crc32 = r.data->crc32();

    const std::string expected_sha1 = rule.expected_sha1 ? rule.expected_sha1 : "";
    // A digest the rule does not give counts as matching. With neither given, any content of an
    // accepted size passes without a warning.
    const bool crc_ok = rule.expected_crc32 == 0 || rule.expected_crc32 == r.crc32;
    const bool sha_ok = expected_sha1.empty() || gba::same_digest_text(expected_sha1, r.sha1);
    if (sha_ok && crc_ok) {
        r.ok = true;
        return r;
    }
    std::string message = title + " hash mismatch:\n  SHA-1 got " + r.sha1;
    if (!expected_sha1.empty()) message += "\n        expected " + expected_sha1;
    message += "\n  CRC32 got " + hex8(r.crc32);
    if (rule.expected_crc32 != 0) message += "\n        expected " + hex8(rule.expected_crc32);
    // A strict rule drops the image but leaves the computed digests in the result beside the
    // error.
    if (rule.strict) {
        r.error = std::move(message);
        r.data.reset();
        return r;
    }
    r.warning = message +
                "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding "
                "anyway.";
    // Accepted in spite of the mismatch: ok alone does not mean the digests matched, so callers
    // must also look at the warning.
    r.ok = true;
    return r;
}

AssetResult validate_asset_path(const std::string& path, const AssetRule& rule) {
    AssetResult r;
    if (path.empty()) {
        r.error = title_of(rule) + ": no file selected.";
        return r;
    }
    std::error_code ec;
    // Tested before anything is read, so a folder or a device gets this message and not a read
    // error. A link to a regular file passes.
    if (!fs::is_regular_file(path, ec) || ec) {
        r.error = title_of(rule) + ": file is missing or is not a regular file.";
        return r;
    }
    return load_and_validate(path, rule);
}

AssetResult resolve_asset(const std::string& path, const AssetRule& rule,
                          const std::string& program_path) {
    return resolve_asset(path, rule, program_path, desktop_asset_prompter());
}

AssetResult resolve_asset(const std::string& path, const AssetRule& rule,
                          const std::string& program_path, AssetPrompter& prompter) {
    const std::string title = title_of(rule);
    // Without a remember_file name this is just the folder, so each use below first tests that the
    // rule has a name.
    const fs::path remember_file =
        program_folder(program_path) / (rule.remember_file ? rule.remember_file : "");
    // Without a dialog, the first rejection is the most useful thing to say.
    std::string first_rejection;
    // A file accepted with a digest mismatch outside the dialog is reported
    // here, since no message box shows it.
    auto accepted_quietly = [&](AssetResult r) {
        if (!r.warning.empty()) std::fprintf(stderr, "[corvane:runtime] %s\n", r.warning.c_str());
        return r;
    };

    if (!path.empty() && entry_exists(path)) {
        AssetResult r = load_and_validate(path, rule);
        if (r.ok) {
            // Remembering an accepted path lets a later run without one find the same file.
            if (rule.remember && rule.remember_file) write_cache(remember_file.string(), path);
            return accepted_quietly(std::move(r));
        }
        first_rejection = r.error;
    }
    if (rule.remember && rule.remember_file) {
        const std::string remembered = read_remembered_path(remember_file);
        if (!remembered.empty() && entry_exists(remembered)) {
            AssetResult r = load_and_validate(remembered, rule);
            if (r.ok) return accepted_quietly(std::move(r));
            // A rejection of the given path takes precedence over one of the remembered path.
            if (first_rejection.empty()) first_rejection = r.error;
        }
    }

    const std::vector<platform::FileFilter> filters = filters_of(rule.filter);
    // Ends when no dialog is available, when the user cancels, or when a pick passes. A rejected
    // pick shows its error and opens the dialog again, with no limit on attempts.
    while (true) {
        const platform::FilePick pick = prompter.pick_file(rule.prompt ? rule.prompt : "", filters);
        if (pick.outcome == platform::FilePick::Outcome::Unavailable) {
            AssetResult r;
            r.error = !first_rejection.empty()
                          ? first_rejection
                          : title + ": no file selected (no file dialog available).";
            return r;
        }
        // A chosen outcome with an empty path is treated like a cancel.
        if (pick.outcome != platform::FilePick::Outcome::Chosen || pick.path.empty()) break;
        AssetResult r = load_and_validate(pick.path, rule);
        if (r.ok) {
            if (!r.warning.empty())
                prompter.show_message(platform::MessageIcon::Warning, title, r.warning);
            // Only an accepted pick replaces the remembered path; a rejected one leaves the old
            // entry in place.
            if (rule.remember && rule.remember_file) write_cache(remember_file.string(), pick.path);
            return r;
        }
        prompter.show_message(platform::MessageIcon::Error, title,
                              r.error + "\n\nPlease pick a different file.");
    }
    AssetResult r;
    r.error = title + ": no file selected (dialog cancelled).";
    return r;
}

}  // namespace corvane
