// A launcher model with netplay switched on over the fake netplay host.
#pragma once

#include <cstring>

#include "launcher/ui/netplay_session.h"
#include "launcher_screens/fake_netplay.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {

// The profile points at record, and record points at host, which is why both are members and not
// locals of start().
class NetplayTest : public ScreensTest {
  protected:
    // The record, the profile fields and the hook must be in place before init_console() builds
    // the model. A test sets what the host reports on host, before or after this call.
    void start(const char* console_name = nullptr) {
        record = host.record();
        profile.netplay_enabled = 1;
        profile.netplay_callbacks = &record;
        qui::np_install_model_hook();
        init_console(console_name);
        // Drops the calls made while the model was built, so counts start at zero for the test.
        host.calls.clear();
    }

    // Fields not given here stay zero, and names too long for their array are cut.
    static LobbyListEntry lobby(const char* id, const char* name, int players, int max, int password = 0) {
        LobbyListEntry e{};
        std::snprintf(e.id, sizeof e.id, "%s", id);
        std::snprintf(e.name, sizeof e.name, "%s", name);
        e.players = players;
        e.max_players = max;
        e.has_password = password;
        e.latency_ms = -1;
        return e;
    }

    static LobbyMemberInfo member(int slot, const char* name, int latency = 20, bool self = false, bool host = false) {
        LobbyMemberInfo e{};
        e.slot = slot;
        std::snprintf(e.name, sizeof e.name, "%s", name);
        e.latency_ms = latency;
        e.is_self = self;
        e.is_host = host;
        e.mods_ready = 1;
        return e;
    }

    FakeNetplay host;
    QuarlLauncherCNetplayCallbacks record{};
};

}  // namespace screens_test
