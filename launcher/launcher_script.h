// The scripted test driver: KRT_SCRIPT holds commands separated by ";" that
// the launcher runs one per frame, so a test run can walk through the
// screens without a person: switch views, start binding capture, resize,
// click, type, wait, take screenshots and quit. Input is pushed through SDL's
// event queue, so the screens handle it in the next frame like real input.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"

namespace corvane::launcher {

// What a script changes in the launcher model. The screens implement it over
// their model: the driver needs no more of it than this.
class LauncherScriptTarget {
  public:
    virtual ~LauncherScriptTarget() = default;
    // An action (play, quit, relaunch) is already requested: the script waits.
    virtual bool action_requested() const = 0;
    virtual void request_quit() = 0;
    // Switches the top-level view (dashboard 0, settings 1, controller 2,
    // netplay 3, assist tools 5, credits 6, lobby 7, netplay mode 8).
    virtual void set_view(int view) = 0;
    // Clears the netplay list's pending state, as leaving that view does.
    virtual void clear_netplay_list_pending() = 0;
    virtual void set_config_player(int player) = 0;       // 0..7
    virtual void begin_capture(int button) = 0;           // key capture, current player
    virtual void begin_hotkey_capture(int hotkey) = 0;
};

class LauncherScript {
  public:
    static constexpr std::size_t kMaxText = 2047;
    static constexpr std::size_t kMaxCommands = 64;

    // Splits the script at runs of ";"; leading spaces of a command are
    // dropped, empty commands skipped, commands past 64 dropped.
    void load(const char* script);
    bool active() const { return !commands_.empty(); }
    const std::vector<std::string>& commands() const { return commands_; }

    // Runs at most one command (or one frame of a wait). After the last
    // command the next step requests quit.
    void step(LauncherPlatform* platform, LauncherScriptTarget& target);

  private:
    void run(const std::string& command, LauncherPlatform* platform, LauncherScriptTarget& target);

    std::vector<std::string> commands_;
    std::size_t next_ = 0;
    int wait_frames_ = 0;
    std::string text_;  // the last "text:" command's text
};

// The process-wide driver the launcher's frame loop uses: init reads
// KRT_SCRIPT once ("[dbg] script: <n> commands" when there is one); step does
// nothing without a script or a target.
void launcher_debug_init();
bool launcher_debug_active();
void launcher_debug_step(LauncherPlatform* platform, LauncherScriptTarget* target);

}  // namespace corvane::launcher
