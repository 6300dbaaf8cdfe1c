/*
 * Checks how launcher settings become command-line arguments, and how a BIOS image is judged. The
 * argument tests pair a SeamConfig, the user's choices, with a RunOptions, what the game offers,
 * and compare the appended strings in exact order. The BIOS test writes small files to a scratch
 * folder and compares the verdict struct with the expected outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_options.h"
#include "launcher/bios_check.h"
#include "launcher/setting_args.h"
#include "model_fixture.h"
#include "scratch_dir.h"

namespace {

using corvane_seam::SeamConfig;
using Args = std::vector<std::string>;

// Starts from an empty vector, so the result holds just what the call appended.
Args args_for(const SeamConfig& c, const corvane::RunOptions& o) {
    Args args;
    corvane_seam::seam_append_setting_args(args, c, o);
    return args;
}

TEST(SettingArgs, ThisGameAppendsWindowSoundAndScreen) {
    const corvane::RunOptions o = corvane::make_run_options();
    SeamConfig c;
    EXPECT_EQ(args_for(c, o), (Args{"--scale", "3", "--volume", "100", "--linear-filter", "0", "--screen", "raw"}));
    // Out-of-range input is normalised: a linear_filter of 5 comes out as "1". The fullscreen mode
    // is one joined argument, while the other settings take a flag and a separate value.
    c.screen = 3;
    c.fullscreen = 2;
    c.linear_filter = 5;
    c.widescreen = 1;  // this build has no widened view to offer
    EXPECT_EQ(args_for(c, o), (Args{"--scale", "3", "--volume", "100", "--linear-filter", "1", "--screen",
                                    "backlit", "--fullscreen=2"}));
}

TEST(SettingArgs, OfferedFiltersGyroAndViews) {
    corvane::RunOptions o;
    o.sharp_filter_offered = true;
    o.affine_filter_offered = true;
    o.gyro_supported = true;
    SeamConfig c;
    c.sharp_filter = 1;
    c.affine_filter = 0;
    const Args all = args_for(c, o);
    // Skips the three leading pairs (scale, volume, linear filter), which are six strings.
    const Args filters(all.begin() + 6, all.end());
    EXPECT_EQ(filters, (Args{"--sharp-filter", "1", "--affine-filter", "0", "--screen", "raw",
                             "--gyro-sensitivity", "1.000000"}));

    static const uint16_t widths[] = {240, 320};
    // With the table {240, 320}, aspect 1 gives --view-width 320. Index 7 is past the two entries
    // and falls back to 240, for which no argument is added; -1 becomes a huge unsigned number and
    // ends the same way.
    struct ViewCase {
        const char* name;
        bool adaptive_offered, resizable, table;
        int adaptive, widescreen, aspect, fullscreen;
        Args tail;
    } const cases[] = {
        {"table entry", false, false, true, 0, 0, 1, 0, {"--view-width", "320"}},
        {"index past the table takes the first", false, false, true, 0, 0, 7, 0, {}},
        {"negative index read unsigned", false, false, true, 0, 0, -1, 0, {}},
        {"fixed wide", false, false, false, 0, 1, 0, 0, {"--view-width", "400"}},
        {"fixed wide resizable", false, true, false, 0, 1, 0, 0, {"--resize-view"}},
        {"adaptive resizable", true, true, false, 1, 1, 0, 0, {"--resize-view", "--view-width", "400"}},
        {"adaptive fullscreen stops", true, true, false, 1, 1, 0, 1, {"--fullscreen=1", "--resize-view"}},
        {"adaptive not offered", false, true, false, 1, 0, 0, 0, {}},
    };
    for (const ViewCase& v : cases) {
        corvane::RunOptions vo;
        vo.launcher_resize_view = v.adaptive_offered;
        vo.resize_view_capable = v.resizable;
        vo.max_resize_width = v.resizable ? 480 : 240;
        vo.launcher_max_view_width = 400;
        if (v.table) {
            vo.aspect_view_widths = widths;
            vo.aspect_count = 2;
        }
        SeamConfig vc;
        vc.adaptive_view = v.adaptive;
        vc.widescreen = v.widescreen;
        vc.aspect_index = v.aspect;
        vc.fullscreen = v.fullscreen;
        const Args got = args_for(vc, vo);
        // Eight strings are the four pairs up to --screen raw; the tail is what the view settings
        // added after them.
        EXPECT_EQ(Args(got.begin() + 8, got.end()), v.tail) << v.name;
    }
}

class BiosCheck : public launcher_test::ScratchDir {};

TEST_F(BiosCheck, VerdictsAndMessages) {
    std::string bios(16384, 'B');
    put(path("good.bin"), bios);
    // One byte short, 16383, so it fails on size; other.bin has the right size and gets as far as
    // the digest.
    put(path("short.bin"), bios.substr(1));
    put(path("other.bin"), std::string(16384, 'C'));
    const std::string digest = launcher_test::sha1_of(bios);
    struct Case {
        std::string file;
        int ok;
        std::string message_start;
    } const cases[] = {
        {"", 0, "Retail Game Boy Advance BIOS required (16 KB)."},
        {path("good.bin"), 1, "Retail Game Boy Advance BIOS verified (16 KB)."},
        {path("short.bin"), 0, "BIOS size mismatch"},
        {path("other.bin"), 0, "BIOS SHA-1 mismatch"},
        {path("none.bin"), 0, "open failed"},
    };
    for (const Case& c : cases) {
        QuarlLauncherCBiosVerify r;
        // Filling the struct with non-zero bytes shows that the zeros checked below were written
        // by the call.
        std::memset(&r, 0x7F, sizeof r);
        // The return value says only that a verdict was stored, so it is 1 even for a file that
        // cannot be opened. The verdict itself is in r.ok.
        EXPECT_EQ(corvane_seam::verify_gba_bios_against(c.file.c_str(), digest, &r), 1);
        EXPECT_EQ(r.ok, c.ok) << c.file;
        EXPECT_EQ(std::string(r.message).rfind(c.message_start, 0), 0u) << r.message;
        EXPECT_EQ(r.notice, 0);
        EXPECT_EQ(r.needs_regen, 0);
    }
    // Without a result struct there is nowhere to put a verdict, hence 0 even for a good file.
    EXPECT_EQ(corvane_seam::verify_gba_bios_against(path("good.bin").c_str(), digest, nullptr), 0);
    QuarlLauncherCBiosVerify r{};
    EXPECT_EQ(corvane_seam::verify_retail_gba_bios(nullptr, &r), 1);
    EXPECT_EQ(r.ok, 0);
}

}  // namespace
