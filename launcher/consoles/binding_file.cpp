/*
 * Reads and replaces binding files for the stores and folds the results of their writes into one
 * shared status. The launcher takes that status after an operation, which also resets it. A
 * failure outranks any success until it is taken.
 */
#include "launcher/consoles/binding_file.h"

#include "launcher/fixed_text.h"
#include "launcher/settings_io.h"

namespace consoles {

namespace {

struct WriteStatus {
    int32_t status = 0;
    std::string message;
};

WriteStatus& write_status() {
    static WriteStatus status;
    return status;
}

void record_failure(const std::string& path) {
    // Several failures before the status is taken leave only the last one's message.
    write_status().status = -1;
    write_status().message = "Could not save " + path + ".";
}

}  // namespace

FileRead read_binding_file(const std::string& path, std::string* text) {
    text->clear();
    // Tested first so that a missing file, which a store may create, is told apart from one that
    // exists but must stay untouched.
    if (!path_exists(path)) return FileRead::Missing;
    return read_settings_file(path, text) ? FileRead::Ok : FileRead::Unreadable;
}

bool write_binding_file(const std::string& path, std::string_view text) {
    if (!write_settings_file(path, text)) {
        record_failure(path);
        return false;
    }
    // A failure not yet taken stays the outcome until it is.
    if (write_status().status == 0) write_status().status = 1;
    return true;
}

void binding_write_refused(const std::string& path) { record_failure(path); }

}  // namespace consoles

int32_t quarlui_binds_take_write_status(char* message, int32_t size) {
    consoles::WriteStatus& s = consoles::write_status();
    const int32_t status = s.status;
    if (message && size > 0) launcher_text::copy(message, static_cast<std::size_t>(size), s.message.c_str());
    s = consoles::WriteStatus{};
    return status;
}
