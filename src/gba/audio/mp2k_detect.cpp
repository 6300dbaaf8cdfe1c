/*
 * Finds a sound engine in a cartridge image and describes its live tables in guest memory as JSON
 * text. Detection takes the literal-pool hits first, from the caller's scan or from one of its
 * own, and falls back to a checksum search for a known code window when there are none. The dump
 * does not depend on detection: it starts from a fixed pointer word in guest RAM, and its reads go
 * through one guarded reader that gives 0 outside RAM and cartridge space.
 */
#include "gba/audio/mp2k_detect.h"

#include <cstdio>

#include "armv4t/bus.h"
#include "gba/byte_order.h"
#include "gba/cartridge_scan.h"
#include "gba/digest.h"

namespace gba {

namespace {

constexpr std::size_t kWindow = 48;
// CRC-32 of the engine's 48-byte code window (0xD8158030 before the final inversion).
constexpr uint32_t kWindowCrc = ~0xD8158030u;
constexpr std::size_t kRoutineWordAt = 116;

bool is_ram_pointer(uint32_t w) { return (w >> 24) == 2 || (w >> 24) == 3; }

bool in_wave_space(uint32_t a) {
    return (a >= 0x02000000 && a <= 0x03FFFFFF) || (a >= 0x08000000 && a <= 0x0DFFFFFF);
}

// One call adds at most 511 characters; anything longer is cut there. snprintf returns the length
// it wanted rather than the length it wrote, hence the comparison before appending.
void appendf(std::string& out, const char* fmt, auto... args) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

// Guest reads of the dump: only RAM and cartridge space are touched (a read
// of an I/O register could have side effects), and misaligned values are
// assembled from bytes.
class GuardedReader {
public:
    explicit GuardedReader(armv4t::Bus& bus) : bus_(bus) {}
    // Testing both ends is enough: reads are at most 4 bytes, far less than the gap between the
    // two spaces.
    static bool readable(uint32_t a, uint32_t n) { return in_wave_space(a) && in_wave_space(a + n - 1); }
    uint32_t u8(uint32_t a) { return readable(a, 1) ? bus_.read8(a) : 0; }
    uint32_t u16(uint32_t a) {
        if (!readable(a, 2)) return 0;
        return (a & 1) ? (u8(a) | (u8(a + 1) << 8)) : bus_.read16(a);
    }
    uint32_t u32(uint32_t a) {
        if (!readable(a, 4)) return 0;
        return (a & 3) ? (u16b(a) | (u16b(a + 2) << 16)) : bus_.read32(a);
    }

private:
    uint32_t u16b(uint32_t a) { return u8(a) | (u8(a + 1) << 8); }
    armv4t::Bus& bus_;
};

}  // namespace

std::vector<Mp2kSig> mp2k_detect(const uint8_t* rom, std::size_t size, const CartridgeScan* scan) {
    if (!rom || size < 20) return {};
    std::vector<Mp2kSig> sigs = scan && (scan->searched & kSearchSoundPool)
                                    ? scan->sound_pools
                                    : scan_cartridge(rom, size, kSearchSoundPool).sound_pools;
    // The fallback needs the 48-byte window and the four bytes after it, so 52 bytes is the least
    // it can search.
    if (!sigs.empty() || size < 52) return sigs;

    // The window at 0 is always examined; a later one only while four bytes
    // follow it.
    const std::optional<uint64_t> j = find_crc32_window(rom, size - 4, kWindow, kWindowCrc);
    // The routine word sits past the window; a match too near the end of the
    // image has none and counts as no hit.
    if (j && *j + kRoutineWordAt + 4 <= size) {
        // For a match at 0x1000 the word is read at 0x1074. It counts only if it points into RAM,
        // and bit 0 is left in place to tell Thumb from ARM.
        const uint32_t w = le32(rom + *j + kRoutineWordAt);
        if (is_ram_pointer(w)) sigs.push_back(Mp2kSig{*j, w});
    }
    return sigs;
}

void mp2k_dump_live(armv4t::Bus& guest, std::string& out) {
    GuardedReader bus(guest);
    const uint32_t s = bus.u32(kMp2kSoundInfoPtr);
    if (!is_ram_pointer(s)) {
        appendf(out, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}", s,
                s);
        return;
    }
    const uint32_t ident = bus.u32(s);
    // The clamp to 1 to 12 affects only the reported number; the loop below still walks all 12
    // records.
    unsigned max_chans = bus.u8(s + 6);
    if (max_chans == 0) max_chans = 1;
    if (max_chans > 12) max_chans = 12;
    appendf(out,
            "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,"
            "\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
            s, ident, yes_no(ident == kMp2kLiveIdent), static_cast<unsigned>(bus.u8(s + 7) & 0x0F),
            static_cast<unsigned>(bus.u8(s + 5) & 0x7F), max_chans, bus.u32(s + 20), bus.u32(s + 16));
    bool any_corrupt = false;
    for (int i = 0; i < 12; ++i) {
        const uint32_t c = s + 80 + 64 * static_cast<uint32_t>(i);
        const unsigned status = bus.u8(c);
        const unsigned type = bus.u8(c + 1);
        const uint32_t count = bus.u32(c + 24);
        const uint32_t wav = bus.u32(c + 36);
        const bool active = (status & 0xC7) != 0;
        const bool region_ok = in_wave_space(wav);
        uint32_t wav_size = 0, wav_loop = 0;
        bool hdr_ok = false, loop = false;
        if (region_ok) {
            wav_size = bus.u32(wav + 12);
            wav_loop = bus.u32(wav + 8);
            // A usable header has 1 to 16,777,216 samples and a loop start no later than the size.
            // With a bad pointer the header is not read and hdr_ok stays false.
            hdr_ok = wav_size >= 1 && wav_size <= 0x1000000 && wav_size >= wav_loop;
            loop = bus.u16(wav + 2) >= 0x4000;
        }
        // Idle channels and those with a nonzero value in the low three type bits are never called
        // corrupt, since their wave pointer need not be meaningful.
        const bool corrupt = active && (type & 7) == 0 && (!region_ok || !hdr_ok || !in_wave_space(wav + count));
        any_corrupt = any_corrupt || corrupt;
        appendf(out,
                "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
                "\"count\":%u,\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,"
                "\"wav_loop\":%u,\"loop\":%s,\"corrupt\":%s}",
                i == 0 ? "" : ",", i, yes_no(active), status, type, static_cast<unsigned>(bus.u8(c + 2)),
                static_cast<unsigned>(bus.u8(c + 3)), static_cast<unsigned>(bus.u8(c + 9)), count,
                bus.u32(c + 32), wav, yes_no(region_ok), yes_no(hdr_ok), wav_size, wav_loop, yes_no(loop),
                yes_no(corrupt));
    }
    appendf(out, "],\"any_corrupt\":%s}", yes_no(any_corrupt));
}

}  // namespace gba
