/*
 * Passes one request at a time between two threads through a pointer guarded by a mutex. submit
 * publishes the caller's own object and sleeps on the condition variable; serve carries the
 * request out on its own thread, fills in the answer, sets done and wakes the sleeper. shut_down
 * raises a flag that ends the wait and makes later requests fail.
 */
#include "debug/observe_handover.h"

#include <cstdio>

#include "debug/state_files.h"
#include "gba/bus.h"
#include "heal/self_heal_report.h"

namespace corvane::debug {

bool ObserveHandover::submit(ObserveStateRequest& request) {
    request.done = false;
    request.ok = false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) {
        request.error = "shutting down";
        return false;
    }
    if (pending_) {
        request.error = "another request pending";
        return false;
    }
    pending_ = &request;
    cv_.wait(lock, [&] { return request.done || stopping_; });
    if (!request.done) {
        // Clearing the pointer keeps a later serve from writing to a request whose submit has
        // already returned.
        if (pending_ == &request) pending_ = nullptr;
        request.error = "shutting down";
        return false;
    }
    return request.ok;
}

bool ObserveHandover::serve(const SnapshotContext& run) {
    // The lock is held for the whole operation, file work included. submit has to take it again
    // before it can return, so the caller's request stays alive while r is in use.
    std::lock_guard<std::mutex> lock(mutex_);
    ObserveStateRequest* r = pending_;
    if (!r || r->done) return false;
    bool loaded = false;
    r->error.clear();
    switch (r->kind) {
        case ObserveStateRequest::Kind::Save:
        case ObserveStateRequest::Kind::Load: {
            const bool save = r->kind == ObserveStateRequest::Kind::Save;
            r->ok = save ? save_state_file(r->path, run, &r->error)
                         : load_state_file(r->path, run, &r->error);
            loaded = !save && r->ok;
            std::printf("observer_savestate_%s path=\"%s\" ok=%d\n", save ? "saved" : "loaded",
                        r->path.c_str(), r->ok ? 1 : 0);
            std::fflush(stdout);
            break;
        }
        case ObserveStateRequest::Kind::Misses:
            r->text = self_heal_misses_json();
            r->ok = true;
            break;
        case ObserveStateRequest::Kind::AudioDrain:
            r->count = run.bus && r->max ? run.bus->audio.drain_samples(r->samples, r->max) : 0;
            r->ok = run.bus != nullptr;
            if (!r->ok) r->error = "bus unavailable";
            break;
    }
    r->done = true;
    pending_ = nullptr;
    cv_.notify_all();
    return loaded;
}

void ObserveHandover::shut_down() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
}

}  // namespace corvane::debug
