// The sibling consoles' stores as the launcher's binding dispatch reaches
// them: the table of their entry points, which the program installs before
// the launcher window opens.
#pragma once

#include "launcher/console_stores.h"

const LauncherConsoleStores& sibling_console_stores();

// Installs the table above for the launcher's binding dispatch.
void install_sibling_console_stores();
