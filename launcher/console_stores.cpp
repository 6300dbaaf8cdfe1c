/*
 * Keeps one process-wide table of store entry points and a copy of the last binding-write failure
 * shown. After an operation that may have written, the report function takes the pending status
 * through the table and passes it to the outcome function, which sets or clears the model's error
 * line. Comparing that line with the kept copy tells whether the failure is still the one on
 * display.
 */
#include "launcher/console_stores.h"

#include <string>

#include "launcher/fixed_text.h"
#include "launcher/launcher_model.h"

namespace {

LauncherConsoleStores& installed() {
    static LauncherConsoleStores stores{};
    return stores;
}

// The failure this layer last put on the error line, so that a later
// success clears only that and never another operation's error.
std::string& shown_failure() {
    static std::string shown;
    return shown;
}

}  // namespace

void launcher_console_stores_install(const LauncherConsoleStores* stores) {
    installed() = stores ? *stores : LauncherConsoleStores{};
}

const LauncherConsoleStores& launcher_console_stores() { return installed(); }

void launcher_binding_write_outcome(LauncherModel* model, bool saved, const char* message) {
    if (!model) return;
    std::string& shown = shown_failure();
    if (!saved) {
        launcher_text::copy(model->error_text, message ? message : "");
        // Copied back from the model rather than from `message`, so that a text cut to fit the
        // line still compares equal later.
        shown = model->error_text;
    } else if (!shown.empty() && shown == model->error_text) {
        model->error_text[0] = '\0';
        shown.clear();
    }
}

void launcher_console_stores_report_writes(LauncherModel* model) {
    const auto take = installed().binds_take_write_status;
    if (!take) return;
    char message[sizeof model->error_text] = "";
    const int status = take(message, sizeof message);
    // Status 0 means nothing was written, so the line stays as it is.
    if (status != 0) launcher_binding_write_outcome(model, status > 0, message);
}

bool launcher_console_stores_write_failed(const LauncherModel* model) {
    return model && model->error_text[0] && shown_failure() == model->error_text;
}
