/*
 * Reads, replaces and deletes small settings files, and names the folder the launcher's files
 * belong to. A read checks the size on disk, takes a missing file as empty, and then loads the
 * bytes under the same limit. The program folder is shared state: until
 * launcher_set_program_folder has run, callers get the running executable's folder.
 */
#include "launcher/settings_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "launcher/bounded_read.h"
#include "platform/atomic_file.h"

bool settings_file_size_ok(const std::string& path) {
    struct stat st {};
    // Only a regular file can fail here. When stat fails, or the path is a folder or device, the
    // answer is true and the later read decides. A file of exactly 4194304 bytes still passes.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
        std::fprintf(stderr, "[corvane:launcher] %s is too large for a settings file (%lld bytes)\n",
                     path.c_str(), static_cast<long long>(st.st_size));
        return false;
    }
    return true;
}

bool read_settings_file(const std::string& path, std::string* contents) {
    contents->clear();
    if (!settings_file_size_ok(path)) return false;
    if (!path_exists(path)) return true;
    std::vector<std::uint8_t> bytes;
    // The limit is applied again because the file may have grown since the check, and a
    // non-regular file was not measured.
    switch (corvane::launcher::read_file_bounded(path, kMaxSettingsFileBytes, bytes)) {
        case corvane::launcher::BoundedRead::Ok:
            contents->assign(bytes.begin(), bytes.end());
            return true;
        case corvane::launcher::BoundedRead::TooLarge:
            std::fprintf(stderr, "[corvane:launcher] %s is too large for a settings file\n", path.c_str());
            return false;
        case corvane::launcher::BoundedRead::Unreadable:
            break;
    }
    std::fprintf(stderr, "[corvane:launcher] cannot read %s\n", path.c_str());
    return false;
}

bool write_settings_file(const std::string& path, std::string_view contents) {
    const corvane::platform::FileReplaceResult result = corvane::platform::replace_file(
        path, contents.data(), contents.size(), corvane::platform::Durability::Sync);
    if (result.ok()) return true;
    std::fprintf(stderr, "[corvane:launcher] cannot write %s: %s\n", path.c_str(), result.reason().c_str());
    return false;
}

bool remove_settings_file(const std::string& path) {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
    std::fprintf(stderr, "[corvane:launcher] cannot remove %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

namespace {

// A static inside a function is built on first use, so a call during another file's static
// initialisation still finds a valid string.
std::string& chosen_program_folder() {
    static std::string folder;
    return folder;
}

}  // namespace

void launcher_set_program_folder(const std::string& folder) { chosen_program_folder() = folder; }

std::string launcher_program_folder() {
    if (!chosen_program_folder().empty()) return chosen_program_folder();
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable link the current directory stands in.
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path().string();
}
