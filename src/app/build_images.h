// The identity of the guest images this build was translated from. The
// program accepts only a cartridge with the same SHA-1 as the one it was
// built for, and only the BIOS it was built for: the retail BIOS when the
// build was made from it, the configured (open or test) BIOS otherwise.
#pragma once

namespace corvane {

// 40 lower-case hexadecimal digits; empty when the build has no image.
extern const char* const kBuildCartSha1;
extern const char* const kBuildBiosSha1;
// The cartridge header's title and game code; empty when unknown.
extern const char* const kBuildCartTitle;
extern const char* const kBuildCartCode;

}  // namespace corvane
