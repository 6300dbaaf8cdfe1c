// PPU0 on its own. Selector bit 0 set: the unit shows a widened view, whose
// load path differs. Bit 1 set: the input leaves out the 115,200 picture
// bytes, which the target puts back as zeros, so that the mutations land on
// the timing fields.
#include <algorithm>

#include "gba/ppu/ppu.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

constexpr std::size_t kPictureAt = 23;

// A unit run by its own timing to the given cycle count, with a picture.
Bytes ppu_body(std::uint64_t cycles, bool latched) {
    gba::GbaPpu ppu;
    for (std::size_t i = 0; i < gba::GbaPpu::kNativeFrameBytes; ++i)
        ppu.working_frame[i] = static_cast<std::uint8_t>(i * 13 + 1);
    if (latched) ppu.mark_framebuffer_latched();
    while (cycles != 0) {
        const std::uint32_t step =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(cycles, ppu.cycles_until_next_event()));
        ppu.tick(step, 0);
        cycles -= step;
    }
    return body_of(ppu);
}

Bytes without_picture(const Bytes& body) {
    return Bytes(body.begin(), body.begin() + kPictureAt);
}

void set_view(gba::GbaPpu& ppu, bool wide) {
    if (wide)
        ppu.set_view_margins(8, 8, 0, 0);
    else
        ppu.set_view_margins(0, 0, 0, 0);
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    const Bytes bodies[] = {ppu_body(0, false), ppu_body(100 * 1232 + 1001, true),
                            ppu_body(3 * 280896 + 200 * 1232 + 3, true)};
    for (const Bytes& b : bodies) {
        for (std::uint8_t wide = 0; wide < 2; ++wide) {
            seeds.push_back(with_selector(wide, b));
            seeds.push_back(with_selector(static_cast<std::uint8_t>(wide | 2), without_picture(b)));
        }
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static gba::GbaPpu unit, twin;
    static const Bytes baseline = ppu_body(50 * 1232 + 17, true);
    const std::uint8_t selector = take_selector(data, size);
    set_view(unit, selector & 1);
    set_view(twin, selector & 1);
    require(load(unit, baseline.data(), baseline.size()), "baseline refused");

    Bytes body;
    if (selector & 2) {
        body.assign(data, data + std::min(size, kPictureAt));
        if (size >= kPictureAt) {
            body.resize(kPictureAt + gba::GbaPpu::kNativeFrameBytes, 0);
            body.insert(body.end(), data + kPictureAt, data + size);
        }
    } else {
        body.assign(data, data + size);
    }
    // The section holds only the native picture; a refusal must not touch
    // the rest of the working frame either.
    const Bytes working(unit.working_frame.begin(), unit.working_frame.begin() + unit.view_bytes());
    if (!check_section(unit, twin, body.data(), body.size())) {
        require(std::equal(working.begin(), working.end(), unit.working_frame.begin()),
                "a refused body changed the working frame");
        return;
    }
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t step = unit.cycles_until_next_event();
        require(step >= 1 && step <= 1232, "the next display event is more than a line away");
        unit.tick(step, static_cast<std::uint16_t>(selector >> 2));
        require(unit.line < 228 && unit.dot < 308 && unit.vcount == unit.line,
                "timing left the frame");
    }
}

}  // namespace corvane::fuzz
