// The interpreter driver's machine-bus mode at its edges: what it refuses to
// load, and the save chip it fits from the cartridge's signature and size.
// The machine's behaviour itself is checked from guest code by the machine
// cartridges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gba/bus.h"
#include "machine_run.h"

namespace {

// A bootable 64 KiB image: B to 0xC0, fixed byte, and the signature at 0x200.
std::vector<uint8_t> image_with_signature(const char* signature) {
    std::vector<uint8_t> img(0x10000, 0);
    const uint32_t branch = 0xEA00002E;
    std::memcpy(img.data(), &branch, 4);
    img[0xB2] = 0x96;
    std::memcpy(&img[0x200], signature, std::strlen(signature));
    return img;
}

TEST(MachineRun, RefusesAHeaderThatCannotBootAndLoadsNothing) {
    std::vector<uint8_t> img = image_with_signature("SRAM_V113");
    img[0xB2] = 0;
    corvane::MachineRun machine;
    std::string error;
    EXPECT_FALSE(machine.load_cart(img, 0, error));
    EXPECT_EQ(error, "cartridge header: fixed byte 0xB2 != 0x96");
    EXPECT_EQ(machine.bus().rom, nullptr);
    EXPECT_FALSE(machine.bus().save.sram_present);
}

TEST(MachineRun, FitsTheSaveChipTheSignatureNames) {
    struct Case {
        const char* signature;
        uint64_t requested;
        gba::SaveType type;
        uint64_t size;  // 0: refused
    };
    const Case cases[] = {
        {"SRAM_V113", 0, gba::SaveType::Sram, 32768},
        {"FLASH_V126", 0, gba::SaveType::Flash64K, 65536},
        {"FLASH512_V131", 0, gba::SaveType::Flash64K, 65536},
        {"FLASH1M_V103", 0, gba::SaveType::Flash128K, 131072},
        {"EEPROM_V124", 0, gba::SaveType::Eeprom, 8192},
        {"EEPROM_V124", 512, gba::SaveType::Eeprom, 512},
        {"EEPROM_V124", 4096, gba::SaveType::Eeprom, 0},
        {"SRAM_V113", 65536, gba::SaveType::Sram, 0},
        {"NOTHING", 0, gba::SaveType::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " " + std::to_string(c.requested));
        corvane::MachineRun machine;
        std::string error;
        const bool ok = machine.load_cart(image_with_signature(c.signature), c.requested, error);
        if (c.size == 0 && c.type != gba::SaveType::None) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find("is incompatible with"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(machine.save_type(), c.type);
        EXPECT_EQ(machine.save_size(), c.size);
        const gba::GbaSave& save = machine.bus().save;
        EXPECT_EQ(save.sram_present, c.type == gba::SaveType::Sram);
        EXPECT_EQ(
            save.flash_present ? save.flash_size : 0,
            c.type == gba::SaveType::Flash64K || c.type == gba::SaveType::Flash128K ? c.size : 0u);
        EXPECT_EQ(save.eeprom_present ? save.eeprom_size : 0,
                  c.type == gba::SaveType::Eeprom ? c.size : 0u);
    }
}

}  // namespace
