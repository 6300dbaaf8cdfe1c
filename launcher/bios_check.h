// The BIOS check this game hands to the launcher: a file passes only when it
// is the BIOS the build expects (16 KiB with the expected digest).
#pragma once

#include <string>

#include "launcher/launcher_profile.h"

namespace corvane_seam {

// 0 only for a null record; otherwise 1 with the verdict in the record.
int verify_retail_gba_bios(const char* path, QuarlLauncherCBiosVerify* result);

// The same against a given digest, for builds and tests that check another.
int verify_gba_bios_against(const char* path, const std::string& expected_sha1,
                            QuarlLauncherCBiosVerify* result);

}  // namespace corvane_seam
