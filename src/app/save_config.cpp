/*
 * Settles which save type and size a run uses. The type comes from the environment text, else the
 * configured type, else the detected one, and the size is then checked against it. The result is
 * built in a local and copied out only once it passes, so a failed call leaves *out as it was.
 */
#include "app/save_config.h"

#include "app/text_parse.h"

namespace corvane {

bool parse_save_type(std::string_view text, gba::SaveType* out) {
    if (!out) return false;
    // The flash names count bits, the enumerators bytes: flash512 is 512 Kbit, and 512 / 8 = 64
    // KB.
    const std::string name = lower_ascii(std::string(text));
    if (name == "sram") {
        *out = gba::SaveType::Sram;
    } else if (name == "flash512") {
        *out = gba::SaveType::Flash64K;
    } else if (name == "flash1m") {
        *out = gba::SaveType::Flash128K;
    } else if (name == "eeprom") {
        *out = gba::SaveType::Eeprom;
    } else {
        return false;
    }
    return true;
}

const char* save_type_source_name(SaveTypeSource source) {
    switch (source) {
        case SaveTypeSource::RomSignature:
            return "rom-signature";
        case SaveTypeSource::GameConfig:
            return "game-config";
        case SaveTypeSource::Environment:
            return "environment";
    }
    return "unknown";
}

bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured,
                                uint64_t configured_size, const char* environment,
                                SaveConfiguration* out, std::string* error) {
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (!out) return fail("save configuration output is null");

    SaveConfiguration result;
    // Only null means unset: an empty string is parsed, matches no name and fails the call instead
    // of falling back to the configured type.
    if (environment) {
        if (!parse_save_type(environment, &result.type))
            return fail(std::string("unknown CORVANE_SAVE_TYPE=\"") + environment +
                        "\" (expected sram|eeprom|flash512|flash1m)");
        result.source = SaveTypeSource::Environment;
    } else if (configured) {
        result.type = *configured;
        result.source = SaveTypeSource::GameConfig;
    } else {
        result.type = detected;
        result.source = SaveTypeSource::RomSignature;
    }
    // Zero selects the default for the chosen type. A configured size also applies when the
    // environment picked the type, so the two must fit together.
    result.size = configured_size != 0 ? configured_size : default_save_size(result.type);
    if (!valid_save_size(result.type, result.size))
        return fail("save size " + std::to_string(result.size) + " is incompatible with " +
                    gba::save_type_name(result.type) + " (expected " +
                    gba::valid_save_sizes_text(result.type) + ")");
    *out = result;
    return true;
}

}  // namespace corvane
