// Taking a "GBAS" image apart into its sections and putting one together
// again, so that tests can build the images a loader must refuse.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace debug_test {

// Converts between a flat byte image and an editable list of tagged sections. The layout is a
// 4-byte magic, the version at 4, a 40-byte digest at 8, the section count at 48 and the sections
// from 52, each a 4-byte tag, a 32-bit length and the body. A test can split an image, change
// parts of it and join it again.
struct Section {
    std::string tag;
    std::vector<uint8_t> body;
};

struct StateImage {
    uint32_t version = 2;
    std::string digest;  // up to 40 characters
    std::vector<Section> sections;

    // Returns the first match when a tag occurs twice. The pointer goes stale once the vector
    // grows.
    Section* find(const std::string& tag) {
        for (Section& s : sections)
            if (s.tag == tag) return &s;
        return nullptr;
    }
};

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline StateImage split_image(const std::vector<uint8_t>& image) {
    StateImage out;
    // The image must be complete, since offsets and lengths are used as they stand.
    out.version = get32(&image[4]);
    // A digest of the full 40 characters has no terminating zero, hence the bounded length.
    out.digest.assign(reinterpret_cast<const char*>(&image[8]),
                      strnlen(reinterpret_cast<const char*>(&image[8]), 40));
    const uint32_t count = get32(&image[48]);
    size_t pos = 52;
    for (uint32_t i = 0; i < count; ++i) {
        Section s;
        s.tag.assign(reinterpret_cast<const char*>(&image[pos]), 4);
        const uint32_t len = get32(&image[pos + 4]);
        s.body.assign(image.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                      image.begin() + static_cast<std::ptrdiff_t>(pos + 8 + len));
        out.sections.push_back(std::move(s));
        // A first section with a 16-byte body puts the next one at 52 + 8 + 16 = 76.
        pos += 8 + len;
    }
    return out;
}

// `count` < 0: the number of sections.
inline std::vector<uint8_t> join_image(const StateImage& image, int64_t count = -1) {
    std::vector<uint8_t> out = {'G', 'B', 'A', 'S'};
    put32(out, image.version);
    char digest[40] = {};
    std::memcpy(digest, image.digest.data(), std::min<size_t>(40, image.digest.size()));
    out.insert(out.end(), digest, digest + 40);
    put32(out,
          count < 0 ? static_cast<uint32_t>(image.sections.size()) : static_cast<uint32_t>(count));
    for (const Section& s : image.sections) {
        out.insert(out.end(), s.tag.begin(), s.tag.end());
        put32(out, static_cast<uint32_t>(s.body.size()));
        out.insert(out.end(), s.body.begin(), s.body.end());
    }
    return out;
}

}  // namespace debug_test
