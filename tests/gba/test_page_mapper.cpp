/*
 * Checks the mapper that lets a large cartridge image show chosen 0x200-byte pages in a
 * 0x2000-byte window. Registers at 0x08800100 hold a command, a source offset, a window address
 * and a size, and writing the command copies that mapping into the page table. translate then
 * turns a window offset into an image offset. Images without the right header byte and size leave
 * the mapper disabled, with bounds checks only.
 */
#include "gba/page_mapper.h"

#include <gtest/gtest.h>

#include <vector>

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;

namespace {

constexpr std::uint64_t k48MiB = 48ull << 20;

// Only byte 0xAC matters to the mapper; a large image is mostly untouched
// pages, so allocation is cheap.
struct MapperFixture : ::testing::Test {
    void configure(char code, std::uint64_t size = k48MiB) {
        image.assign(0x100, 0);
        image[0xAC] = static_cast<std::uint8_t>(code);
        // The mapper reads only the header byte; pass the claimed size.
        mapper.configure(image.data(), size);
    }
    // Translates a two-byte access that is expected to succeed. The starting value of all ones
    // matches no expected offset, so a translate that leaves it alone cannot pass by chance.
    std::uint64_t at(std::uint64_t offset) {
        std::uint64_t out = ~0ull;
        EXPECT_TRUE(mapper.translate(offset, 2, &out));
        return out;
    }
    std::vector<std::uint8_t> image;
    gba::GbaMatrixMemory mapper;
};

}  // namespace

TEST_F(MapperFixture, DisabledMapperOnlyBoundsChecks) {
    // The 'M' code alone is not enough: 16 MiB stays disabled, and so does 'B' with 48 MiB below.
    configure('M', 16u << 20);
    EXPECT_FALSE(mapper.enabled);
    std::uint64_t out = 0;
    EXPECT_TRUE(mapper.translate(0xFFFFFE, 2, &out));
    EXPECT_EQ(out, 0xFFFFFEu);
    // The image ends at 0x1000000. Two bytes from 0xFFFFFE fit exactly and four do not.
    EXPECT_FALSE(mapper.translate(0xFFFFFE, 4, &out));
    EXPECT_FALSE(mapper.translate(0, 0, &out));
    EXPECT_FALSE(mapper.translate(0, 1, nullptr));
    // Offset plus length would wrap to 0 here, so a plain sum compared with the size would accept
    // it.
    EXPECT_FALSE(mapper.translate(~0ull, 1, &out));
    mapper.write32(0x08800100, 1);  // registers are ignored
    EXPECT_EQ(mapper.remap_count, 0u);

    configure('B');
    EXPECT_FALSE(mapper.enabled);
    EXPECT_EQ(at(0x1004), 0x1004u);
}

TEST_F(MapperFixture, EnabledResetAndCopies) {
    configure('M');
    ASSERT_TRUE(mapper.enabled);
    // After reset, page 8 points to 0x200, so 0x1004 becomes 0x200 + 4, while page 7 still maps to
    // itself.
    EXPECT_EQ(at(0x1004), 0x204u);
    EXPECT_EQ(at(0x0E02), 0xE02u);
    EXPECT_EQ(at(0x2000), 0x2000u) << "past the paged window nothing is remapped";

    mapper.write32(0x08800108, 0x800);
    mapper.write32(0x0880010C, 2);
    mapper.write32(0x08800104, 0x2000000);
    // Window address 0x800 is page 4 and the size is two pages, so pages 4 and 5 get the source
    // and the source plus 0x200. Offset 0x0A10 is then 0x10 into page 5.
    mapper.write32(0x08800100, 0x11);
    EXPECT_EQ(mapper.pages[4], 0x2000000u);
    EXPECT_EQ(mapper.pages[5], 0x2000200u);
    EXPECT_EQ(mapper.remap_count, 1u);
    EXPECT_EQ(mapper.mapped_end, 0x2000400u);
    EXPECT_EQ(at(0x0A10), 0x2000210u);

    // 0x1E00 plus two pages of 0x200 is 0x2200, so the whole copy is refused and the count stays
    // at 1.
    mapper.write32(0x08800108, 0x1E00);  // would end past 0x1FFF
    mapper.write32(0x08800100, 1);
    EXPECT_EQ(mapper.remap_count, 1u);

    // The full window in one copy.
    mapper.write32(0x08800108, 0);
    mapper.write32(0x0880010C, 16);
    mapper.write32(0x08800104, 0x100000);
    // The same register seen through the 0x0A000000 mirror of the cartridge.
    mapper.write32(0x0A800100, 1);
    EXPECT_EQ(mapper.remap_count, 2u);
    EXPECT_EQ(mapper.pages[0], 0x100000u);
    EXPECT_EQ(mapper.pages[15], 0x101E00u);
}

TEST_F(MapperFixture, SixteenBitWritesKeepRegisterUnits) {
    configure('M');
    mapper.write16(0x08800108, 0);
    mapper.write16(0x0880010C, 3);
    // The register counts pages but the field holds bytes: 3 * 0x200 = 1536.
    EXPECT_EQ(mapper.size, 1536u);
    mapper.write16(0x0880010E, 16);  // upper halfword acts on the lower one
    EXPECT_EQ(mapper.size, 0x2000u);
    mapper.write16(0x0880010C, 3);  // stays 3 pages, not 3 | (bytes of the old size)
    EXPECT_EQ(mapper.size, 1536u);
    mapper.write16(0x08800104, 0x4000);
    mapper.write16(0x08800100, 1);
    EXPECT_EQ(mapper.remap_count, 1u);
    EXPECT_EQ(mapper.pages[2], 0x4400u);
    EXPECT_EQ(mapper.pages[3], 0x600u) << "only three pages copied";
}

TEST_F(MapperFixture, SnapshotPartNeverRemapsAnotherImage) {
    configure('M');
    mapper.write32(0x0880010C, 1);
    mapper.write32(0x08800104, 0x3000000);
    mapper.write32(0x08800100, 1);
    SnapshotWriter w;
    mapper.serialize(w);
    const auto part = w.take();
    // The exact length pins the layout, so an added or resized field shows up here.
    ASSERT_EQ(part.size(), 97u);

    gba::GbaMatrixMemory same;
    same.configure(image.data(), k48MiB);
    SnapshotReader r(part);
    same.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(same.enabled);
    EXPECT_EQ(same.pages, mapper.pages);
    EXPECT_EQ(same.remap_count, 1u);

    gba::GbaMatrixMemory small;
    small.configure(image.data(), 16u << 20);
    SnapshotReader r2(part);
    small.deserialize(r2);
    // The saved source 0x3000000 lies beyond this 16 MiB image, so the mapper stays disabled and
    // keeps its reset values instead of the loaded table.
    EXPECT_FALSE(small.enabled);
    EXPECT_EQ(small.pages[0], 0u);
    EXPECT_EQ(small.size, 0x1000u);
    EXPECT_EQ(small.remap_count, 0u);
}
