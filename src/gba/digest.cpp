#include "gba/digest.h"

#include <cstring>

namespace gba {

namespace {

constexpr std::uint32_t rol(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One round group: the caller's four stages differ only in the mixing
// function and the constant, so each gets its own straight-line loop.
#define SHA1_ROUNDS(from, to, mix, k)                        \
    for (int i = from; i < to; ++i) {                        \
        const std::uint32_t f = (mix);                       \
        const std::uint32_t t = rol(a, 5) + f + e + (k) + w[i]; \
        e = d;                                               \
        d = c;                                               \
        c = rol(b, 30);                                      \
        b = a;                                               \
        a = t;                                               \
    }

void process_block(std::uint32_t h[5], const std::uint8_t* p) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        w[i] = __builtin_bswap32(v);
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    SHA1_ROUNDS(0, 20, d ^ (b & (c ^ d)), 0x5A827999u)
    SHA1_ROUNDS(20, 40, b ^ c ^ d, 0x6ED9EBA1u)
    SHA1_ROUNDS(40, 60, (b & c) | (d & (b | c)), 0x8F1BBCDCu)
    SHA1_ROUNDS(60, 80, b ^ c ^ d, 0xCA62C1D6u)
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

#undef SHA1_ROUNDS

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

}  // namespace

std::string Sha1Digest::hex() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string s(40, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        s[2 * i] = kDigits[bytes[i] >> 4];
        s[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return s;
}

Sha1Digest sha1(const void* data, std::uint64_t length) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint64_t whole = length / 64;
    for (std::uint64_t i = 0; i < whole; ++i) process_block(h, p + 64 * i);

    const std::uint64_t rest = length % 64;
    std::uint8_t tail[128] = {};
    if (rest) std::memcpy(tail, p + 64 * whole, rest);
    tail[rest] = 0x80;
    const std::uint64_t tail_size = rest <= 55 ? 64 : 128;
    const std::uint64_t bits = length * 8;
    for (int i = 0; i < 8; ++i)
        tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    process_block(h, tail);
    if (tail_size == 128) process_block(h, tail + 64);

    Sha1Digest d;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            d.bytes[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return d;
}

std::uint32_t crc32(const void* data, std::uint64_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint64_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace {

// The register after `length` zero bytes, from `reg`.
std::uint32_t zero_bytes(std::uint32_t reg, std::uint64_t length) {
    for (std::uint64_t i = 0; i < length; ++i) reg = kCrcTable[reg & 0xFF] ^ (reg >> 8);
    return reg;
}

}  // namespace

// The register is linear in the message: the window's register is the XOR
// of each byte's register shifted by the bytes after it, so the leaving
// byte's share (itself followed by `window` zero bytes) can be taken out.
Crc32Window::Crc32Window(std::uint64_t window) : window_(window) {
    adjust_ = zero_bytes(0xFFFFFFFFu, window) ^ 0xFFFFFFFFu;
    for (std::uint32_t b = 0; b < 256; ++b) drop_[b] = zero_bytes(kCrcTable[b], window);
}

std::uint32_t Crc32Window::start(const std::uint8_t* p) {
    reg_ = 0;
    for (std::uint64_t i = 0; i < window_; ++i) reg_ = kCrcTable[(reg_ ^ p[i]) & 0xFF] ^ (reg_ >> 8);
    return reg_ ^ adjust_;
}

std::uint32_t Crc32Window::roll(std::uint8_t out, std::uint8_t in) {
    reg_ = kCrcTable[(reg_ ^ in) & 0xFF] ^ (reg_ >> 8) ^ drop_[out];
    return reg_ ^ adjust_;
}

}  // namespace gba
