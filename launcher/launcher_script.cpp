/*
 * Cuts a text script into commands once, then plays them back step by step. Each step counts down
 * a wait, runs the next command or, once the list is used up, asks the target to quit. A command's
 * prefix decides its route: some call the target, some act on the window or capture a picture, and
 * the input ones push SDL events that take effect when the queue is next read.
 */
#include "launcher/launcher_script.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_image.h"

namespace corvane::launcher {

namespace {

struct ViewName {
    const char* name;
    int view;
};

constexpr ViewName kViews[] = {
    {"dashboard", 0}, {"settings", 1}, {"controller", 2},   {"assist_tools", 5},
    {"credits", 6},   {"lobby", 7},    {"netplay_mode", 8}, {"netplay", 3},
};
constexpr int kNetplayView = 3;

// A signed decimal number from the leading characters; 0 when there is none.
int leading_number(const char* text) {
    errno = 0;
    // Reading stops at the first non-digit, so "12px" gives 12; the clamp matters where long is
    // wider than int.
    const long v = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

bool starts_with(const std::string& s, const char* prefix, const char** rest) {
    const std::size_t n = std::strlen(prefix);
    // A string shorter than the prefix fails here too. The rest points into the string's own
    // buffer, so it is good only while that string is unchanged.
    if (s.compare(0, n, prefix) != 0) return false;
    *rest = s.c_str() + n;
    return true;
}

Uint32 window_id(const LauncherPlatform* platform) {
    return platform && platform->window ? SDL_GetWindowID(platform->window) : 0;
}

void click(LauncherPlatform* platform, const char* args) {
    float fx = 0, fy = 0;
    // Both numbers are needed, and fractions are cut off: "10.9,20" clicks at 10,20.
    if (std::sscanf(args, "%f,%f", &fx, &fy) != 2) return;
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    // Pushed events do not update the mouse position SDL itself keeps, so the pointer is moved as
    // well for code that polls it.
    if (platform && platform->window) SDL_WarpMouseInWindow(platform->window, x, y);
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(platform);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (const Uint32 type : {Uint32{SDL_MOUSEBUTTONDOWN}, Uint32{SDL_MOUSEBUTTONUP}}) {
        e = SDL_Event{};
        e.button.type = type;
        e.button.windowID = window_id(platform);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

void key(const char* name) {
    const SDL_Keycode code = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (code == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    for (const Uint32 type : {Uint32{SDL_KEYDOWN}, Uint32{SDL_KEYUP}}) {
        SDL_Event e{};
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        e.key.keysym.sym = code;
        e.key.keysym.mod = KMOD_NONE;
        SDL_PushEvent(&e);
    }
}

}  // namespace

void LauncherScript::load(const char* script) {
    commands_.clear();
    next_ = 0;
    wait_frames_ = 0;
    std::string text = script ? script : "";
    if (text.size() > kMaxText) text.resize(kMaxText);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // "view:settings;; wait:5" yields "view:settings", an empty piece that is skipped, and
        // "wait:5". When no ";" follows, find returns npos, which min turns into the end of the
        // text.
        const std::size_t end = std::min(text.find(';', pos), text.size());
        std::string piece = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t first = piece.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        // Tested after the blank check, so empty pieces do not use up the limit.
        if (commands_.size() >= kMaxCommands) break;
        commands_.push_back(piece.substr(first));
    }
}

void LauncherScript::step(LauncherPlatform* platform, LauncherScriptTarget& target) {
    if (!active() || target.action_requested()) return;
    // After "wait:3" the next three steps only count down and the fourth runs the following
    // command. A requested action returns earlier, so it freezes the count.
    if (wait_frames_ > 0) {
        --wait_frames_;
        return;
    }
    if (next_ >= commands_.size()) {
        target.request_quit();
        return;
    }
    // The index moves on first, so a command that has no effect is still passed over. run holds a
    // reference into the list and must not change it.
    run(commands_[next_++], platform, target);
}

void LauncherScript::run(const std::string& command, LauncherPlatform* platform,
                         LauncherScriptTarget& target) {
    const char* rest = nullptr;
    if (starts_with(command, "view:", &rest)) {
        for (const ViewName& v : kViews) {
            if (std::strcmp(rest, v.name) != 0) continue;
            if (v.view == kNetplayView) target.clear_netplay_list_pending();
            target.set_view(v.view);
            break;
        }
    } else if (starts_with(command, "player:", &rest)) {
        // "player:9" selects 7, and text without a number selects 0.
        target.set_config_player(std::clamp(leading_number(rest), 0, 7));
    } else if (starts_with(command, "capbtn:", &rest)) {
        target.begin_capture(leading_number(rest));
    } else if (starts_with(command, "caphk:", &rest)) {
        target.begin_hotkey_capture(leading_number(rest));
    } else if (starts_with(command, "size:", &rest)) {
        int w = 0, h = 0;
        if (std::sscanf(rest, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform &&
            platform->window) {
            SDL_SetWindowSize(platform->window, w, h);
            launcher_platform_refresh_metrics(platform);
        }
    } else if (starts_with(command, "click:", &rest)) {
        click(platform, rest);
    } else if (starts_with(command, "key:", &rest)) {
        key(rest);
    } else if (starts_with(command, "text:", &rest)) {
        // The text cannot contain ";", since splitting comes first. The event's fixed array holds
        // less than the 255 bytes kept here, so long input needs several commands.
        text_.assign(rest, std::min<std::size_t>(std::strlen(rest), 255));
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text_.c_str());
        SDL_PushEvent(&e);
    } else if (starts_with(command, "wait:", &rest)) {
        wait_frames_ = std::max(leading_number(rest), 0);
    } else if (starts_with(command, "shot:", &rest)) {
        if (platform && platform->drawable_width > 0 && platform->drawable_height > 0)
            launcher_capture_png(rest, platform->drawable_width, platform->drawable_height);
    } else if (command == "quit") {
        target.request_quit();
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", command.c_str());
    }
}

namespace {

// Built on first use and shared by the functions below, so what init loads is what step plays.
LauncherScript& driver() {
    static LauncherScript script;
    return script;
}

}  // namespace

void launcher_debug_init() {
    const char* value = SDL_getenv("KRT_SCRIPT");
    if (!value || !*value) return;
    driver().load(value);
    if (driver().active())
        std::fprintf(stderr, "[dbg] script: %d commands\n", static_cast<int>(driver().commands().size()));
}

bool launcher_debug_active() { return driver().active(); }

void launcher_debug_step(LauncherPlatform* platform, LauncherScriptTarget* target) {
    // step takes the target by reference, so null is stopped here; a null platform may pass, as
    // the commands that use it check.
    if (target) driver().step(platform, *target);
}

}  // namespace corvane::launcher
