// One section of a whole image at a time, through the state loader: the
// selector's low three bits pick the section (CPU0, BUS0, IO_0, AUD0, SAV0,
// PPU0, META, MODS) whose body the input replaces in an otherwise valid
// image with a mod catalog. Selector bit 3 set, for BUS0: the input leaves
// out the memory blocks, which the target puts back as zeros, so that the
// mutations land on the fields after them.
#include <array>

#include "state_machine.h"

namespace corvane::fuzz {

namespace {

constexpr std::array<const char*, 8> kTags = {"CPU0", "BUS0", "IO_0", "AUD0",
                                              "SAV0", "PPU0", "META", "MODS"};
constexpr std::size_t kBusBlocks = gba::GbaBus::kSnapshotMemorySize - 13;

struct Section {
    std::string tag;
    Bytes body;
};

std::vector<Section> split(const Bytes& image) {
    std::vector<Section> out;
    std::size_t pos = debug::kStateHeaderSize;
    while (pos + 8 <= image.size()) {
        const std::uint32_t len = static_cast<std::uint32_t>(image[pos + 4]) | image[pos + 5] << 8 |
                                  image[pos + 6] << 16 |
                                  static_cast<std::uint32_t>(image[pos + 7]) << 24;
        out.push_back({std::string(image.begin() + static_cast<std::ptrdiff_t>(pos),
                                   image.begin() + static_cast<std::ptrdiff_t>(pos + 4)),
                       Bytes(image.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                             image.begin() + static_cast<std::ptrdiff_t>(pos + 8 + len))});
        pos += 8 + len;
    }
    return out;
}

void put_section(Bytes& out, const std::string& tag, std::size_t size) {
    out.insert(out.end(), tag.begin(), tag.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
}

StateMachine& machine() {
    static StateMachine m;
    return m;
}

const Bytes& baseline() {
    static const Bytes image = [] {
        StateMachine& m = machine();
        m.make_interesting(11);
        return m.image(true);
    }();
    return image;
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    StateMachine& m = machine();
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        m.make_interesting(seed);
        const std::vector<Section> sections = split(m.image(true));
        for (std::size_t i = 0; i < sections.size(); ++i) {
            seeds.push_back(with_selector(static_cast<std::uint8_t>(i), sections[i].body));
            if (sections[i].tag == "BUS0")
                seeds.push_back(with_selector(
                    static_cast<std::uint8_t>(8 | i),
                    Bytes(sections[i].body.begin() + kBusBlocks, sections[i].body.end())));
        }
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static const std::vector<Section> sections = split(baseline());
    static bool dirty = true;
    StateMachine& m = machine();
    if (dirty) {
        require(m.check_load(baseline().data(), baseline().size(), true),
                "the baseline was refused");
        dirty = false;
    }
    const std::uint8_t selector = take_selector(data, size);
    const std::string tag = kTags[selector & 7];
    static Bytes image;
    image.assign(baseline().begin(), baseline().begin() + debug::kStateHeaderSize);
    for (const Section& s : sections) {
        if (s.tag != tag) {
            put_section(image, s.tag, s.body.size());
            image.insert(image.end(), s.body.begin(), s.body.end());
            continue;
        }
        const std::size_t blocks = tag == "BUS0" && (selector & 8) ? kBusBlocks : 0;
        put_section(image, s.tag, blocks + size);
        image.insert(image.end(), blocks, 0);
        image.insert(image.end(), data, data + size);
    }
    dirty = m.check_load(image.data(), image.size(), true);
}

}  // namespace corvane::fuzz
