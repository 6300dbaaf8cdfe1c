// The choice of the save chip: the type the cartridge's save-library
// signature suggests, the type and size the configuration file names, and an
// environment override, merged into one type with a checked size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gba/rom_header.h"

namespace corvane {

enum class SaveTypeSource : uint32_t {
    RomSignature = 0,
    GameConfig = 1,
    Environment = 2,
};

struct SaveConfiguration {
    gba::SaveType type = gba::SaveType::None;
    uint64_t size = 0;
    SaveTypeSource source = SaveTypeSource::RomSignature;
};

// "sram", "flash512", "flash1m" or "eeprom" in any letter case; nothing else.
bool parse_save_type(std::string_view text, gba::SaveType* out);

using gba::default_save_size;
using gba::valid_save_size;

const char* save_type_source_name(SaveTypeSource source);

// `environment` is the value of CORVANE_SAVE_TYPE, null when it is not set.
// A configured size of 0 means the type's default. `out` is written only on
// success.
bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured,
                                uint64_t configured_size, const char* environment,
                                SaveConfiguration* out, std::string* error);

}  // namespace corvane
