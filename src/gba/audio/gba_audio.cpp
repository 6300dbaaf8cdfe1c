/*
 * Emulates the GBA sound hardware: register writes set up four tone channels and two sample FIFOs,
 * and elapsed cycles turn their state into output samples. tick runs one event per kEventCycles,
 * which mixes a batch of samples and moves them to the output ring and the capture buffer. Tone
 * register writes first mix the samples already due, and event_pos tells the event where to carry
 * on. Timer overflows place FIFO bytes in the slots that the mixer reads. Rate marks follow the
 * ring, so a reader can take runs of samples that share one rate.
 */
#include "gba/audio/gba_audio.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/env_switch.h"

namespace gba {

// These pin the byte layout, so reordering or resizing a field stops the build instead of silently
// moving the ones after it.
static_assert(offsetof(GbaAudio::Square2, frequency) == 8);
static_assert(offsetof(GbaAudio::Square2, freq_timer) == 12);
static_assert(offsetof(GbaAudio::Square2, duty_pos) == 16);
static_assert(offsetof(GbaAudio::Square2, envelope_timer) == 20);
static_assert(offsetof(GbaAudio::Square2, length_timer) == 24);

static_assert(offsetof(GbaAudio::DirectFifo, write) == 32);
static_assert(offsetof(GbaAudio::DirectFifo, shift_word) == 36);
static_assert(offsetof(GbaAudio::DirectFifo, bytes_remaining) == 40);
static_assert(offsetof(GbaAudio::DirectFifo, samples) == 41);

namespace {

// offsetof does not apply to a record that extends a base, so channel 1's byte
// image shows where the sweep fields land.
constexpr bool sweep_follows_the_tone_fields() {
    // Distinct byte values reveal each field's position: the low byte of length_timer, 1, must sit
    // at 24 and its high byte, 4, at 27, which also assumes little-endian order.
    GbaAudio::Square1 s{};
    s.length_timer = 0x04030201;
    s.sweep_shift = 5;
    s.sweep_decrease = 6;
    s.sweep_time = 7;
    s.sweep_timer = 0x0C0B0A09;
    const auto b = std::bit_cast<std::array<uint8_t, sizeof s>>(s);
    return b[24] == 1 && b[27] == 4 && b[28] == 5 && b[29] == 6 && b[30] == 7 && b[32] == 9 && b[35] == 12;
}
static_assert(sweep_follows_the_tone_fields());

// One row per duty code, high for 1, 2, 4 or 6 of the 8 steps.
constexpr uint8_t kDutyPatterns[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
constexpr uint32_t kNoiseDiv[8] = {8, 16, 32, 48, 64, 80, 96, 112};
struct WaveVolume {
    int mul;
    int div;
};
// Indexed by the volume code: mute, full, half, quarter.
constexpr WaveVolume kWaveVolume[4] = {{0, 1}, {1, 1}, {1, 2}, {1, 4}};
constexpr WaveVolume kWaveForce75 = {3, 4};
// Quarter, half and full volume. Code 3 has no entry, so mix_level tests for it before indexing.
constexpr int kPsgDivisor[3] = {4, 2, 1};

constexpr double kFramesPerSecond = 59.7275;

int16_t clamp_output(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32767, 32767)); }

GbaAudio::CapSample capture_record(int16_t out, const GbaAudio::ChannelTap& tap) {
    return {out, tap.ch[0], tap.ch[1], tap.ch[2], tap.ch[3], tap.fifo_a, tap.fifo_b};
}

// Envelope and length are shared by the square and noise channels; both count
// output samples, so their periods derive from the output rate R.
template <class Ch>
void step_envelope(Ch& c, uint32_t rate) {
    if (c.envelope_step == 0) return;
    // rate >> 6 is 1/64 second in samples. At 32768 Hz with step 3 the volume moves on every
    // 1536th sample (512 * 3).
    if (c.envelope_timer + 1 < (rate >> 6) * c.envelope_step) {
        ++c.envelope_timer;
        return;
    }
    c.envelope_timer = 0;
    if (c.envelope_increase) {
        // The two bounds keep the volume within 0 to 15.
        if (c.volume <= 14) ++c.volume;
    } else if (c.volume > 0) {
        --c.volume;
    }
}

// True when the length counter ran out in this sample.
template <class Ch>
bool step_length(Ch& c, uint32_t rate) {
    if (!c.length_enable) return false;
    // The length counts down 256 times a second, which is once per 128 samples at 32768 Hz.
    if (c.length_timer + 1 < (rate >> 8)) {
        ++c.length_timer;
        return false;
    }
    c.length_timer = 0;
    // A length already at 0 must not be decremented, or it would wrap and start a long new count.
    if (c.length == 0) return false;
    --c.length;
    if (c.length != 0) return false;
    c.enabled = 0;
    return true;
}

// Advances the duty phase by p cycles, then the envelope and the length. Returns true when the
// length ran out, so that the caller outputs 0 for this sample.
bool step_square_common(GbaAudio::Square2& c, uint32_t p, uint32_t rate) {
    // Cycles per duty step. Frequency 1024 gives 16384, so a full 8-step wave takes 131072 cycles,
    // or 128 Hz. Frequency stays at or below 2047, which keeps the period at 16 or more and the
    // division below valid.
    const uint32_t period = (2048u - c.frequency) * 16u;
    c.freq_timer += p;
    if (c.freq_timer >= period) {
        // Several steps can pass within one sample: a period of 16 against 512 cycles gives 32.
        // The remainder stays in the timer so that the pitch does not drift.
        const uint32_t steps = c.freq_timer / period;
        c.freq_timer -= steps * period;
        c.duty_pos = static_cast<uint8_t>((c.duty_pos + steps) & 7);
    }
    step_envelope(c, rate);
    return step_length(c, rate);
}

int square_value(const GbaAudio::Square2& c) {
    // The wave swings between +volume and -volume, so volume 0 is silent in both halves.
    return kDutyPatterns[c.duty & 3][c.duty_pos & 7] ? c.volume : -static_cast<int>(c.volume);
}

int step_square1(GbaAudio::Square1& c, uint32_t p, uint32_t rate) {
    bool silent = step_square_common(c, p, rate);
    if (c.sweep_time != 0) {
        // Sweep time is counted in units of 1/128 second, or 256 samples at 32768 Hz. The phase
        // has already advanced, so a new frequency is heard from the next sample.
        if (c.sweep_timer + 1 < (rate >> 7) * c.sweep_time) {
            ++c.sweep_timer;
        } else {
            c.sweep_timer = 0;
            // Frequency 1024 with shift 2 gives a delta of 256, so an upward sweep goes to 1280.
            const uint32_t delta = c.frequency >> (c.sweep_shift & 7);
            if (c.sweep_decrease) {
                if (c.frequency >= delta) c.frequency = static_cast<uint16_t>(c.frequency - delta);
            } else if (c.frequency + delta > 2047) {
                // A sweep past the 11-bit range ends the channel: 1600 with shift 1 would reach
                // 2400. The current sample is muted as well.
                c.enabled = 0;
                silent = true;
            } else {
                c.frequency = static_cast<uint16_t>(c.frequency + delta);
            }
        }
    }
    return silent ? 0 : square_value(c);
}

int step_square2(GbaAudio::Square2& c, uint32_t p, uint32_t rate) {
    return step_square_common(c, p, rate) ? 0 : square_value(c);
}

int step_wave(GbaAudio::WaveChannel& c, uint32_t p, uint32_t rate) {
    const uint32_t steps = c.two_banks ? 64 : 32;
    const uint32_t period = (2048u - c.frequency) * 8u;
    c.freq_timer += p;
    if (c.freq_timer >= period) {
        const uint32_t n = c.freq_timer / period;
        c.freq_timer -= n * period;
        c.position = static_cast<uint8_t>((c.position + n) % steps);
    }
    if (step_length(c, rate)) return 0;
    // Each bank holds 32 four-bit samples. The mask on the next line wraps a two-bank wave round:
    // bank 1 at position 40 gives index 72, byte 36, which becomes byte 4 in bank 0.
    const uint32_t index = c.bank * 32u + c.position;
    const uint8_t byte = c.wave_ram[(index >> 1) & 31];
    // The high nibble of each byte plays first.
    const int sample = (index & 1) ? (byte & 0x0F) : (byte >> 4);
    const WaveVolume vol = c.force_75 ? kWaveForce75 : kWaveVolume[c.volume_code & 3];
    // Centres 0..15 on zero as odd values from -15 to 15. Multiplying before dividing keeps
    // precision: sample 12 at three quarters is 9 * 3 / 4 = 6.
    return (2 * sample - 15) * vol.mul / vol.div;
}

// The register can clock up to 16 times within one output sample. Taking its
// state at the sample's end alone would fold every one of those clocks into
// the audible band as harsh hiss; the value is instead the register's output
// averaged over the sample's cycles, which filters off what the output rate
// cannot carry.
int step_noise(GbaAudio::NoiseChannel& c, uint32_t p, uint32_t rate) {
    // The shortest period is 32 cycles (8 << 2), which gives 16 clocks in a 512-cycle sample. The
    // longest, 112 << 15 << 2, still fits in 32 bits.
    const uint32_t period = (kNoiseDiv[c.divisor_code & 7] << (c.shift & 15)) << 2;
    int32_t weighted = 0;  // cycles at +1 minus cycles at -1
    uint32_t left = p;
    // Each pass weighs the current output bit by the cycles it lasted, then clocks the register.
    // With period 512, timer 384 and p = 512, the old bit counts for 128 cycles and the new one
    // for 384. If they are 0 and 1 at volume 8, the result is (128 - 384) * 8 / 512 = -4.
    while (c.freq_timer + left >= period) {
        // A timer already past a period that was just shortened clocks at once.
        const uint32_t run = c.freq_timer >= period ? 0 : period - c.freq_timer;
        weighted += (c.lfsr & 1) ? -static_cast<int32_t>(run) : static_cast<int32_t>(run);
        left -= run;
        c.freq_timer = 0;
        // The XOR of the two lowest bits enters at bit 14, and in 7-bit mode at bit 6 too, which
        // shortens the repeating sequence. A register of all zeros would stay zero, hence the
        // 0x7FFF seed at reset and trigger.
        const uint16_t b = (c.lfsr ^ (c.lfsr >> 1)) & 1;
        c.lfsr = static_cast<uint16_t>((c.lfsr >> 1) | (b << 14));
        if (c.width7) c.lfsr = static_cast<uint16_t>((c.lfsr & ~0x40u) | (b << 6));
    }
    weighted += (c.lfsr & 1) ? -static_cast<int32_t>(left) : static_cast<int32_t>(left);
    c.freq_timer += left;
    step_envelope(c, rate);
    if (step_length(c, rate)) return 0;
    const double mean = static_cast<double>(weighted) * c.volume / static_cast<double>(p);
    return static_cast<int>(std::lround(mean));
}

// The register fields the tone channels share. The frequency's high byte also
// carries the length enable and the trigger bit, whose value is returned.
void write_duty_length(GbaAudio::Square2& c, uint8_t v) {
    // Stored as the count still to run: a register value of 0 means 64 steps and 63 means one.
    c.length = static_cast<uint8_t>(64 - (v & 0x3F));
    c.duty = v >> 6;
}

template <class Ch>
void write_envelope(Ch& c, uint8_t v) {
    // Step and direction act on a running envelope at once, while the initial volume waits for the
    // next trigger to be copied into volume.
    c.envelope_step = v & 7;
    c.envelope_increase = (v >> 3) & 1;
    c.initial_volume = v >> 4;
}

template <class Ch>
void write_frequency_low(Ch& c, uint8_t v) {
    // Keeps the three high bits, so the two halves of the 11-bit frequency can be written in
    // either order.
    c.frequency = static_cast<uint16_t>((c.frequency & 0x700) | v);
}

template <class Ch>
bool write_frequency_high(Ch& c, uint8_t v) {
    c.frequency = static_cast<uint16_t>((c.frequency & 0xFF) | ((v & 7) << 8));
    c.length_enable = (v >> 6) & 1;
    return (v & 0x80) != 0;
}

// Restarts a square or noise channel's length, volume and timers. A channel
// whose envelope starts at 0 and can only go down stays silent.
template <class Ch>
void trigger_envelope_channel(Ch& c) {
    c.enabled = 1;
    // An expired length restarts at its full 64 steps; one that is still running is left as it is.
    if (c.length == 0) c.length = 64;
    c.volume = c.initial_volume;
    c.freq_timer = c.envelope_timer = c.length_timer = 0;
    if (c.initial_volume == 0 && !c.envelope_increase) c.enabled = 0;
}

}  // namespace

GbaAudio::GbaAudio()
    : ring(kRingSize, 0), capture(static_cast<CapSample*>(std::calloc(kCaptureSize, sizeof(CapSample)))) {
    // calloc reports failure with null instead of throwing, so the check has to come before
    // anything uses the buffer.
    if (!capture) throw std::bad_alloc();
    reset();
}

GbaAudio::~GbaAudio() = default;

void GbaAudio::reset() {
    ch1 = Square1{};
    ch1.duty = 2;
    ch1.length = 64;
    ch2 = Square2{};
    ch2.duty = 2;
    ch2.length = 64;
    reset_wave_and_noise();
    master_enable = 0;
    volume_left = volume_right = 7;
    ch1_left = ch1_right = ch2_left = ch2_right = 0;
    ch3_left = ch3_right = ch4_left = ch4_right = 0;
    psg_volume = 1;
    fifo_reset(0);
    fifo_reset(1);
    a_left = a_right = a_timer = a_full = 0;
    b_left = b_right = b_timer = b_full = 0;
    // These three values belong together: the top two bits of 0x200 are 0, which means 512 cycles
    // per sample, or 32768 Hz.
    soundbias = 0x200;
    cycles_per_sample = 512;
    cycle_accumulator = 0;
    ring.assign(kRingSize, 0);
    ring_write = ring_read = 0;
    // The capture buffer is not wiped, but with the count back at 0 query_capture returns nothing
    // from it.
    samples_generated = 0;
    event_pos = 0;
    std::fill(std::begin(event_samples), std::end(event_samples), int16_t{0});
    std::fill(std::begin(event_caps), std::end(event_caps), CapSample{});
    trace_head = trace_count = 0;
    output.reset();
    // Both calls derive the rate from cycles_per_sample, so they must follow its reset.
    forget_rate_marks();
    rate_changed();
}

void GbaAudio::reset_wave_and_noise() {
    // Wave RAM is part of the channel record, so it is replaced here too.
    ch3 = WaveChannel{};
    ch3.length = 256;
    ch4 = NoiseChannel{};
    ch4.length = 64;
    ch4.lfsr = 0x7FFF;
}

// ---------------------------------------------------------------------------
// Registers

void GbaAudio::write_io8(uint32_t offset, uint8_t v) {
    if (offset < 0x60 || offset > 0x9F) return;  // FIFO bytes and halfwords do nothing
    switch (offset) {
    case 0x61: case 0x66: case 0x67: case 0x6A: case 0x6B: case 0x6E: case 0x6F:
    case 0x71: case 0x76: case 0x77: case 0x7A: case 0x7B: case 0x7E: case 0x7F:
    case 0x85: case 0x86: case 0x87:
    case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
        return;
    case 0x82:
        psg_volume = v & 3;
        a_full = (v >> 2) & 1;
        b_full = (v >> 3) & 1;
        return;
    case 0x83:
        a_right = v & 1;
        a_left = (v >> 1) & 1;
        a_timer = (v >> 2) & 1;
        if (v & 0x08) fifo_clear_queue(0);
        b_right = (v >> 4) & 1;
        b_left = (v >> 5) & 1;
        b_timer = (v >> 6) & 1;
        if (v & 0x80) fifo_clear_queue(1);
        return;
    default:
        break;
    }

    // The change must only affect samples from now on.
    sample_until_current_time();

    if (offset >= 0x90) {
        // Writes reach the bank that is not selected for playing: with bank 0 selected, offset
        // 0x90 lands in byte 16. read_io16 uses the same rule.
        ch3.wave_ram[(offset - 0x90) + (ch3.bank ? 0 : 16)] = v;
        return;
    }
    switch (offset) {
    case 0x60:
        ch1.sweep_shift = v & 7;
        ch1.sweep_decrease = (v >> 3) & 1;
        ch1.sweep_time = (v >> 4) & 7;
        break;
    case 0x62:
        write_duty_length(ch1, v);
        break;
    case 0x63:
        write_envelope(ch1, v);
        break;
    case 0x64:
        write_frequency_low(ch1, v);
        break;
    case 0x65:
        if (write_frequency_high(ch1, v)) ch1_trigger();
        break;
    case 0x68:
        write_duty_length(ch2, v);
        break;
    case 0x69:
        write_envelope(ch2, v);
        break;
    case 0x6C:
        write_frequency_low(ch2, v);
        break;
    case 0x6D:
        if (write_frequency_high(ch2, v)) ch2_trigger();
        break;
    case 0x70:
        ch3.two_banks = (v >> 5) & 1;
        ch3.bank = (v >> 6) & 1;
        ch3.dac_on = v >> 7;
        // Switching the DAC off stops the channel at once. Switching it back on does not restart
        // it; that takes a trigger.
        if (!ch3.dac_on) ch3.enabled = 0;
        break;
    case 0x72:
        ch3.length = static_cast<uint16_t>(256 - v);
        break;
    case 0x73:
        ch3.volume_code = (v >> 5) & 3;
        ch3.force_75 = v >> 7;
        break;
    case 0x74:
        write_frequency_low(ch3, v);
        break;
    case 0x75:
        if (write_frequency_high(ch3, v)) ch3_trigger();
        break;
    case 0x78:
        ch4.length = static_cast<uint8_t>(64 - (v & 0x3F));
        break;
    case 0x79:
        write_envelope(ch4, v);
        break;
    case 0x7C:
        ch4.divisor_code = v & 7;
        ch4.width7 = (v >> 3) & 1;
        ch4.shift = v >> 4;
        break;
    case 0x7D:
        ch4.length_enable = (v >> 6) & 1;
        if (v & 0x80) ch4_trigger();
        break;
    case 0x80:
        volume_right = v & 7;
        volume_left = (v >> 4) & 7;
        break;
    case 0x81:
        ch1_right = v & 1;
        ch2_right = (v >> 1) & 1;
        ch3_right = (v >> 2) & 1;
        ch4_right = (v >> 3) & 1;
        ch1_left = (v >> 4) & 1;
        ch2_left = (v >> 5) & 1;
        ch3_left = (v >> 6) & 1;
        ch4_left = (v >> 7) & 1;
        break;
    case 0x84:
        master_enable = v >> 7;
        // Master off ends all four channels but leaves their settings, so each needs a new trigger
        // once sound is on again.
        if (!master_enable) ch1.enabled = ch2.enabled = ch3.enabled = ch4.enabled = 0;
        break;
    case 0x88:
        // Each byte write merges into the stored halfword; the rate bits sit in the high byte.
        update_soundbias(static_cast<uint16_t>((soundbias & 0xFF00) | v));
        break;
    case 0x89:
        update_soundbias(static_cast<uint16_t>((soundbias & 0x00FF) | (v << 8)));
        break;
    default:
        break;
    }
}

void GbaAudio::write_io16(uint32_t offset, uint16_t value) {
    // Low byte first, so that the frequency's low bits are in place before the high byte can
    // trigger the channel.
    write_io8(offset, static_cast<uint8_t>(value));
    write_io8(offset + 1, static_cast<uint8_t>(value >> 8));
}

void GbaAudio::write_io32(uint32_t offset, uint32_t value) {
    // The FIFOs take whole words here. Split into bytes, the data would be dropped by the range
    // check in write_io8.
    if (offset == 0xA0 || offset == 0xA4) {
        fifo_push_word(offset == 0xA0 ? 0 : 1, value);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) write_io8(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

uint16_t GbaAudio::read_io16(uint32_t offset, uint16_t stored) const {
    // Lengths, frequencies, trigger bits and the FIFO resets are write-only;
    // the gaps between registers read as 0.
    static constexpr uint16_t kReadable[0x30 / 2] = {
        0x007F, 0xFFC0, 0x4000, 0x0000,  // SOUND1CNT_L, _H, _X, gap
        0xFFC0, 0x0000, 0x4000, 0x0000,  // SOUND2CNT_L, gap, SOUND2CNT_H, gap
        0x00E0, 0xE000, 0x4000, 0x0000,  // SOUND3CNT_L, _H, _X, gap
        0xFF00, 0x0000, 0x40FF, 0x0000,  // SOUND4CNT_L, gap, SOUND4CNT_H, gap
        0xFF77, 0x770F, 0x0080, 0x0000,  // SOUNDCNT_L, _H, _X, gap
        0xC3FE, 0x0000, 0x0000, 0x0000,  // SOUNDBIAS, gaps
    };
    // The limit of 0x9E keeps i + 1 inside the 32 bytes of wave RAM.
    if (offset >= 0x90 && offset <= 0x9E) {
        const uint32_t i = (offset - 0x90) + (ch3.bank ? 0 : 16);
        return static_cast<uint16_t>(ch3.wave_ram[i] | (ch3.wave_ram[i + 1] << 8));
    }
    if (offset < 0x60 || offset >= 0x90) return 0;  // the FIFOs are write-only
    // The caller supplies the last written value and the mask hides what cannot be read back. For
    // 0x84 the index is 18 and the mask 0x0080, so just the master bit survives before the live
    // channel flags are added.
    uint16_t v = stored & kReadable[(offset - 0x60) / 2];
    // Games wait for a sound to end by polling these.
    if (offset == 0x84)
        v |= static_cast<uint16_t>((ch1.enabled ? 1 : 0) | (ch2.enabled ? 2 : 0) | (ch3.enabled ? 4 : 0) |
                                   (ch4.enabled ? 8 : 0));
    return v;
}

void GbaAudio::ch1_trigger() {
    trigger_envelope_channel(ch1);
    ch1.duty_pos = 0;
    ch1.sweep_timer = 0;
}

void GbaAudio::ch2_trigger() {
    trigger_envelope_channel(ch2);
    ch2.duty_pos = 0;
}

void GbaAudio::ch3_trigger() {
    // Unlike the other channels, this one refuses a trigger while its DAC is off.
    if (!ch3.dac_on) {
        ch3.enabled = 0;
        return;
    }
    ch3.enabled = 1;
    if (ch3.length == 0) ch3.length = 256;
    ch3.position = 0;
    ch3.freq_timer = 0;
    ch3.length_timer = 0;
}

void GbaAudio::ch4_trigger() {
    trigger_envelope_channel(ch4);
    ch4.lfsr = 0x7FFF;
}

// ---------------------------------------------------------------------------
// DirectSound FIFOs

void GbaAudio::fifo_push_word(int fifo, uint32_t word) {
    DirectFifo& f = fifo == 0 ? fifo_a : fifo_b;
    // In a full queue, write and read point at the same slot, so this overwrites the oldest word.
    // Moving read on keeps the order, and count stays at 8.
    f.words[f.write & 7] = word;
    f.write = (f.write + 1) & 7;
    if (f.count >= 8) {
        f.read = (f.read + 1) & 7;  // full: the oldest word gives way
    } else {
        ++f.count;
    }
}

void GbaAudio::fifo_clear_queue(int fifo) {
    DirectFifo& f = fifo == 0 ? fifo_a : fifo_b;
    // Just the queue is emptied. The word being shifted out and the sample slots stay, so playback
    // finishes that word; fifo_reset replaces the whole record.
    f.write = f.read = f.count = 0;
}

void GbaAudio::fifo_reset(int fifo) { (fifo == 0 ? fifo_a : fifo_b) = DirectFifo{}; }

void GbaAudio::timer_overflow(int timer) {
    // Both FIFOs may follow the same timer, so the two tests are independent.
    if (a_timer == timer) fifo_timer_step(fifo_a, 0);
    if (b_timer == timer) fifo_timer_step(fifo_b, 1);
}

// With 3 words or fewer queued, at least 5 of the 8 places are free, enough for a sound DMA burst
// of 4 words.
bool GbaAudio::fifo_needs_dma(int fifo) const { return (fifo == 0 ? fifo_a : fifo_b).count <= 3; }

GbaAudio::FifoDebugState GbaAudio::debug_fifo_state(int fifo) const {
    const DirectFifo& f = fifo == 0 ? fifo_a : fifo_b;
    FifoDebugState s;
    s.write = f.write;
    s.read = f.read;
    s.count = f.count;
    s.shift_word = f.shift_word;
    s.bytes_remaining = f.bytes_remaining;
    std::memcpy(s.samples, f.samples, sizeof s.samples);
    return s;
}

bool GbaAudio::debug_fifo_trace_enabled() {
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static const bool on = corvane::env::on_when_nonempty_not_leading_zero("CORVANE_AUDIO_FIFO_TRACE");
    return on;
}

GbaAudio::FifoTraceEntry GbaAudio::debug_trace_entry(uint32_t i) const {
    if (!fifo_trace || i >= trace_count) return FifoTraceEntry{};
    // Entry 0 is the oldest. Adding kTraceSize before subtracting keeps the unsigned sum from
    // going below zero: head 5 with count 3 starts at slot 2.
    return fifo_trace[(trace_head + kTraceSize - trace_count + i) % kTraceSize];
}

void GbaAudio::fifo_timer_step(DirectFifo& f, int index) {
    // A new word is loaded only after all four bytes of the last one have played.
    if (f.bytes_remaining == 0 && f.count > 0) {
        f.shift_word = f.words[f.read & 7];
        f.read = (f.read + 1) & 7;
        --f.count;
        f.bytes_remaining = 4;
    }
    const int8_t v = static_cast<int8_t>(f.shift_word & 0xFF);
    const uint32_t s = samples_per_event();
    const uint32_t p = cycles_per_sample;
    const uint32_t until = cycles_until_next_sample();
    // Counts the slots not yet due, rounding up. With p = 128, s = 4 and 200 cycles left, n is 2:
    // slots 2 and 3 take the new byte, while 0 and 1 keep the earlier one.
    const uint32_t n = std::min(s, (until + p - 1) / p);
    const uint32_t start = s - n;
    for (uint32_t k = start; k < s; ++k) f.samples[k] = v;

    if (debug_fifo_trace_enabled()) {
        // The trace buffer is allocated on first use, so it costs no memory while tracing is off.
        if (!fifo_trace) fifo_trace.reset(new FifoTraceEntry[kTraceSize]());
        FifoTraceEntry& e = fifo_trace[trace_head % kTraceSize];
        e.base = samples_generated;
        e.fifo = static_cast<uint8_t>(index);
        e.until = until;
        e.start = start;
        e.slots = s;
        e.count = f.count;
        e.remaining = f.bytes_remaining;
        e.sample = v;
        trace_head = (trace_head + 1) % kTraceSize;
        if (trace_count < kTraceSize) ++trace_count;
    }

    // The byte is dropped after it was output, so the low byte of shift_word is the next one to
    // play.
    if (f.bytes_remaining > 0) {
        f.shift_word >>= 8;
        --f.bytes_remaining;
    }
}

// ---------------------------------------------------------------------------
// Sample events, mixer, rings

void GbaAudio::tick(uint32_t cycles) {
    // The 64-bit sum cannot overflow for large cycle counts, and the remainder carries over to the
    // next call.
    uint64_t acc = static_cast<uint64_t>(cycle_accumulator) + cycles;
    for (; acc >= kEventCycles; acc -= kEventCycles) run_sample_event();
    cycle_accumulator = static_cast<uint32_t>(acc);
}

uint32_t GbaAudio::cycles_until_next_sample() const {
    return cycle_accumulator >= kEventCycles ? 1 : kEventCycles - cycle_accumulator;
}

uint32_t GbaAudio::cycles_until_next_sample_event() const { return cycles_until_next_sample(); }

uint32_t GbaAudio::samples_per_event() const {
    // Without this test the division would give 0 samples per event. The cap of 16 matches the
    // slot mask in mix_level.
    if (cycles_per_sample > kEventCycles) return 1;
    return std::min<uint32_t>(16, kEventCycles / cycles_per_sample);
}

uint32_t GbaAudio::sample_rate() const { return 16777216u / cycles_per_sample; }

void GbaAudio::update_soundbias(uint16_t value) {
    const uint32_t before = sample_rate();
    soundbias = value;
    // The top two bits choose 512, 256, 128 or 64 cycles per sample, which is 32768 Hz up to
    // 262144 Hz.
    cycles_per_sample = 512u >> (value >> 14);
    if (sample_rate() != before) mark_rate_in_ring(sample_rate());
    rate_changed();
}

void GbaAudio::rate_changed() {
    const uint32_t rate = sample_rate();
    output.set_rate(rate);
    // Whole samples per video frame: 32768 / 59.7275 is cut to 548. Rates under 60 would give 0,
    // so they take the default.
    samples_per_frame = rate < 60 ? Mp2kShadow::kDefaultFrame : static_cast<uint32_t>(rate / kFramesPerSecond);
    shadow.set_output_rate(rate, samples_per_frame);
}

void GbaAudio::sample_until_current_time() {
    // Samples whose time has fully passed: 300 cycles at 128 per sample gives 2. event_pos then
    // stops run_sample_event from mixing them again.
    const uint32_t n = std::min(samples_per_event(), cycle_accumulator / cycles_per_sample);
    while (event_pos < n) {
        ChannelTap tap;
        const int16_t s = output.process(mix_level(event_pos, true, &tap));
        event_samples[event_pos] = s;
        event_caps[event_pos] = capture_record(s, tap);
        ++event_pos;
    }
}

// This advances the channels by one sample, so it cannot be used as a harmless peek at the level.
int16_t GbaAudio::mix_one_sample(uint32_t slot, bool with_fifos, ChannelTap* tap) {
    return clamp_output(mix_level(slot, with_fifos, tap));
}

int32_t GbaAudio::mix_level(uint32_t slot, bool with_fifos, ChannelTap* tap) {
    if (!master_enable) return 0;
    const uint32_t p = cycles_per_sample;
    const uint32_t rate = sample_rate();
    // An enabled channel is stepped even when it is routed to neither side, so its phase, length
    // and envelope keep running.
    const int c1 = ch1.enabled ? step_square1(ch1, p, rate) : 0;
    const int c2 = ch2.enabled ? step_square2(ch2, p, rate) : 0;
    const int c3 = (ch3.enabled && ch3.dac_on) ? step_wave(ch3, p, rate) : 0;
    const int c4 = ch4.enabled ? step_noise(ch4, p, rate) : 0;

    int32_t psg = 0;
    // The output is mono: a tone channel routed to both sides is still added once, and the two
    // side volumes are averaged below.
    if (ch1_left || ch1_right) psg += c1;
    if (ch2_left || ch2_right) psg += c2;
    if (ch3_left || ch3_right) psg += c3;
    if (ch4_left || ch4_right) psg += c4;
    int32_t result = 0;
    // The divisions come before the scaling, so tone levels move in steps of 600. A sum of 30 with
    // both volumes at 7 and full PSG volume gives 18000.
    if (psg_volume < 3) result = ((psg * (volume_left + volume_right)) / 14) / kPsgDivisor[psg_volume] * 600;

    const uint32_t k = slot & 15;
    int16_t fa = 0, fb = 0;
    if (with_fifos) {
        fa = fifo_a.samples[k];
        fb = fifo_b.samples[k];
        // A FIFO counts once per side it is routed to. Value 100 at full volume on both sides
        // gives (400 + 400) * 24 = 19200.
        const int32_t a = fa * (a_full ? 4 : 2);
        const int32_t b = fb * (b_full ? 4 : 2);
        int32_t fifo = 0;
        if (a_left) fifo += a;
        if (a_right) fifo += a;
        if (b_left) fifo += b;
        if (b_right) fifo += b;
        result += fifo * 24;
    }
    if (tap) {
        // The tap holds tone values before routing and volume, and its FIFO values are 0 when the
        // FIFOs were left out.
        tap->ch[0] = static_cast<int16_t>(c1);
        tap->ch[1] = static_cast<int16_t>(c2);
        tap->ch[2] = static_cast<int16_t>(c3);
        tap->ch[3] = static_cast<int16_t>(c4);
        tap->fifo_a = fa;
        tap->fifo_b = fb;
    }
    return result;
}

void GbaAudio::run_sample_event() {
    const uint32_t s_count = samples_per_event();
    std::string message;
    for (uint32_t k = event_pos; k < s_count; ++k) {
        ChannelTap tap;
        int16_t s;
        if (!shadow_armed) {
            s = output.process(mix_level(k, true, &tap));
        } else {
            float left = 0, right = 0;
            // The shadow mixer runs for each sample here, even while its output is not used.
            shadow.render(shadow_view, fifo_a.samples[k], fifo_b.samples[k], left, right, message);
            if (!message.empty()) std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", message.c_str());
            ++shadow_samples;
            if (++frame_sample_count >= samples_per_frame) {
                shadow.frame_hook(shadow_view, shadow_samples, shadow.hook_count ? shadow.hook_addrs[0] : 0);
                frame_sample_count = 0;
            }
            // Once all three conditions hold, the shadow's sound takes the place of the FIFO part,
            // and mix_level leaves the FIFOs out so they are not heard twice.
            const bool used = shadow.ready && shadow.engine_seen && shadow.verifier.trusted;
            int32_t level = mix_level(k, !used, &tap);
            if (used) {
                // Averages both sides and scales to output units: 0.5 on each side adds 12000.
                const float add = (left + right) * 0.5f * 24000.0f;
                level += static_cast<int32_t>(std::trunc(add));
            }
            s = output.process(level);
        }
        event_samples[k] = s;
        event_caps[k] = capture_record(s, tap);
        event_pos = k + 1;
    }
    for (uint32_t k = 0; k < s_count; ++k) {
        // Indexes build on the old samples_generated, so the count may be raised only after this
        // loop.
        capture[(samples_generated + k) % kCaptureSize] = event_caps[k];
        ring_push(event_samples[k]);
    }
    event_pos = 0;
    samples_generated += s_count;
    // The last byte is spread over all slots, so the next event repeats it until a timer overflow
    // writes a new one.
    const int8_t last_a = fifo_a.samples[s_count - 1];
    const int8_t last_b = fifo_b.samples[s_count - 1];
    std::fill(std::begin(fifo_a.samples), std::end(fifo_a.samples), last_a);
    std::fill(std::begin(fifo_b.samples), std::end(fifo_b.samples), last_b);
}

void GbaAudio::ring_push(int16_t sample) {
    ring[ring_write % kRingSize] = sample;
    ring_write = (ring_write + 1) % kRingSize;
    // Equal positions mean an empty ring, so a full one must drop its oldest sample. It therefore
    // holds at most kRingSize - 1, and the dropped sample is reported so that the rate marks stay
    // aligned.
    if (ring_write == ring_read) {
        ring_read = (ring_read + 1) % kRingSize;
        ring_consumed(1);
    }
}

void GbaAudio::mark_rate_in_ring(uint32_t rate) {
    // A mark stores how many samples must be read before its rate begins. With 100 samples held, a
    // change to 65536 Hz adds {100, 65536}. An empty ring needs no mark.
    const auto held = static_cast<uint32_t>((ring_write + kRingSize - ring_read) % kRingSize);
    if (held == 0 && rate_mark_count == 0) {
        ring_rate = rate;
        return;
    }
    // A change that follows another with no sample between them replaces it;
    // past the last mark's room the newest run takes the latest rate.
    if (rate_mark_count > 0 &&
        (rate_marks[rate_mark_count - 1].ahead == held || rate_mark_count == kRateMarks)) {
        rate_marks[rate_mark_count - 1].rate = rate;
        return;
    }
    rate_marks[rate_mark_count++] = {held, rate};
}

void GbaAudio::forget_rate_marks() {
    rate_mark_count = 0;
    ring_rate = sample_rate();
}

void GbaAudio::ring_consumed(uint64_t n) {
    // Reading brings each mark closer. Those that reach 0 are passed in order, the last of them
    // sets ring_rate, and the rest move to the front.
    for (uint32_t i = 0; i < rate_mark_count; ++i)
        rate_marks[i].ahead = static_cast<uint32_t>(rate_marks[i].ahead > n ? rate_marks[i].ahead - n : 0);
    uint32_t passed = 0;
    while (passed < rate_mark_count && rate_marks[passed].ahead == 0) ring_rate = rate_marks[passed++].rate;
    if (passed == 0) return;
    std::copy(rate_marks + passed, rate_marks + rate_mark_count, rate_marks);
    rate_mark_count -= passed;
}

// Fills the slot of the next sample without advancing the count, so the next event overwrites it.
void GbaAudio::cap_push(const CapSample& record) { capture[samples_generated % kCaptureSize] = record; }

uint64_t GbaAudio::drain_samples(int16_t* out, uint64_t n) {
    uint64_t copied = 0;
    while (copied < n && ring_read != ring_write) {
        out[copied++] = ring[ring_read];
        ring_read = (ring_read + 1) % kRingSize;
    }
    ring_consumed(copied);
    return copied;
}

uint64_t GbaAudio::drain_run(int16_t* out, uint64_t n, uint32_t& rate) {
    // Must be read before draining, which can move ring_rate on to the next run.
    rate = ring_rate;
    // Stops at the first mark so that the returned samples share one rate. A short result may mean
    // a rate change, not an empty ring, so callers should ask again.
    if (rate_mark_count > 0) n = std::min<uint64_t>(n, rate_marks[0].ahead);
    return drain_samples(out, n);
}

uint64_t GbaAudio::query_capture(uint64_t from, uint64_t max, CapSample* out, uint64_t& first) const {
    if (!capture || max == 0) {
        first = from;
        return 0;
    }
    // Positions are absolute sample numbers. If from has already been overwritten, reading begins
    // at the oldest sample kept, and first tells the caller where that is.
    const uint64_t oldest = samples_generated > kCaptureSize ? samples_generated - kCaptureSize : 0;
    const uint64_t start = std::max(from, oldest);
    first = start;
    if (start >= samples_generated) return 0;
    const uint64_t n = std::min(max, samples_generated - start);
    for (uint64_t i = 0; i < n; ++i) out[i] = capture[(start + i) % kCaptureSize];
    return n;
}

// ---------------------------------------------------------------------------
// Shadow set-up

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& sigs, const uint8_t* rom, std::size_t rom_size,
                                const uint8_t* ewram, std::size_t ewram_size, const uint8_t* iwram,
                                std::size_t iwram_size, bool enable) {
    shadow_view = MemView{rom, rom_size, ewram, ewram_size, iwram, iwram_size};
    shadow.init(sigs);
    shadow_samples = 0;
    frame_sample_count = 0;
    // Hands the current rate and frame size to the shadow again, now that init has run.
    rate_changed();
    const std::optional<bool> forced = corvane::env::tristate_unless_exactly_zero("CORVANE_AUDIO_SHADOW");
    // The environment setting, when present, overrides the argument in either direction, but
    // without a hook address the shadow stays off.
    const bool want = forced ? *forced : enable;
    shadow_armed = want && shadow.hook_count > 0;
    if (shadow_armed) {
        std::fprintf(stderr,
                     "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
    }
}

}  // namespace gba
