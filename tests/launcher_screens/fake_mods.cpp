/*
 * Presents a FakeMods object as the C callback record that the launcher's mod code calls. record()
 * fills the table with functions that find the object again through user_data. Reads copy entries
 * out of its vectors through fill(), while actions go through act(), which logs a line of text and
 * decides success from fail_prefix. Apart from the log, enabling a feature is the one action that
 * changes the stored data. The record holds a plain pointer, so the object must outlive it and
 * stay at the same address.
 */
#include "launcher_screens/fake_mods.h"

#include <cstdio>
#include <cstring>

namespace screens_test {
namespace {

// The callbacks have no other way to reach their data, so user_data must be the FakeMods pointer
// that record() stored.
FakeMods& f(void* ud) { return *static_cast<FakeMods*>(ud); }

// Logs the call; false when the test asked for it to fail.
int act(void* ud, const std::string& call) {
    // Logged before the failure check, so a test can also see the calls it made fail.
    f(ud).calls.push_back(call);
    const std::string& fail = f(ud).fail_prefix;
    // An empty prefix would match every call, so it is ruled out first. With "remove:" as the
    // prefix, "remove:a@1" gives 0 and "install:a" gives 1.
    return !fail.empty() && call.compare(0, fail.size(), fail) == 0 ? 0 : 1;
}

// Answers 1 and copies the entry, or answers 0 and leaves out untouched when the index is negative
// or past the end. The size is cast to int so that a negative index is compared as a signed
// number.
template <class T>
int fill(const std::vector<T>& list, int index, T* out) {
    if (index < 0 || index >= static_cast<int>(list.size())) return 0;
    *out = list[index];
    return 1;
}

// The array's size is deduced from the field, so longer text is cut to N - 1 characters and still
// ends in a zero.
template <std::size_t N>
void set(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

}  // namespace

// A shorter logged call can't match a longer prefix. An empty prefix matches as soon as anything
// has been logged.
bool FakeMods::called(const std::string& prefix) const {
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// The record starts out zeroed, so a test reads zero in the fields that are not set here.
QuarlLauncherCModPackage FakeMods::package(const char* id, const char* name, const char* version, int enabled) {
    QuarlLauncherCModPackage p{};
    set(p.id, id);
    set(p.display_name, name);
    set(p.version, version);
    p.enabled = enabled;
    return p;
}

QuarlLauncherCModFeature FakeMods::feature(const char* package, const char* id, const char* name, const char* group,
                                           int enabled) {
    QuarlLauncherCModFeature x{};
    set(x.package_id, package);
    set(x.id, id);
    set(x.display_name, name);
    set(x.group, group);
    x.enabled = enabled;
    return x;
}

QuarlLauncherCModOption FakeMods::option(const char* id, const char* label, int kind, const char* value) {
    QuarlLauncherCModOption o{};
    set(o.id, id);
    set(o.label, label);
    set(o.value, value);
    o.value_kind = kind;
    return o;
}

// The lambdas capture nothing, which lets them convert to plain function pointers; what they need
// comes in through ud.
QuarlLauncherCModCallbacks FakeMods::record(bool with_features) {
    QuarlLauncherCModCallbacks r{};
    r.user_data = this;
    r.package_count = [](void* ud) { return static_cast<int>(f(ud).packages.size()); };
    r.package_at = [](void* ud, int i, QuarlLauncherCModPackage* out) { return fill(f(ud).packages, i, out); };
    // No count goes with the options, so the 0 from fill() is what marks the end of the list. The
    // package id is ignored.
    r.package_option_at = [](void* ud, const char*, int i, QuarlLauncherCModOption* out) {
        return fill(f(ud).options, i, out);
    };
    r.package_choice_at = [](void* ud, const char*, const char*, int i, QuarlLauncherCModChoice* out) {
        return fill(f(ud).choices, i, out);
    };
    r.package_version_count = [](void* ud, const char*) { return static_cast<int>(f(ud).versions.size()); };
    r.package_version_at = [](void* ud, const char*, int i, QuarlLauncherCModVersion* out) {
        return fill(f(ud).versions, i, out);
    };
    // The texts are appended to a std::string, so in this and the other logging callbacks they
    // must not be null.
    r.install_package = [](void* ud, const char* path) { return act(ud, std::string("install:") + path); };
    r.remove_package = [](void* ud, const char* id, const char* version) {
        return act(ud, std::string("remove:") + id + "@" + version);
    };
    r.set_package_enabled = [](void* ud, const char* id, int on) {
        return act(ud, std::string("package_enabled:") + id + "=" + std::to_string(on));
    };
    r.select_package_version = [](void* ud, const char* id, const char* version) {
        return act(ud, std::string("version:") + id + "@" + version);
    };
    r.set_package_option = [](void* ud, const char* id, const char* option, const char* value) {
        return act(ud, std::string("package_option:") + id + "." + option + "=" + value);
    };
    // The pointer is valid until error is changed. A failed act() sets no text, so a test that
    // expects a message has to set error itself.
    r.last_error = [](void* ud) { return f(ud).error.c_str(); };
    r.package_extension = "";
    r.package_filter_text = nullptr;
    // The members below stay null from the initialisation above, and that is how the record leaves
    // out feature mode.
    if (!with_features) return r;
    r.feature_count = [](void* ud) { return static_cast<int>(f(ud).features.size()); };
    r.feature_at = [](void* ud, int i, QuarlLauncherCModFeature* out) { return fill(f(ud).features, i, out); };
    r.feature_option_at = [](void* ud, const char*, const char*, int i, QuarlLauncherCModOption* out) {
        return fill(f(ud).options, i, out);
    };
    r.feature_choice_at = [](void* ud, const char*, const char*, const char*, int i, QuarlLauncherCModChoice* out) {
        return fill(f(ud).choices, i, out);
    };
    // Writes the new state back so that feature_at reports it on the next read. A refused call
    // changes nothing, and a feature must match in both package and id because the same id may
    // occur in two packages.
    r.set_feature_enabled = [](void* ud, const char* package, const char* id, int on) {
        FakeMods& m = f(ud);
        const int ok = act(ud, std::string("feature_enabled:") + package + "/" + id + "=" + std::to_string(on));
        if (ok)
            for (QuarlLauncherCModFeature& x : m.features)
                if (!std::strcmp(x.package_id, package) && !std::strcmp(x.id, id)) x.enabled = on;
        return ok;
    };
    r.set_feature_option = [](void* ud, const char* package, const char* id, const char* option, const char* value) {
        return act(ud, std::string("feature_option:") + package + "/" + id + "." + option + "=" + value);
    };
    r.validation_count = [](void* ud, const char*, const char*) { return static_cast<int>(f(ud).validations.size()); };
    r.validation_at = [](void* ud, const char*, const char*, int i, QuarlLauncherCModDiagnostic* out) {
        return fill(f(ud).validations, i, out);
    };
    r.file_count = [](void* ud, const char*, const char*) { return static_cast<int>(f(ud).files.size()); };
    r.file_at = [](void* ud, const char*, const char*, int i, QuarlLauncherCModFile* out) {
        return fill(f(ud).files, i, out);
    };
    r.set_file = [](void* ud, const char* package, const char* id, const char* slot, const char* path) {
        return act(ud, std::string("file:") + package + "/" + id + "." + slot + "=" + path);
    };
    // Load failures have their own list, separate from the validations, although both use the same
    // record type.
    r.load_failure_count = [](void* ud) { return static_cast<int>(f(ud).load_failures.size()); };
    r.load_failure_at = [](void* ud, int i, QuarlLauncherCModDiagnostic* out) {
        return fill(f(ud).load_failures, i, out);
    };
    return r;
}

}  // namespace screens_test
