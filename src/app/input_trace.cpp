/*
 * Writes each change of the key register to a text file, or feeds such a file back by frame
 * number. setup_input_trace picks one of the two modes from the environment and fills in the
 * recorder or the event list. Replay walks that list with a cursor that replay_feed moves forward
 * only, so the events must be sorted by frame and the caller must not pass falling frame numbers.
 */
#include "app/input_trace.h"

#include <cinttypes>
#include <fstream>

#include "common/env_switch.h"
#include "gba/io.h"

namespace corvane {

bool InputRecorder::open(const std::string& path, std::string* error) {
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) {
        if (error) *error = "could not create input trace " + path;
        return false;
    }
    path_ = path;
    wrote_line_ = false;
    last_ = 0x3FF;
    failure_reported_ = false;
    std::fputs("# corvane-keyinput-v1\n# frame,keyinput_active_low\n", file_.get());
    std::fflush(file_.get());
    return true;
}

void InputRecorder::record(uint64_t frame, uint16_t keyinput) {
    // wrote_line_ lets the first value through even when it equals the starting 0x3FF. The values
    // 0x3FF, 0x3FF, 0x3FE at frames 0, 1, 2 give two lines, "0,0x03FF" and "2,0x03FE".
    if (!file_ || (wrote_line_ && keyinput == last_)) return;
    std::fprintf(file_.get(), "%" PRIu64 ",0x%04X\n", frame, static_cast<unsigned>(keyinput));
    const bool failed = std::fflush(file_.get()) != 0 || std::ferror(file_.get());
    if (failed && !failure_reported_) {
        std::fprintf(stderr, "[corvane:runtime] could not write input trace %s\n", path_.c_str());
        failure_reported_ = true;
    }
    wrote_line_ = true;
    last_ = keyinput;
}

bool load_input_replay(const std::string& path, std::vector<ReplayEvent>* events,
                       std::string* error) {
    auto fail = [error](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("could not open input trace " + path);
    std::vector<ReplayEvent> out;
    std::string line;
    while (std::getline(in, line)) {
        // The stream is binary, so a file with CRLF line ends keeps its carriage return until it
        // is cut here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        unsigned long long frame = 0;
        unsigned int keys = 0;
        // Ten bits end at 0x3FF. A frame may repeat but not fall; of several events for one frame,
        // replay_feed stops at the last.
        if (std::sscanf(line.c_str(), "%llu,0x%x", &frame, &keys) != 2 || keys > 0x3FF ||
            (!out.empty() && frame < out.back().frame))
            return fail("invalid input trace line: " + line);
        out.push_back({frame, static_cast<uint16_t>(keys)});
    }
    // The caller's list is assigned after the whole file has passed, so a failed load leaves it as
    // it was.
    if (out.empty()) return fail("input trace has no events: " + path);
    *events = std::move(out);
    return true;
}

void replay_feed(InputReplay& replay, uint64_t frame, gba::GbaIo& io) {
    const std::vector<ReplayEvent>& e = replay.events;
    if (e.empty()) return;
    while (replay.cursor + 1 < e.size() && e[replay.cursor + 1].frame <= frame) ++replay.cursor;
    // With events at frames 10, 20 and 30, frame 25 leaves the cursor on the second; frame 5
    // leaves it on the first, which is not due yet.
    if (frame >= e[replay.cursor].frame) io.set_keyinput(e[replay.cursor].keys);
}

bool setup_input_trace(bool quiet, InputTrace* trace) {
    const bool record = env::on_when_nonempty("CORVANE_INPUT_RECORD");
    const bool replay = env::on_when_nonempty("CORVANE_INPUT_REPLAY");
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "[corvane:runtime] %s\n", message.c_str());
        return false;
    };
    // Refused before either file is opened, so a replay file also named for recording is not
    // truncated.
    if (record && replay)
        return fail("CORVANE_INPUT_RECORD and CORVANE_INPUT_REPLAY are mutually exclusive");
    std::string error;
    if (record) {
        const char* path = env::value("CORVANE_INPUT_RECORD");
        if (!trace->recorder.open(path, &error)) return fail(error);
        trace->recording = true;
        if (!quiet) std::printf("input_record=ENABLED path=\"%s\"\n", path);
    }
    if (replay) {
        const char* path = env::value("CORVANE_INPUT_REPLAY");
        if (!load_input_replay(path, &trace->replay.events, &error)) return fail(error);
        trace->replay.cursor = 0;
        trace->replaying = true;
        if (!quiet)
            std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", path,
                        trace->replay.events.size());
    } else if (!quiet) {
        std::printf("input_replay=DISABLED\n");
    }
    return true;
}

}  // namespace corvane
