/*
 * Turns guest images into one shared library: each image is translated to C text in its own
 * subfolder, and a single compiler command then builds and links all of the text. The cartridge
 * goes first and the BIOS, when there is one, second; both append their .c paths to one source
 * list, which becomes part of the command line. The first failing step ends the build with its
 * reason in the error string, and the library path is set only after the compiler has succeeded.
 */
#include "translated_module.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "generator.h"

extern char** environ;

namespace corvane::diffcheck {

namespace fs = std::filesystem;

namespace {

bool translate(const std::vector<uint8_t>& image, const gen::GenConfig& config, gen::ImageKind kind,
               const std::string& label, const std::string& dir, void (*edit)(std::string&),
               std::vector<std::string>& sources, std::string& error) {
    gen::GenOptions opt;
    opt.kind = kind;
    opt.image_label = label;
    gen::Translation t;
    if (!gen::build_translation(image, config, opt, t, error)) return false;
    if (edit) {
        // Only unit files go through the edit, and before they are written, so the compiler sees
        // the edited text while the header and tables stay as generated.
        for (gen::GeneratedFile& f : t.files)
            if (f.name.find("_unit_") != std::string::npos) edit(f.text);
    }
    gen::WriteReport report;
    if (!gen::write_translation(t, kind, dir, report, error)) return false;
    // Headers are written too but not listed: the .c files include them by quoted name from the
    // same folder.
    for (const gen::GeneratedFile& f : t.files)
        if (f.name.size() > 2 && f.name.compare(f.name.size() - 2, 2, ".c") == 0)
            sources.push_back((fs::path(dir) / f.name).string());
    return true;
}

// Runs a program with an argument vector (never through a shell) and waits.
bool run_program(const std::vector<std::string>& argv, std::string& error) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, so the message is made from
    // rc.
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs; only other errors end it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "cannot wait for " + argv[0];
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = argv[0] + " failed on the generated code (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::string make_work_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-diffcheck-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}

bool build_translated_module(const ModuleRequest& req, TranslatedModule& out, std::string& error) {
    std::vector<std::string> sources;
    const std::string cart_dir = (fs::path(req.work_dir) / "cart").string();
    const std::string bios_dir = (fs::path(req.work_dir) / "bios").string();
    if (!translate(req.rom, req.cart_config, gen::ImageKind::Cart, req.cart_label, cart_dir, req.edit_cart_unit, sources, error)) {
        error = "cartridge: " + error;
        return false;
    }
    if (!req.bios.empty() &&
        !translate(req.bios, req.bios_config, gen::ImageKind::Bios, req.bios_label, bios_dir, nullptr, sources, error)) {
        error = "BIOS: " + error;
        return false;
    }
    const std::string lib = (fs::path(req.work_dir) / "translated.so").string();
    const fs::path rt(req.runtime_lib);
    std::string rt_name = rt.stem().string();
    // The -l option takes the bare name: /x/libfoo.so gives the stem libfoo, then -lfoo, with -L/x
    // as its folder.
    if (rt_name.rfind("lib", 0) == 0) rt_name = rt_name.substr(3);
    std::vector<std::string> argv = {req.compiler, "-shared", "-fPIC", "-O1", "-w", "-fwrapv",
                                     "-fno-strict-aliasing", "-DCORVANE_RUNTIME_INLINE", "-I",
                                     req.include_dir, "-o", lib};
    // Sources precede the library because linkers may resolve arguments in order.
    argv.insert(argv.end(), sources.begin(), sources.end());
    argv.push_back("-L" + rt.parent_path().string());
    // The rpath lets the loader find the runtime library in that same folder when the result is
    // loaded.
    argv.push_back("-Wl,-rpath," + rt.parent_path().string());
    argv.push_back("-l" + rt_name);
    if (!run_program(argv, error)) return false;
    out.library = lib;
    return true;
}

}  // namespace corvane::diffcheck
