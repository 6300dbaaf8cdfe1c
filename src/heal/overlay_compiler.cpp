/*
 * Turns one guest function into a loaded native library, using a cache folder keyed by address,
 * code checksum and instruction set. overlay_compile_one emits C for the function, then loads an
 * existing cache entry or runs a compiler, records the result's digest and renames it into place.
 * Cached and fresh libraries pass through the same load_and_resolve checks before their entry is
 * handed out. The handle of a successful load passes to the caller, while a failed load closes its
 * own.
 */
#include "heal/overlay_compiler.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/env_switch.h"
#include "emitter/overlay_emitter.h"
#include "gba/digest.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/private_files.h"

namespace corvane {

namespace {

constexpr const char* kLibraryExt = ".so";
constexpr const char* kDigestExt = ".so.sha256";
constexpr const char* kHeaderName = "overlay_runtime_arm.h";
// The build's own copy of the overlay header, used when no toolchain folder
// sits beside the executable (a program run from its build tree).
#ifdef CORVANE_OVERLAY_INCLUDE_DIR
constexpr const char* kConfiguredIncludeDir = CORVANE_OVERLAY_INCLUDE_DIR;
#else
constexpr const char* kConfiguredIncludeDir = "";
#endif
constexpr const char* kDefaultCxx = "/usr/bin/g++";
constexpr uint32_t kDefaultTimeoutSeconds = 60;

bool is_file(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string exe_dir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminator and cuts long paths silently. A completely filled buffer may
    // hold a cut path, so it is treated as unknown.
    if (n <= 0 || size_t(n) >= sizeof buf) return {};
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    // An executable directly under the root keeps the slash as its folder instead of yielding an
    // empty string, which callers read as unknown.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string bundled_tcc_path() {
    const std::string dir = exe_dir();
    if (dir.empty()) return {};
    const std::string tcc = dir + "/overlay_toolchain/tcc/tcc";
    return is_file(tcc) && ::access(tcc.c_str(), X_OK) == 0 ? tcc : std::string();
}

// The folder whose overlay header the compile uses: the installed toolchain
// beside the executable, else the one the build configured. Nothing under
// the working folder is ever taken: it may belong to anyone.
bool overlay_include_dir(std::string* dir, std::string* error) {
    const std::string exe = exe_dir();
    const std::string installed = exe.empty() ? std::string() : exe + "/overlay_toolchain/include";
    if (!installed.empty() && is_file(installed + "/" + kHeaderName)) {
        *dir = installed;
        return true;
    }
    const std::string configured = kConfiguredIncludeDir;
    if (!configured.empty() && is_file(configured + "/" + kHeaderName)) {
        *dir = configured;
        return true;
    }
    *error = std::string("no overlay header: ") +
             (installed.empty() ? std::string("the executable's folder is unknown")
                                : installed + "/" + kHeaderName + " does not exist");
    return false;
}

std::vector<std::string> compile_command(HealBackend backend, const std::string& include_dir,
                                         const std::string& tmp, const std::string& src) {
    if (backend == HealBackend::Tcc) {
        std::string tcc;
        // The environment variable wins, then the copy beside the executable, and last the bare
        // name, whose lookup is left to the process launcher.
        if (env::on_when_nonempty("CORVANE_HEAL_TCC")) {
            tcc = env::value("CORVANE_HEAL_TCC");
        } else {
            tcc = bundled_tcc_path();
            if (tcc.empty()) tcc = "tcc";
        }
        return {tcc, "-shared", "-I" + include_dir, "-o", tmp, src};
    }
    const std::string cxx =
        env::on_when_nonempty("CORVANE_HEAL_CXX") ? env::value("CORVANE_HEAL_CXX") : kDefaultCxx;
    // The C text is compiled as C++, as the emitted template allows.
    return {cxx,      "-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-shared",
            "-fPIC",  "-I" + include_dir,    "-o",              tmp,         "-x",
            "c++",    src};
}

// Reads from the descriptor's current position to the end and retries interrupted reads. On
// failure, out keeps the bytes that arrived before the error.
bool read_fd(int fd, std::vector<uint8_t>* out) {
    out->clear();
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out->insert(out->end(), buf, buf + n);
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

std::string digest_path_of(const std::string& library) {
    // The library path must end in kLibraryExt, because its length is cut off unchecked: a.so
    // becomes a.so.sha256.
    return library.substr(0, library.size() - std::strlen(kLibraryExt)) + kDigestExt;
}

// The SHA-256 text recorded beside `library`, or empty with *why set.
std::string recorded_digest(const std::string& library, std::string* why) {
    const std::string path = digest_path_of(library);
    const int fd = platform::open_private_file(path, why);
    if (fd < 0) return {};
    std::vector<uint8_t> bytes;
    const bool ok = read_fd(fd, &bytes);
    ::close(fd);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The text is later compared as a string with a freshly computed digest, so only the exact
    // form is accepted: 64 lower-case hex digits, after trailing line ends are removed.
    if (!ok || text.size() != 64 || text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        *why = path + " holds no SHA-256 digest";
        return {};
    }
    return text;
}

void delete_entry(const std::string& library) {
    ::unlink(library.c_str());
    ::unlink(digest_path_of(library).c_str());
}

// Loads `path` when it is private and its digest matches, checks the
// overlay interface and resolves the entry of `address`.
bool load_and_resolve(const std::string& path, uint32_t address,
                      const GbaOverlayCallbacks* callbacks, void** handle_out, OverlayEntry* entry_out,
                      std::string* error) {
    std::string why;
    // The descriptor stays open until fstat below, so the bytes digested and the device and inode
    // numbers noted belong to the same file, even if the path is replaced meanwhile.
    const int fd = platform::open_private_file(path, &why);
    if (fd < 0) {
        if (error) *error = "refusing " + path + ": " + why;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!read_fd(fd, &bytes)) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const std::string want = recorded_digest(path, &why);
    if (want.empty()) {
        ::close(fd);
        if (error) *error = "refusing " + path + ": " + why;
        return false;
    }
    if (gba::sha256(bytes.data(), bytes.size()).hex() != want) {
        ::close(fd);
        // Removing both files clears the name, so a later call with compiling allowed can build
        // the entry again.
        delete_entry(path);
        if (error) *error = "digest mismatch in " + path + " — rejecting + deleting the cache entry";
        return false;
    }
    // The loader takes a path; the file it opened must be the one digested.
    // (Loading through /proc/self/fd would not do: the loader knows loaded
    // libraries by name, and descriptor numbers are reused.)
    struct stat digested {};
    ::fstat(fd, &digested);
    ::close(fd);
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of guest execution.
    // RTLD_LOCAL keeps the names that the libraries share, such as overlay_init, from resolving
    // across them.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        if (error) *error = "dlopen(" + path + ") failed: " + (e ? e : "unknown error");
        return false;
    }
    struct stat loaded {};
    if (::stat(path.c_str(), &loaded) != 0 || loaded.st_dev != digested.st_dev ||
        loaded.st_ino != digested.st_ino) {
        ::dlclose(h);
        if (error) *error = "refusing " + path + ": the file changed while it was being loaded";
        return false;
    }
    using AbiFn = uint32_t (*)(void);
    using InitFn = void (*)(const GbaOverlayCallbacks*);
    const auto abi = reinterpret_cast<AbiFn>(::dlsym(h, "overlay_abi"));
    // A library without the overlay_abi export counts as version 0. The version is checked before
    // overlay_init is called, because the callback table's layout must agree on both sides.
    const uint32_t version = abi ? abi() : 0;
    if (version != GBA_OVERLAY_ABI_VERSION) {
        if (error)
            *error = "ABI mismatch in " + path + " (dll=" + std::to_string(version) +
                     " runtime=" + std::to_string(GBA_OVERLAY_ABI_VERSION) +
                     ") — rejecting + deleting stale cache entry";
        ::dlclose(h);
        delete_entry(path);
        return false;
    }
    const auto init = reinterpret_cast<InitFn>(::dlsym(h, "overlay_init"));
    if (!init) {
        if (error) *error = "no overlay_init in " + path;
        ::dlclose(h);
        return false;
    }
    // The callbacks are handed over before the entry is returned, so the function cannot be run
    // without them.
    init(callbacks);
    char name[24];
    // The export name has eight upper-case hex digits: address 0x0300ABCD looks up func_0300ABCD.
    std::snprintf(name, sizeof name, "func_%08X", address);
    const auto entry = reinterpret_cast<OverlayEntry>(::dlsym(h, name));
    if (!entry) {
        if (error) *error = std::string("no ") + name + " export in " + path;
        ::dlclose(h);
        return false;
    }
    *handle_out = h;
    *entry_out = entry;
    return true;
}

// Records the digest of the freshly compiled `tmp` for `library`.
bool record_digest(const std::string& tmp, const std::string& library, std::string* error) {
    // The compiler created the file with the process's umask; the cache
    // admits only files no one else may write.
    if (::chmod(tmp.c_str(), 0600) != 0) {
        if (error) *error = "cannot restrict " + tmp + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    const int fd = platform::open_private_file(tmp, &why);
    if (fd < 0) {
        if (error) *error = why;
        return false;
    }
    std::vector<uint8_t> bytes;
    const bool ok = read_fd(fd, &bytes);
    ::close(fd);
    if (!ok) {
        if (error) *error = "cannot read " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = gba::sha256(bytes.data(), bytes.size()).hex() + "\n";
    // The digest is filed under the final library name although the bytes were read from the
    // temporary file, since the rename that follows does not change the contents.
    const platform::FileReplaceResult r = platform::replace_file(
        digest_path_of(library), text.data(), text.size(), platform::Durability::Rename);
    if (!r.ok()) {
        if (error) *error = "cannot write " + digest_path_of(library) + ": " + r.reason();
        return false;
    }
    return true;
}

}  // namespace

const char* heal_backend_name(HealBackend backend) {
    return backend == HealBackend::Tcc ? "tcc" : "gcc";
}

bool overlay_bundled_tcc_available() { return !bundled_tcc_path().empty(); }

std::string overlay_name(uint32_t address, uint32_t crc, bool thumb) {
    char name[32];
    // Address 0x03001234 with checksum 0x89ABCDEF in Thumb state gives 03001234_89ABCDEF_t. With
    // the checksum in the name, different code later placed at the same address gets its own
    // entry.
    std::snprintf(name, sizeof name, "%08X_%08X_%c", address, crc, thumb ? 't' : 'a');
    return name;
}

uint32_t overlay_compile_timeout_ms() {
    const char* v = env::value("CORVANE_HEAL_COMPILE_TIMEOUT");
    uint32_t seconds = kDefaultTimeoutSeconds;
    if (v && *v) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(v, &end, 10);
        // The whole text must be a number from 1 to 86400, otherwise the default stays: 90 gives
        // 90000 ms, but 90s gives 60000. The upper limit also keeps the multiplication within 32
        // bits.
        if (*end == '\0' && n > 0 && n <= 86400) seconds = uint32_t(n);
    }
    return seconds * 1000u;
}

bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir,
                         const GbaOverlayCallbacks* callbacks, bool allow_compile,
                         HealBackend backend, OverlayCompiled* out, std::string* error) {
    // Callers may pass a null error. The result is always false, so each check can return it
    // directly.
    const auto fail = [error](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    // A non-empty ram_copy takes precedence over the image pointer, and the size must come from
    // the same source.
    const uint8_t* image = item.ram_copy.empty() ? item.image : item.ram_copy.data();
    const uint64_t size = item.ram_copy.empty() ? item.size : item.ram_copy.size();
    if (!image || size == 0) return fail("no code image for the overlay function");
    // Testing against base first keeps the subtraction from wrapping. With base 0x03000000 and
    // size 0x100, address 0x03000100 is already outside.
    if (item.address < item.base || item.address - item.base >= size)
        return fail("overlay PC is outside the supplied code image");
    uint32_t end = 0;
    const std::string text = emit_overlay_c(item.address, item.thumb, image, size, item.base, &end);
    if (text.empty() || item.address >= end) return fail("function finder found no entry at the miss PC");
    // The end address is exclusive, so a function may finish exactly at the end of the image. This
    // check must precede the checksum, which reads up to that address.
    if (end - item.base > size) return fail("overlay function extends past the supplied code image");
    // Only the function's own bytes are covered, so changes elsewhere in the image still find the
    // same entry. With base 0x03000000, address 0x03000010 and end 0x03000050, it covers 0x40
    // bytes from offset 0x10.
    const uint32_t crc = gba::crc32(image + (item.address - item.base), end - item.address);
    const std::string stem = cache_dir + "/" + overlay_name(item.address, crc, item.thumb);
    const std::string library = stem + kLibraryExt;

    // The output is filled only here, after a successful load, so a failed call leaves it as it
    // was.
    const auto finish = [&](void* handle, OverlayEntry entry) {
        out->address = item.address;
        out->thumb = item.thumb;
        out->crc = crc;
        out->end = end;
        out->library = handle;
        out->entry = entry;
        return true;
    };
    void* handle = nullptr;
    OverlayEntry entry = nullptr;
    struct stat st;
    // lstat does not follow links, so even a dangling link counts as an entry and is left to the
    // loading checks. An entry that fails them ends this call without compiling, even if it was
    // deleted.
    if (::lstat(library.c_str(), &st) == 0) {
        if (!load_and_resolve(library, item.address, callbacks, &handle, &entry, error)) return false;
        return finish(handle, entry);
    }
    // A load-only call stops here, before any file is written or process started.
    if (!allow_compile) return fail("no cached DLL (load-only)");

    std::string include_dir;
    std::string why;
    if (!overlay_include_dir(&include_dir, &why)) return fail(why);
    const std::string src = stem + ".c";
    {
        std::ofstream f(src, std::ios::binary | std::ios::trunc);
        f << text;
        // Flushing reports a failed write, such as on a full disk, before the compiler starts.
        // Leaving the block closes the file.
        if (!f.flush()) return fail("cannot write " + src);
    }
    // The compiler writes to a temporary name in the same folder, so an unfinished library is
    // never found under the cache name and a plain rename can publish it.
    const std::string tmp = library + ".tmp";
    const std::string log = stem + ".log";
    const std::vector<std::string> argv = compile_command(backend, include_dir, tmp, src);
    const uint32_t timeout_ms = overlay_compile_timeout_ms();
    const platform::LoggedRun run = platform::run_logged(argv, log, timeout_ms);
    const std::string name = heal_backend_name(backend);
    if (run.timed_out) {
        ::unlink(tmp.c_str());
        return fail(name + " timed out after " + std::to_string(timeout_ms / 1000) +
                    " s compiling " + src + " — killed; see " + log);
    }
    if (!run.started || run.exit_status != 0) {
        ::unlink(tmp.c_str());
        return fail(name + " exit " + std::to_string(run.exit_status) + " compiling " + src +
                    (run.started ? std::string() : " (" + run.error + ")") + " — see " + log);
    }
    // A zero exit status alone does not prove that an output file exists.
    if (::lstat(tmp.c_str(), &st) != 0)
        return fail(name + " wrote no library compiling " + src + " — see " + log);
    // The digest goes first because a library without one is refused. If the process stops between
    // the two steps, only a digest remains; the next call finds no library and can compile again.
    if (!record_digest(tmp, library, error)) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), library.c_str()) != 0) {
        // The error number is saved before lstat can overwrite it. If a library nevertheless
        // stands under the final name, the temporary file is dropped and that library is tried
        // instead.
        const int e = errno;
        if (::lstat(library.c_str(), &st) != 0)
            return fail("rename " + tmp + " -> " + library + " failed: " + std::strerror(e));
        ::unlink(tmp.c_str());
    }
    if (!load_and_resolve(library, item.address, callbacks, &handle, &entry, error)) return false;
    return finish(handle, entry);
}

}  // namespace corvane
