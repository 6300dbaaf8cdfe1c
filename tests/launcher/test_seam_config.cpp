/*
 * Checks how launcher settings, solar settings and TOML path values are read from text files, and
 * how the first two are written back. Tests put exact text into a scratch file, load it into a
 * struct that starts with its defaults, and compare fields. Saving is checked against the whole
 * file text, since sections owned by others must survive. Failed saves and oversized files must
 * leave the existing file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/seam_config.h"
#include "scratch_dir.h"

namespace {

using corvane_seam::SeamConfig;
using corvane_seam::SeamSolar;

class SeamConfigFile : public launcher_test::ScratchDir {
  protected:
    // Starts from a default SeamConfig, so a key that is absent or ignored shows up as its default
    // value.
    SeamConfig load(const std::string& text) {
        put(file, text);
        SeamConfig c;
        corvane_seam::seam_config_load(file, &c);
        return c;
    }
    const std::string file = path("config.ini");
};

TEST_F(SeamConfigFile, ReadsAndClampsLauncherValues) {
    // Holds a pointer to a member, so one loop can check different fields of the loaded struct.
    struct Case {
        const char* lines;
        int SeamConfig::*field;
        // Scale goes to the nearest bound of 1 to 8, even for a number too large for an int, but a
        // fullscreen value out of range becomes 0. Key and screen names are case-sensitive, so
        // "Volume" leaves the default 100. Of two equal keys the later wins. Enabling the patch
        // has no effect without a path.
        int expected;
    } const cases[] = {
        {"scale = 12", &SeamConfig::scale, 8},
        {"scale = 0", &SeamConfig::scale, 1},
        {"volume = -3", &SeamConfig::volume, 0},
        {"fullscreen = 7", &SeamConfig::fullscreen, 0},
        {"fullscreen = -1", &SeamConfig::fullscreen, 0},
        {"fullscreen = 2", &SeamConfig::fullscreen, 2},
        {"screen = Backlit", &SeamConfig::screen, 0},
        {"screen = backlit", &SeamConfig::screen, 3},
        {"assist_tools = 5", &SeamConfig::assist_tools, 1},
        {"rom_patch_enabled = 1", &SeamConfig::rom_patch_enabled, 0},
        {"rom_patch_enabled = 3\nrom_patch_path = fix.ips", &SeamConfig::rom_patch_enabled, 1},
        {"volume = 40x", &SeamConfig::volume, 40},
        {"volume = loud", &SeamConfig::volume, 0},
        {"volume = 10\nvolume = 20", &SeamConfig::volume, 20},
        {"Volume = 10", &SeamConfig::volume, 100},
        {"scale = 99999999999999999999", &SeamConfig::scale, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load(std::string("[Launcher]\n") + c.lines + "\n").*c.field, c.expected) << c.lines;
}

TEST_F(SeamConfigFile, OnlyTheLauncherSectionCountsAndAMissingFileChangesNothing) {
    // The section name is case-sensitive too: neither section matches, so scale keeps its default
    // 3.
    EXPECT_EQ(load("[launcher]\nscale = 5\n[Other]\nscale = 6\n").scale, 3);
    const SeamConfig c = load("  [Launcher]  \n  ; note\n\tgyro_sensitivity = 9\r\nrom_patch_path = a#b.ips \r\n");
    // 9 is cut to the upper bound 4. The line also shows that a leading tab and a carriage return
    // are tolerated.
    EXPECT_FLOAT_EQ(c.gyro_sensitivity, 4.0f);
    // A "#" inside a value is part of it, while the blank and the carriage return after it are
    // dropped.
    EXPECT_EQ(c.rom_patch_path, "a#b.ips");

    SeamConfig untouched;
    untouched.scale = 42;  // no clamping without a file
    corvane_seam::seam_config_load(path("none.ini"), &untouched);
    EXPECT_EQ(untouched.scale, 42);
}

TEST_F(SeamConfigFile, SavingKeepsEveryOtherSectionAndEndsWithLauncher) {
    // The launcher section starts in the middle and holds a key the launcher does not know. Saving
    // writes the section anew at the end, without that key.
    put(file, "[KeyMap]\nPause = P\n\n[Launcher]\nscale = 2\nunknown = 1\n\n[Touch]\npad_visible = 1\n");
    SeamConfig c;
    c.scale = 4;
    c.fullscreen = 2;
    c.screen = 3;
    c.gyro_sensitivity = 0.25f;
    // The line break must not reach the file, where "break.ips" would become a line of its own.
    c.rom_patch_path = "line\nbreak.ips";
    ASSERT_TRUE(corvane_seam::seam_config_save(file, c));
    EXPECT_EQ(read(file),
              "[KeyMap]\nPause = P\n\n[Touch]\npad_visible = 1\n\n[Launcher]\n"
              "scale = 4\nfullscreen = 2\nlinear_filter = 0\nsharp_filter = -1\naffine_filter = -1\n"
              "screen = backlit\nvolume = 100\nskip_launcher = 0\nwidescreen = 0\naspect_index = 0\n"
              "adaptive_view = 0\nnetplay_view = 0\ngyro_sensitivity = 0.25\nassist_tools = -1\n"
              "assist_fast_forward_multiplier = 0\nassist_rewind_key = 30\nassist_fast_key = 31\n"
              "assist_rewind_pad = 109\nassist_fast_pad = 111\nrom_patch_enabled = 0\n"
              "rom_patch_path = linebreak.ips\n");
    // What was saved reads back.
    SeamConfig back;
    corvane_seam::seam_config_load(file, &back);
    EXPECT_EQ(back.scale, 4);
    EXPECT_EQ(back.screen, 3);
    EXPECT_FLOAT_EQ(back.gyro_sensitivity, 0.25f);
}

TEST_F(SeamConfigFile, AFailedSaveLosesNothing) {
    const std::string before = "[KeyMap]\nPause = P\n[Launcher]\nscale = 2\n";
    put(file, before);
    // A folder with the name of the temporary file keeps that file from being created, so the save
    // fails while the settings are still intact.
    std::filesystem::create_directories(file + ".tmp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(corvane_seam::seam_config_save(file, SeamConfig{}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[corvane:launcher] "), std::string::npos);
    EXPECT_EQ(read(file), before);

    // A corrupt, huge settings file is neither read nor rewritten.
    const std::string huge = path("huge.ini");
    // A valid value stands at the front before the file grows to 5 MiB. If the file were read
    // after all, scale would be 5 instead of the default 3.
    put(huge, "[Launcher]\nscale = 5\n");
    std::filesystem::resize_file(huge, 5u << 20);
    testing::internal::CaptureStderr();
    SeamConfig c;
    corvane_seam::seam_config_load(huge, &c);
    EXPECT_FALSE(corvane_seam::seam_config_save(huge, c));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.scale, 3);
    EXPECT_EQ(std::filesystem::file_size(huge), 5u << 20);
}

TEST_F(SeamConfigFile, SolarKeepsItsUnknownPairs) {
    // The solar section has a key the struct does not know and a note. After saving, the unknown
    // pair follows the known keys, while the note is gone.
    put(file, "[Solar]\nzip = 12345\n# a note\nsensor_model = b\nfull_sun = 700\n[Other]\nx = 1\n");
    SeamSolar s;
    corvane_seam::seam_solar_load(file, &s);
    EXPECT_EQ(s.zip, "12345");
    EXPECT_EQ(s.full_sun, 700);
    // The file names no country, so this is the default.
    EXPECT_EQ(s.country, "us");
    // Source 1 is stored as the word "manual" and must read back as 1.
    s.source = 1;
    ASSERT_TRUE(corvane_seam::seam_solar_save(file, s));
    EXPECT_EQ(read(file),
              "[Other]\nx = 1\n\n[Solar]\nzip = 12345\ncountry = us\nsource = manual\nmanual_step = 0\n"
              "full_sun = 700\nsensor_model = b\n");
    SeamSolar back;
    corvane_seam::seam_solar_load(file, &back);
    EXPECT_EQ(back.source, 1);
}

TEST_F(SeamConfigFile, TomlPathValues) {
    const std::string toml = path("game.toml");
    // Three sections use the same key, so the section has to be matched as well. The unquoted path
    // is passed over in favour of the quoted one after it.
    put(toml,
        "# game\n[bios]\npath = unquoted.bin\npath = \"bios/gba.bin\"\n[rom]\n  path = \"/abs/game.gba\"\n"
        "[save]\npath = \"\"\n");
    EXPECT_EQ(corvane_seam::toml_path_value(toml, "rom", "path"), "/abs/game.gba");
    // A relative path is resolved against the folder of the TOML file, while the absolute one
    // above is returned as written.
    EXPECT_EQ(corvane_seam::toml_path_value(toml, "bios", "path"), path("bios/gba.bin"));
    // An empty value stays empty and does not turn into the TOML file's folder. A missing section
    // or file gives the same empty result.
    EXPECT_EQ(corvane_seam::toml_path_value(toml, "save", "path"), "");
    EXPECT_EQ(corvane_seam::toml_path_value(toml, "cart", "path"), "");
    EXPECT_EQ(corvane_seam::toml_path_value(path("none.toml"), "rom", "path"), "");
}

}  // namespace
