// Recording and replaying the key register: a text file headed
// "# corvane-keyinput-v1" with one "frame,0xKEYS" line (active-low, 10 bits)
// whenever the keys change. A recording made while playing is fed back in a
// later run, frame by frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gba {
class GbaIo;
}

namespace corvane {

class InputRecorder {
  public:
    // Creates (truncates) the file and writes the two header lines. False
    // with "could not create input trace <path>" when it cannot.
    bool open(const std::string& path, std::string* error);
    bool is_open() const { return file_ != nullptr; }
    // Writes a line on the first call and whenever the value changes, and
    // flushes it, so that a run that is killed keeps what it played.
    void record(uint64_t frame, uint16_t keyinput);

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
    bool wrote_line_ = false;
    uint16_t last_ = 0x3FF;
    bool failure_reported_ = false;
};

struct ReplayEvent {
    uint64_t frame = 0;
    uint16_t keys = 0x3FF;  // active-low
};

// Reads every event of a recording. Errors: "could not open input trace
// <path>", "invalid input trace line: <line>", "input trace has no events:
// <path>".
bool load_input_replay(const std::string& path, std::vector<ReplayEvent>* events,
                       std::string* error);

struct InputReplay {
    std::vector<ReplayEvent> events;
    std::size_t cursor = 0;
};

// Sets the key register from the newest event at or before `frame`; before
// the first event's frame the keys are left alone.
void replay_feed(InputReplay& replay, uint64_t frame, gba::GbaIo& io);

// What CORVANE_INPUT_RECORD and CORVANE_INPUT_REPLAY ask for.
struct InputTrace {
    InputRecorder recorder;
    bool recording = false;
    bool replaying = false;
    InputReplay replay;
};

// Sets up recording or replay from the environment and prints the status
// line unless quiet. False after printing the reason to standard error; the
// run must then end with exit code 1.
bool setup_input_trace(bool quiet, InputTrace* trace);

}  // namespace corvane
