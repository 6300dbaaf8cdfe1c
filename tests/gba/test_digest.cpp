#include "gba/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

TEST(Digest, Sha1PublishedVectorsAcrossPaddingBoundaries) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gba::sha1(c.input.data(), c.input.size()).hex(), c.hex)
            << "length " << c.input.size();
}

TEST(Digest, Sha1DigestBytesAreBigEndianWords) {
    const auto d = gba::sha1("abc", 3);
    EXPECT_EQ(d.bytes[0], 0xA9);
    EXPECT_EQ(d.bytes[19], 0x9D);
}

TEST(Digest, Sha256PublishedVectorsAcrossPaddingBoundaries) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gba::sha256(c.input.data(), c.input.size()).hex(), c.hex)
            << "length " << c.input.size();
}

TEST(Digest, Crc32PublishedVectors) {
    EXPECT_EQ(gba::crc32(nullptr, 0), 0u);
    EXPECT_EQ(gba::crc32("123456789", 9), 0xCBF43926u);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(gba::crc32(fox.data(), fox.size()), 0x414FA339u);
}

namespace {

std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> data(n);
    for (uint8_t& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return data;
}

struct PortableDigests {
    PortableDigests() { gba::digest_cap_path(gba::DigestPath::kPortable); }
    ~PortableDigests() { gba::digest_cap_path(gba::DigestPath::kHostExtensions); }
};

}  // namespace

// The extension kernels take whole blocks and 16-byte lanes and leave the
// rest to the portable code: every length around those seams, at every
// alignment, and buffers long enough for their main loops must give what the
// portable code gives.
TEST(Digest, HostExtensionsGiveThePortableDigests) {
    if (!gba::sha1_uses_extensions() && !gba::crc32_uses_extensions())
        GTEST_SKIP() << "the host has neither the SHA nor the carry-less multiply instructions";
    const std::vector<uint8_t> data = noise((1u << 20) + 300, 0x2468ACE1u);
    struct Span {
        std::size_t offset, length;
    };
    std::vector<Span> spans;
    for (std::size_t length = 0; length <= 260; ++length)
        for (std::size_t offset = 0; offset < 4; ++offset) spans.push_back({offset, length});
    for (const std::size_t length : {std::size_t(4096), std::size_t(65536 + 17), std::size_t(1u << 20)})
        spans.push_back({3, length});
    for (const Span& s : spans) {
        const uint8_t* p = data.data() + s.offset;
        const gba::Sha1Digest fast_sha1 = gba::sha1(p, s.length);
        const uint32_t fast_crc = gba::crc32(p, s.length);
        PortableDigests portable;
        ASSERT_EQ(fast_sha1, gba::sha1(p, s.length)) << "length " << s.length << " offset " << s.offset;
        ASSERT_EQ(fast_crc, gba::crc32(p, s.length)) << "length " << s.length << " offset " << s.offset;
    }
}

// Pieces of every size around the block length (and the 16-byte lanes of
// the carry-less CRC), so that a block is begun in one piece and completed
// in a later one, give the one-call digests.
TEST(Digest, DigestsInPiecesAreTheDigestsOfTheWhole) {
    const std::vector<uint8_t> data = noise(1000, 0x600DCAFE);
    for (const std::size_t piece : {1, 7, 55, 63, 64, 65, 129, 1000})
        for (const std::size_t length : {std::size_t(0), std::size_t(64), std::size_t(119), std::size_t(1000)}) {
            gba::Sha1Stream stream;
            uint32_t crc = 0;
            for (std::size_t at = 0; at < length; at += piece) {
                stream.add(data.data() + at, std::min(piece, length - at));
                crc = gba::crc32_append(crc, data.data() + at, std::min(piece, length - at));
            }
            stream.add(data.data(), 0);
            EXPECT_EQ(stream.finish(), gba::sha1(data.data(), length)) << "pieces of " << piece << ", " << length;
            EXPECT_EQ(crc, gba::crc32(data.data(), length)) << "pieces of " << piece << ", " << length;
        }
}

// The window search walks several stretches of the buffer at once: a match
// must be found wherever it falls among them (first, last, at a stretch's
// seam, in the final window), and the earliest of several wins. The answer
// is compared with the CRC of every even window, computed directly.
TEST(Digest, WindowSearchFindsTheEarliestEvenWindowWithTheCrc) {
    std::vector<uint8_t> data = noise(1000, 0x12345678);
    std::copy_n(data.begin() + 100, 48, data.begin() + 600);  // a window that occurs twice
    for (const std::size_t window : {std::size_t(1), std::size_t(48), std::size_t(333)}) {
        for (const std::size_t length : {data.size(), data.size() - 1}) {
            std::vector<uint32_t> even_crcs;
            for (std::size_t j = 0; j + window <= length; j += 2)
                even_crcs.push_back(gba::crc32(data.data() + j, window));
            auto earliest = [&](uint32_t crc) -> std::optional<uint64_t> {
                const auto at = std::find(even_crcs.begin(), even_crcs.end(), crc);
                if (at == even_crcs.end()) return std::nullopt;
                return 2 * uint64_t(at - even_crcs.begin());
            };
            // Every third offset: both parities, and every walk's stretch.
            for (std::size_t j = 0; j + window <= length; j += 3) {
                const uint32_t crc = gba::crc32(data.data() + j, window);
                ASSERT_EQ(gba::find_crc32_window(data.data(), length, window, crc), earliest(crc))
                    << "window " << window << " length " << length << " offset " << j;
            }
        }
    }
    EXPECT_EQ(gba::find_crc32_window(data.data(), data.size(), 48, gba::crc32(&data[600], 48)), 100u);
    EXPECT_FALSE(gba::find_crc32_window(data.data(), 47, 48, 0));
    EXPECT_FALSE(gba::find_crc32_window(nullptr, 100, 48, 0));
}

// Padding is looked at run by run, not window by window: windows inside a
// run, across its edges and right after it must be found as the plain
// search finds them, whether the run starts on a block boundary or not.
TEST(Digest, WindowSearchAcrossPaddingFindsWhatThePlainSearchFinds) {
    struct Run {
        std::size_t start, end;
    };
    for (const Run run : {Run{5000, 40000}, Run{8192, 40960}}) {
        std::vector<uint8_t> data = noise(64 * 1024, 0xFEEDBEEF);
        std::fill(data.begin() + run.start, data.begin() + run.end, 0xFF);
        std::fill(data.begin() + 50000, data.begin() + 50060, 0xFF);  // too short to be a run
        std::vector<uint32_t> even_crcs;
        for (std::size_t j = 0; j + 48 <= data.size(); j += 2) even_crcs.push_back(gba::crc32(&data[j], 48));
        auto earliest = [&](uint32_t crc) -> std::optional<uint64_t> {
            const auto at = std::find(even_crcs.begin(), even_crcs.end(), crc);
            if (at == even_crcs.end()) return std::nullopt;
            return 2 * uint64_t(at - even_crcs.begin());
        };
        std::vector<uint32_t> targets = {gba::crc32(&data[20000], 48)};  // all 0xFF
        for (const std::size_t edge : {run.start, std::size_t(8192), std::size_t(36864), run.end, std::size_t(50000)})
            for (std::size_t j = edge - 60; j < edge + 60; ++j) targets.push_back(gba::crc32(&data[j], 48));
        for (const uint32_t crc : targets)
            ASSERT_EQ(gba::find_crc32_window(data.data(), data.size(), 48, crc), earliest(crc))
                << "run from " << run.start << " crc " << crc;
    }
}

// A cartridge-sized search is shared out in stretches: the window is found
// in a late stretch, across a seam between two, and the earliest of several
// copies wins whichever stretch it lies in.
TEST(Digest, WindowSearchOverACartridgeFindsTheEarliestCopy) {
    std::vector<uint8_t> data = noise(9u << 20, 0x0BADF00D);
    const std::vector<uint8_t> window = noise(48, 0x5EED);
    const uint32_t crc = gba::crc32(window.data(), window.size());
    ASSERT_FALSE(gba::find_crc32_window(data.data(), data.size(), 48, crc));
    auto plant = [&](std::size_t at) { std::copy(window.begin(), window.end(), data.begin() + at); };
    const std::size_t seam = (data.size() / 2) & ~std::size_t(1);  // a stretch boundary for two or four
    for (const std::size_t at : {data.size() - 48, seam - 20, std::size_t(3u << 20), std::size_t(64)}) {
        plant(at);
        EXPECT_EQ(gba::find_crc32_window(data.data(), data.size(), 48, crc), at);
    }
    // An odd offset is no window position.
    std::vector<uint8_t> odd = noise(9u << 20, 0x0BADF00D);
    std::copy(window.begin(), window.end(), odd.begin() + 5001);
    EXPECT_FALSE(gba::find_crc32_window(odd.data(), odd.size(), 48, crc));
}
