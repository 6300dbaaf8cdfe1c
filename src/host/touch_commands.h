// The touch commands of the localhost debug protocol: read the touch hub's
// status and history, inject pointer events and gestures, and queue
// frame-timed scripts of pointer events.
#pragma once

#include <string>

namespace corvane {

// True when `line` was a touch command and `reply` holds the answer; false
// (reply untouched) for any other line, malformed JSON included, so the next
// handler can answer it.
bool touch_tcp_command(const std::string& line, std::string& reply);

}  // namespace corvane
