// The console's sound hardware: two square channels, a wave channel, a noise
// channel and two DirectSound sample FIFOs, mixed to one mono signed 16-bit
// stream. The I/O block forwards the sound register writes (offsets 0x60 to
// 0xAF), the overflows of timers 0 and 1 and the FIFO refill words here; the
// runtime advances the unit by guest cycles and the frame-present hook drains
// the finished samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gba/audio/mp2k_shadow.h"
#include "gba/audio/output_stage.h"

namespace corvane::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace corvane::debug

namespace gba {

class GbaAudio {
public:
    // Raw records: the snapshot stores Square1, Square2 and DirectFifo byte for
    // byte, so their layout (explicit padding included) must not change.
    struct Square2 {
        uint8_t enabled = 0;
        uint8_t duty = 0;
        uint8_t length = 0;
        uint8_t length_enable = 0;
        uint8_t initial_volume = 0;
        uint8_t envelope_increase = 0;
        uint8_t envelope_step = 0;
        uint8_t volume = 0;
        uint16_t frequency = 0;
        uint8_t pad0[2] = {0, 0};
        uint32_t freq_timer = 0;
        uint8_t duty_pos = 0;
        uint8_t pad1[3] = {0, 0, 0};
        uint32_t envelope_timer = 0;
        uint32_t length_timer = 0;
    };
    // Channel 1 is channel 2 plus the sweep: its first 28 bytes are a Square2.
    struct Square1 : Square2 {
        uint8_t sweep_shift = 0;
        uint8_t sweep_decrease = 0;
        uint8_t sweep_time = 0;
        uint8_t pad2 = 0;
        uint32_t sweep_timer = 0;
    };
    struct WaveChannel {
        uint8_t enabled = 0;
        uint8_t dac_on = 0;
        uint8_t two_banks = 0;
        uint8_t bank = 0;
        uint16_t length = 0;
        uint8_t length_enable = 0;
        uint8_t volume_code = 0;
        uint8_t force_75 = 0;
        uint16_t frequency = 0;
        uint32_t freq_timer = 0;
        uint8_t position = 0;
        uint32_t length_timer = 0;
        uint8_t wave_ram[32] = {};
    };
    struct NoiseChannel {
        uint8_t enabled = 0;
        uint8_t length = 0;
        uint8_t length_enable = 0;
        uint8_t initial_volume = 0;
        uint8_t envelope_increase = 0;
        uint8_t envelope_step = 0;
        uint8_t volume = 0;
        uint8_t divisor_code = 0;
        uint8_t width7 = 0;
        uint8_t shift = 0;
        uint16_t lfsr = 0;
        uint32_t freq_timer = 0;
        uint32_t envelope_timer = 0;
        uint32_t length_timer = 0;
    };
    struct DirectFifo {
        uint32_t words[8] = {};
        uint8_t write = 0;
        uint8_t read = 0;
        uint8_t count = 0;
        uint8_t pad0 = 0;
        uint32_t shift_word = 0;
        uint8_t bytes_remaining = 0;
        int8_t samples[16] = {};
        uint8_t pad1[3] = {0, 0, 0};
    };
    struct FifoTraceEntry {
        uint64_t base = 0;
        uint8_t fifo = 0;
        uint32_t until = 0;
        uint32_t start = 0;
        uint32_t slots = 0;
        uint8_t count = 0;
        uint8_t remaining = 0;
        int8_t sample = 0;
    };
    struct FifoDebugState {
        uint8_t write = 0;
        uint8_t read = 0;
        uint8_t count = 0;
        uint32_t shift_word = 0;
        uint8_t bytes_remaining = 0;
        int8_t samples[16] = {};
    };
    // Channel values before the left/right enables, and the FIFO slot bytes
    // unscaled (0 when the FIFOs were left out of the mix).
    struct ChannelTap {
        int16_t ch[4] = {0, 0, 0, 0};
        int16_t fifo_a = 0;
        int16_t fifo_b = 0;
    };
    struct CapSample {
        int16_t out = 0;
        int16_t ch1 = 0;
        int16_t ch2 = 0;
        int16_t ch3 = 0;
        int16_t ch4 = 0;
        int16_t fifo_a = 0;
        int16_t fifo_b = 0;
    };

    static constexpr uint32_t kRingSize = 16384;
    static constexpr uint32_t kCaptureSize = 262144;
    static constexpr uint32_t kTraceSize = 1024;
    static constexpr uint32_t kEventCycles = 1024;

    GbaAudio();
    ~GbaAudio();
    GbaAudio(const GbaAudio&) = delete;
    GbaAudio& operator=(const GbaAudio&) = delete;

    void reset();

    // Register writes forwarded by the I/O block; offset is the I/O offset.
    void write_io8(uint32_t offset, uint8_t value);
    void write_io16(uint32_t offset, uint16_t value);
    void write_io32(uint32_t offset, uint32_t value);
    // What a 16-bit read of a sound register answers, given the halfword the
    // I/O block stored when it was written (offset even, 0x60 to 0xAE): the
    // readable bits only, the channels' sounding flags in SOUNDCNT_X, and the
    // wave bank that is not playing.
    uint16_t read_io16(uint32_t offset, uint16_t stored) const;

    void ch1_trigger();
    void ch2_trigger();
    void ch3_trigger();
    void ch4_trigger();

    // DirectSound FIFOs.
    void fifo_push_word(int fifo, uint32_t word);
    void fifo_clear_queue(int fifo);
    void fifo_reset(int fifo);
    void timer_overflow(int timer);
    bool fifo_needs_dma(int fifo) const;
    FifoDebugState debug_fifo_state(int fifo) const;
    static bool debug_fifo_trace_enabled();
    FifoTraceEntry debug_trace_entry(uint32_t i) const;

    // Sample timing, mixing and the output rings.
    void tick(uint32_t cycles);
    uint32_t cycles_until_next_sample() const;
    uint32_t cycles_until_next_sample_event() const;
    uint32_t samples_per_event() const;
    void update_soundbias(uint16_t value);
    void sample_until_current_time();
    // The mixer's formula for one slot, before the clamp: what the output
    // stage takes. mix_one_sample is the same level clamped to 16 bits.
    int32_t mix_level(uint32_t slot, bool with_fifos, ChannelTap* tap);
    int16_t mix_one_sample(uint32_t slot, bool with_fifos, ChannelTap* tap);
    uint64_t drain_samples(int16_t* out, uint64_t n);
    // Drains up to n samples that were all made at one rate and gives that
    // rate: a SOUNDBIAS change ends a run, so a player can follow it exactly.
    uint64_t drain_run(int16_t* out, uint64_t n, uint32_t& rate);
    uint64_t query_capture(uint64_t from, uint64_t max, CapSample* out, uint64_t& first) const;
    void ring_push(int16_t sample);
    void cap_push(const CapSample& record);
    // Output sample rate: 16,777,216 / cycles_per_sample.
    uint32_t sample_rate() const;

    // Save-state section body "AUD0". A body cut short or holding values out
    // of range is rejected: the unit stays as it was, the reader is refused
    // and error (when given) holds the reader's reason.
    void serialize(corvane::debug::SnapshotWriter& writer) const;
    bool deserialize(corvane::debug::SnapshotReader& reader, std::string* error = nullptr);

    // Sound-engine shadow mixer set-up (run loop, once, after detection).
    void configure_shadow(const std::vector<Mp2kSig>& sigs, const uint8_t* rom, std::size_t rom_size,
                          const uint8_t* ewram, std::size_t ewram_size, const uint8_t* iwram,
                          std::size_t iwram_size, bool enable);

    // --- state (read by the debug server, snapshots and tests) ---
    Square1 ch1;
    Square2 ch2;
    WaveChannel ch3;
    NoiseChannel ch4;

    uint8_t master_enable = 0;
    uint8_t volume_left = 7;
    uint8_t volume_right = 7;
    uint8_t ch1_left = 0, ch1_right = 0;
    uint8_t ch2_left = 0, ch2_right = 0;
    uint8_t ch3_left = 0, ch3_right = 0;
    uint8_t ch4_left = 0, ch4_right = 0;
    uint8_t psg_volume = 1;

    DirectFifo fifo_a;
    DirectFifo fifo_b;
    uint8_t a_left = 0, a_right = 0, a_timer = 0, a_full = 0;
    uint8_t b_left = 0, b_right = 0, b_timer = 0, b_full = 0;

    uint16_t soundbias = 0x200;
    uint32_t cycles_per_sample = 512;
    uint32_t cycle_accumulator = 0;

    std::vector<int16_t> ring;
    // The rate of the oldest sample in the ring, and where in the ring later
    // rates begin: `ahead` samples from the read position on (not saved: a
    // loaded ring is taken to be at the loaded rate).
    struct RateMark {
        uint32_t ahead = 0;
        uint32_t rate = 0;
    };
    static constexpr uint32_t kRateMarks = 8;
    uint32_t ring_rate = 32768;
    RateMark rate_marks[kRateMarks] = {};
    uint32_t rate_mark_count = 0;
    uint64_t ring_write = 0;
    uint64_t ring_read = 0;
    uint64_t samples_generated = 0;
    // Zeroed pages from calloc, touched only as samples arrive: clearing
    // the whole ring up front cost the start-up a few megabytes of faults.
    struct FreeCapture {
        void operator()(CapSample* p) const { std::free(p); }
    };
    std::unique_ptr<CapSample[], FreeCapture> capture;

    int16_t event_samples[16] = {};
    // Capture records of the slots mixed early by register-write catch-up,
    // kept so that they enter the capture ring like every other sample.
    CapSample event_caps[16] = {};
    uint32_t event_pos = 0;

    std::unique_ptr<FifoTraceEntry[]> fifo_trace;
    uint32_t trace_head = 0;
    uint32_t trace_count = 0;

    // The console's analog output: every mixed sample passes it before the
    // output ring (and the capture ring records what it gave).
    OutputStage output;

    Mp2kShadow shadow;
    MemView shadow_view;
    bool shadow_armed = false;
    uint64_t shadow_samples = 0;
    uint32_t frame_sample_count = 0;
    uint32_t samples_per_frame = 1097;

private:
    // Channels 3 and 4 as at power-on.
    void reset_wave_and_noise();
    void run_sample_event();
    void fifo_timer_step(DirectFifo& f, int index);
    void rate_changed();
    void mark_rate_in_ring(uint32_t rate);
    void forget_rate_marks();
    void ring_consumed(uint64_t n);
};

static_assert(sizeof(GbaAudio::Square1) == 36, "Square1 is stored raw");
static_assert(sizeof(GbaAudio::Square2) == 28, "Square2 is stored raw");
static_assert(sizeof(GbaAudio::DirectFifo) == 60, "DirectFifo is stored raw");

}  // namespace gba
