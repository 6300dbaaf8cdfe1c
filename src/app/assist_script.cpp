/*
 * Turns the script text from the environment into a checked list of timed events.
 * setup_assist_script resets the state and passes the text to parse_assist_script, which cuts it
 * into pieces and has each pump count and action parsed in turn. One bad piece rejects the whole
 * script.
 */
#include "app/assist_script.h"

#include <cstdio>

#include "common/env_switch.h"

namespace corvane {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal without sign; false on overflow or anything but digits.
bool parse_decimal(std::string_view s, uint64_t* out) {
    if (!all_digits(s)) return false;
    uint64_t v = 0;
    for (char c : s) {
        const uint64_t d = uint64_t(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With v at
        // 1844674407370955161 a next digit of 5 just fits the 64-bit maximum, and 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

bool parse_action(std::string_view a, AssistScriptEvent* e) {
    struct Plain {
        const char* name;
        int32_t kind;
    };
    static constexpr Plain kPlain[] = {{"fast_on", AssistScriptEvent::kFastOn},
                                       {"fast_off", AssistScriptEvent::kFastOff},
                                       {"rewind", AssistScriptEvent::kRewind}};
    for (const Plain& p : kPlain) {
        if (a == p.name) {
            e->kind = p.kind;
            return true;
        }
    }
    for (const auto& [prefix, kind] : {std::pair<std::string_view, int32_t>{"save", AssistScriptEvent::kSave},
                                       {"load", AssistScriptEvent::kLoad}}) {
        if (a.substr(0, prefix.size()) != prefix) continue;
        uint64_t slot = 0;
        // "save3" gives slot 3, while "save", "save0" and "save11" are refused.
        if (!parse_decimal(a.substr(prefix.size()), &slot) || slot < 1 || slot > 10) return false;
        e->kind = kind;
        e->slot = int32_t(slot);
        return true;
    }
    return false;
}

}  // namespace

bool parse_assist_script(std::string_view text, std::vector<AssistScriptEvent>* events,
                         std::string* bad_piece) {
    events->clear();
    uint64_t last_pump = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t semi = text.find(';', pos);
        const std::string_view piece =
            text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        // A final semicolon brings pos to the end and adds no piece, but an empty piece between
        // two semicolons has no colon and is rejected.
        pos = semi == std::string_view::npos ? text.size() : semi + 1;
        AssistScriptEvent e;
        const std::size_t colon = piece.find(':');
        // The order matters: the pump count is compared only once it has been parsed. Equal counts
        // are allowed, so "120:fast_on;120:save3" puts two events on one step.
        bool ok = colon != std::string_view::npos && parse_decimal(piece.substr(0, colon), &e.pump) &&
                  e.pump != 0 && e.pump >= last_pump && parse_action(piece.substr(colon + 1), &e);
        if (!ok) {
            *bad_piece = std::string(piece);
            // Events parsed before the bad piece are dropped too, so a failure leaves an empty
            // list.
            events->clear();
            return false;
        }
        e.action = std::string(piece.substr(colon + 1));
        last_pump = e.pump;
        events->push_back(std::move(e));
    }
    return true;
}

bool setup_assist_script(bool quiet, AssistScript* script) {
    *script = AssistScript{};
    const char* text = env::value("CORVANE_ASSIST_SCRIPT");
    // An unset and an empty variable both mean no script, which is a success without a status
    // line.
    if (!text || !*text) return true;
    std::string bad;
    if (!parse_assist_script(text, &script->events, &bad)) {
        std::fprintf(stderr, "[corvane:runtime] invalid Assist script event: %s\n", bad.c_str());
        return false;
    }
    if (!quiet) std::printf("assist_script=ENABLED events=%zu\n", script->events.size());
    return true;
}

}  // namespace corvane
