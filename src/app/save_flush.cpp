/*
 * Copies the image of whichever save chip is present, makes sure the target folder exists and
 * hands the bytes to the atomic file replacement. `save.dirty` drives it: a clean chip ends the
 * call early, and the flag is cleared only after the replacement reports no failed stage, so
 * calling again after an error retries the whole write.
 */
#include "app/save_flush.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"

namespace corvane {

namespace fs = std::filesystem;

bool flush_save_file(gba::GbaSave& save, const std::string& save_path, bool quiet,
                     std::string* error) {
    std::vector<uint8_t> image;
    // The first present flag decides which image is taken, and a save with no chip at all counts
    // as current.
    if (save.sram_present) {
        if (save_path.empty() || !save.dirty) return true;
        image = save.sram_bytes();
    } else if (save.eeprom_present) {
        if (save_path.empty() || !save.dirty) return true;
        image = save.eeprom_bytes();
    } else if (save.flash_present) {
        if (save_path.empty() || !save.dirty) return true;
        image = save.flash_bytes();
    } else {
        return true;
    }

    // Reports and returns false in one step, so that no failing path can reach the line that
    // clears the dirty flag.
    auto fail = [error](std::string message) {
        std::fprintf(stderr, "[corvane:runtime] %s\n", message.c_str());
        if (error) *error = std::move(message);
        return false;
    };

    // A default path in a "saves" folder must work on a fresh install.
    const fs::path folder = fs::path(save_path + ".tmp").parent_path();
    // Empty for a path without a folder part, which then refers to the current directory.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return fail("could not create save directory " + folder.string() + ": " + ec.message());
    }

    const platform::FileReplaceResult r =
        platform::replace_file(save_path, image.data(), image.size(), platform::Durability::Sync);
    using Stage = platform::FileReplaceResult::Stage;
    switch (r.stage) {
        case Stage::None:
            break;
        case Stage::Open:
            return fail("could not open save file for write " + r.temp_path);
        case Stage::Write:
            return fail("could not write save file " + r.temp_path);
        case Stage::Rename:
            return fail("save rename failed: " + r.reason());
        case Stage::SyncFolder:
            return fail("could not sync the save folder of " + save_path + ": " + r.reason());
    }
    // Must stay after the switch, where every failed stage has already returned.
    save.dirty = false;
    if (!quiet) {
        std::printf("save_flushed path=\"%s\" size=%zu\n", save_path.c_str(), image.size());
        std::fflush(stdout);
    }
    return true;
}

}  // namespace corvane
