// The core thread of the debug server's --tcp mode: it runs the guest in run
// slices under a command word (park, run, run to the next frame, exit) while
// the server thread steps, pauses, resumes it, and parks it whenever it has
// to touch guest state itself (save, load, single step, reading rings the
// guest thread fills).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <pthread.h>

namespace corvane::debug {

class CoreThread {
  public:
    // kInstruction: run one instruction, then park.
    enum Command : int { kPark = 0, kRun = 1, kStep = 2, kExit = 3, kInstruction = 4 };

    struct Options {
        // One run slice of the run loop (counters and frame mark included).
        std::function<void()> run_slice;
        // On the core thread after every slice that began a new frame: the
        // run loop's per-frame work (memory-change trace, periodic save
        // flush). May be empty.
        std::function<void()> on_new_frame;
        // A run or step that finds no new frame in this many slices parks.
        std::uint64_t slice_limit = 2000000;
        // How long a park request waits for the core to stop.
        std::chrono::milliseconds park_timeout{2000};
        // How long a step waits for its frame before it gives up and parks.
        std::chrono::milliseconds step_timeout{10000};
    };

    explicit CoreThread(Options options);
    // Exits and joins when still running.
    ~CoreThread();
    CoreThread(const CoreThread&) = delete;
    CoreThread& operator=(const CoreThread&) = delete;

    // Starts the thread, parked, on a stack big enough for guest calls.
    bool start();
    // Sets the exit command and joins; the only way the thread ends.
    void exit_and_join();

    // Runs to the next frame and parks; false when none came (slice limit
    // or time-out; the core is then parked).
    bool step_frame();
    void resume();
    // A running core parks; a step runs to its end. Waits for the park.
    void pause();
    // A running core parks; false, with the reason in `error`, when it is
    // not parked within the time-out. The core stays parked.
    bool park(std::string* error);
    // `work` on the calling thread with the core parked; a core that was
    // running runs again afterwards when `resume_after` is set.
    bool with_core_parked(const std::function<void()>& work, bool resume_after, std::string* error);
    // Parks the core, then has it run one guest instruction (a halted CPU
    // advances to its wake instead) and park again. Guest code runs on the
    // core thread only, on its big stack.
    bool step_instruction(std::string* error);

    // The run status reply of the --tcp mode.
    std::string status_json() const;

    Command command() const { return static_cast<Command>(command_.load()); }
    bool parked() const;

  private:
    static void* entry(void* self);
    void loop();
    void run_until_frame(int command);
    bool run_one_instruction();
    bool wait_parked(std::unique_lock<std::mutex>& lock);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // Written under the mutex; the running core also reads it between
    // slices without taking the lock.
    std::atomic<int> command_{kPark};
    bool parked_ = false;
    bool step_result_ = false;
    bool step_done_ = true;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace corvane::debug
