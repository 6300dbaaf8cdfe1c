/*
 * Turns the result of loading a BIOS file into a record with an ok flag and a message for the
 * launcher. The return value only tells whether there was a record to fill, so callers must look
 * at ok for the verdict.
 */
#include "launcher/bios_check.h"

#include <cstring>

#include "app/build_images.h"
#include "gba/bios.h"
#include "launcher/fixed_text.h"

namespace corvane_seam {

int verify_retail_gba_bios(const char* path, QuarlLauncherCBiosVerify* result) {
    return verify_gba_bios_against(path, corvane::kBuildBiosSha1, result);
}

int verify_gba_bios_against(const char* path, const std::string& expected_sha1,
                            QuarlLauncherCBiosVerify* result) {
    if (!result) return 0;
    // Clearing first makes ok 0, so only the successful load has to set it.
    std::memset(result, 0, sizeof *result);
    if (launcher_text::empty(path)) {
        launcher_text::copy(result->message, "Retail Game Boy Advance BIOS required (16 KB).");
        return 1;
    }
    gba::GbaBios bios;
    std::string error;
    if (bios.load_from_file(path, expected_sha1, &error)) {
        result->ok = 1;
        launcher_text::copy(result->message, "Retail Game Boy Advance BIOS verified (16 KB).");
    } else {
        // The loader's own explanation is preferred; the general text covers a failure that gave
        // none.
        launcher_text::copy(result->message,
                            error.empty() ? "Invalid Game Boy Advance BIOS." : error.c_str());
    }
    return 1;
}

}  // namespace corvane_seam
