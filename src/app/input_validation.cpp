/*
 * Finds the BIOS and cartridge paths in the arguments or in the remembered side files and checks
 * both files before a run starts. The BIOS comes first, then the cartridge's size, then its
 * digest, and the first failure returns 1 with the arguments unchanged. On success the checked
 * values go in after whatever the caller passed.
 */
#include "app/input_validation.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/args.h"
#include "app/asset_resolver.h"
#include "gba/bios.h"

namespace corvane {

namespace {

constexpr uint64_t kCartridgeSize = 16u * 1024 * 1024;

int refuse(const char* line) {
    std::fputs(line, stderr);
    return 1;
}

}  // namespace

int32_t game_validate_inputs(std::vector<std::string>& arguments, const RunOptions& options) {
    return game_validate_inputs(arguments, options, accepted_bios_sha1(options));
}

int32_t game_validate_inputs(std::vector<std::string>& arguments, const RunOptions& options,
                             const std::string& bios_sha1) {
    if (help_requested(arguments)) return 0;
    std::string bios_path;
    std::string rom_path;
    // The bound leaves out the last argument, so a trailing flag without a value is ignored. The
    // inner increment skips the value, and of repeated flags the last one counts.
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--bios") {
            bios_path = arguments[++i];
        } else if (arguments[i] == "--rom") {
            rom_path = arguments[++i];
        }
    }
    const std::string program = arguments.empty() ? "" : arguments[0];
    if (bios_path.empty())
        bios_path = read_remembered_path(side_file_path(program, options.bios_cfg_name, "bios.cfg"));
    if (bios_path.empty())
        return refuse("[hevo] Retail BIOS required: select it in the launcher or pass --bios.\n");

    {
        // Loaded for the verdict alone; the scope frees this copy before the cartridge is read.
        gba::GbaBios bios;
        std::string error;
        if (!bios.load_from_file(bios_path, bios_sha1, &error)) {
            std::fprintf(stderr, "[hevo] BIOS identity rejected: %s\n", error.c_str());
            return 1;
        }
    }

    if (rom_path.empty())
        rom_path = read_remembered_path(side_file_path(program, options.rom_cfg_name, "rom.cfg"));
    const std::string size_line = "[hevo] Expected the 16 MiB cartridge " +
                                  describe_cartridge(options) +
                                  "; select it in the launcher or pass --rom.\n";
    if (rom_path.empty()) return refuse(size_line.c_str());
    std::error_code ec;
    // The file system is asked first, so a file of the wrong length is turned away without being
    // read. A missing file sets ec and gets the same message.
    if (std::filesystem::file_size(rom_path, ec) != kCartridgeSize || ec)
        return refuse(size_line.c_str());
    std::string error;

    const std::string expected = options.rom_sha1 ? options.rom_sha1 : "";
    // Read through the image store: the run's own checks find the bytes and
    // their digest there instead of reading and digesting them again.
    const SharedImage rom = read_image_file(rom_path, &error);
    // The length is checked again on the bytes read, since the file can change after the first
    // look.
    if (!rom || rom->size() != kCartridgeSize || rom->sha1_hex() != expected) {
        std::fprintf(stderr, "[hevo] ROM SHA-1 mismatch; expected %s.\n", expected.c_str());
        return 1;
    }
    arguments.insert(arguments.end(),
                     {"--rom", rom_path, "--bios", bios_path, "--rom-sha1", expected});
    return 0;
}

}  // namespace corvane
