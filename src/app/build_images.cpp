#include "app/build_images.h"

// Written by the build from the images it translates.
#include "build_bios_image.h"
#include "build_cart_image.h"

namespace corvane {

const char* const kBuildCartSha1 = CORVANE_BUILD_CART_SHA1;
const char* const kBuildBiosSha1 = CORVANE_BUILD_BIOS_SHA1;
const char* const kBuildCartTitle = CORVANE_BUILD_CART_TITLE;
const char* const kBuildCartCode = CORVANE_BUILD_CART_CODE;

}  // namespace corvane
