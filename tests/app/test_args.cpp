/*
 * Feeds argument lists to the command-line functions and compares the filled record or the exact
 * error text with what is expected. Most tests go through the helpers parse() and prescan(), which
 * build a C-style argv around the list, so the tables leave out the program name. The tests of
 * check_user_arguments() and help_requested() pass their lists directly and therefore include it.
 * The larger tests loop over cases with a fresh record for each, so no case depends on another.
 */
#include "app/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/build_images.h"

namespace {

using corvane::Args;

// argv for the parser: the program first, then `list`.
struct Argv {
    explicit Argv(std::vector<std::string> list) : strings(std::move(list)) {
        // The program name must go in before the pointers are taken: inserting moves the strings,
        // and short strings often keep their text inside the object, so earlier pointers would go
        // stale.
        strings.insert(strings.begin(), "corvane");
        for (std::string& s : strings) pointers.push_back(s.data());
        // By the C convention argv[argc] is null. The count comes from the strings, so this extra
        // element is not part of it.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(strings.size()); }
    char** argv() { return pointers.data(); }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// The record belongs to the caller and is not cleared here, so a test can look at what a failed
// parse left in it or parse into it again.
bool parse(std::vector<std::string> list, Args* args, std::string* error) {
    Argv a(std::move(list));
    return corvane::parse_cli(a.argc(), a.argv(), args, error);
}

std::string prescan(std::vector<std::string> list) {
    Argv a(std::move(list));
    // A new record for each call, so the game.toml seen with an empty list is the record's own
    // initial value.
    Args args;
    corvane::prescan_config_path(a.argc(), a.argv(), &args);
    return args.config_path;
}

TEST(CommandLine, PrescanTakesTheLastBareArgumentOrConfig) {
    EXPECT_EQ(prescan({}), "game.toml");
    EXPECT_EQ(prescan({"--rom", "game.gba", "game2.toml"}), "game2.toml");
    EXPECT_EQ(prescan({"a.toml", "b.toml"}), "b.toml");
    // The two spellings have equal rank: whichever stands last wins, which the next line shows
    // with the order turned round.
    EXPECT_EQ(prescan({"--config", "a.toml", "b.toml"}), "b.toml");
    EXPECT_EQ(prescan({"b.toml", "--config", "a.toml"}), "a.toml");
    // Values of every value option are skipped, switches are not.
    EXPECT_EQ(prescan({"--steps", "5", "--quiet", "c.toml", "--save", "x.sav"}), "c.toml");
    // A --config with nothing after it is passed over without an error here; the full parser is
    // the one that reports the missing value.
    EXPECT_EQ(prescan({"--config"}), "game.toml");
}

TEST(CommandLine, ValueFlagTableListsExactlyTheOptionsWithValues) {
    // Every entry takes a value in the parser: as the last argument it is
    // missing one.
    for (const std::string_view flag : corvane::kCliValueFlags) {
        Args args;
        std::string error;
        EXPECT_FALSE(parse({std::string(flag)}, &args, &error)) << flag;
        EXPECT_EQ(error, "missing value for " + std::string(flag));
    }
    // The loop covers what is in the table. These two stand for the opposite side, switches that
    // must not be in it, since the prescan would then skip the argument after them.
    EXPECT_FALSE(corvane::is_cli_value_flag("--quiet"));
    EXPECT_FALSE(corvane::is_cli_value_flag("--fullscreen"));
}

// One accepted command line. The check looks at the record after parsing, and the label is printed
// when the case fails.
struct Accepted {
    std::vector<std::string> args;
    std::function<bool(const Args&)> check;
    const char* what;
};

TEST(CommandLine, AcceptedValuesReachTheRecord) {
    // Integers follow the C prefixes, so 0x10 is 16 and 010 is 8, and values too large stop at the
    // 32-bit limit. A malformed or oversized CRC gives 0 and no error. The widescreen width is 240
    // + 2N: 8 gives 256, and 1073741703 gives 2147483646, the largest even width a signed 32-bit
    // integer holds.
    const std::vector<Accepted> cases = {
        {{"--bios", "-x"},
         [](const Args& a) { return a.bios_path == "-x"; },
         "value may start with -"},
        {{"--rom-sha1", "ABCDEF"},
         [](const Args& a) { return a.rom_sha1 == "abcdef"; },
         "lower-cased"},
        {{"--bios-sha1", "AbC"}, [](const Args& a) { return a.bios_sha1 == "abc"; }, "lower-cased"},
        {{"--rom-crc32", "1a2B3c4D"},
         [](const Args& a) { return a.rom_crc32 == 0x1A2B3C4Du; },
         "hex"},
        {{"--rom-crc32", "0XFFFFFFFF"},
         [](const Args& a) { return a.rom_crc32 == 0xFFFFFFFFu; },
         "0X"},
        {{"--rom-crc32", "xyz"}, [](const Args& a) { return a.rom_crc32 == 0; }, "bad crc is 0"},
        {{"--rom-crc32", "100000000"},
         [](const Args& a) { return a.rom_crc32 == 0; },
         "33 bits is 0"},
        {{"--steps", "-5"},
         [](const Args& a) { return a.steps == -5 && a.steps_given; },
         "any integer"},
        {{"--frames", "0x10"},
         [](const Args& a) { return a.frames == 16 && a.frames_given; },
         "hex"},
        {{"--scale", "010"}, [](const Args& a) { return a.scale == 8; }, "octal"},
        {{"--steps", "99999999999"},
         [](const Args& a) { return a.steps == INT32_MAX; },
         "saturates"},
        {{"--tcp", "65535"},
         [](const Args& a) { return a.tcp_port == 65535; },
         "the highest port"},
        {{"--tcp", "4000"},
         [](const Args& a) { return a.tcp_port == 4000 && a.quiet; },
         "tcp is quiet"},
        {{"--view-width", "240"},
         [](const Args& a) { return a.view_width == 240; },
         "minimum width"},
        {{"--widescreen", "0"}, [](const Args& a) { return a.view_width == 240; }, "no columns"},
        {{"--widescreen", "8"}, [](const Args& a) { return a.view_width == 256; }, "2N columns"},
        {{"--widescreen", "1073741703"},
         [](const Args& a) { return a.view_width == 2147483646; },
         "max N"},
        {{"--fullscreen=7"}, [](const Args& a) { return a.fullscreen == 2; }, "clamped high"},
        {{"--fullscreen=-3"}, [](const Args& a) { return a.fullscreen == 0; }, "clamped low"},
        {{"--fullscreen"}, [](const Args& a) { return a.fullscreen == 1; }, "switch"},
        {{"--volume", "0"}, [](const Args& a) { return a.volume == 0; }, "volume 0"},
        {{"--linear-filter", "5"}, [](const Args& a) { return a.linear_filter; }, "any integer"},
        {{"--sharp-filter", "1", "--affine-filter", "1"},
         [](const Args& a) { return a.sharp_filter && a.affine_filter; },
         "filters"},
        {{"--tcp-observe", "65535"},
         [](const Args& a) { return a.tcp_observe_port == 65535; },
         "max port"},
        {{"--gyro-sensitivity", "4"},
         [](const Args& a) { return a.gyro_sensitivity == 4.0f; },
         "upper end"},
        {{"--gyro-sensitivity", "1e0"},
         [](const Args& a) { return a.gyro_sensitivity == 1.0f; },
         "exponent"},
        {{"--gyro-sensitivity", "0.25"},
         [](const Args& a) { return a.gyro_sensitivity == 0.25f; },
         "lower end"},
        {{"--save-path", "s.sav"},
         [](const Args& a) { return a.save_path == "s.sav"; },
         "save-path"},
        {{"--window", "--no-window"},
         [](const Args& a) { return !a.window && a.window_explicit && a.quiet; },
         "windowless but quiet"},
        {{"--no-window", "--window"},
         [](const Args& a) { return a.window && a.quiet; },
         "windowed, quiet"},
        {{"--bios-skip-intro", "--no-bios-skip-intro"},
         [](const Args& a) { return a.bios_skip_intro == 0; },
         "last wins"},
        {{"--bios-hle", "--no-bios-hle", "--bios-hle-keep-intro"},
         [](const Args& a) { return !a.bios_hle && a.bios_hle_keep_intro; },
         "hle switches"},
        {{"--scale", "2", "--scale", "4"},
         [](const Args& a) { return a.scale == 4; },
         "repeat keeps last"},
        {{"--help", "-h", "some.toml"}, [](const Args& a) { return a.scale == 3; }, "no-ops"},
        {{"--resize-view", "--touch-emulation", "--view-density", "--quiet"},
         [](const Args& a) {
             return a.resize_view && a.touch_emulation && a.view_density && a.quiet;
         },
         "switches"},
    };
    for (const Accepted& c : cases) {
        Args args;
        std::string error;
        // These checks do not end the test on failure, so the remaining cases still run and the
        // label tells which one failed.
        EXPECT_TRUE(parse(c.args, &args, &error)) << c.what << ": " << error;
        EXPECT_TRUE(c.check(args)) << c.what;
    }
}

TEST(CommandLine, RefusedValuesGiveTheirMessage) {
    // Where a range applies, cases sit just outside its ends: ports 0 and 65536, width 239, volume
    // -1 and 101. A widescreen value of 1073741704 would make the width 2147483648, one past the
    // signed 32-bit limit. The text nan needs its own case because it compares false with both
    // bounds, so a plain test for too low or too high would let it through.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--steps", "12x"}, "invalid --steps value"},
        {{"--frames", ""}, "invalid --frames value"},
        {{"--scale", "0x"}, "invalid --scale value"},
        {{"--tcp", "port"}, "invalid --tcp port (expected 1..65535)"},
        {{"--tcp", "0"}, "invalid --tcp port (expected 1..65535)"},
        {{"--tcp", "-1"}, "invalid --tcp port (expected 1..65535)"},
        {{"--tcp", "65536"}, "invalid --tcp port (expected 1..65535)"},
        {{"--view-width", "239"}, "invalid --view-width value (expected >= 240)"},
        {{"--widescreen", "-1"}, "invalid --widescreen value (expected >= 0)"},
        {{"--widescreen", "1073741704"}, "invalid --widescreen value (expected >= 0)"},
        {{"--fullscreen="}, "invalid --fullscreen value (expected 0..2)"},
        {{"--fullscreen=x"}, "invalid --fullscreen value (expected 0..2)"},
        {{"--volume", "101"}, "invalid --volume value (expected 0..100)"},
        {{"--volume", "-1"}, "invalid --volume value (expected 0..100)"},
        {{"--linear-filter", "on"}, "invalid --linear-filter value (expected 0 or 1)"},
        {{"--sharp-filter", "2"}, "invalid --sharp-filter value (expected 0 or 1)"},
        {{"--affine-filter", "-1"}, "invalid --affine-filter value (expected 0 or 1)"},
        {{"--tcp-observe", "0"}, "invalid --tcp-observe port"},
        {{"--tcp-observe", "65536"}, "invalid --tcp-observe port"},
        {{"--gyro-sensitivity", "4.01"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "0.2"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "nan"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", "1.0x"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"--gyro-sensitivity", ""}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
        {{"-"}, "unknown argument -"},
        {{""}, "unknown argument "},
        {{"--fullscreen2"}, "unknown argument --fullscreen2"},
        {{"--launcher"}, "unknown argument --launcher"},
        {{"--Quiet"}, "unknown argument --Quiet"},
    };
    for (const auto& [list, message] : cases) {
        Args args;
        std::string error;
        // The first argument serves as the label, so a list in this table must not be empty.
        EXPECT_FALSE(parse(list, &args, &error)) << list[0];
        EXPECT_EQ(error, message) << list[0];
    }
}

TEST(CommandLine, FirstFailureStopsAndKeepsEarlierValues) {
    Args args;
    std::string error;
    // Parsing stops at the refused volume. The earlier scale of 5 stays, the later scale of 6 is
    // not reached, and 200 is not stored as the volume.
    EXPECT_FALSE(parse({"--scale", "5", "--volume", "200", "--scale", "6"}, &args, &error));
    EXPECT_EQ(args.scale, 5);
    EXPECT_EQ(args.volume, 100);
    // The error pointer is optional: a failure with nowhere to put the text must still return
    // false.
    EXPECT_FALSE(parse({"--steps"}, &args, nullptr));  // no error text wanted
}

TEST(CommandLine, DefaultsTakeTheBuildIdentity) {
    corvane::RunOptions options;
    options.title = "Demo";
    options.rom_sha1 = "ABCDEF0123";
    options.rom_crc32 = 0x1234;
    const Args args = corvane::make_default_args(options);
    EXPECT_EQ(args.short_name, "Demo");
    // The build's hash is lower-cased just as one given by --rom-sha1 is, so the two can be
    // compared as plain text.
    EXPECT_EQ(args.rom_sha1, "abcdef0123");
    EXPECT_EQ(args.rom_crc32, 0x1234u);
    EXPECT_EQ(args.bios_sha1, corvane::kBuildBiosSha1);
    EXPECT_EQ(args.config_path, "game.toml");
    EXPECT_EQ(args.steps, 16);
    // Here -1 means not chosen. For the intro it differs from the 0 that --no-bios-skip-intro
    // stores.
    EXPECT_EQ(args.frames, -1);
    EXPECT_EQ(args.bios_skip_intro, -1);

    // Options left at their initial values must give empty strings for the name and the hash.
    const Args empty = corvane::make_default_args(corvane::RunOptions{});
    EXPECT_EQ(empty.short_name, "");
    EXPECT_EQ(empty.rom_sha1, "");
}

TEST(CommandLine, UserArgumentsAreCheckedBeforeAnythingIsAppended) {
    corvane::RunOptions options;
    options.rom_sha1 = "60ba167dd5eb68560ed84d14bb8d4fee943b32db";
    options.cart_title = "STAR DRIFT";
    options.cart_code = "CDMO";
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    // The first two cases end on an option without its value. The third gives the build's own hash
    // in capitals and must pass, so letter case does not count. The fourth names another hash, and
    // the message must quote both it and the cartridge the build expects.
    const Case cases[] = {
        {{"corvane", "--frames", "3", "--dump-png"}, "missing value for --dump-png"},
        {{"corvane", "--save-path"}, "missing value for --save-path"},
        {{"corvane", "--rom-sha1", "60BA167DD5EB68560ED84D14BB8D4FEE943B32DB"}, ""},
        {{"corvane", "--rom-sha1", "0123"},
         "--rom-sha1 0123 names another cartridge than \"STAR DRIFT\" (CDMO, SHA-1 "
         "60ba167dd5eb68560ed84d14bb8d4fee943b32db), the only one this build runs"},
        {{"corvane", "--frames", "3", "game.toml"}, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        // The result must be true exactly when no error text is expected. The comparison after it
        // also requires an accepted list to leave the text empty.
        EXPECT_EQ(corvane::check_user_arguments(c.args, options, &error), c.error.empty())
            << c.args.back();
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, HelpIsFoundOutsideBiosAndRomValues) {
    EXPECT_TRUE(corvane::help_requested({"corvane", "--frames", "3", "-h"}));
    EXPECT_TRUE(corvane::help_requested({"corvane", "--help"}));
    EXPECT_FALSE(corvane::help_requested({"--help"}));  // element 0 is the program
    // What follows --rom or --bios is taken as a path even when it looks like a help switch. In
    // the last case the first -h is used up that way and the second one counts.
    EXPECT_FALSE(corvane::help_requested({"corvane", "--rom", "--help"}));
    EXPECT_FALSE(corvane::help_requested({"corvane", "--bios", "-h"}));
    EXPECT_TRUE(corvane::help_requested({"corvane", "--bios", "-h", "-h"}));
}

TEST(CommandLine, UsageNamesEveryOption) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream writes into a buffer it allocates itself. Pointer and size are dependable only
    // after a flush or close, so the stream is closed before the text is copied, and the buffer is
    // then freed by the test.
    std::FILE* out = open_memstream(&text, &size);
    corvane::print_usage(out, "corvane");
    std::fclose(out);
    const std::string usage(text, size);
    std::free(text);
    for (const std::string_view flag : corvane::kCliValueFlags)
        EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    // Options with values come from the parser's table, but switches have no such list here, so a
    // new switch has to be added to this one by hand.
    for (const char* sw :
         {"--resize-view", "--touch-emulation", "--view-density", "--fullscreen=", "--quiet",
          "--bios-hle", "--no-bios-hle", "--bios-hle-keep-intro", "--bios-skip-intro",
          "--no-bios-skip-intro", "--window", "--no-window", "--help", "-h"})
        EXPECT_NE(usage.find(sw), std::string::npos) << sw;
}

}  // namespace
