/*
 * Shows a message through SDL and, when SDL reports failure, prints it to standard error as
 * "caption: text".
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>

namespace corvane::platform {

void show_message_box(MessageIcon icon, const std::string& caption, const std::string& text) {
    const Uint32 flags = icon == MessageIcon::Error     ? SDL_MESSAGEBOX_ERROR
                         : icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                        : SDL_MESSAGEBOX_INFORMATION;
    // The box has no parent window, and the call blocks until the user closes it.
    if (SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0) return;
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace corvane::platform
