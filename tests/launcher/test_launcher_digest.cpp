/*
 * Checks the launcher's SHA-1, SHA-256 and CRC-32 against known results. One table of inputs
 * drives all three, with two helpers that hash a string and return the digest as lower-case hex.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_digest.h"

namespace {

using namespace corvane::launcher;

std::string sha1_of(const std::string& s) {
    std::uint8_t d[20];
    quarlui_sha1_compute(s.data(), s.size(), d);
    char hex[41];
    // Set to something other than a terminator, so that the check below proves quarlui_sha1_hex
    // wrote one: 20 bytes give 40 digits and the terminator is the 41st character.
    hex[40] = 'x';
    quarlui_sha1_hex(d, hex);
    EXPECT_EQ(hex[40], '\0');
    return hex;
}

std::string sha256_of(const std::string& s) {
    std::uint8_t d[32];
    quarlui_sha256_compute(s.data(), s.size(), d);
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        // The high half comes first, so the byte 0xba becomes "ba".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Published vectors, and lengths on both sides of the padding boundary: a
// tail of 55 bytes pads in one block, 56 needs a second, 64 none of its own.
TEST(LauncherDigest, PublishedVectors) {
    struct Case {
        std::string input, sha1, sha256, crc32;
    };
    const std::string abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // 119 is 64 + 55, so that row meets the 55-byte tail again, this time after a full block.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "00000000"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "352441c2"},
        {abc56, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "171a3f5f"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318", "aadfe34e"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb", "89b46555"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56",
         "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb", "4144ebae"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", "dc25bfbc"},
        {"123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
         "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225", "cbf43926"},
    };
    for (const Case& c : cases) {
        // The length identifies the failing row without printing an input of a million characters.
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(sha1_of(c.input), c.sha1);
        EXPECT_EQ(sha256_of(c.input), c.sha256);
        char crc[9];
        // The zero padding matters: the empty input gives 0 and must compare equal to "00000000".
        // Eight digits and the terminator fill the 9 bytes.
        std::snprintf(crc, sizeof crc, "%08x", quarlui_crc32_compute(c.input.data(), c.input.size()));
        EXPECT_EQ(std::string(crc), c.crc32);
    }
    // A null pointer is accepted with a length of 0 and gives the same value as the empty string.
    EXPECT_EQ(quarlui_crc32_compute(nullptr, 0), 0u);
}

}  // namespace
