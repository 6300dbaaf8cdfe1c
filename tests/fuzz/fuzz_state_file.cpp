// Whole "GBAS" images through the state loader. Selector bit 0 set: the
// machine has a mod provider registered, so a MODS catalog is required and
// checked. Selector bit 1 set: the input is compact: a device section with
// an empty payload stands for the baseline's body of that section, so that
// small inputs explore the container (header, catalog, order, counters,
// CPU and MODS sections) with devices that accept their bodies. The machine
// returns to its baseline before an input only when the previous input was
// accepted: a refused one must have changed nothing.
#include <cstring>

#include "state_machine.h"

namespace corvane::fuzz {

namespace {

constexpr const char* kDevices[] = {"BUS0", "IO_0", "AUD0", "SAV0", "PPU0"};

StateMachine& machine() {
    static StateMachine m;
    return m;
}

Bytes baseline(bool mods) {
    StateMachine& m = machine();
    m.make_interesting(7);
    return m.image(mods);
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

const std::uint8_t* device_tag(const std::uint8_t* tag) {
    for (const char* d : kDevices)
        if (std::memcmp(tag, d, 4) == 0) return reinterpret_cast<const std::uint8_t*>(d);
    return nullptr;
}

// The body of `tag` in a well-formed image.
Bytes body_in(const Bytes& image, const std::uint8_t* tag) {
    std::size_t pos = debug::kStateHeaderSize;
    while (pos + 8 <= image.size()) {
        const std::uint32_t len = get32(&image[pos + 4]);
        if (std::memcmp(&image[pos], tag, 4) == 0)
            return Bytes(image.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                         image.begin() + static_cast<std::ptrdiff_t>(pos + 8 + len));
        pos += 8 + len;
    }
    return {};
}

// Empty device sections filled from `base`, as far as the input can be
// walked; the rest is kept as it is.
Bytes expand(const std::uint8_t* data, std::size_t size, const Bytes& base) {
    if (size < debug::kStateHeaderSize) return Bytes(data, data + size);
    Bytes out(data, data + debug::kStateHeaderSize);
    std::size_t pos = debug::kStateHeaderSize;
    while (pos + 8 <= size) {
        const std::uint32_t len = get32(data + pos + 4);
        if (len > size - pos - 8) break;
        const std::uint8_t* tag = device_tag(data + pos);
        if (len == 0 && tag) {
            const Bytes body = body_in(base, tag);
            out.insert(out.end(), data + pos, data + pos + 4);
            put32(out, static_cast<std::uint32_t>(body.size()));
            out.insert(out.end(), body.begin(), body.end());
        } else {
            out.insert(out.end(), data + pos, data + pos + 8 + len);
        }
        pos += 8 + len;
    }
    out.insert(out.end(), data + pos, data + size);
    return out;
}

// The image with its device sections emptied.
Bytes compact(const Bytes& image) {
    Bytes out(image.begin(), image.begin() + debug::kStateHeaderSize);
    std::size_t pos = debug::kStateHeaderSize;
    while (pos + 8 <= image.size()) {
        const std::uint32_t len = get32(&image[pos + 4]);
        if (device_tag(&image[pos])) {
            out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(pos),
                       image.begin() + static_cast<std::ptrdiff_t>(pos + 4));
            put32(out, 0);
        } else {
            out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(pos),
                       image.begin() + static_cast<std::ptrdiff_t>(pos + 8 + len));
        }
        pos += 8 + len;
    }
    return out;
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    StateMachine& m = machine();
    for (std::uint32_t seed : {0u, 1u, 2u, 3u}) {
        m.make_interesting(seed);
        for (const bool mods : {false, true}) {
            const Bytes image = m.image(mods);
            const std::uint8_t selector = mods ? 1 : 0;
            seeds.push_back(with_selector(selector | 2, compact(image)));
            if (seed == 0) seeds.push_back(with_selector(selector, image));
            if (!mods) {
                Bytes v1 = compact(image);
                v1[4] = 1;  // the same catalog as a legacy version-1 file
                seeds.push_back(with_selector(2, v1));
            }
        }
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static const Bytes plain = baseline(false);
    static const Bytes modded = baseline(true);
    static bool dirty = true;
    StateMachine& m = machine();
    const std::uint8_t selector = take_selector(data, size);
    const bool mods = selector & 1;
    const Bytes& base = mods ? modded : plain;
    if (dirty) {
        require(m.check_load(base.data(), base.size(), mods), "the baseline was refused");
        dirty = false;
    }
    if (selector & 2) {
        const Bytes image = expand(data, size, base);
        dirty = m.check_load(image.data(), image.size(), mods);
    } else {
        dirty = m.check_load(data, size, mods);
    }
}

}  // namespace corvane::fuzz
