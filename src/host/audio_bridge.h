// Resampling audio bridge: carries 16-bit frames pushed at one rate to a
// consumer that pulls them at another. The pushed rate may change between
// pushes; frames already buffered keep the rate they were pushed at. A polyphase windowed-sinc filter
// converts the rate; the conversion ratio is steered so the buffered audio
// stays near a target latency; short starvation is covered by repeating the
// latest pitch period with a crossfade, longer starvation fades to silence.
//
// No locks inside: the caller serialises every call on one bridge. push and
// pull never allocate.
#pragma once

#include <cstdint>

namespace corvane {

struct rab_config {
    int32_t channels;        // interleaved channels per frame, 1 or 2
    double in_rate;          // Hz of pushed frames
    double out_rate;         // Hz of pulled frames
    int32_t taps;            // filter length in input frames; even, >= 4
    int32_t phases;          // fractional positions of the filter table; >= 16
    double target_ms;        // buffered input the ratio control steers toward
    double max_ms;           // lower bound of the ring's capacity
    double rate_gain;        // filtered relative fill error -> ratio correction
    double max_correction;   // largest ratio correction either way (fraction)
    double smooth_ms;        // time constant of the fill-error filter
    double slew_pct_per_s;   // fastest change of the correction
    double deadband_ms;      // half-width of the open band around the target
    double reserved_a;       // kept, read by nothing
    double reserved_b;       // kept, read by nothing
    double start_ms;         // buffered audio needed before output starts
    uint32_t stretch_enabled;
    double min_period_ms;    // shortest repeat period and comparison window
    double max_period_ms;    // longest repeat period
    double crossfade_ms;     // crossfade at the end of each repeated period
    double max_stretch_ms;   // longest stretch per starvation (<= 0: no limit)
    double max_in_rate;      // highest pushed rate the ring must hold (<= in_rate: in_rate)
};

struct rab_stats {
    uint64_t pushed_frames;
    uint64_t pulled_frames;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    uint64_t stretch_frames;
    uint64_t stretch_events;
    double fill_ms;     // fill seen by the last pull
    double correction;  // correction of the last pull
};

// A change of the pushed rate that the read position has not reached yet.
struct rab_rate_mark {
    uint64_t frame;  // first frame at the new rate
    double rate;
};

struct rab_bridge {
    rab_config config;  // in_rate: the rate of the frames being read
    int32_t half_taps;
    float* table;  // phases rows of taps coefficients
    float* ring;   // ring_frames rows of channels samples, scaled to +-1
    int64_t ring_frames;
    uint64_t write_pos;  // absolute frames pushed
    double read_pos;     // absolute input position of the next output frame
    double step;         // input frames per output frame
    double error_filtered;
    double correction;
    double gain;  // output fade gain, 0..1
    uint32_t started;
    double start_threshold_ms;
    float last_left, last_right;  // last frame produced, before the gain
    int32_t stretching;
    double loop_start, loop_period, loop_pos;
    uint64_t stretch_run;
    rab_stats stats;
    double capacity_ms;  // buffered audio beyond which the oldest frames go
    double push_rate;    // rate of the frames being pushed
    rab_rate_mark marks[8];
    int32_t mark_count;
};

void rab_config_defaults(rab_config* config);
// The configuration the host window uses: mono game audio at `game_rate`
// (any rate up to 262,144 Hz later) to a device at `device_rate`, 60 ms
// steered latency after a 250 ms start.
void rab_config_host_window(rab_config* config, double game_rate, double device_rate);

// 0 on success; 1 null argument, 2 channels, 3 taps, 4 phases, 5 rates,
// 6 table allocation, 7 ring allocation.
int rab_init(rab_bridge* bridge, const rab_config* config);
void rab_free(rab_bridge* bridge);
double rab_fill_ms(const rab_bridge* bridge);
void rab_push(rab_bridge* bridge, const int16_t* frames, int count);
// Frames pushed from now on come at `rate`. 0 on success; 5 (nothing changes)
// when the rate is not above 0 or above what the ring was sized for.
int rab_set_in_rate(rab_bridge* bridge, double rate);
// Writes exactly count x channels samples; returns count.
int rab_pull(rab_bridge* bridge, int16_t* out, int count);
void rab_get_stats(const rab_bridge* bridge, rab_stats* stats);

}  // namespace corvane
