#include "launcher/console_stores.h"

namespace {

LauncherConsoleStores& installed() {
    static LauncherConsoleStores stores{};
    return stores;
}

}  // namespace

void launcher_console_stores_install(const LauncherConsoleStores* stores) {
    installed() = stores ? *stores : LauncherConsoleStores{};
}

const LauncherConsoleStores& launcher_console_stores() { return installed(); }
