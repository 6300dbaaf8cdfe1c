/*
 * Checks how the kind and size of a cartridge's save chip are settled. Names are parsed without
 * regard to case, sizes are looked up and verified per type, and a resolver merges the type
 * detected in the ROM, the game's configuration and an environment value into one result that
 * records its source. The resolver builds on the same names and sizes, so its table exercises them
 * together. On failure the output stays as it was and an error text explains why.
 */
#include "app/save_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using corvane::SaveConfiguration;
using corvane::SaveTypeSource;
using gba::SaveType;

TEST(SaveType, NamesInAnyCaseAndNothingElse) {
    SaveType t = SaveType::None;
    EXPECT_TRUE(corvane::parse_save_type("SRAM", &t));
    EXPECT_EQ(t, SaveType::Sram);
    EXPECT_TRUE(corvane::parse_save_type("Flash512", &t));
    // The names count bits and the types count bytes: 512 Kbit / 8 = 64 KiB, and 1 Mbit / 8 = 128
    // KiB.
    EXPECT_EQ(t, SaveType::Flash64K);
    EXPECT_TRUE(corvane::parse_save_type("flash1M", &t));
    EXPECT_EQ(t, SaveType::Flash128K);
    EXPECT_TRUE(corvane::parse_save_type("eeprom", &t));
    EXPECT_EQ(t, SaveType::Eeprom);
    // Spaces are not trimmed, and "flash" alone is refused because it does not say which of the
    // two sizes is meant.
    for (const char* bad : {"", " sram", "sram ", "flash", "eeprom2"}) {
        EXPECT_FALSE(corvane::parse_save_type(bad, &t)) << bad;
        EXPECT_EQ(t, SaveType::Eeprom);  // unchanged
    }
    EXPECT_FALSE(corvane::parse_save_type("sram", nullptr));
}

TEST(SaveType, SizesPerType) {
    EXPECT_EQ(corvane::default_save_size(SaveType::None), 0u);
    EXPECT_EQ(corvane::default_save_size(SaveType::Eeprom), 8192u);
    // Value 9 matches no save type. It gets default size 0, yet size 0 is not valid for it, while
    // for None it is.
    EXPECT_EQ(corvane::default_save_size(static_cast<SaveType>(9)), 0u);
    // EEPROM has exactly two valid sizes, 512 and 8192; 1024 lies between them and is refused.
    EXPECT_TRUE(corvane::valid_save_size(SaveType::Eeprom, 512));
    EXPECT_FALSE(corvane::valid_save_size(SaveType::Eeprom, 1024));
    EXPECT_FALSE(corvane::valid_save_size(SaveType::Sram, 65536));
    EXPECT_TRUE(corvane::valid_save_size(SaveType::None, 0));
    EXPECT_FALSE(corvane::valid_save_size(static_cast<SaveType>(9), 0));
    EXPECT_STREQ(corvane::save_type_source_name(SaveTypeSource::Environment), "environment");
    EXPECT_STREQ(corvane::save_type_source_name(static_cast<SaveTypeSource>(7)), "unknown");
}

struct Case {
    SaveType detected;
    std::optional<SaveType> configured;
    // Zero means that no size was configured, so the default of the final type is used.
    uint64_t size;
    // Null means the variable is not set. An empty string is a set but unknown name and gives an
    // error.
    const char* environment;
    // Expected result, or the error text when `error` is not empty.
    SaveType type;
    uint64_t out_size;
    SaveTypeSource source;
    std::string error;
};

TEST(SaveType, ResolutionMergesSignatureConfigurationAndEnvironment) {
    // Environment beats configuration, and configuration beats the ROM signature. The configured
    // size is kept whichever source wins and is checked against the final type: 512 passes with
    // EEPROM from the environment, though SRAM was configured, while 65536 fails once the
    // environment says "sram".
    const std::vector<Case> cases = {
        {SaveType::Sram, std::nullopt, 0, nullptr, SaveType::Sram, 32768,
         SaveTypeSource::RomSignature, ""},
        {SaveType::Sram, SaveType::Sram, 512, "EEPROM", SaveType::Eeprom, 512,
         SaveTypeSource::Environment, ""},
        {SaveType::Sram, SaveType::Flash128K, 0, nullptr, SaveType::Flash128K, 131072,
         SaveTypeSource::GameConfig, ""},
        {SaveType::None, std::nullopt, 0, nullptr, SaveType::None, 0, SaveTypeSource::RomSignature,
         ""},
        {SaveType::Sram,
         std::nullopt,
         0,
         "",
         {},
         0,
         {},
         "unknown CORVANE_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
        {SaveType::None,
         std::nullopt,
         65536,
         "sram",
         {},
         0,
         {},
         "save size 65536 is incompatible with SRAM (expected 32768)"},
        {SaveType::None,
         SaveType::Eeprom,
         1024,
         nullptr,
         {},
         0,
         {},
         "save size 1024 is incompatible with EEPROM (expected 512 or 8192)"},
        {SaveType::None,
         std::nullopt,
         32768,
         nullptr,
         {},
         0,
         {},
         "save size 32768 is incompatible with unknown (expected 0)"},
    };
    for (const Case& c : cases) {
        // Filled with values that no case expects, so that a write on the failure path would show
        // up as a size other than 7.
        SaveConfiguration out{SaveType::Flash64K, 7, SaveTypeSource::GameConfig};
        std::string error;
        const bool ok = corvane::resolve_save_configuration(c.detected, c.configured, c.size,
                                                            c.environment, &out, &error);
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(out.type, c.type);
            EXPECT_EQ(out.size, c.out_size);
            EXPECT_EQ(out.source, c.source);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(out.size, 7u);  // written only on success
        }
    }
    std::string error;
    // A null output pointer is reported through the error text, even though the other inputs are
    // valid.
    EXPECT_FALSE(corvane::resolve_save_configuration(SaveType::Sram, std::nullopt, 0, nullptr,
                                                     nullptr, &error));
    EXPECT_EQ(error, "save configuration output is null");
}

}  // namespace
