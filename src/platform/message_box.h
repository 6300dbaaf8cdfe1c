// A modal message for the user: SDL's simple message box, or standard error
// when no box can be shown (no display, no video driver).
#pragma once

#include <string>

namespace corvane::platform {

enum class MessageIcon : unsigned char { Error, Warning, Information };

void show_message_box(MessageIcon icon, const std::string& caption, const std::string& text);

}  // namespace corvane::platform
