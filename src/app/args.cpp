/*
 * Turns the command line into an Args and checks it against what the build accepts.
 * make_default_args supplies the starting values, prescan_config_path picks out only the
 * configuration path, and parse_cli then writes the options over whatever the Args holds. The
 * pre-scan and the parser share kCliValueFlags, so both agree on which arguments are values of the
 * option before them. check_user_arguments runs the same parser on a scratch Args, so bad input is
 * reported without touching the real one. Errors come back as a false result with a message, and
 * parsing stops at the first.
 */
#include "app/args.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/text_parse.h"

namespace corvane {

namespace {

// The largest value gives 240 + 2 * 1073741703 = 2147483646; one column more would give
// 2147483648, past the int32 maximum.
constexpr int32_t kMaxWidescreenColumns = 1073741703;  // 240 + 2N still fits int32

// A decimal number in single precision, written out in full: sign, digits,
// decimal point and exponent only, so "inf", "nan" and hexadecimal forms are
// refused along with trailing text.
bool parse_decimal_float(const std::string& text, float* out) {
    // Leading white space is allowed through because strtof skips it, so " 1.5" is read, while
    // "1.5 " fails below on the text left over.
    if (text.empty() || text.find_first_not_of(" \t\n\v\f\r+-.0123456789eE") != std::string::npos)
        return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // Refuses text with no number in it, such as "+-", a number followed by more, such as "1.5e",
    // and one too large for a float, such as "1e99", which strtof returns as infinity.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A single pass over the arguments with i_ as the shared cursor: run moves it from option to
// option, and value moves it once more over the text an option takes. Results go straight into the
// caller's Args, so after a failure the options handled before it remain set.
class CliParser {
  public:
    CliParser(int argc, char** argv, Args* args, std::string* error)
        : argc_(argc), argv_(argv), args_(args), error_(error) {}

    bool run() {
        // Starts at 1 because argv[0] is the program's name.
        for (i_ = 1; i_ < argc_; ++i_)
            if (!one(argv_[i_])) return false;
        return true;
    }

  private:
    // Returns false so that a caller can report and leave in one statement. A null error pointer
    // drops the message but not the failure.
    bool fail(std::string message) {
        if (error_) *error_ = std::move(message);
        return false;
    }

    // The argument after a value option, whatever it looks like.
    bool value(std::string_view option, std::string* out) {
        // Catches an option that takes a value here but is absent from the shared list. The
        // pre-scan would not skip its value and would take it for the configuration file.
        if (!is_cli_value_flag(option))
            return fail("internal: value flag " + std::string(option) +
                        " is missing from kCliValueFlags");
        // Only the end of the arguments counts as a missing value: "--rom --window" reads
        // "--window" as the path.
        if (i_ + 1 >= argc_) return fail("missing value for " + std::string(option));
        *out = argv_[++i_];
        return true;
    }

    // An integer value within [lo, hi]; `message` otherwise.
    bool int_value(std::string_view option, int32_t lo, int32_t hi, const char* message,
                   int32_t* out) {
        std::string text;
        if (!value(option, &text)) return false;
        int32_t v = 0;
        // The output is written only after this test, so a refused number leaves the field as it
        // was.
        if (!parse_int(text, &v) || v < lo || v > hi) return fail(message);
        *out = v;
        return true;
    }

    // Handles one argument and whatever value it takes. Names match exactly, with no
    // abbreviations, and when an option is repeated the later one overwrites the earlier.
    bool one(std::string_view a) {
        std::string text;
        int32_t n = 0;
        // The value is read only to step over it; prescan_config_path is what stores the path.
        if (a == "--config") return value(a, &text);
        if (a == "--bios") return value(a, &args_->bios_path);
        if (a == "--rom") return value(a, &args_->rom_path);
        // Digests are put in lower case, as make_default_args does with the build's own, so the
        // case typed by the user makes no difference.
        if (a == "--bios-sha1" || a == "--rom-sha1") {
            if (!value(a, &text)) return false;
            (a == "--bios-sha1" ? args_->bios_sha1 : args_->rom_sha1) = lower_ascii(text);
            return true;
        }
        if (a == "--rom-crc32") {
            if (!value(a, &text)) return false;
            args_->rom_crc32 = parse_hex_u32(text);
            return true;
        }
        if (a == "--steps") {
            if (!int_value(a, INT32_MIN, INT32_MAX, "invalid --steps value", &args_->steps))
                return false;
            // Any int32 is accepted as a count, so the number alone could not show whether the
            // user gave one; this flag does.
            args_->steps_given = true;
            return true;
        }
        if (a == "--frames") {
            if (!int_value(a, INT32_MIN, INT32_MAX, "invalid --frames value", &args_->frames))
                return false;
            args_->frames_given = true;
            return true;
        }
        if (a == "--scale")
            return int_value(a, INT32_MIN, INT32_MAX, "invalid --scale value", &args_->scale);
        if (a == "--tcp") {
            // Port 0 would listen on a port chosen by chance, and the low 16
            // bits of a larger number on one the user did not name.
            if (!int_value(a, 1, 65535, "invalid --tcp port (expected 1..65535)", &args_->tcp_port))
                return false;
            // No option sets quiet back to false, so it holds wherever --tcp stands on the line.
            args_->quiet = true;
            return true;
        }
        if (a == "--dump-bmp") return value(a, &args_->dump_bmp);
        if (a == "--dump-png") return value(a, &args_->dump_png);
        if (a == "--load-state") return value(a, &args_->load_state);
        if (a == "--view-width")
            return int_value(a, 240, INT32_MAX, "invalid --view-width value (expected >= 240)",
                             &args_->view_width);
        if (a == "--resize-view") return set(&args_->resize_view);
        if (a == "--touch-emulation") return set(&args_->touch_emulation);
        if (a == "--view-density") return set(&args_->view_density);
        if (a == "--tcp-observe")
            return int_value(a, 1, 65535, "invalid --tcp-observe port", &args_->tcp_observe_port);
        if (a == "--widescreen") {
            if (!int_value(a, 0, kMaxWidescreenColumns,
                           "invalid --widescreen value (expected >= 0)", &n))
                return false;
            // Columns are added on both sides: 24 gives 240 + 48 = 288. This is the same field as
            // --view-width, so the later of the two options wins.
            args_->view_width = 240 + 2 * n;
            return true;
        }
        if (a == "--save" || a == "--save-path") return value(a, &args_->save_path);
        if (a == "--screen") return value(a, &args_->screen);
        if (a == "--fullscreen") {
            args_->fullscreen = 1;
            return true;
        }
        // The mode must be attached with "=". In "--fullscreen 2" the option stands alone and
        // means 1, and the "2" is taken as a configuration file name.
        constexpr std::string_view kFullscreenEq = "--fullscreen=";
        if (a.substr(0, kFullscreenEq.size()) == kFullscreenEq) {
            if (!parse_int(a.substr(kFullscreenEq.size()), &n))
                return fail("invalid --fullscreen value (expected 0..2)");
            // A number out of range is brought to the nearest end, 7 to 2 and -3 to 0; only text
            // that is not a number is refused.
            args_->fullscreen = n < 0 ? 0 : n > 2 ? 2 : n;
            return true;
        }
        if (a == "--volume")
            return int_value(a, 0, 100, "invalid --volume value (expected 0..100)", &args_->volume);
        if (a == "--linear-filter") {
            if (!int_value(a, INT32_MIN, INT32_MAX,
                           "invalid --linear-filter value (expected 0 or 1)", &n))
                return false;
            args_->linear_filter = n != 0;
            return true;
        }
        // The range check leaves only 0 or 1, and the option's name then picks both the message
        // and the field.
        if (a == "--sharp-filter" || a == "--affine-filter") {
            const bool sharp = a == "--sharp-filter";
            if (!int_value(a, 0, 1,
                           sharp ? "invalid --sharp-filter value (expected 0 or 1)"
                                 : "invalid --affine-filter value (expected 0 or 1)",
                           &n))
                return false;
            (sharp ? args_->sharp_filter : args_->affine_filter) = n != 0;
            return true;
        }
        if (a == "--gyro-sensitivity") {
            if (!value(a, &text)) return false;
            float v = 0.0f;
            // Both ends of the range are accepted. The comparisons can rely on a finite number, as
            // parse_decimal_float has already refused the rest.
            if (!parse_decimal_float(text, &v) || v < 0.25f || v > 4.0f)
                return fail("invalid --gyro-sensitivity value (expected 0.25..4.00)");
            args_->gyro_sensitivity = v;
            return true;
        }
        if (a == "--quiet") return set(&args_->quiet);
        if (a == "--bios-hle") return set(&args_->bios_hle);
        if (a == "--no-bios-hle") {
            args_->bios_hle = false;
            return true;
        }
        if (a == "--bios-hle-keep-intro") return set(&args_->bios_hle_keep_intro);
        if (a == "--bios-skip-intro" || a == "--no-bios-skip-intro") {
            args_->bios_skip_intro = a == "--bios-skip-intro" ? 1 : 0;
            return true;
        }
        if (a == "--window") {
            // window_explicit records that the user chose, which --no-window sets as well, so the
            // choice can be told from a default.
            args_->window = args_->window_explicit = args_->quiet = true;
            return true;
        }
        if (a == "--no-window") {
            // Leaves quiet alone, so "--window --no-window" ends without a window but still quiet.
            args_->window = false;
            args_->window_explicit = true;
            return true;
        }
        // Help is answered before the run starts; here it changes nothing.
        if (a == "--help" || a == "-h") return true;
        // The empty test must come first, since an empty view has no first character to read. A
        // lone "-" is refused as well.
        if (a.empty() || a[0] == '-') return fail("unknown argument " + std::string(a));
        return true;  // the configuration file, taken by the pre-scan
    }

    // Always returns true so that a plain switch can be handled in one return statement.
    static bool set(bool* flag) {
        *flag = true;
        return true;
    }

    int argc_;
    char** argv_;
    Args* args_;
    std::string* error_;
    int i_ = 1;
};

}  // namespace

// Compares whole names, so a form with an attached value such as "--fullscreen=1" is not in
// question here.
bool is_cli_value_flag(std::string_view option) {
    for (const std::string_view flag : kCliValueFlags)
        if (flag == option) return true;
    return false;
}

// A null or empty title or cartridge digest leaves the value that Args starts with.
Args make_default_args(const RunOptions& options) {
    Args args;
    if (options.title && *options.title) args.short_name = options.title;
    args.bios_sha1 = accepted_bios_sha1(options);
    if (options.rom_sha1 && *options.rom_sha1) args.rom_sha1 = lower_ascii(options.rom_sha1);
    args.rom_crc32 = options.rom_crc32;
    return args;
}

// Reports no errors; a --config without a value is left for parse_cli to refuse. The last path
// wins, whether named by --config or standing alone: "a.toml --config b.toml" gives b.toml.
void prescan_config_path(int argc, char** argv, Args* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--config" && i + 1 < argc) {
            args->config_path = argv[++i];
        } else if (is_cli_value_flag(a)) {
            // Steps over the option's value, or the path in "--rom game.gba" would be taken for
            // the configuration file.
            ++i;
        } else if (!a.empty() && a[0] != '-') {
            args->config_path = std::string(a);
        }
    }
}

// With only the program name there is nothing to parse, and the Args keeps what it held.
bool parse_cli(int argc, char** argv, Args* args, std::string* error) {
    if (argc < 2) return true;
    return CliParser(argc, argv, args, error).run();
}

bool check_expected_rom_sha1(const std::string& given, const RunOptions& options,
                             const std::string& source, std::string* error) {
    const std::string build = options.rom_sha1 ? lower_ascii(options.rom_sha1) : "";
    // Passes when either side has no digest, since there is then nothing to compare; otherwise
    // case is ignored, so "AB12" matches "ab12".
    if (given.empty() || build.empty() || lower_ascii(given) == build) return true;
    if (error)
        *error = source + " " + given + " names another cartridge than " +
                 describe_cartridge(options) + ", the only one this build runs";
    return false;
}

bool check_user_arguments(const std::vector<std::string>& arguments, const RunOptions& options,
                          std::string* error) {
    // The parser wants writable char pointers, so it gets copies and the caller's strings stay
    // untouched. The copies must not be added to or changed once their addresses are collected.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    // Ends the array as main's argv ends; the count passed to the parser leaves it out.
    argv.push_back(nullptr);
    // Cleared, so that only a digest the arguments give is checked.
    Args args = make_default_args(options);
    args.rom_sha1.clear();
    if (!parse_cli(static_cast<int>(copies.size()), argv.data(), &args, error)) return false;
    return check_expected_rom_sha1(args.rom_sha1, options, "--rom-sha1", error);
}

// Looks only for the help options and checks nothing else, so help can be given even when other
// arguments are wrong.
bool help_requested(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") return true;
        // Skips the path so that a BIOS or cartridge file named "-h" is not read as a call for
        // help.
        if ((a == "--bios" || a == "--rom") && i + 1 < arguments.size()) ++i;
    }
    return false;
}

void print_usage(std::FILE* out, const char* program) {
    // A null or empty program name falls back to "corvane".
    std::fprintf(out, "usage: %s [options] [config.toml]\n",
                 program && *program ? program : "corvane");
    // Written with fputs, so a percent sign in the text would print as it is. The list is kept by
    // hand: a new option needs its line here, its branch in CliParser::one and, if it takes a
    // separate value, an entry in kCliValueFlags.
    std::fputs(
        "\n"
        "Runs the game on the BIOS and cartridge it was built for. Both come from\n"
        "--bios and --rom, the configuration file, the paths remembered in bios.cfg\n"
        "and rom.cfg beside the program, or a file dialog.\n"
        "\n"
        "Files:\n"
        "  --config PATH             configuration file (default game.toml)\n"
        "  --bios PATH               BIOS image (16384 bytes)\n"
        "  --rom PATH                cartridge image\n"
        "  --bios-sha1 HEX           expected BIOS SHA-1\n"
        "  --rom-sha1 HEX            expected cartridge SHA-1\n"
        "  --rom-crc32 HEX           expected cartridge CRC-32\n"
        "  --save PATH, --save-path PATH\n"
        "                            save file (default: the cartridge path with .sav)\n"
        "  --load-state PATH         load a save state at start-up\n"
        "\n"
        "Run:\n"
        "  --window, --no-window     run in a window or without one\n"
        "  --frames N                stop after N frames\n"
        "  --steps N                 stop after N run slices\n"
        "  --tcp PORT                debug server on 127.0.0.1:PORT (1..65535), no window\n"
        "  --tcp-observe PORT        observing debug server beside the window (1..65535)\n"
        "  --quiet                   no status lines\n"
        "  --dump-bmp PATH           write the last frame as BMP\n"
        "  --dump-png PATH           write the last frame as PNG\n"
        "\n"
        "BIOS:\n"
        "  --bios-hle, --no-bios-hle answer BIOS calls natively, or run the BIOS code\n"
        "  --bios-hle-keep-intro     keep the start-up intro with --bios-hle\n"
        "  --bios-skip-intro, --no-bios-skip-intro\n"
        "                            start at the cartridge, or show the intro\n"
        "\n"
        "Picture and sound:\n"
        "  --scale N                 window scale\n"
        "  --fullscreen, --fullscreen=MODE\n"
        "                            fullscreen mode 0..2\n"
        "  --screen NAME             colour correction of the console screen\n"
        "  --linear-filter 0|1, --sharp-filter 0|1, --affine-filter 0|1\n"
        "  --view-width N            view width in pixels (>= 240)\n"
        "  --widescreen N            N extra columns on each side\n"
        "  --resize-view, --view-density\n"
        "                            let the view follow the window size\n"
        "  --touch-emulation         the mouse acts as a touch\n"
        "  --gyro-sensitivity X      0.25..4.00\n"
        "  --volume N                0..100\n"
        "\n"
        "  -h, --help                this text\n",
        out);
}

}  // namespace corvane
