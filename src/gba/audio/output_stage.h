// The console's analog output after the sound unit's mixer: the coupling
// capacitor that keeps DC out of the speaker and headphones, and the level at
// which the mixer's whole range fits the 16-bit output. The mixer's formula
// gives no headroom: four tone channels and both FIFOs at full level reach
// +-85,152, and a lopsided wave with its DC taken out swings further still.
#pragma once

#include <cstdint>

namespace gba {

class OutputStage {
public:
    // The mixer's full range (+-85,152) lands at 87% of the output's; the rest
    // is room for the part of a lopsided wave that the coupling moves.
    static constexpr double kGain = 1.0 / 3.0;
    // The coupling's corner. Low enough to keep the wave channel's lowest
    // notes (16 Hz and up), high enough that a note's DC step fades within
    // tens of milliseconds instead of sitting in the output.
    static constexpr double kCornerHz = 10.0;

    OutputStage() { set_rate(32768); }

    // Forgets the signal's history (power-on).
    void reset();
    // The coefficient for samples at `rate` Hz; the history is kept.
    void set_rate(uint32_t rate);
    // One mixer level (the formula's value before any clamping) to one output
    // sample. With the stage bypassed the level is only clamped, as the mixer
    // alone would give it.
    int16_t process(int32_t level);

    // The history a save state keeps, so that a resumed run goes on exactly
    // as the one that never stopped.
    double last_in() const { return last_in_; }
    double last_out() const { return last_out_; }
    void restore(double last_in, double last_out) {
        last_in_ = last_in;
        last_out_ = last_out;
    }

    // For tests of the mixer's formula.
    bool bypassed = false;

private:
    double pole_ = 0;
    double last_in_ = 0;
    double last_out_ = 0;
};

}  // namespace gba
