/*
 * Gives the emulated save chip its type and size, fills it from a file and later writes it back.
 * Loading configures the chip first, settles the path next and copies the bytes last, so the file
 * is measured against a chip that already exists. Flushing picks the image by the same present
 * flags and goes ahead only while `save.dirty` is set. The path that loading stores in `save_path`
 * must be handed on to flushing, because an empty path there counts as nothing to write and still
 * returns true.
 */
#include "app/save_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/asset_resolver.h"
#include "platform/atomic_file.h"

namespace corvane {

namespace fs = std::filesystem;

bool load_save_file(gba::GbaSave& save, const SaveConfiguration& config,
                    const std::string& rom_path, std::string* save_path, bool quiet,
                    std::string* error) {
    const uint64_t size = config.size != 0 ? config.size : default_save_size(config.type);
    const char* kind = nullptr;
    // The chip is set up before any file is looked at, so a missing file or a failed load still
    // leaves a chip of the right kind. Both flash types share one call, and the size alone tells
    // them apart.
    switch (config.type) {
        case gba::SaveType::Sram:
            save.configure_sram(size);
            kind = "SRAM";
            break;
        case gba::SaveType::Eeprom:
            save.configure_eeprom(size);
            kind = "EEPROM";
            break;
        case gba::SaveType::Flash64K:
        case gba::SaveType::Flash128K:
            save.configure_flash(size);
            kind = "flash";
            break;
        default:
            // This leaves before the path is settled, so `save_path` keeps whatever the caller put
            // in it.
            return true;  // no chip, no file
    }
    // Only the last extension changes: "games/a.gba" becomes "games/a.sav". The path is stored
    // even when no such file exists yet, so that the first flush has somewhere to write.
    if (save_path->empty()) *save_path = fs::path(rom_path).replace_extension(".sav").string();

    std::error_code ec;
    // The error_code form keeps the lookup from throwing.
    if (!fs::exists(*save_path, ec) || ec) return true;
    std::vector<uint8_t> bytes;
    if (!read_file(*save_path, &bytes, error)) return false;
    // The capacity is read back from the chip, not taken from `size`, so the checks below use what
    // the chip really holds. The last branch can only mean flash, because the switch let no other
    // type through.
    const uint64_t chip = save.sram_present     ? save.sram_size
                          : save.eeprom_present ? save.eeprom_size
                                                : save.flash_size;
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    // Tested before any byte is copied, so an oversized file does not touch the chip. With a
    // 65536-byte chip, 65536 bytes pass and 65552 are refused, not cut.
    if (bytes.size() > chip)
        return fail("save file too large: " + *save_path + " (" + std::to_string(bytes.size()) +
                    " bytes, " + kind + " is " + std::to_string(chip) + " bytes)");
    // The order of the flags must match the one used for `chip`, or the size would be checked
    // against one chip and loaded into another.
    const bool loaded = save.sram_present     ? save.load_sram_bytes(bytes.data(), bytes.size())
                        : save.eeprom_present ? save.load_eeprom_bytes(bytes.data(), bytes.size())
                                              : save.load_flash_bytes(bytes.data(), bytes.size());
    if (!loaded) return fail(std::string("failed to load ") + kind + " save " + *save_path);
    // Accepted, but not silently: a save cut short (a copy that stopped, a
    // file from another chip) would otherwise lose its tail unnoticed.
    if (bytes.size() < chip)
        std::fprintf(stderr,
                     "[corvane:runtime] save file %s holds %zu bytes, fewer than the %zu of the "
                     "%s; the rest of the chip stays erased\n",
                     save_path->c_str(), bytes.size(), static_cast<std::size_t>(chip), kind);
    // Quiet silences only this line; the warning about a short file above is printed either way.
    if (!quiet)
        std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", save_path->c_str(), bytes.size(),
                    static_cast<std::size_t>(chip));
    return true;
}

bool flush_save_file(gba::GbaSave& save, const std::string& save_path, bool quiet,
                     std::string* error) {
    std::vector<uint8_t> image;
    if (save.sram_present) {
        // Tested before the image is copied, so a flush with nothing to do costs no copy of the
        // chip.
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

    // Each use returns before the dirty flag is cleared, which is what keeps the changes pending
    // for the next flush.
    auto fail = [error](std::string message) {
        std::fprintf(stderr, "[corvane:runtime] %s\n", message.c_str());
        if (error) *error = std::move(message);
        return false;
    };

    // A default path in a "saves" folder must work on a fresh install.
    const fs::path folder = fs::path(save_path + ".tmp").parent_path();
    // A bare name such as "game.sav" has no parent folder, and there is nothing to create for it.
    // A folder that already exists is not an error for create_directories.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return fail("could not create save directory " + folder.string() + ": " + ec.message());
    }

    const platform::FileReplaceResult r =
        platform::replace_file(save_path, image.data(), image.size(), platform::Durability::Sync);
    using Stage = platform::FileReplaceResult::Stage;
    // The stage names the step that failed, and None means that all of them passed. A failed
    // folder sync counts as a failure too, so the image is written again next time.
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
    // Cleared only here, after the replacement has succeeded; clearing it earlier would drop the
    // changes if a step failed.
    save.dirty = false;
    if (!quiet) {
        std::printf("save_flushed path=\"%s\" size=%zu\n", save_path.c_str(), image.size());
        // Pushes the line out at once, since standard output is usually buffered when it is a pipe
        // or a file.
        std::fflush(stdout);
    }
    return true;
}

}  // namespace corvane
