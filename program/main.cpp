// The program's entry: the build's run options, the launcher decision, the
// check of the BIOS and cartridge, and the game run on a thread with a stack
// big enough for guest calls that nest as host calls. It stands above the
// run (src/app) and the launcher, the two things it chooses between.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/args.h"
#include "app/input_validation.h"
#include "app/run_game.h"
#include "app/run_options.h"
#include "launcher/consoles/console_store_table.h"
#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_window.h"
#include "runtime/runtime.h"

// A program built for other images than the build's own (the per-cartridge
// programs of the end-to-end tests) names their digests here, and the
// cartridge's title and game code.
#ifdef CORVANE_PROGRAM_CART_IMAGE_HEADER
#include CORVANE_PROGRAM_CART_IMAGE_HEADER
#endif
#ifdef CORVANE_PROGRAM_BIOS_IMAGE_HEADER
#include CORVANE_PROGRAM_BIOS_IMAGE_HEADER
#endif

namespace {

constexpr size_t kGuestStackBytes = size_t(64) << 20;

// The launcher decides between its window and a direct run and hands the
// player's choices over as appended arguments; 1 means the player quit it.
int32_t game_launcher_preboot(std::vector<std::string>& arguments, const corvane::RunOptions& options) {
    launcher_set_window_runner(quarl_launcher_run_window);
    return corvane_launcher_preboot(arguments, options);
}

struct GameThread {
    std::vector<char*> argv;
    const corvane::RunOptions* options = nullptr;
    int32_t result = 1;
};

void* run_on_big_stack(void* p) {
    auto* g = static_cast<GameThread*>(p);
    g->result = corvane::run_game(int32_t(g->argv.size() - 1), g->argv.data(), *g->options);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (a FIFO, a closed pipe) makes a write fail,
    // which is reported; it must not end the process and lose the save.
    std::signal(SIGPIPE, SIG_IGN);
    // The launcher reaches the sibling consoles' binding stores only
    // through this table; this game's own console never uses them.
    install_sibling_console_stores();
    corvane::RunOptions build_options = corvane::make_run_options();
#ifdef CORVANE_PROGRAM_CART_SHA1
    build_options.rom_sha1 = CORVANE_PROGRAM_CART_SHA1;
    build_options.cart_title = CORVANE_PROGRAM_CART_TITLE;
    build_options.cart_code = CORVANE_PROGRAM_CART_CODE;
#endif
#ifdef CORVANE_PROGRAM_BIOS_SHA1
    build_options.bios_sha1 = CORVANE_PROGRAM_BIOS_SHA1;
#endif
    const corvane::RunOptions& options = build_options;
    std::vector<std::string> arguments(argv, argv + argc);
    const bool launcher_start = argc == 1 || (argc == 2 && arguments[1] == "--launcher");
    if (launcher_start) {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::absolute(arguments[0], ec);
        if (!ec) std::filesystem::current_path(exe.parent_path(), ec);
    }
    if (game_launcher_preboot(arguments, options) != 0) return 0;
    if (corvane::help_requested(arguments)) {
        corvane::print_usage(stdout, arguments[0].c_str());
        return 0;
    }
    // Read before validation appends its own arguments, which would
    // otherwise complete a value option left without its value.
    std::string error;
    if (!corvane::check_user_arguments(arguments, options, &error)) {
        std::fprintf(stderr, "[corvane:runtime] %s\n", error.c_str());
        return 1;
    }
    if (corvane::game_validate_inputs(arguments, options) != 0) return 1;
    if (launcher_start) {
        arguments.push_back("--save");
        arguments.push_back(options.default_save_path ? options.default_save_path : "");
        arguments.push_back("--window");
    }
    corvane::runtime_set_dispatch_tables(kDispatchTable, kDispatchTableLen, kBiosDispatchTable,
                                         kBiosDispatchTableLen);

    GameThread game;
    for (std::string& a : arguments) game.argv.push_back(a.data());
    game.argv.push_back(nullptr);
    game.options = &options;
    // Guest calls nest as host calls: the game runs on a thread whose stack
    // is far bigger than any default.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kGuestStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_on_big_stack, &game) != 0) {
        pthread_attr_destroy(&attr);
        std::fprintf(stderr, "[corvane:runtime] cannot start the game thread\n");
        return 1;
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return game.result;
}
