// The observing debug server's hand-over to the game thread: while a
// windowed game runs, the server thread may not touch what the game thread
// changes, so save and load requests, the misses report and the draining of
// the sound ring are queued here and carried out by the next host step. At
// most one request waits at a time; the server thread waits for its answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "debug/save_state.h"

namespace corvane::debug {

struct ObserveStateRequest {
    enum class Kind { Save, Load, Misses, AudioDrain };
    Kind kind = Kind::Save;
    std::string path;  // Save, Load
    // AudioDrain: room for `max` samples; `count` are written.
    std::int16_t* samples = nullptr;
    std::uint64_t max = 0;
    std::uint64_t count = 0;
    std::string text;  // Misses: the report
    bool done = false;
    bool ok = false;
    std::string error;
};

class ObserveHandover {
  public:
    // Server thread: publishes the request and waits until the game thread
    // has answered it. False at once with "another request pending" or,
    // during shutdown, "shutting down" in the request's error.
    bool submit(ObserveStateRequest& request);

    // Host step: carries out the pending request, if any, on the calling
    // (game) thread. Save and load print their result line. True when a
    // state was loaded: the caller then presents the loaded frame anew
    // (last presented frame = frame - 1) and resets its frame pacer.
    bool serve(const SnapshotContext& run);

    // End of the run: a waiting request is answered "shutting down", later
    // ones are refused.
    void shut_down();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    ObserveStateRequest* pending_ = nullptr;
    bool stopping_ = false;
};

}  // namespace corvane::debug
