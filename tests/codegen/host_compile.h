// Runs the host C/C++ compilers on emitted text inside a private temporary
// folder: argument vectors through posix_spawnp, never a shell. Used to prove
// that generated text compiles as C (gcc, tcc) and as C++ (g++) and to build
// overlay-style shared libraries that the tests load and run.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace cgt {

enum class Compiler { Gcc, Gxx, Tcc };

inline const char* compiler_name(Compiler c) {
    return c == Compiler::Gcc ? "gcc" : c == Compiler::Gxx ? "g++" : "tcc";
}

// Suites that run once per compiler: the values and the test-name suffix
// ("g++" is not a valid one).
inline constexpr Compiler kCompilers[] = {Compiler::Gcc, Compiler::Gxx, Compiler::Tcc};
inline constexpr auto kCompilerTestName = [](const auto& info) {
    return std::string(info.param == Compiler::Gxx ? "gxx" : compiler_name(info.param));
};

// A temporary folder removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "codegen_test_XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline bool program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    for (std::string dir; std::getline(ss, dir, ':');) {
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Exit code of the program, -1 when it could not be started; its standard
// output and error go to `log`.
inline int run_program(const std::vector<std::string>& args, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct CompileResult {
    bool ok = false;
    std::string log;
};

// Compiles `source` (written to dir/stem.c) into dir/stem.so when `shared`,
// else into an object file, with the include folders given.
inline CompileResult compile(Compiler c, const std::filesystem::path& dir, const std::string& stem,
                             const std::string& source, const std::vector<std::string>& includes,
                             bool shared) {
    const auto src = dir / (stem + ".c");
    std::ofstream(src) << source;
    const auto out = dir / (stem + (shared ? ".so" : ".o"));
    std::vector<std::string> args{compiler_name(c)};
    if (c == Compiler::Gxx) args.insert(args.end(), {"-x", "c++", "-std=gnu++17", "-fno-exceptions", "-fno-rtti"});
    if (c == Compiler::Gcc) args.push_back("-std=c99");
    if (c == Compiler::Gcc) args.push_back("-O1");
    if (c == Compiler::Gxx) args.push_back("-O2");
    for (const auto& inc : includes) args.push_back("-I" + inc);
    if (shared) {
        args.push_back("-shared");
        if (c != Compiler::Tcc) args.push_back("-fPIC");
    } else {
        args.push_back("-c");
    }
    args.insert(args.end(), {"-o", out.string(), src.string()});
    const auto log = dir / (stem + ".log");
    CompileResult r;
    r.ok = run_program(args, log) == 0;
    r.log = read_file(log);
    return r;
}

// A loaded shared library, closed on destruction.
class Library {
  public:
    explicit Library(const std::filesystem::path& p) : h_(dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (h_) dlclose(h_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return h_ != nullptr; }
    void* sym(const char* name) const { return h_ ? dlsym(h_, name) : nullptr; }

  private:
    void* h_;
};

// The overlay header the build generates from the runtime's contract.
inline std::string overlay_include_dir() {
    return std::string(CORVANE_BINARY_DIR) + "/overlay_toolchain/include";
}

}  // namespace cgt
