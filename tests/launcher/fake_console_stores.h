// Sibling-console binding stores that only record how they are called, so
// tests can see which store a launcher operation reaches and with what.
// Reads answer from a small table the test fills.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/console_stores.h"

namespace launcher_test {

// One shared FakeStores object, reached through fake(), stands behind the entries of the store
// table. Calls that change something append a formatted line to calls, in the order they arrive,
// while reads either look up a text key in values or echo their arguments into the caller's
// buffer. The lambdas capture nothing, so shared static state is how they and the test meet. A
// test installs the stores first, since that empties the state, then fills values, names or known,
// runs the launcher operation and compares calls.
struct FakeStores {
    std::vector<std::string> calls;
    // A key must match letter for letter what the read builds: its prefix and then its numbers,
    // with single spaces. Player 1, button 2, slot 0 of the PlayStation store is "psx 1 2 0".
    std::map<std::string, int> values;  // "psx_get 0 3 1" -> code
    // A GUID without an entry reads back as an empty name.
    std::map<std::string, std::string> names;  // GUID -> remembered name
    // The first text goes to the GUID buffer and the second to the name buffer; the position here
    // is the index the launcher asks for.
    std::vector<std::pair<std::string, std::string>> known;  // remembered pads
    // What the memory card formatter returns after its call is recorded.
    int format_result = 0;
};

// A static local of an inline function is one object for the whole program, so test files that
// include this header share the same state. It is built on first use.
inline FakeStores& fake() {
    static FakeStores f;
    return f;
}

// The arguments reach snprintf unconverted, so each must fit its conversion: a C string for %s, an
// int for %d. A std::string would not do.
template <typename... A>
void note(const char* fmt, A... a) {
    // Lines longer than 511 characters are cut, which matters for a test that uses long paths.
    char line[512];
    std::snprintf(line, sizeof line, fmt, a...);
    fake().calls.push_back(line);
}

// A missing key answers 0, so a test cannot tell an unset binding from a stored 0. Using find
// instead of operator[] keeps a read from adding entries.
inline int lookup(const std::string& key) {
    const auto it = fake().values.find(key);
    return it == fake().values.end() ? 0 : it->second;
}

inline LauncherConsoleStores fake_console_stores() {
    // The braces value-initialise the table, so an entry not assigned below does not hold an
    // indeterminate value.
    LauncherConsoleStores s{};
    // Joins both parts with a bar, so an expected call shows which file and which sibling name
    // were combined: "keys.ini" and "input.ini" give "keys.ini|input.ini".
    s.pad_binds_sibling_path = [](const char* p, const char* f, char* out, int n) {
        std::snprintf(out, n, "%s|%s", p, f);
    };
    s.psx_binds_init = [](const char* p) { note("psx_init %s", p); };
    s.psx_binds_get_slot = [](const char*, int pl, int b, int sl) {
        return lookup("psx " + std::to_string(pl) + " " + std::to_string(b) + " " + std::to_string(sl));
    };
    s.psx_binds_set_slot = [](const char* p, int pl, int b, int sl, int32_t c) {
        note("psx_set %s %d %d %d %d", p, pl, b, sl, c);
    };
    s.psx_binds_reset = [](const char* p, int pl) { note("psx_reset %s %d", p, pl); };
    s.psx_binds_save = [](const char* p) { note("psx_save %s", p); };
    s.psx_pad_binds_init = [](const char* p) { note("psx_pad_init %s", p); };
    // Echoes the GUID and the button, so a label proves what was asked for. An empty GUID leaves
    // two spaces in a row, as in "pad  2".
    s.psx_pad_binds_label = [](const char*, const char* g, int b, char* out, int n) {
        std::snprintf(out, n, "pad %s %d", g, b);
    };
    s.psx_pad_binds_set = [](const char* p, const char* g, int b, int k, int c, int v) {
        note("psx_pad_set %s %s %d %d %d %d", p, g, b, k, c, v);
    };
    s.psx_pad_binds_remember = [](const char* p, const char* g, const char* name, int dz) {
        note("psx_pad_remember %s %s %s %d", p, g, name, dz);
    };
    s.psx_pad_binds_reset = [](const char* p, const char* g) { note("psx_pad_reset %s %s", p, g); };
    // The count check comes first because operator[] on an unknown GUID would insert it.
    s.psx_pad_binds_name = [](const char*, const char* g, char* out, int n) {
        std::snprintf(out, n, "%s", fake().names.count(g) ? fake().names[g].c_str() : "");
    };
    // The N64 entry builds the same "custom " key, so one value in the table answers for both
    // consoles.
    s.psx_pad_binds_name_is_custom = [](const char*, const char* g) { return lookup(std::string("custom ") + g); };
    s.psx_pad_binds_deadzone = [](const char*, const char* g) { return lookup(std::string("deadzone ") + g); };
    s.psx_pad_binds_save_profile = [](const char* p, const char* g, const char* name, int custom, int dz) {
        note("psx_pad_save %s %s %s %d %d", p, g, name, custom, dz);
    };
    s.psx_pad_binds_rename = [](const char* p, const char* g, const char* name) {
        note("psx_pad_rename %s %s %s", p, g, name);
    };
    s.psx_pad_binds_delete = [](const char* p, const char* g) { note("psx_pad_delete %s %s", p, g); };
    s.psx_pad_binds_known_count = [](const char*) { return static_cast<int>(fake().known.size()); };
    // An index outside known returns 0 and leaves both buffers untouched; a valid one fills them
    // and returns 1.
    s.psx_pad_binds_known_at = [](const char*, int i, char* g, int gn, char* name, int nn) {
        if (i < 0 || i >= static_cast<int>(fake().known.size())) return 0;
        std::snprintf(g, gn, "%s", fake().known[i].first.c_str());
        std::snprintf(name, nn, "%s", fake().known[i].second.c_str());
        return 1;
    };
    s.n64_binds_init = [](const char* p) { note("n64_init %s", p); };
    // The first output is fixed at 1, the same number the launcher passes when it binds a key, as
    // in "n64_set keys.ini 0 17 0 1 4". The table supplies just the code.
    s.n64_binds_get = [](const char*, int d, int in, int sl, int* k, int* c) {
        *k = 1;
        *c = lookup("n64 " + std::to_string(d) + " " + std::to_string(in) + " " + std::to_string(sl));
    };
    s.n64_binds_set = [](const char* p, int d, int in, int sl, int k, int c) {
        note("n64_set %s %d %d %d %d %d", p, d, in, sl, k, c);
    };
    s.n64_binds_label = [](int k, int c, char* out, int n) { std::snprintf(out, n, "n64 %d %d", k, c); };
    s.n64_binds_reset_device = [](const char* p, int d) { note("n64_reset %s %d", p, d); };
    s.n64_pad_binds_path = [](const char* p, char* out, int n) { std::snprintf(out, n, "%s|input.ini", p); };
    s.n64_pad_binds_init = [](const char* p) { note("n64_pad_init %s", p); };
    // Gives "src abc 6" for GUID "abc" and input 6, so a test can see that a label was read again
    // after a change.
    s.n64_pad_binds_source = [](const char*, const char* g, int in, char* out, int n) {
        std::snprintf(out, n, "src %s %d", g, in);
    };
    s.n64_pad_binds_set = [](const char* p, const char* g, int in, int k, int c, int v) {
        note("n64_pad_set %s %s %d %d %d %d", p, g, in, k, c, v);
    };
    s.n64_pad_binds_remember = [](const char* p, const char* g, const char* name, int dz) {
        note("n64_pad_remember %s %s %s %d", p, g, name, dz);
    };
    s.n64_pad_binds_reset = [](const char* p, const char* g) { note("n64_pad_reset %s %s", p, g); };
    s.n64_pad_binds_name_is_custom = [](const char*, const char* g) { return lookup(std::string("custom ") + g); };
    s.n64_pad_binds_save_profile = [](const char* p, const char* g, const char* name, int custom, int dz) {
        note("n64_pad_save %s %s %s %d %d", p, g, name, custom, dz);
    };
    s.n64_pad_binds_rename = [](const char* p, const char* g, const char* name) {
        note("n64_pad_rename %s %s %s", p, g, name);
    };
    s.n64_pad_binds_delete = [](const char* p, const char* g) { note("n64_pad_delete %s %s", p, g); };
    s.nes_binds_init = [](const char* p) { note("nes_init %s", p); };
    s.nes_binds_get = [](const char*, int pl, int b) { return lookup("nes " + std::to_string(pl) + " " + std::to_string(b)); };
    s.nes_binds_set = [](const char* p, int pl, int b, int32_t c) { note("nes_set %s %d %d %d", p, pl, b, c); };
    s.nes_binds_reset = [](const char* p, int pl) { note("nes_reset %s %d", p, pl); };
    s.nes_camera_bind_get = [](const char*, int i) { return lookup("camera " + std::to_string(i)); };
    s.nes_camera_bind_set = [](const char* p, int i, int32_t c) { note("nes_camera_set %s %d %d", p, i, c); };
    s.nes_camera_bind_reset = [](const char* p) { note("nes_camera_reset %s", p); };
    // Both switches read 0 until the test sets "zapper mouse" or "zapper cross".
    s.nes_zapper_get = [](const char*, int* mouse, int* cross) {
        *mouse = lookup("zapper mouse");
        *cross = lookup("zapper cross");
    };
    s.nes_zapper_set = [](const char* p, int mouse, int cross) { note("nes_zapper_set %s %d %d", p, mouse, cross); };
    s.genesis_binds_init = [](const char* p) { note("genesis_init %s", p); };
    s.genesis_binds_get_key = [](const char*, int pl, int b) {
        return lookup("genesis " + std::to_string(pl) + " " + std::to_string(b));
    };
    // The answer is computed from the button number alone, so three buttons cover three kinds of
    // label: button 0 gives (0, 0, -1), button 1 gives (1, 0, -1) and button 2 gives (2, 4, -1).
    // Player and table play no part.
    s.genesis_binds_get_pad = [](const char*, int, int b, int* k, int* c, int* v) {
        *k = b % 3;
        *c = b == 2 ? 4 : 0;
        *v = -1;
    };
    s.genesis_binds_set_key = [](const char* p, int pl, int b, int32_t c) { note("genesis_set_key %s %d %d %d", p, pl, b, c); };
    s.genesis_binds_set_pad = [](const char* p, int pl, int b, int k, int c, int v) {
        note("genesis_set_pad %s %d %d %d %d %d", p, pl, b, k, c, v);
    };
    s.genesis_binds_reset = [](const char* p, int pl) { note("genesis_reset %s %d", p, pl); };
    s.gb_binds_init = [](const char* p) { note("gb_init %s", p); };
    // There is no player number here; the key holds the button and the slot, as in "gb 7 0".
    s.gb_binds_get_slot = [](const char*, int a, int sl) { return lookup("gb " + std::to_string(a) + " " + std::to_string(sl)); };
    s.gb_binds_set_slot = [](const char* p, int a, int sl, int32_t c) { note("gb_set %s %d %d %d", p, a, sl, c); };
    s.gb_binds_reset = [](const char* p) { note("gb_reset %s", p); };
    s.memcard_format_file = [](const char* p) {
        note("memcard_format %s", p);
        return fake().format_result;
    };
    return s;
}

// Assigning a fresh object drops calls, values and names left by an earlier test or an earlier
// install. Anything the test wants answered must therefore be filled in after this call.
inline void install_fake_stores() {
    fake() = FakeStores{};
    const LauncherConsoleStores s = fake_console_stores();
    launcher_console_stores_install(&s);
}

}  // namespace launcher_test
