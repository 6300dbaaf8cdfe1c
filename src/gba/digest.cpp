#include "gba/digest.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "gba/digest_x86.h"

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

void sha1_block(std::uint32_t h[5], const std::uint8_t* p) {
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

constexpr std::uint32_t ror(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void sha256_block(std::uint32_t h[8], const std::uint8_t* p) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
               (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 =
            k + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        const std::uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// The end of the Merkle-Damgard walk both SHA digests share: the last 0 to
// 63 bytes padded with 0x80, zeros and the message's bit length
// (big-endian), in one block or two. `blocks` compresses a run of whole
// blocks, so that a kernel can keep its state in registers across them.
template <std::size_t N, typename Blocks>
void finish_blocks(std::uint32_t (&h)[N], const std::uint8_t* rest, std::uint64_t rest_size,
                   std::uint64_t length, Blocks blocks) {
    std::uint8_t tail[128] = {};
    if (rest_size) std::memcpy(tail, rest, rest_size);
    tail[rest_size] = 0x80;
    const std::uint64_t tail_size = rest_size <= 55 ? 64 : 128;
    const std::uint64_t bits = length * 8;
    for (int i = 0; i < 8; ++i)
        tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    blocks(h, tail, tail_size / 64);
}

// The whole walk over a buffer in memory.
template <std::size_t N, typename Blocks>
void digest_blocks(std::uint32_t (&h)[N], const void* data, std::uint64_t length, Blocks blocks) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint64_t whole = length / 64;
    if (whole) blocks(h, p, whole);
    finish_blocks(h, p + 64 * whole, length % 64, length, blocks);
}

template <std::size_t N, void (*Block)(std::uint32_t*, const std::uint8_t*)>
void each_block(std::uint32_t (&h)[N], const std::uint8_t* p, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) Block(h, p + 64 * i);
}

std::atomic<int> g_path_cap{static_cast<int>(DigestPath::kHostExtensions)};

bool extensions_allowed() {
    return digest_x86::kBuilt &&
           g_path_cap.load(std::memory_order_relaxed) >= static_cast<int>(DigestPath::kHostExtensions);
}

template <std::size_t N>
std::string lower_hex(const std::array<std::uint8_t, N>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s(2 * N, '0');
    for (std::size_t i = 0; i < N; ++i) {
        s[2 * i] = kDigits[bytes[i] >> 4];
        s[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return s;
}

template <std::size_t N>
std::array<std::uint8_t, 4 * N> big_endian_bytes(const std::uint32_t (&h)[N]) {
    std::array<std::uint8_t, 4 * N> out{};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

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

std::string Sha1Digest::hex() const { return lower_hex(bytes); }
std::string Sha256Digest::hex() const { return lower_hex(bytes); }

bool sha1_uses_extensions() { return extensions_allowed() && digest_x86::host_has_sha(); }
bool crc32_uses_extensions() { return extensions_allowed() && digest_x86::host_has_clmul(); }

void digest_cap_path(DigestPath cap) { g_path_cap.store(static_cast<int>(cap), std::memory_order_relaxed); }

namespace {

void sha1_blocks(std::uint32_t (&h)[5], const std::uint8_t* p, std::uint64_t count) {
    if (sha1_uses_extensions())
        digest_x86::sha1_blocks(h, p, count);
    else
        each_block<5, sha1_block>(h, p, count);
}

constexpr std::uint32_t kSha1Start[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

}  // namespace

Sha1Digest sha1(const void* data, std::uint64_t length) {
    std::uint32_t h[5];
    std::memcpy(h, kSha1Start, sizeof h);
    digest_blocks(h, data, length, sha1_blocks);
    Sha1Digest d;
    d.bytes = big_endian_bytes(h);
    return d;
}

Sha1Stream::Sha1Stream() { std::memcpy(h_, kSha1Start, sizeof h_); }

void Sha1Stream::add(const void* data, std::uint64_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += length;
    if (pending_size_) {
        const std::uint64_t take = std::min<std::uint64_t>(length, 64 - pending_size_);
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        length -= take;
        if (pending_size_ < 64) return;
        sha1_blocks(h_, pending_, 1);
        pending_size_ = 0;
    }
    const std::uint64_t whole = length / 64;
    if (whole) sha1_blocks(h_, p, whole);
    pending_size_ = length % 64;
    if (pending_size_) std::memcpy(pending_, p + 64 * whole, pending_size_);
}

Sha1Digest Sha1Stream::finish() {
    finish_blocks(h_, pending_, pending_size_, length_, sha1_blocks);
    Sha1Digest d;
    d.bytes = big_endian_bytes(h_);
    return d;
}

Sha256Digest sha256(const void* data, std::uint64_t length) {
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    digest_blocks(h, data, length, each_block<8, sha256_block>);
    Sha256Digest d;
    d.bytes = big_endian_bytes(h);
    return d;
}

std::uint32_t crc32(const void* data, std::uint64_t length) { return crc32_append(0, data, length); }

std::uint32_t crc32_append(std::uint32_t before, const void* data, std::uint64_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = before ^ 0xFFFFFFFFu;
    if (length >= 64 && crc32_uses_extensions()) {
        const std::uint64_t folded = length & ~std::uint64_t{15};
        crc = digest_x86::crc32_fold(crc, p, folded);
        p += folded;
        length -= folded;
    }
    for (std::uint64_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace {

// The register after `length` zero bytes, from `reg`.
std::uint32_t zero_bytes(std::uint32_t reg, std::uint64_t length) {
    for (std::uint64_t i = 0; i < length; ++i) reg = kCrcTable[reg & 0xFF] ^ (reg >> 8);
    return reg;
}

// Two bytes at a time: the first byte's table entry moved on by the second.
constexpr std::array<std::uint32_t, 256> make_crc_table_second() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = kCrcTable[kCrcTable[i] & 0xFF] ^ (kCrcTable[i] >> 8);
    return t;
}

constexpr std::array<std::uint32_t, 256> kCrcTableSecond = make_crc_table_second();

// The register (without the initial and final inversion) of one window,
// moved along two bytes at a time. The register is linear in the message:
// it is the XOR of each byte's share, a byte's share being its table entry
// moved on by the bytes after it, so the two leaving bytes' shares can be
// taken out again.
struct WindowRoller {
    std::uint32_t leave_first[256];   // a leaving byte followed by window + 1 bytes
    std::uint32_t leave_second[256];  // a leaving byte followed by window bytes
    std::uint64_t window;

    explicit WindowRoller(std::uint64_t w) : window(w) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            leave_second[b] = zero_bytes(kCrcTable[b], w);
            leave_first[b] = zero_bytes(leave_second[b], 1);
        }
    }

    std::uint32_t start(const std::uint8_t* p) const {
        std::uint32_t reg = 0;
        for (std::uint64_t i = 0; i < window; ++i) reg = kCrcTable[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
        return reg;
    }

    // From the window at `p` to the one at p + 2.
    std::uint32_t roll(std::uint32_t reg, const std::uint8_t* p) const {
        const std::uint32_t x = reg ^ p[window] ^ (std::uint32_t{p[window + 1]} << 8);
        return kCrcTableSecond[x & 0xFF] ^ kCrcTable[(x >> 8) & 0xFF] ^ (reg >> 16) ^ leave_first[p[0]] ^
               leave_second[p[1]];
    }
};

// The first window in positions [first, end) (a position is an offset / 2)
// whose register is `target`. Each window depends on the one before it, so
// one walk would wait on every table lookup; walks over separate stretches,
// interleaved, keep the processor busy. Each walk knows only its own first
// match, and the earliest walk with one has the answer.
std::optional<std::uint64_t> first_window_match(const std::uint8_t* data, std::uint64_t first,
                                                std::uint64_t end, const WindowRoller& roller,
                                                std::uint32_t target) {
    constexpr int kWalks = 4;
    const std::uint64_t positions = end - first;
    const std::uint8_t* at[kWalks];  // the window each walk is at
    std::uint64_t left[kWalks];      // windows each walk has still to look at
    std::uint32_t reg[kWalks];
    std::uint64_t found[kWalks];
    std::uint64_t common = positions;
    for (int w = 0; w < kWalks; ++w) {
        const std::uint64_t begin = first + positions * std::uint64_t(w) / kWalks;
        left[w] = first + positions * std::uint64_t(w + 1) / kWalks - begin;
        at[w] = data + 2 * begin;
        reg[w] = left[w] ? roller.start(at[w]) : 0;
        found[w] = UINT64_MAX;
        common = std::min(common, left[w]);
    }
    auto look = [&](int w) {
        if (reg[w] == target && found[w] == UINT64_MAX) [[unlikely]]
            found[w] = std::uint64_t(at[w] - data);
    };
    // In step while every walk has a next window.
    for (std::uint64_t t = 1; t < common; ++t) {
#pragma GCC unroll 8
        for (int w = 0; w < kWalks; ++w) {
            look(w);
            reg[w] = roller.roll(reg[w], at[w]);
            at[w] += 2;
        }
    }
    for (int w = 0; w < kWalks; ++w) {
        for (std::uint64_t n = left[w] - (common ? common - 1 : 0); n > 0; --n) {
            look(w);
            if (n > 1) reg[w] = roller.roll(reg[w], at[w]);
            at[w] += 2;
        }
        if (found[w] != UINT64_MAX) return found[w];
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Window positions [first, end) (a position is an offset / 2).
struct Stretch {
    std::uint64_t first;
    std::uint64_t end;
};

// Splits the positions into those that must be walked and those whose
// window lies inside a run of one byte value: such a window has the run's
// CRC, so a run (padding fills most of a padded image) is looked at once.
// Runs are found in whole 4 KiB blocks; a block of code or data differs
// from itself shifted by one within its first bytes, so the test costs
// little where there is no run. `run_match` receives the first position of
// a run whose windows have the register `target`.
std::vector<Stretch> stretches_to_walk(const std::uint8_t* data, std::uint64_t length, std::uint64_t window,
                                       std::uint32_t target, std::uint64_t* run_match) {
    constexpr std::uint64_t kBlock = 4096;
    const std::uint64_t positions = (length - window) / 2 + 1;
    std::vector<Stretch> walk;
    std::uint64_t next = 0;  // first position not yet placed
    std::uint64_t b = 0;
    while (b + kBlock <= length) {
        const std::uint8_t value = data[b];
        std::uint64_t end = b;
        while (end + kBlock <= length && data[end] == value && std::memcmp(data + end, data + end + 1, kBlock - 1) == 0)
            end += kBlock;
        if (end == b) {
            b += kBlock;
            continue;
        }
        // The run's windows: even offsets j with b <= j and j + window <= end.
        const std::uint64_t run_first = (b + 1) / 2;
        if (end - b >= window + 2 && run_first >= next) {
            const std::uint64_t run_end = (end - window) / 2 + 1;
            if (run_first < run_end) {
                std::uint32_t reg = 0;
                for (std::uint64_t i = 0; i < window; ++i) reg = kCrcTable[(reg ^ value) & 0xFF] ^ (reg >> 8);
                if (reg == target) *run_match = std::min(*run_match, 2 * run_first);
                if (next < run_first) walk.push_back({next, run_first});
                next = run_end;
            }
        }
        b = end;
    }
    if (next < positions) walk.push_back({next, positions});
    return walk;
}

}  // namespace

std::optional<std::uint64_t> find_crc32_window(const std::uint8_t* data, std::uint64_t length,
                                               std::uint64_t window, std::uint32_t crc) {
    if (!data || window == 0 || length < window) return std::nullopt;
    const WindowRoller roller(window);
    // A register matches when it equals the CRC without what the initial
    // and final inversions add for this window size.
    const std::uint32_t target = crc ^ zero_bytes(0xFFFFFFFFu, window) ^ 0xFFFFFFFFu;
    std::uint64_t earliest = UINT64_MAX;
    const std::vector<Stretch> walk = stretches_to_walk(data, length, window, target, &earliest);
    std::uint64_t walked = 0;
    for (const Stretch& s : walk) walked += s.end - s.first;

    // A cartridge-sized walk is the longest wait of a start-up: a few
    // threads share it, each taking at least 2 MiB of it.
    constexpr std::uint64_t kMinPositionsPerPart = std::uint64_t{1} << 20;
    constexpr unsigned kMaxParts = 4;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned parts = static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>({walked / kMinPositionsPerPart, kMaxParts, cores})));
    // Part p walks the positions from walked * p / parts on, counted across
    // the stretches in order; its earliest match is its answer.
    std::uint64_t found[kMaxParts];
    auto search_part = [&](unsigned p) {
        found[p] = UINT64_MAX;
        std::uint64_t skip = walked * p / parts;
        std::uint64_t take = walked * (p + 1) / parts - skip;
        for (const Stretch& s : walk) {
            const std::uint64_t size = s.end - s.first;
            if (skip >= size) {
                skip -= size;
                continue;
            }
            const std::uint64_t first = s.first + skip;
            const std::uint64_t end = first + std::min(take, size - skip);
            skip = 0;
            take -= end - first;
            if (const std::optional<std::uint64_t> j = first_window_match(data, first, end, roller, target)) {
                found[p] = *j;
                return;
            }
            if (take == 0) return;
        }
    };
    std::thread helpers[kMaxParts];
    for (unsigned p = 1; p < parts; ++p) {
        try {
            helpers[p] = std::thread(search_part, p);
        } catch (const std::system_error&) {
            search_part(p);  // no thread to be had: search it here
        }
    }
    search_part(0);
    for (unsigned p = 1; p < parts; ++p)
        if (helpers[p].joinable()) helpers[p].join();
    for (unsigned p = 0; p < parts; ++p) earliest = std::min(earliest, found[p]);
    if (earliest == UINT64_MAX) return std::nullopt;
    return earliest;
}

bool same_digest_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace gba
