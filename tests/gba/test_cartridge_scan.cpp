/*
 * Checks gba::scan_cartridge by running it beside plain_scan, a slow model that spells out each
 * search as a simple loop. Both results go to expect_same, which compares their findings field by
 * field. The first test plants one pattern at a time; the second builds an image with competing
 * signatures and more sound pools than the result can hold. It also checks some results against
 * literal values, which an error shared by scan and model could not satisfy.
 */
#include "gba/cartridge_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gba/byte_order.h"

namespace {

// The searches as their rules state them, one offset at a time.
gba::CartridgeScan plain_scan(const std::vector<uint8_t>& img) {
    static const std::pair<const char*, gba::SaveType> kSave[] = {
        {"EEPROM_V", gba::SaveType::Eeprom},     {"SRAM_V", gba::SaveType::Sram},
        {"FLASH1M_V", gba::SaveType::Flash128K}, {"FLASH512_V", gba::SaveType::Flash64K},
        {"FLASH_V", gba::SaveType::Flash64K},
    };
    gba::CartridgeScan out;
    out.searched = gba::kSearchAll;
    // Save signatures count only on 4-byte boundaries with more than 16 bytes left: in a 192-byte
    // image the last offset tried is 172. The loop stops at the first hit, so the lowest offset
    // wins.
    for (std::size_t off = 0; off + 16 < img.size() && !out.save_signature; off += 4)
        for (const auto& [text, type] : kSave)
            if (!out.save_signature && std::memcmp(&img[off], text, std::strlen(text)) == 0) {
                out.save_type = type;
                out.save_offset = uint32_t(off);
                out.save_signature = text;
            }
    for (std::size_t off = 0; off + 8 <= img.size(); ++off)
        out.clock_signature = out.clock_signature || std::memcmp(&img[off], "SIIRTC_V", 8) == 0;
    for (std::size_t off = 0; off + 20 <= img.size(); off += 4) {
        const uint8_t* p = &img[off];
        const uint32_t routine = gba::le32(p + 8);
        const bool ram = (routine >> 24) == 2 || (routine >> 24) == 3;
        // The routine address must lie in RAM and be either odd (Thumb) or word-aligned:
        // 0x03001001 passes, while 0x03001002 has low bits 10 and is refused.
        if (gba::le32(p) != 0x03007FF0 || gba::le32(p + 4) != 0x68736D53 || !ram ||
            !((routine & 1) || (routine & 3) == 0) || gba::le32(p + 12) != 0x04000006 ||
            gba::le32(p + 16) != 0x350)
            continue;
        bool seen = false;
        // A pool naming a routine already listed is dropped, so the recorded offset is that of its
        // first pool.
        for (const gba::Mp2kSig& s : out.sound_pools) seen = seen || s.sound_main_ram == routine;
        if (!seen && out.sound_pools.size() < 4) out.sound_pools.push_back({off, routine});
    }
    return out;
}

void expect_same(const gba::CartridgeScan& got, const gba::CartridgeScan& want, const std::string& where) {
    EXPECT_EQ(got.save_type, want.save_type) << where;
    EXPECT_EQ(got.save_offset, want.save_offset) << where;
    // A null signature means none was found; it becomes "" because std::string cannot be built
    // from null. Comparing text avoids relying on both sides sharing one literal.
    EXPECT_EQ(std::string(got.save_signature ? got.save_signature : ""),
              std::string(want.save_signature ? want.save_signature : ""))
        << where;
    EXPECT_EQ(got.clock_signature, want.clock_signature) << where;
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    ASSERT_EQ(got.sound_pools.size(), want.sound_pools.size()) << where;
    for (std::size_t i = 0; i < got.sound_pools.size(); ++i) {
        EXPECT_EQ(got.sound_pools[i].sound_main_off, want.sound_pools[i].sound_main_off) << where;
        EXPECT_EQ(got.sound_pools[i].sound_main_ram, want.sound_pools[i].sound_main_ram) << where;
    }
}

std::vector<uint8_t> pool(uint32_t routine) {
    std::vector<uint8_t> p(20);
    const uint32_t words[] = {0x03007FF0, 0x68736D53, routine, 0x04000006, 0x350};
    std::memcpy(p.data(), words, sizeof words);
    return p;
}

}  // namespace

// The pass looks at 64-byte spans and checks a span only when a vector
// filter flags it: every pattern, planted at every offset of an image whose
// length ends a span in every way, must be found exactly as the offset-by-
// offset rules find it, including the last bytes of the image.
TEST(CartridgeScan, OnePassFindsWhatTheOffsetRulesFind) {
    const std::vector<std::vector<uint8_t>> patterns = {
        {'S', 'R', 'A', 'M', '_', 'V', '1'}, {'F', 'L', 'A', 'S', 'H', '1', 'M', '_', 'V'},
        {'F', 'L', 'A', 'S', 'H', '_', 'V'}, {'E', 'E', 'P', 'R', 'O', 'M', '_', 'V'},
        {'S', 'I', 'I', 'R', 'T', 'C', '_', 'V'}, pool(0x03001001), pool(0x03001002),
    };
    // Against 64-byte spans these leave a tail of 22 bytes, none, and 11 bytes.
    for (const std::size_t length : {std::size_t(150), std::size_t(192), std::size_t(203)}) {
        for (const std::vector<uint8_t>& pattern : patterns) {
            for (std::size_t at = 0; at + pattern.size() <= length; ++at) {
                // A background of near misses that the filter lets pass.
                std::vector<uint8_t> img(length);
                // S, F and E begin save signatures, and 0xF0 is the low byte of a pool's first
                // word. With a period of six, the aligned offsets 0, 4, 8 hold S, E, F in turn.
                for (std::size_t i = 0; i < length; ++i) img[i] = "SXFLE\xF0"[i % 6];
                std::memcpy(&img[at], pattern.data(), pattern.size());
                expect_same(gba::scan_cartridge(img.data(), img.size()), plain_scan(img),
                            "length " + std::to_string(length) + " offset " + std::to_string(at) + " pattern " +
                                std::to_string(pattern[0]));
            }
        }
    }
}

TEST(CartridgeScan, EarliestSaveSignatureAndAtMostFourDistinctPools) {
    std::vector<uint8_t> img(0x2000, 0);
    std::memcpy(&img[0x1800], "EEPROM_V124", 11);
    std::memcpy(&img[0x0400], "FLASH512_V130", 13);  // earlier, though later in the table
    // Six pools name five routines, since i = 5 repeats the address of i = 0. The first four fill
    // the list, the fifth finds it full, and the sixth is a duplicate.
    for (uint32_t i = 0; i < 6; ++i) {
        const std::vector<uint8_t> p = pool(0x02000001 + 4 * (i % 5));
        std::memcpy(&img[0x100 + 0x40 * i], p.data(), p.size());
    }
    const gba::CartridgeScan scan = gba::scan_cartridge(img.data(), img.size());
    expect_same(scan, plain_scan(img), "mixed image");
    EXPECT_EQ(scan.save_type, gba::SaveType::Flash64K);
    EXPECT_EQ(scan.sound_pools.size(), 4u);

    // A search left out finds nothing and says so.
    const gba::CartridgeScan save_only = gba::scan_cartridge(img.data(), img.size(), gba::kSearchSaveSignature);
    EXPECT_EQ(save_only.searched, unsigned(gba::kSearchSaveSignature));
    EXPECT_EQ(save_only.save_offset, 0x400u);
    EXPECT_TRUE(save_only.sound_pools.empty());
}
