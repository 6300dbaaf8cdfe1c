// The sound unit's save-state section body. The body is outside input (slot
// files, the suspend file, the debug server): it is decoded into a staging
// copy, every index, counter and shift is checked, and only a body that
// passes replaces the live state.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gba/audio/gba_audio.h"
#include "gba/snapshot.h"

namespace gba {

namespace {

using corvane::debug::SnapshotReader;
using corvane::debug::SnapshotWriter;

// Bytes of the body before its optional channel 3 and 4 part, of that part,
// and of the optional output stage part after it.
constexpr std::size_t kBodySize = 33042;
// Channel 3 takes 52 bytes, channel 4 takes 24 and their left and right enables take 4, which
// makes 80. Like the other two sizes it only feeds an error text, so it has to follow write_tail()
// by hand.
constexpr std::size_t kTailSize = 80;
constexpr std::size_t kStageSize = 16;
// Far beyond any level the mixer reaches (a third of +-85,152, doubled).
constexpr double kStageLimit = 1e6;

// Everything the section restores, decoded but not yet applied.
struct Aud0Body {
    // Filled byte for byte from the body, so even a 0 or 1 flag inside can arrive as 255 and needs
    // a range check.
    GbaAudio::Square1 ch1;
    GbaAudio::Square2 ch2;
    uint8_t master_enable, volume_left, volume_right;
    uint8_t ch1_left, ch1_right, ch2_left, ch2_right;
    uint8_t psg_volume;
    GbaAudio::DirectFifo fifo_a, fifo_b;
    uint8_t routing[8];
    uint16_t soundbias;
    uint32_t cycles_per_sample, cycle_accumulator;
    // The length as read, kept apart from the vector so that validate() can name a wrong one
    // before a ring is allocated.
    uint32_t ring_len;
    std::vector<int16_t> ring;
    uint64_t ring_write, ring_read, samples_generated;
    int16_t event_samples[16];
    uint32_t event_pos;
    // Optional trailing part: channels 3 and 4 keep sounding across a load.
    bool has_tail = false;
    GbaAudio::WaveChannel ch3;
    GbaAudio::NoiseChannel ch4;
    uint8_t ch3_left, ch3_right, ch4_left, ch4_right;
    // Optional after that: the output stage's history.
    bool has_stage = false;
    double stage_in, stage_out;
};

// Fits only trivially copyable records with a fixed layout, since it overwrites the object's
// bytes, padding included. The size assertions in the header guard the three types used here.
template <class T>
void read_raw(SnapshotReader& r, T& rec) {
    r.bytes(&rec, sizeof rec);  // zero-filled when short
}

// Writes field by field, unlike the square channels, so alignment padding in these two records
// stays out of the body. read_tail() must take the same fields in the same order and widths, or
// everything after a mismatch shifts.
void write_tail(const GbaAudio& a, SnapshotWriter& w) {
    const GbaAudio::WaveChannel& c3 = a.ch3;
    w.u8(c3.enabled);
    w.u8(c3.dac_on);
    w.u8(c3.two_banks);
    w.u8(c3.bank);
    w.u16(c3.length);
    w.u8(c3.length_enable);
    w.u8(c3.volume_code);
    w.u8(c3.force_75);
    w.u16(c3.frequency);
    w.u32(c3.freq_timer);
    w.u8(c3.position);
    w.u32(c3.length_timer);
    w.bytes(c3.wave_ram, sizeof c3.wave_ram);
    const GbaAudio::NoiseChannel& c4 = a.ch4;
    w.u8(c4.enabled);
    w.u8(c4.length);
    w.u8(c4.length_enable);
    w.u8(c4.initial_volume);
    w.u8(c4.envelope_increase);
    w.u8(c4.envelope_step);
    w.u8(c4.volume);
    w.u8(c4.divisor_code);
    w.u8(c4.width7);
    w.u8(c4.shift);
    w.u16(c4.lfsr);
    w.u32(c4.freq_timer);
    w.u32(c4.envelope_timer);
    w.u32(c4.length_timer);
    w.u8(a.ch3_left);
    w.u8(a.ch3_right);
    w.u8(a.ch4_left);
    w.u8(a.ch4_right);
}

void read_tail(SnapshotReader& r, Aud0Body& b) {
    b.has_tail = true;
    GbaAudio::WaveChannel& c3 = b.ch3;
    c3.enabled = r.u8();
    c3.dac_on = r.u8();
    c3.two_banks = r.u8();
    c3.bank = r.u8();
    c3.length = r.u16();
    c3.length_enable = r.u8();
    c3.volume_code = r.u8();
    c3.force_75 = r.u8();
    c3.frequency = r.u16();
    c3.freq_timer = r.u32();
    c3.position = r.u8();
    c3.length_timer = r.u32();
    r.bytes(c3.wave_ram, sizeof c3.wave_ram);
    GbaAudio::NoiseChannel& c4 = b.ch4;
    c4.enabled = r.u8();
    c4.length = r.u8();
    c4.length_enable = r.u8();
    c4.initial_volume = r.u8();
    c4.envelope_increase = r.u8();
    c4.envelope_step = r.u8();
    c4.volume = r.u8();
    c4.divisor_code = r.u8();
    c4.width7 = r.u8();
    c4.shift = r.u8();
    c4.lfsr = r.u16();
    c4.freq_timer = r.u32();
    c4.envelope_timer = r.u32();
    c4.length_timer = r.u32();
    b.ch3_left = r.u8();
    b.ch3_right = r.u8();
    b.ch4_left = r.u8();
    b.ch4_right = r.u8();
}

// Collects the first violation as the error text.
class Checker {
public:
    // Keeps the first failure and ignores later ones, so the order of the calls in validate()
    // decides which message is reported.
    void check(bool good, const char* what, unsigned long long value) {
        if (good || !error_.empty()) return;
        char buf[128];
        std::snprintf(buf, sizeof buf, "AUD0: %s out of range (%llu)", what, value);
        error_ = buf;
    }
    // The same for one field of a named record ("channel 1 duty").
    void check(bool good, const char* record, const char* field, unsigned long long value) {
        if (good || !error_.empty()) return;
        check(false, (std::string(record) + " " + field).c_str(), value);
    }
    const std::string& error() const { return error_; }

private:
    std::string error_;
};

// Serves both square channels, channel 1 through its Square2 base; the sweep fields are left to
// validate(). A length counter may hold the full 64, not just 63.
void check_square(Checker& c, const GbaAudio::Square2& s, const char* name) {
    c.check(s.enabled <= 1, name, "enabled", s.enabled);
    c.check(s.duty <= 3, name, "duty", s.duty);
    c.check(s.length <= 64, name, "length", s.length);
    c.check(s.length_enable <= 1, name, "length_enable", s.length_enable);
    c.check(s.initial_volume <= 15, name, "initial_volume", s.initial_volume);
    c.check(s.envelope_increase <= 1, name, "envelope_increase", s.envelope_increase);
    c.check(s.envelope_step <= 7, name, "envelope_step", s.envelope_step);
    c.check(s.volume <= 15, name, "volume", s.volume);
    c.check(s.frequency <= 2047, name, "frequency", s.frequency);
    // After every step the timer is below the channel's longest period.
    c.check(s.freq_timer < 2048u * 16u, name, "freq_timer", s.freq_timer);
    c.check(s.duty_pos <= 7, name, "duty_pos", s.duty_pos);
}

void check_fifo(Checker& c, const GbaAudio::DirectFifo& f, const char* name) {
    c.check(f.write <= 7, name, "write", f.write);
    c.check(f.read <= 7, name, "read", f.read);
    c.check(f.count <= 8, name, "count", f.count);
    // Equal indexes occur for an empty and for a full queue, so count tells them apart and must
    // agree with both. With read 6 and count 5 the write index has to be 3, since 11 % 8 is 3.
    c.check((f.read + f.count) % 8 == f.write, name, "write index against read + count", f.write);
    c.check(f.bytes_remaining <= 4, name, "bytes_remaining", f.bytes_remaining);
}

// Returns an empty string for a body that may be applied, otherwise the first violation. Fields
// read with r.boolean() have no check here, and an optional part that is missing is skipped.
std::string validate(const Aud0Body& b) {
    Checker c;
    check_square(c, b.ch1, "channel 1");
    c.check(b.ch1.sweep_shift <= 7, "channel 1 sweep_shift", b.ch1.sweep_shift);
    c.check(b.ch1.sweep_decrease <= 1, "channel 1 sweep_decrease", b.ch1.sweep_decrease);
    c.check(b.ch1.sweep_time <= 7, "channel 1 sweep_time", b.ch1.sweep_time);
    check_square(c, b.ch2, "channel 2");
    c.check(b.volume_left <= 7, "volume_left", b.volume_left);
    c.check(b.volume_right <= 7, "volume_right", b.volume_right);
    c.check(b.psg_volume <= 3, "psg_volume", b.psg_volume);
    check_fifo(c, b.fifo_a, "FIFO A");
    check_fifo(c, b.fifo_b, "FIFO B");
    // The top two bits of soundbias select the sample period: 0 gives 512 cycles, 1 gives 256, 2
    // gives 128 and 3 gives 64. The body stores both values, so a period that disagrees with its
    // register is refused, and so is 0, by which the sample rate could not be divided.
    const uint32_t expected_p = 512u >> (b.soundbias >> 14);
    c.check(b.cycles_per_sample == expected_p, "cycles_per_sample", b.cycles_per_sample);
    c.check(b.cycle_accumulator < GbaAudio::kEventCycles, "cycle_accumulator", b.cycle_accumulator);
    c.check(b.ring_len == GbaAudio::kRingSize, "ring length", b.ring_len);
    c.check(b.ring_write < GbaAudio::kRingSize, "ring_write", b.ring_write);
    c.check(b.ring_read < GbaAudio::kRingSize, "ring_read", b.ring_read);
    // An event of 1024 cycles holds 1024 / 64 = 16 slots at the shortest period, the size of
    // event_samples. The value 16 is accepted too, as the position just past the last slot.
    c.check(b.event_pos <= 16, "event_pos", b.event_pos);
    if (b.has_stage) {
        // Rejects NaN, infinities and absurd levels. The doubles do not fit the integer argument
        // of the message, so it shows 0.
        const bool sane = std::isfinite(b.stage_in) && std::isfinite(b.stage_out) &&
                          std::fabs(b.stage_in) < kStageLimit && std::fabs(b.stage_out) < kStageLimit;
        c.check(sane, "output stage history", 0);
    }
    if (b.has_tail) {
        const GbaAudio::WaveChannel& w = b.ch3;
        c.check(w.enabled <= 1 && w.dac_on <= 1 && w.two_banks <= 1 && w.bank <= 1 && w.length_enable <= 1 &&
                    w.force_75 <= 1,
                "channel 3 flag", 0);
        c.check(w.length <= 256, "channel 3 length", w.length);
        c.check(w.volume_code <= 3, "channel 3 volume_code", w.volume_code);
        c.check(w.frequency <= 2047, "channel 3 frequency", w.frequency);
        c.check(w.freq_timer < 2048u * 8u, "channel 3 freq_timer", w.freq_timer);
        // The 32 bytes of wave RAM hold 64 four-bit samples, so this bound keeps the position
        // inside the two banks.
        c.check(w.position < 64, "channel 3 position", w.position);
        const GbaAudio::NoiseChannel& n = b.ch4;
        c.check(n.enabled <= 1 && n.length_enable <= 1 && n.envelope_increase <= 1 && n.width7 <= 1,
                "channel 4 flag", 0);
        c.check(n.length <= 64, "channel 4 length", n.length);
        c.check(n.initial_volume <= 15, "channel 4 initial_volume", n.initial_volume);
        c.check(n.envelope_step <= 7, "channel 4 envelope_step", n.envelope_step);
        c.check(n.volume <= 15, "channel 4 volume", n.volume);
        c.check(n.divisor_code <= 7, "channel 4 divisor_code", n.divisor_code);
        c.check(n.shift <= 15, "channel 4 shift", n.shift);
        c.check(n.lfsr <= 0x7FFF, "channel 4 lfsr", n.lfsr);
        // Comes to 14,680,064: the largest divisor 112, shifted by the largest shift 15 and then
        // scaled by 4. This still fits in 32 bits.
        c.check(n.freq_timer < (112u << 15) << 2, "channel 4 freq_timer", n.freq_timer);
        c.check(b.ch3_left <= 1 && b.ch3_right <= 1 && b.ch4_left <= 1 && b.ch4_right <= 1,
                "channel 3/4 enable flag", 0);
    }
    return c.error();
}

}  // namespace

// The body has no tags: the reader finds each value by its place alone. Fields may therefore be
// neither moved nor resized, and new data can go only at the end, where remaining() reveals it.
void GbaAudio::serialize(SnapshotWriter& w) const {
    w.bytes(&ch1, sizeof ch1);
    w.bytes(&ch2, sizeof ch2);
    w.u8(master_enable);
    w.u8(volume_left);
    w.u8(volume_right);
    w.u8(ch1_left);
    w.u8(ch1_right);
    w.u8(ch2_left);
    w.u8(ch2_right);
    w.u8(psg_volume);
    w.bytes(&fifo_a, sizeof fifo_a);
    w.bytes(&fifo_b, sizeof fifo_b);
    for (uint8_t f : {a_left, a_right, a_timer, a_full, b_left, b_right, b_timer, b_full}) w.u8(f);
    w.u16(soundbias);
    w.u32(cycles_per_sample);
    w.u32(cycle_accumulator);
    w.u32(static_cast<uint32_t>(ring.size()));
    for (int16_t s : ring) w.u16(static_cast<uint16_t>(s));
    w.u64(ring_write);
    w.u64(ring_read);
    w.u64(samples_generated);
    for (int16_t s : event_samples) w.u16(static_cast<uint16_t>(s));
    w.u32(event_pos);
    write_tail(*this, w);
    w.u64(std::bit_cast<uint64_t>(output.last_in()));
    w.u64(std::bit_cast<uint64_t>(output.last_out()));
}

bool GbaAudio::deserialize(SnapshotReader& r, std::string* error) {
    // The reason goes through %s so that it is not read as a format string, and the caller gets
    // the reader's own text back.
    auto refuse = [&](const std::string& why) {
        r.refuse("%s", why.c_str());
        if (error) *error = r.error();
        return false;
    };
    Aud0Body b{};
    read_raw(r, b.ch1);
    read_raw(r, b.ch2);
    b.master_enable = r.boolean();
    b.volume_left = r.u8();
    b.volume_right = r.u8();
    b.ch1_left = r.boolean();
    b.ch1_right = r.boolean();
    b.ch2_left = r.boolean();
    b.ch2_right = r.boolean();
    b.psg_volume = r.u8();
    read_raw(r, b.fifo_a);
    read_raw(r, b.fifo_b);
    for (uint8_t& f : b.routing) f = r.boolean();
    b.soundbias = r.u16();
    b.cycles_per_sample = r.u32();
    b.cycle_accumulator = r.u32();
    b.ring_len = r.u32();
    // Any other length is refused before it can size an allocation, and
    // before the fields after it are read from the wrong place.
    if (r.ok && b.ring_len != kRingSize) return refuse(validate(b));
    b.ring.assign(kRingSize, 0);
    // Joins little-endian byte pairs independently of the host's byte order: FE FF becomes 0xFFFE,
    // which is -2. Without a view the ring stays silent.
    if (const uint8_t* samples = r.view(2ull * kRingSize)) {
        for (uint32_t i = 0; i < kRingSize; ++i)
            b.ring[i] = static_cast<int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
    }
    b.ring_write = r.u64();
    b.ring_read = r.u64();
    b.samples_generated = r.u64();
    for (int16_t& s : b.event_samples) s = static_cast<int16_t>(r.u16());
    b.event_pos = r.u32();
    if (!r.ok) return refuse("AUD0: body ends before its " + std::to_string(kBodySize) + " bytes");
    if (r.remaining() != 0) {
        read_tail(r, b);
        if (!r.ok) {
            return refuse("AUD0: channel 3 and 4 part cut short (" + std::to_string(kTailSize) +
                          " bytes)");
        }
    }
    // Whatever follows the channel 3 and 4 part is taken as the stage part, so a body cannot carry
    // the stage history without those channels.
    if (r.remaining() != 0) {
        b.has_stage = true;
        b.stage_in = std::bit_cast<double>(r.u64());
        b.stage_out = std::bit_cast<double>(r.u64());
        if (!r.ok) {
            return refuse("AUD0: output stage part cut short (" + std::to_string(kStageSize) +
                          " bytes)");
        }
    }

    const std::string why = validate(b);
    if (!why.empty()) return refuse(why);

    // From here on nothing refuses the body. The steps above touched only b, the reader and the
    // error text, which is what leaves the unit as it was after a failure.
    ch1 = b.ch1;
    ch2 = b.ch2;
    if (b.has_stage) output.restore(b.stage_in, b.stage_out);
    if (b.has_tail) {
        ch3 = b.ch3;
        ch4 = b.ch4;
        ch3_left = b.ch3_left;
        ch3_right = b.ch3_right;
        ch4_left = b.ch4_left;
        ch4_right = b.ch4_right;
    } else {
        // A body from before channels 3 and 4 were saved: they restart silent.
        reset_wave_and_noise();
    }
    master_enable = b.master_enable;
    volume_left = b.volume_left;
    volume_right = b.volume_right;
    ch1_left = b.ch1_left;
    ch1_right = b.ch1_right;
    ch2_left = b.ch2_left;
    ch2_right = b.ch2_right;
    psg_volume = b.psg_volume;
    fifo_a = b.fifo_a;
    fifo_b = b.fifo_b;
    a_left = b.routing[0];
    a_right = b.routing[1];
    a_timer = b.routing[2];
    a_full = b.routing[3];
    b_left = b.routing[4];
    b_right = b.routing[5];
    b_timer = b.routing[6];
    b_full = b.routing[7];
    soundbias = b.soundbias;
    cycles_per_sample = b.cycles_per_sample;
    cycle_accumulator = b.cycle_accumulator;
    ring = std::move(b.ring);
    ring_write = b.ring_write;
    ring_read = b.ring_read;
    samples_generated = b.samples_generated;
    std::memcpy(event_samples, b.event_samples, sizeof event_samples);
    event_pos = b.event_pos;
    // Slots mixed before the save left no capture detail in the body.
    std::fill(std::begin(event_caps), std::end(event_caps), CapSample{});
    // The marks refer to positions in the ring that was just replaced, so they must not survive
    // it. Both calls come after the ring and cycles_per_sample are set, so the loaded rate is the
    // one in force.
    forget_rate_marks();
    rate_changed();
    if (error) error->clear();
    return true;
}

}  // namespace gba
