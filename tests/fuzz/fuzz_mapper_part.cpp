// The page mapper's part of BUS0 on its own, over an image the mapper is
// enabled for (selector bit 0 clear) or one it is not.
#include "gba/page_mapper.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

constexpr std::uint64_t kLargeImage = 48ull << 20;

void make_mapper(gba::GbaMatrixMemory& m, bool large) {
    // The mapper reads only the game code's first byte of the image.
    static const Bytes header = [] {
        Bytes h(0x100, 0);
        h[0xAC] = 'M';
        return h;
    }();
    m.configure(header.data(), large ? kLargeImage : 16u << 20);
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    for (std::uint8_t small = 0; small < 2; ++small) {
        gba::GbaMatrixMemory m;
        make_mapper(m, !small);
        seeds.push_back(with_selector(small, body_of(m)));
        m.write32(0x0880010C, 2);
        m.write32(0x08800104, 0x2000000);
        m.write32(0x08800108, 0x800);
        m.write32(0x08800100, 0x11);
        seeds.push_back(with_selector(small, body_of(m)));
        m.write16(0x0880010C, 16);
        m.write16(0x08800108, 0);
        m.write16(0x08800100, 1);
        seeds.push_back(with_selector(small, body_of(m)));
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    const bool large = (take_selector(data, size) & 1) == 0;
    gba::GbaMatrixMemory unit, twin;
    make_mapper(unit, large);
    make_mapper(twin, large);
    if (!check_section(unit, twin, data, size)) return;
    for (std::uint64_t off = 0; off < 0x2400; off += 0x1FD) {
        std::uint64_t at = 0;
        if (unit.translate(off, 4, &at)) require(at + 4 <= unit.rom_size, "a read past the image");
    }
    unit.write32(0x08800100, 0x11);
}

}  // namespace corvane::fuzz
