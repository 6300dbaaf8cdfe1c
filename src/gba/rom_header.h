// The cartridge header at the start of the image and the search for the save
// library's signature that tells which save chip the game expects.
#pragma once

#include <cstdint>
#include <string>

namespace gba {

enum class SaveType : std::uint8_t {
    None = 0,
    Sram = 1,
    Flash64K = 2,
    Flash128K = 3,
    Eeprom = 4,
};

const char* save_type_name(SaveType type);

// The size a chip of this type has unless told otherwise; 0 for no chip and
// for values that are no type.
std::uint64_t default_save_size(SaveType type);
// EEPROMs come in two sizes; every other chip in its default one.
bool valid_save_size(SaveType type, std::uint64_t size);
// The valid sizes as a message says them: "32768", "512 or 8192".
const char* valid_save_sizes_text(SaveType type);

SaveType detect_save_type(const std::uint8_t* image, std::uint64_t length,
                          std::uint32_t* offset_out, std::string* signature_out);

struct RomHeader {
    std::uint32_t entry_word = 0;
    std::uint32_t entry_target = 0;
    bool entry_is_branch = false;
    std::string title;
    std::string game_code;
    std::string maker_code;
    std::uint8_t fixed_byte = 0;
    std::uint8_t unit_code = 0;
    std::uint8_t software_version = 0;
    std::uint8_t complement = 0;
    std::uint8_t computed_complement = 0;
    bool complement_ok = false;
    bool logo_plausible = false;
    SaveType save_type = SaveType::None;
    std::uint32_t save_signature_offset = 0;
    std::string save_signature;
    bool valid = false;
    std::string error;
};

struct CartridgeScan;

// `scan`, when given and it searched for the save signature, stands in for
// the header's own search over the image.
RomHeader parse_rom(const std::uint8_t* image, std::uint64_t length,
                    const CartridgeScan* scan = nullptr);

}  // namespace gba
