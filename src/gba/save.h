// The cartridge's battery-backed save memory: SRAM, bit-serial EEPROM and
// command-driven Flash side by side, with the raw save-file image import and
// export and the chip's save-state section.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gba/snapshot.h"

namespace gba {

class GbaSave {
  public:
    static constexpr std::uint64_t kEepromCapacity = 8192;
    static constexpr std::uint64_t kFlashBankSize = 0x10000;

    GbaSave();

    void configure_sram(std::uint64_t size);
    void configure_eeprom(std::uint64_t size);
    void configure_flash(std::uint64_t size);

    // Raw save-file images. False (and nothing changed) when the kind is not
    // present, the pointer is null with a length, or the image is too long.
    bool load_sram_bytes(const std::uint8_t* data, std::uint64_t length);
    bool load_eeprom_bytes(const std::uint8_t* data, std::uint64_t length);
    bool load_flash_bytes(const std::uint8_t* data, std::uint64_t length);
    std::vector<std::uint8_t> sram_bytes() const;
    std::vector<std::uint8_t> eeprom_bytes() const;
    std::vector<std::uint8_t> flash_bytes() const;

    // Guest accesses, offsets relative to the start of the SAVE region.
    std::uint8_t sram_read(std::uint32_t offset) const;
    void sram_write(std::uint32_t offset, std::uint8_t value);
    std::uint8_t flash_read(std::uint32_t offset) const;
    void flash_write(std::uint32_t offset, std::uint8_t value);
    std::uint16_t eeprom_read_bit();
    void eeprom_write_bit(std::uint16_t value);

    std::uint32_t command_address() const;
    std::uint32_t finish_eeprom_read();
    void finish_eeprom_write();

    void serialize(corvane::debug::SnapshotWriter& w) const;
    // A section cut short, holding a state no chip can be in, or holding
    // another chip than this cartridge's is refused through the reader, and
    // the chip keeps its state.
    void deserialize(corvane::debug::SnapshotReader& r);

    bool sram_present = false;
    std::uint64_t sram_size = 0;
    std::vector<std::uint8_t> sram_data;

    bool eeprom_present = false;
    bool dirty = false;
    std::uint64_t eeprom_size = 0;
    std::uint32_t eeprom_address_bits = 0;
    std::uint32_t eeprom_address_mask = 0;
    std::array<std::uint8_t, kEepromCapacity> eeprom_data{};
    std::vector<std::uint8_t> eeprom_bits;
    bool eeprom_read_pending = false;
    std::uint32_t eeprom_read_base = 0;
    std::uint32_t eeprom_read_index = 0;

    bool flash_present = false;
    std::uint64_t flash_size = 0;
    std::uint32_t flash_bank_count = 1;
    std::uint8_t flash_maker_id = 0xC2;
    std::uint8_t flash_device_id = 0x09;
    std::uint8_t flash_state = 0;
    bool flash_id_mode = false;
    std::uint8_t flash_bank = 0;
    std::vector<std::uint8_t> flash_data;

  private:
    // Forgets the request bits collected so far and any answer being sent.
    void drop_eeprom_request();
};

}  // namespace gba
