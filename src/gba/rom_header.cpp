/*
 * Decodes the cartridge header from fixed offsets in the image and maps save types to names and
 * sizes. parse_rom takes the save type from a ready scan or falls back on detect_save_type. Its
 * verdict rests on the entry word, the fixed byte and the unit code; the logo and complement
 * results are reported without deciding it.
 */
#include "gba/rom_header.h"

#include "gba/byte_order.h"
#include "gba/cartridge_scan.h"

namespace gba {

const char* save_type_name(SaveType type) {
    switch (type) {
        case SaveType::None:
            return "unknown";
        case SaveType::Sram:
            return "SRAM";
        case SaveType::Flash64K:
            return "Flash 64KB (512 Kbit)";
        case SaveType::Flash128K:
            return "Flash 128KB (1 Mbit)";
        case SaveType::Eeprom:
            return "EEPROM";
    }
    return "?";
}

std::uint64_t default_save_size(SaveType type) {
    switch (type) {
        case SaveType::Sram:
            return 32768;
        case SaveType::Flash64K:
            return 65536;
        case SaveType::Flash128K:
            return 131072;
        case SaveType::Eeprom:
            return 8192;
        default:
            return 0;
    }
}

// None accepts exactly 0, while a value that is no type refuses every size, even the 0 that
// default_save_size returns for it.
bool valid_save_size(SaveType type, std::uint64_t size) {
    switch (type) {
        case SaveType::None:
            return size == 0;
        case SaveType::Eeprom:
            return size == 512 || size == 8192;
        case SaveType::Sram:
        case SaveType::Flash64K:
        case SaveType::Flash128K:
            return size == default_save_size(type);
        default:
            return false;
    }
}

const char* valid_save_sizes_text(SaveType type) {
    switch (type) {
        case SaveType::Sram:
            return "32768";
        case SaveType::Flash64K:
            return "65536";
        case SaveType::Flash128K:
            return "131072";
        case SaveType::Eeprom:
            return "512 or 8192";
        default:
            return "0";
    }
}

// Either output pointer may be null, and both outputs stay untouched when no signature is found.
SaveType detect_save_type(const std::uint8_t* image, std::uint64_t length,
                          std::uint32_t* offset_out, std::string* signature_out) {
    const CartridgeScan scan = scan_cartridge(image, length, kSearchSaveSignature);
    if (scan.save_type == SaveType::None) return SaveType::None;
    if (offset_out) *offset_out = scan.save_offset;
    if (signature_out) *signature_out = scan.save_signature;
    return scan.save_type;
}

RomHeader parse_rom(const std::uint8_t* image, std::uint64_t length, const CartridgeScan* scan) {
    RomHeader h;
    // The 0xC0 bytes cover every fixed offset read below, the highest being 0xBD.
    if (!image || length < 0xC0) {
        h.error = "rom smaller than header (need at least 0xC0 bytes)";
        return h;
    }
    h.entry_word = le32(image);
    if ((h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 0b101) {
        // The left shift drops the condition and opcode, and the right shift extends the sign of
        // the 24-bit word offset. The base is the ROM start plus 8, where ARM's pc points during
        // the branch: 0xEA00002E has field 0x2E and leads to 0x080000C0.
        std::int32_t field = static_cast<std::int32_t>(h.entry_word << 8) >> 8;
        h.entry_target = 0x08000008u + 4u * static_cast<std::uint32_t>(field);
        h.entry_is_branch = true;
    }

    // The range holds 156 bytes; more than 140 of them all 0x00 or all 0xFF look like blank data.
    int zeros = 0, ones = 0;
    for (int i = 0x04; i <= 0x9F; ++i) {
        zeros += image[i] == 0x00;
        ones += image[i] == 0xFF;
    }
    h.logo_plausible = zeros <= 140 && ones <= 140;

    std::size_t title_len = 12;
    while (title_len > 0 &&
           (image[0xA0 + title_len - 1] == 0x00 || image[0xA0 + title_len - 1] == 0x20))
        --title_len;
    h.title.assign(reinterpret_cast<const char*>(image + 0xA0), title_len);
    h.game_code.assign(reinterpret_cast<const char*>(image + 0xAC), 4);
    h.maker_code.assign(reinterpret_cast<const char*>(image + 0xB0), 2);
    h.fixed_byte = image[0xB2];
    h.unit_code = image[0xB3];
    h.software_version = image[0xBC];
    h.complement = image[0xBD];

    unsigned sum = 0;
    for (int i = 0xA0; i <= 0xBC; ++i) sum += image[i];
    // The unsigned arithmetic wraps and the cast keeps the low byte: a sum of 0x296 gives 0x51.
    h.computed_complement = static_cast<std::uint8_t>(0u - sum - 0x19u);
    h.complement_ok = h.complement == h.computed_complement;

    // A scan that did not look for save signatures says nothing about the type, so its None must
    // not pass for a result.
    if (scan && (scan->searched & kSearchSaveSignature)) {
        h.save_type = scan->save_type;
        if (scan->save_signature) {
            h.save_signature_offset = scan->save_offset;
            h.save_signature = scan->save_signature;
        }
    } else {
        h.save_type = detect_save_type(image, length, &h.save_signature_offset, &h.save_signature);
    }

    if (!h.entry_is_branch)
        h.error = "entry word is not an ARM B/BL";
    else if (h.fixed_byte != 0x96)
        h.error = "fixed byte 0xB2 != 0x96";
    else if (h.unit_code != 0)
        h.error = "main unit code != 0";
    else
        h.valid = true;
    return h;
}

}  // namespace gba
