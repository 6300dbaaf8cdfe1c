// Timed host actions given as text ("120:fast_on;600:save3;900:load3;"):
// each event fires at a host-step pump count and acts as if the player had
// pressed the matching key on that step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AssistScriptEvent {
    enum Kind : int32_t { kFastOn = 0, kFastOff = 1, kSave = 2, kLoad = 3, kRewind = 4 };
    uint64_t pump = 0;  // fires on the host step whose pump count reaches it (>= 1)
    int32_t kind = kFastOn;
    int32_t slot = 0;    // 1..10 for save and load
    std::string action;  // the action as written, for the status line
};

// Parses the whole script. False with `bad_piece` set to the first invalid
// piece; pump counts must be positive and never decrease.
bool parse_assist_script(std::string_view text, std::vector<AssistScriptEvent>* events,
                         std::string* bad_piece);

struct AssistScript {
    std::vector<AssistScriptEvent> events;
    std::size_t next = 0;    // first event not yet carried out
    uint64_t pumps = 0;      // host steps that polled the window
    bool fast_forward = false;
};

// Reads CORVANE_ASSIST_SCRIPT. False after printing the invalid piece; the
// run must then end with exit code 1. Prints the status line unless quiet.
bool setup_assist_script(bool quiet, AssistScript* script);

}  // namespace corvane
