#include "gba/digest_x86.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

#include <utility>
#endif

namespace gba::digest_x86 {

#if defined(__x86_64__)

namespace {

// The processor's own feature bits: not every compiler's feature query
// knows the SHA extensions by name.
struct CpuFeatures {
    bool sha = false;
    bool clmul = false;
    CpuFeatures() {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return;
        const bool sse41 = c & (1u << 19);
        const bool ssse3 = c & (1u << 9);
        clmul = sse41 && (c & (1u << 1));
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return;
        sha = sse41 && ssse3 && (b & (1u << 29));
    }
};

const CpuFeatures& cpu() {
    static const CpuFeatures features;
    return features;
}

}  // namespace

bool host_has_sha() { return cpu().sha; }
bool host_has_clmul() { return cpu().clmul; }

namespace {

#define SHA_TARGET __attribute__((target("sha,sse4.1")))
#define CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// The rounds of one block go four at a time (one SHA1RNDS4 each), twenty
// groups. The instruction's round function is an immediate, hence a group is
// a template and the twenty are expanded at compile time.
struct Sha1Lanes {
    __m128i abcd;
    __m128i e;       // E in the top lane, added into the next group's words
    __m128i w[4];    // the message words of the last four groups, by group % 4
};

template <int G>
SHA_TARGET inline void sha1_group(Sha1Lanes& s, const std::uint8_t* p, __m128i byte_swap) {
    constexpr int slot = G % 4;
    if constexpr (G < 4) {
        s.w[slot] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * G)), byte_swap);
    } else {
        // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) for the four words
        // of group G, from the words of groups G-4 .. G-1.
        const __m128i mixed =
            _mm_xor_si128(_mm_sha1msg1_epu32(s.w[slot], s.w[(G + 1) % 4]), s.w[(G + 2) % 4]);
        s.w[slot] = _mm_sha1msg2_epu32(mixed, s.w[(G + 3) % 4]);
    }
    const __m128i e_words = G == 0 ? _mm_add_epi32(s.e, s.w[slot]) : _mm_sha1nexte_epu32(s.e, s.w[slot]);
    s.e = s.abcd;  // the next group's E comes from this group's A
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, e_words, G / 5);
}

template <int... G>
SHA_TARGET inline void sha1_all_groups(Sha1Lanes& s, const std::uint8_t* p, __m128i byte_swap,
                                       std::integer_sequence<int, G...>) {
    (sha1_group<G>(s, p, byte_swap), ...);
}

SHA_TARGET void sha1_blocks_sha(std::uint32_t h[5], const std::uint8_t* p, std::size_t blocks) {
    // The instructions keep A in the top lane and read message words most
    // significant byte first.
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (std::size_t b = 0; b < blocks; ++b, p += 64) {
        Sha1Lanes s{abcd, e, {}};
        sha1_all_groups(s, p, byte_swap, std::make_integer_sequence<int, 20>{});
        e = _mm_sha1nexte_epu32(s.e, e);
        abcd = _mm_add_epi32(s.abcd, abcd);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

// The folding constants of the bit-reflected CRC-32: x^n mod P for the
// distances a 128-bit lane is carried forward, bit-reflected and shifted
// left by one as the reflected carry-less product wants them; and for the
// final Barrett reduction the reflected P and floor(x^64 / P).
constexpr std::uint64_t kPoly = 0x104C11DB7ull;

constexpr std::uint64_t reflect(std::uint64_t v, int bits) {
    std::uint64_t r = 0;
    for (int i = 0; i < bits; ++i)
        if (v & (std::uint64_t{1} << i)) r |= std::uint64_t{1} << (bits - 1 - i);
    return r;
}

constexpr std::uint64_t fold_constant(int n) {
    std::uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32)) r ^= kPoly;
    }
    return reflect(r, 32) << 1;
}

constexpr std::uint64_t barrett_quotient() {
    // Long division of x^64 by P over GF(2); the quotient has 33 bits.
    __extension__ using u128 = unsigned __int128;
    u128 rem = u128{1} << 64;
    std::uint64_t q = 0;
    for (int bit = 64; bit >= 32; --bit) {
        if (((rem >> bit) & 1) == 0) continue;
        q |= std::uint64_t{1} << (bit - 32);
        rem ^= u128{kPoly} << (bit - 32);
    }
    return q;
}

constexpr std::uint64_t kFold4Low = fold_constant(4 * 128 + 32);
constexpr std::uint64_t kFold4High = fold_constant(4 * 128 - 32);
constexpr std::uint64_t kFold1Low = fold_constant(128 + 32);
constexpr std::uint64_t kFold1High = fold_constant(128 - 32);
constexpr std::uint64_t kFold64 = fold_constant(64);
constexpr std::uint64_t kReflectedPoly = reflect(kPoly, 33);
constexpr std::uint64_t kReflectedQuotient = reflect(barrett_quotient(), 33);

// One lane carried 128 bits forward and merged with the data there.
CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i constants, __m128i data) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

CLMUL_TARGET std::uint32_t crc32_fold_clmul(std::uint32_t reg, const std::uint8_t* p, std::size_t length) {
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // Four lanes run 64 bytes apart, so the multiplications overlap.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    length -= 64;
    const __m128i fold4 = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold(x1, fold4, load(p));
        x2 = fold(x2, fold4, load(p + 16));
        x3 = fold(x3, fold4, load(p + 32));
        x4 = fold(x4, fold4, load(p + 48));
    }
    const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    x1 = fold(x1, fold1, x2);
    x1 = fold(x1, fold1, x3);
    x1 = fold(x1, fold1, x4);
    for (; length >= 16; p += 16, length -= 16) x1 = fold(x1, fold1, load(p));

    // 128 bits to 64, then Barrett reduction to the 32-bit register.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, fold1, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_clmulepi64_si128(x1, _mm_cvtsi64_si128(static_cast<long long>(kFold64)), 0x00);
    x1 = _mm_xor_si128(x1, x2);
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kReflectedQuotient), static_cast<long long>(kReflectedPoly));
    x2 = _mm_and_si128(x1, low32);
    x2 = _mm_clmulepi64_si128(x2, barrett, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, barrett, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace

void sha1_blocks(std::uint32_t h[5], const std::uint8_t* p, std::size_t blocks) {
    sha1_blocks_sha(h, p, blocks);
}

std::uint32_t crc32_fold(std::uint32_t reg, const std::uint8_t* p, std::size_t length) {
    return crc32_fold_clmul(reg, p, length);
}

#else

bool host_has_sha() { return false; }
bool host_has_clmul() { return false; }
void sha1_blocks(std::uint32_t*, const std::uint8_t*, std::size_t) { std::abort(); }
std::uint32_t crc32_fold(std::uint32_t, const std::uint8_t*, std::size_t) { std::abort(); }

#endif

}  // namespace gba::digest_x86
