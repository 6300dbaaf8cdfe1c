// Finding the user's own files (the BIOS and the cartridge image), which the
// program does not hold: the path from the configuration and command line,
// else the path remembered from an earlier run in a one-line file beside the
// program, else the desktop's open-file dialog until a file passes or the
// user gives up. Every candidate is read whole and checked against the size,
// SHA-1 and CRC-32 it must have.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/image_store.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace corvane {

struct AssetRule {
    const char* title = nullptr;  // message prefix and message-box caption
    // Pairs of NUL-terminated texts (description, patterns), ended by an
    // empty text; null means all files.
    const char* filter = nullptr;
    const char* prompt = nullptr;         // dialog title
    const char* remember_file = nullptr;  // in the program's folder
    uint64_t expected_size = 0;           // 0: any size
    const char* expected_sha1 = nullptr;  // hex, any letter case; null or empty: none
    uint32_t expected_crc32 = 0;          // 0: none
    bool strict = false;                  // a digest mismatch rejects the file (else a warning)
    bool remember = false;                // read and write the remembered-path file
};

struct AssetResult {
    bool ok = false;
    std::string path;  // as it was read, not made absolute
    SharedImage data;  // the whole content, shared with the file's other readers
    std::string sha1;  // 40 lower-case hexadecimal digits
    uint32_t crc32 = 0;
    std::string warning;  // accepted despite a digest mismatch
    std::string error;    // why it was rejected
};

// How the resolver talks to the user; the desktop's by default.
class AssetPrompter {
  public:
    virtual ~AssetPrompter() = default;
    virtual platform::FilePick pick_file(const std::string& prompt,
                                         const std::vector<platform::FileFilter>& filters) = 0;
    virtual void show_message(platform::MessageIcon icon, const std::string& caption,
                              const std::string& text) = 0;
};

AssetPrompter& desktop_asset_prompter();

AssetResult resolve_asset(const std::string& path, const AssetRule& rule,
                          const std::string& program_path);
AssetResult resolve_asset(const std::string& path, const AssetRule& rule,
                          const std::string& program_path, AssetPrompter& prompter);

// The checks of resolve_asset for one given path, with no remembered path
// and no dialog.
AssetResult validate_asset_path(const std::string& path, const AssetRule& rule);

// Reads and checks one file.
AssetResult load_and_validate(const std::string& path, const AssetRule& rule);

// The folder the remembered-path files live in: the program's own, or "."
// when the program path names none.
std::filesystem::path program_folder(const std::string& program_path);

// One of the program's side files ("config.ini", "rom.cfg", ...): the
// override name when it is given and not empty, else the default name; an
// absolute name as it is, any other joined to the program's folder.
std::filesystem::path side_file_path(const std::string& program_path, const char* override_name,
                                     const char* default_name);

// The path a remembered-path file holds: its first line without trailing
// blanks and line ends; a relative path counts from the file's own folder.
// Empty when the file is missing, unreadable or empty.
std::string read_remembered_path(const std::filesystem::path& file);

// Remembers `path` (made absolute, so that it means the same from any
// working folder) in `file`, replacing it. Failures are ignored: remembering
// is a convenience.
void write_cache(const std::string& file, const std::string& path);

// Whole-file readers. The first gives an empty result and "open failed: ",
// "ftell failed: " or "short read: " with the path; the second false and
// "could not open ", "could not stat " or "could not read " with the path.
std::vector<uint8_t> read_file(const std::string& path, std::string* error);
bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error);

// The second reader's checks and messages for an image file (the cartridge),
// its bytes and digests shared through the image store; null on failure.
SharedImage read_image_file(const std::string& path, std::string* error);

}  // namespace corvane
