/*
 * Supplies the fixed settings of this build and reads them back where a text may be absent.
 * make_run_options fills a fresh record, and fields it does not set keep the struct's defaults;
 * bios_sha1 thus stays null, and accepted_bios_sha1 then answers with the build's own digest. Null
 * and empty texts both count as absent.
 */
#include "app/run_options.h"

#include "app/build_images.h"

namespace corvane {

RunOptions make_run_options() {
    RunOptions o;
    o.title = "Quillmarch";
    o.rom_sha1 = kBuildCartSha1;
    o.cart_title = kBuildCartTitle;
    o.cart_code = kBuildCartCode;
    o.rom_crc32 = 0;
    o.max_view_width = 240;
    o.max_resize_width = 240;
    o.max_view_height = 160;
    o.resize_view_capable = false;
    o.view_density_default = 0;
    o.mm_per_pixel = 0.3f;
    o.resume_suspended = false;
    o.assist_gated = false;
    o.assist_tools_default = 1;
    o.fast_forward_default = 4;
    o.rewind_seconds = 0;
    o.rewind_interval = 15;
    o.touch_pad_default = -1;
    o.gyro_calibration = 1.0f;
    o.region = "USA";
    o.config_file = "game.toml";
    o.default_save_path = "saves/hevo_usa.sav";
    return o;
}

const char* accepted_bios_sha1(const RunOptions& options) {
    return options.bios_sha1 && *options.bios_sha1 ? options.bios_sha1 : kBuildBiosSha1;
}

std::string describe_cartridge(const RunOptions& options) {
    const auto given = [](const char* text) { return text && *text; };
    std::string out = given(options.cart_title) ? "\"" + std::string(options.cart_title) + "\"" : "";
    std::string details;
    if (given(options.cart_code)) details = options.cart_code;
    if (given(options.rom_sha1))
        details += (details.empty() ? "SHA-1 " : ", SHA-1 ") + std::string(options.rom_sha1);
    // Without a title the bracket opens the text, so a game code alone gives (CDMO) with no
    // leading space.
    if (!details.empty()) out += (out.empty() ? "(" : " (") + details + ")";
    return out.empty() ? "the cartridge this build was made for" : out;
}

}  // namespace corvane
