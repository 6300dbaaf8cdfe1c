/*
 * Rebuilds the sound engine's voices from guest memory and mixes them a second time. frame_hook
 * reads the channel records and sets each voice's volumes, step and, on a note start, its wave
 * data; render then advances those voices by one output sample per call. render makes two mixes: a
 * smooth one for the caller, and a stepped, clamped one that feeds the reverb ring and the
 * verifier. The verifier acts back on the mix through its gain, and its verdicts can switch how
 * later notes choose their start position.
 */
#include "gba/audio/mp2k_shadow.h"

#include <algorithm>
#include <cmath>

#include "gba/byte_order.h"

namespace gba {

namespace {

// Signed squares: entries 0 to 7 are n * n, entries 8 to 15 are -(16 - n) squared, so 8 gives -64
// and 15 gives -1.
constexpr int8_t kDpcmLut[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};

// Testing off against size first keeps size - off from wrapping below zero.
const uint8_t* fit(const uint8_t* base, std::size_t size, std::size_t off, std::size_t n) {
    if (!base || off > size || n > size - off) return nullptr;
    return base + off;
}

// Channel records use a mapping of their own: anything that is neither IWRAM
// nor the I/O page is taken as EWRAM.
const uint8_t* channel_record(const MemView& view, uint32_t a, std::size_t n) {
    const uint32_t top = a >> 24;
    if (top == 3) return fit(view.iwram, view.iwram_size, a & 0x7FFF, n);
    if (top == 4) return nullptr;
    return fit(view.ewram, view.ewram_size, a & 0x3FFFF, n);
}

}  // namespace

const uint8_t* MemView::slice(uint32_t a, std::size_t n) const {
    const uint32_t top = a >> 24;
    // The masks fold mirrors onto the array: 0x02040010 becomes EWRAM offset 0x10. A run that
    // crosses the array's end is refused, not wrapped to its start.
    if (top == 3) return fit(iwram, iwram_size, a & 0x7FFF, n);
    if (top < 3) return fit(ewram, ewram_size, a & 0x3FFFF, n);
    if (top >= 8 && top <= 13) return fit(rom, rom_size, a & 0x1FFFFFF, n);
    return nullptr;
}

bool MemView::u8(uint32_t a, uint8_t& out) const {
    const uint8_t* p = slice(a, 1);
    if (!p) return false;
    out = *p;
    return true;
}

bool MemView::u32(uint32_t a, uint32_t& out) const {
    const uint8_t* p = slice(a, 4);
    if (!p) return false;
    out = le32(p);
    return true;
}

Mp2kShadow::Mp2kShadow() : reverb_ring(new float[2 * kReverbCapacity]()) {}

void Mp2kShadow::init(const std::vector<Mp2kSig>& sigs) {
    hook_count = static_cast<uint8_t>(std::min<std::size_t>(4, sigs.size()));
    for (uint8_t i = 0; i < hook_count; ++i) {
        const uint32_t a = sigs[i].sound_main_ram;
        // A Thumb address keeps its bit 0; an ARM address is rounded down to a word.
        hook_addrs[i] = (a & 1) ? a : (a & ~3u);
    }
    ready = 1;
}

void Mp2kShadow::set_output_rate(uint32_t rate, uint32_t frame) {
    output_rate = rate ? rate : 65536;
    // The upper bound of 4,390 keeps 16 frames within the ring's allocation, and the lower bound
    // keeps reverb_len, a divisor in render, above zero.
    frame_samples = std::clamp<uint32_t>(frame, 1, kReverbCapacity / 16);
    const uint32_t len = 16 * frame_samples;
    if (len != reverb_len) {
        // The history no longer lines up with the new frame length.
        std::fill(reverb_ring.get(), reverb_ring.get() + 2 * kReverbCapacity, 0.0f);
        reverb_len = len;
        reverb_pos = 0;
    }
}

bool Mp2kShadow::note_on(Voice& v, const MemView& view, uint8_t type, uint32_t count, uint32_t wave) {
    const uint8_t* hdr = view.slice(wave, 16);
    if (!hdr) return false;
    const uint32_t size = le32(hdr + 12);
    const uint32_t loop_start = le32(hdr + 8);
    if (size < 1 || size > 0x1000000 || size < loop_start) return false;
    const bool compressed = (type & 0x20) != 0;
    // Compressed data takes 33 bytes per 64 samples, rounded up: 64 samples need 33 bytes and 65
    // need 34. The voice is written only after every check has passed, so a refused note leaves it
    // as it was.
    const uint64_t need = compressed ? ((static_cast<uint64_t>(size) * 33 + 63) >> 6) : size;
    const uint32_t data = wave + 16;
    if (!view.slice(data, need)) return false;
    v.data = data;
    v.size = size;
    v.loop_start = loop_start;
    v.loop = (static_cast<uint32_t>(hdr[2]) | (static_cast<uint32_t>(hdr[3]) << 8)) >= 0x4000;
    v.compressed = compressed;
    // The count field is read as a start offset in mode 1 and ignored in mode 0; render flips the
    // mode when verdicts point to a mismatch.
    v.pos = start_mode == 1 ? std::min(count, size) : 0;
    // Block numbers restart with each wave, so the decoded block of the previous note must be
    // dropped or fetch would reuse it.
    v.block = -1;
    return true;
}

void Mp2kShadow::frame_hook(const MemView& view, uint64_t now, uint32_t addr) {
    if (!ready || hook_count == 0) return;
    // With several candidates, the first address that fires is kept as the sole hook.
    if (hook_count > 1) {
        hook_count = 1;
        hook_addrs[0] = addr;
    }
    const uint64_t d = now - last_hook_at;
    // A call less than 64 ticks after the last accepted one does not restart the ramp, but the
    // channels are still read again. The measured interval becomes the length of the next ramp.
    if (d >= 64) {
        last_hook_at = now;
        ramp_pos = 0;
        ramp_len = static_cast<uint32_t>(std::clamp<uint64_t>(d, 256, 8192));
    }
    uint32_t s = 0;
    if (!view.u32(kMp2kSoundInfoPtr, s)) return;
    if ((s >> 24) != 2 && (s >> 24) != 3) return;
    const uint8_t* info = view.slice(s, 80);
    if (!info || le32(info) != kMp2kLiveIdent) return;

    reverb = info[5] & 0x7F;
    const uint32_t spv = le32(info + 16);
    const uint32_t engine_rate = le32(info + 20);
    if (spv == 0 || engine_rate == 0) return;
    engine_seen = 1;
    reverb_delay = static_cast<uint8_t>(std::clamp<uint32_t>(info[11], 1, 16));
    // The engine's rates are converted to the actual output rate.
    hold_ratio = static_cast<double>(output_rate) / engine_rate;
    const uint32_t m = (info[7] & 0x0F) + 1u;
    const int n = std::clamp<int>(info[6], 1, kVoices);

    for (int i = 0; i < n; ++i) {
        Voice& v = voices[i];
        const uint8_t* c = channel_record(view, s + 80 + 64 * static_cast<uint32_t>(i), 40);
        if (!c) {
            v.active = 0;
            continue;
        }
        const uint8_t st = c[0], type = c[1];
        if ((st & 0xC7) == 0 || (type & 7) != 0 || (type & 0x10) != 0) {
            v.active = 0;
            continue;
        }
        // k is the envelope level for this frame and j the one predicted for the next; render
        // slides from k to j. The start bit is tested first because it overrides the other phases.
        // A start with a = 100 gives k = 100 and j = 200; with a = 200, j stops at 255.
        const uint32_t a = c[4], dc = c[5], su = c[6], r = c[7], ev = c[12], el = c[13], e = c[9];
        uint32_t k = 0, j = 0;
        bool active = true;
        if (st & 0x80) {
            if ((st & 0x40) || !note_on(v, view, type, le32(c + 24), le32(c + 36))) {
                active = false;
            } else {
                k = a;
                j = a == 255 ? std::max(su, (dc * 255) >> 8) : std::min(2 * a, 255u);
            }
        } else {
            k = e;
            if (st & 0x04) {
                if (el < 2) active = false;
                else j = k;
            } else if (st & 0x40) {
                // From e = 200 with r = 128, k is 100 and j is 50 when ev is 0. Once k has fallen
                // to ev, the level stays there, or the voice ends if ev is 0.
                k = (k * r) >> 8;
                if (ev < k) {
                    j = std::max(ev, (r * k) >> 8);
                } else if (ev == 0) {
                    active = false;
                } else {
                    j = k = ev;
                }
            } else if ((st & 3) == 3) {
                k = k + a;
                if (k < 255) {
                    j = std::min(k + a, 255u);
                } else {
                    k = 255;
                    j = std::max(su, (dc * 255) >> 8);
                }
            } else if ((st & 3) == 2) {
                // From e = 255 with dc = 128 and su = 100, k is 127 and j is held up at 100, since
                // another step would give 63.
                k = (k * dc) >> 8;
                if (su < k) {
                    j = std::max(su, (dc * k) >> 8);
                } else {
                    j = k = su;
                    if (su == 0) {
                        if (ev == 0) active = false;
                        else j = k = ev;
                    }
                }
            } else {
                j = k;
            }
        }
        if (!active) {
            v.active = 0;
            continue;
        }
        // m runs from 1 to 16, so 16 leaves a level unchanged and 8 turns 200 into 100.
        const uint32_t now_v = (k * m) >> 4, next_v = (j * m) >> 4;
        v.right_now = static_cast<float>((now_v * c[2]) >> 8) / 256.0f;
        v.left_now = static_cast<float>((now_v * c[3]) >> 8) / 256.0f;
        v.right_next = static_cast<float>((next_v * c[2]) >> 8) / 256.0f;
        v.left_next = static_cast<float>((next_v * c[3]) >> 8) / 256.0f;
        // Engine frequencies are in units of 1/65,536 sample per output
        // sample at 65,536 Hz; scale them to the real output rate.
        v.step = (type & 0x08) ? static_cast<double>(engine_rate) / output_rate
                               : static_cast<double>(le32(c + 32)) / output_rate;
        v.active = 1;
    }
    for (int i = n; i < kVoices; ++i) voices[i].active = 0;
}

float Mp2kShadow::fetch(Voice& v, const MemView& view, uint32_t index) {
    if (!v.compressed) {
        const uint8_t* p = view.slice(v.data + index, 1);
        return p ? static_cast<float>(static_cast<int8_t>(*p)) : 0.0f;
    }
    // A block is one raw sample byte followed by 32 bytes of 4-bit deltas, each added to the
    // sample before it with 8-bit wraparound. Sample 1 uses the low half of byte 1, whose high
    // half is skipped. Index 130 lies in block 2, at byte 66, as entry 2.
    const uint32_t k = index / 64;
    if (static_cast<int32_t>(k) != v.block) {
        const uint8_t* p = view.slice(v.data + 33 * k, 33);
        if (!p) return 0.0f;
        int8_t s = static_cast<int8_t>(p[0]);
        v.block_samples[0] = s;
        for (int i = 1; i < 64; ++i) {
            const uint8_t byte = p[(i >> 1) + 1];
            const uint8_t nib = (i & 1) ? (byte & 0x0F) : (byte >> 4);
            s = static_cast<int8_t>(static_cast<uint8_t>(s + kDpcmLut[nib]));
            v.block_samples[i] = s;
        }
        v.block = static_cast<int32_t>(k);
    }
    return static_cast<float>(v.block_samples[index % 64]);
}

float Mp2kShadow::sample_voice(Voice& v, const MemView& view) {
    if (v.pos >= v.size) {
        // The second test also keeps fmod from dividing by zero. With size 100 and loop start 40,
        // position 165.5 wraps to 45.5, so the fraction survives and the pitch stays steady.
        if (!v.loop || v.loop_start >= v.size) return 0.0f;
        v.pos = v.loop_start + std::fmod(v.pos - v.loop_start, static_cast<double>(v.size - v.loop_start));
    }
    const uint32_t i = static_cast<uint32_t>(v.pos);
    const double f = v.pos - i;
    const float s0 = fetch(v, view, i);
    uint32_t j = i + 1;
    if (j >= v.size) j = v.loop ? v.loop_start : i;
    const float s1 = fetch(v, view, j);
    v.pos += v.step;
    return static_cast<float>((f * (s1 - s0) + s0) / 128.0);
}

void Mp2kShadow::render(const MemView& view, int8_t a, int8_t b, float& left, float& right, std::string& message) {
    message.clear();
    const uint32_t q = ramp_pos;
    if (ramp_pos != 0xFFFFFFFFu) ++ramp_pos;
    const float ramp = std::min(1.0f, static_cast<float>(q) / static_cast<float>(ramp_len));

    const uint64_t n = reverb_len;
    float rv = 0;
    if (reverb > 0) {
        // Adding n before subtracting keeps the unsigned index from going negative. A delay of 16
        // frames equals the whole ring and reads the oldest pair, just before it is overwritten
        // below.
        const uint64_t idx = (reverb_pos + n - (static_cast<uint64_t>(reverb_delay) * frame_samples) % n) % n;
        const uint64_t nxt = (idx + 1) % n;
        rv = (reverb_ring[2 * idx] + reverb_ring[2 * idx + 1] + reverb_ring[2 * nxt] + reverb_ring[2 * nxt + 1]) *
             reverb / 512.0f;
    }
    float r_sum = rv, l_sum = rv, cr = rv, cl = rv;
    const float g = verifier.gain;
    for (Voice& v : voices) {
        if (!v.active) continue;
        const float val = sample_voice(v, view);
        // Each value is held for hold_ratio output samples on average, imitating the engine's
        // lower rate. At a ratio of 4.9 most holds last 5 samples and some 4, because the
        // remainder is carried over.
        v.hold_timer -= 1;
        if (v.hold_timer <= 0) {
            v.hold_timer += hold_ratio;
            v.held = val;
        }
        r_sum += (v.right_now + (v.right_next - v.right_now) * ramp) * val * g;
        l_sum += (v.left_now + (v.left_next - v.left_now) * ramp) * val * g;
        cr += v.right_now * v.held * g;
        cl += v.left_now * v.held * g;
    }
    // The limits are those of a signed byte divided by 128, like the FIFO values it is compared
    // with.
    cr = std::clamp(cr, -1.0f, 0.9921875f);
    cl = std::clamp(cl, -1.0f, 0.9921875f);
    const uint64_t pos = reverb_pos % n;
    reverb_ring[2 * pos] = cr;
    reverb_ring[2 * pos + 1] = cl;
    reverb_pos = (pos + 1) % n;

    const int verdict = verifier.judge(a / 128.0f, b / 128.0f, cr, cl);
    if (verdict == ShadowVerifier::kGood) {
        suspect_count = 0;
    } else if (verdict == ShadowVerifier::kBad && !verifier.trusted && verifier.suspect) {
        if (++suspect_count >= 2) {
            suspect_count = 0;
            start_mode ^= 1;
        }
    }
    if (!verifier.message.empty()) {
        message = std::move(verifier.message);
        verifier.message.clear();
    }
    left = l_sum * 0.25f;
    right = r_sum * 0.25f;
}

}  // namespace gba
