// A mod manager for the screens' tests: packages, features, options, choices,
// versions, file slots and diagnostics as plain data, the calls the Mods
// view makes logged, and failures on request.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/mod_records.h"

namespace screens_test {

struct FakeMods {
    std::vector<QuarlLauncherCModPackage> packages;
    std::vector<QuarlLauncherCModFeature> features;
    std::vector<QuarlLauncherCModOption> options;  // every package and feature shows these
    std::vector<QuarlLauncherCModChoice> choices;
    std::vector<QuarlLauncherCModVersion> versions;
    std::vector<QuarlLauncherCModFile> files;
    std::vector<QuarlLauncherCModDiagnostic> validations;
    std::vector<QuarlLauncherCModDiagnostic> load_failures;
    std::string error;            // last_error's answer
    std::string fail_prefix;      // calls starting with it fail
    std::vector<std::string> calls;

    bool called(const std::string& prefix) const;

    // The record with every member; `features` false leaves feature mode out.
    QuarlLauncherCModCallbacks record(bool features = true);

    static QuarlLauncherCModPackage package(const char* id, const char* name, const char* version, int enabled = 1);
    static QuarlLauncherCModFeature feature(const char* package, const char* id, const char* name,
                                            const char* group = "", int enabled = 0);
    static QuarlLauncherCModOption option(const char* id, const char* label, int kind, const char* value);
};

}  // namespace screens_test
