#include "gba/cartridge_scan.h"

#include <bit>
#include <cstring>

#include "gba/byte_order.h"

namespace gba {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the block filter compares image words in host order");

struct SaveSignature {
    const char* text;
    std::size_t length;
    SaveType type;
};

// Search order matters: at one offset the earlier row wins.
constexpr SaveSignature kSaveSignatures[] = {
    {"EEPROM_V", 8, SaveType::Eeprom},     {"SRAM_V", 6, SaveType::Sram},
    {"FLASH1M_V", 9, SaveType::Flash128K}, {"FLASH512_V", 10, SaveType::Flash64K},
    {"FLASH_V", 7, SaveType::Flash64K},
};

constexpr char kClockSignature[] = "SIIRTC_V";
constexpr std::size_t kClockLength = 8;

// The sound engine's literal pool: the SoundInfo pointer's address, the
// engine's tag, the RAM routine, SOUNDCNT_X and the pool's tail.
constexpr uint32_t kPoolTag = 0x68736D53;
constexpr uint32_t kSoundCntX = 0x04000006;
constexpr uint32_t kPoolTail = 0x350;
constexpr std::size_t kPoolLength = 20;
constexpr std::size_t kMaxPools = 4;

constexpr uint32_t first_word(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

bool is_ram_pointer(uint32_t w) { return (w >> 24) == 2 || (w >> 24) == 3; }

// One scan: which searches are still open, and the offset checks that
// settle them. The checks are the searches' whole definition; the block
// filter below only skips blocks in which none of them can succeed.
class Scanner {
  public:
    Scanner(const uint8_t* image, uint64_t length, unsigned searches, CartridgeScan* out)
        : image_(image), length_(length), out_(out) {
        out_->searched = searches;
        save_open_ = (searches & kSearchSaveSignature) && length > 16;
        clock_open_ = (searches & kSearchClockSignature) && length >= kClockLength;
        pools_open_ = (searches & kSearchSoundPool) && length >= kPoolLength;
    }

    bool open() const { return save_open_ || clock_open_ || pools_open_; }

    // Every check at byte offsets [from, to); `from` is a multiple of 4.
    void check_range(uint64_t from, uint64_t to) {
        for (uint64_t o = from; o < to; ++o) {
            if ((o & 3) == 0) check_word_offset(o);
            if (clock_open_) check_clock(o);
        }
    }

  private:
    void check_word_offset(uint64_t o) {
        const uint8_t* p = image_ + o;
        if (save_open_ && o + 16 < length_) {
            for (const SaveSignature& sig : kSaveSignatures) {
                if (std::memcmp(p, sig.text, sig.length) != 0) continue;
                out_->save_type = sig.type;
                out_->save_offset = static_cast<uint32_t>(o);
                out_->save_signature = sig.text;
                save_open_ = false;
                break;
            }
        }
        if (pools_open_ && o + kPoolLength <= length_) check_pool(p, o);
    }

    void check_pool(const uint8_t* p, uint64_t o) {
        if (le32(p) != kMp2kSoundInfoPtr || le32(p + 4) != kPoolTag) return;
        const uint32_t routine = le32(p + 8);
        // The routine is Thumb code (bit 0 set) or word-aligned ARM code.
        if (!is_ram_pointer(routine) || !((routine & 1) || (routine & 3) == 0)) return;
        if (le32(p + 12) != kSoundCntX || le32(p + 16) != kPoolTail) return;
        for (const Mp2kSig& s : out_->sound_pools)
            if (s.sound_main_ram == routine) return;
        out_->sound_pools.push_back(Mp2kSig{o, routine});
        if (out_->sound_pools.size() == kMaxPools) pools_open_ = false;
    }

    void check_clock(uint64_t o) {
        if (o + kClockLength > length_ || std::memcmp(image_ + o, kClockSignature, kClockLength) != 0) return;
        out_->clock_signature = true;
        clock_open_ = false;
    }

    const uint8_t* image_;
    uint64_t length_;
    CartridgeScan* out_;
    bool save_open_ = false;
    bool clock_open_ = false;
    bool pools_open_ = false;
};

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Which lanes of the 16 bytes at `p` may start a successful check: a word
// that starts a save signature or the sound pool, or the first two letters
// of the clock signature (the second may be the byte after the block, which
// must exist). Written with the compiler's generic vectors, it becomes a
// handful of vector compares on any host.
Words4 block_candidates(const uint8_t* p) {
    static constexpr uint32_t kEeprom = first_word("EEPROM_V");
    static constexpr uint32_t kSram = first_word("SRAM_V");
    static constexpr uint32_t kFlash = first_word("FLASH_V");  // every Flash row starts so
    Bytes16 here;
    Bytes16 next;
    Words4 words;
    std::memcpy(&here, p, 16);
    std::memcpy(&next, p + 1, 16);
    std::memcpy(&words, p, 16);
    const auto clock = (here == uint8_t(kClockSignature[0])) & (next == uint8_t(kClockSignature[1]));
    const auto word = (words == kEeprom) | (words == kSram) | (words == kFlash) | (words == kMp2kSoundInfoPtr);
    return (Words4)clock | (Words4)word;  // the same bits, seen as words
}

// Whether any check can succeed in the 64 bytes at `p`; the byte after them
// must exist.
bool span_may_match(const uint8_t* p) {
    const Words4 any = block_candidates(p) | block_candidates(p + 16) | block_candidates(p + 32) |
                       block_candidates(p + 48);
    uint64_t lanes[2];
    std::memcpy(lanes, &any, 16);
    return (lanes[0] | lanes[1]) != 0;
}

}  // namespace

CartridgeScan scan_cartridge(const uint8_t* image, uint64_t length, unsigned searches) {
    CartridgeScan out;
    if (!image) {
        out.searched = searches;
        return out;
    }
    Scanner scanner(image, length, searches, &out);
    uint64_t o = 0;
    for (; scanner.open() && o + 65 <= length; o += 64)
        if (span_may_match(image + o)) scanner.check_range(o, o + 64);
    if (scanner.open()) scanner.check_range(o, length);
    return out;
}

}  // namespace gba
