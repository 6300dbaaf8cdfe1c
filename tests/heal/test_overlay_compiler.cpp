// One overlay compiled for real, loaded, checked and run against the
// runtime, with each compiler; and every way a compile or a cached library
// can be unusable: the reason comes back and nothing untrusted is loaded.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "emitter/overlay_emitter.h"
#include "gba/digest.h"
#include "heal/heal_fixture.h"
#include "platform/private_files.h"

namespace {

namespace fs = std::filesystem;
using namespace heal_test;
using corvane::OverlayCompiled;
using corvane::OverlayWorkItem;

// Drives the overlay compile call directly, without the loader or its worker, and compares error
// texts, cache files and guest state with exact expectations. The callback table hands a library
// the addresses of the runtime's own globals and entry points, so a library called through its
// entry changes the same registers, bus and counters that the assertions read. A test starts from
// the Compile fixture, which ties a private cache folder to a machine and a cleared environment,
// and derives expected file names independently through stem(). Tests that need a fresh compile
// remove the library first, because a usable cached one would be loaded instead.
GbaOverlayCallbacks runtime_callbacks() {
    GbaOverlayCallbacks cb{};
    cb.version = GBA_OVERLAY_ABI_VERSION;
#define T_DATA(type, slot, global) cb.slot = &global;
#define T_FN(ret, name, entry, params, args) cb.name = &entry;
    GBA_OVERLAY_SLOTS(T_DATA, T_FN)
#undef T_DATA
#undef T_FN
    return cb;
}

// The temporary folder is declared before the path built from it, and members are destroyed in
// reverse order. The environment is therefore put back first and the folder goes last, after the
// machine has shut down.
struct Compile {
    TempDir tmp;
    std::string dir = tmp / "cache";
    Machine m;
    GbaOverlayCallbacks cb = runtime_callbacks();
    HealEnv env;

    Compile() {
        // A new folder gets its mode from the umask, so 0700 is then set explicitly and the tests
        // do not depend on the umask they run under.
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all);
    }

    // The item points into the machine's image, so it may only be used while this fixture lives.
    OverlayWorkItem item(uint32_t pc = kFn, bool thumb = true) const {
        OverlayWorkItem it;
        it.address = pc;
        it.thumb = thumb;
        it.image = m.image.data();
        it.size = m.image.size();
        it.base = m.image.base;
        return it;
    }
    // The cache stem of the function at `pc`, from its emitted extent.
    std::string stem(uint32_t pc = kFn, bool thumb = true) const {
        // The emitted text is thrown away; only the extent it reports is wanted. The checksum
        // covers the bytes from pc up to end, found at pc minus the base: for kFn that is offset
        // 0x100000. The pc has to start a function the emitter finds, because the length is taken
        // as end - pc.
        uint32_t end = 0;
        corvane::emit_overlay_c(pc, thumb, m.image.data(), m.image.size(), m.image.base, &end);
        const uint32_t crc = gba::crc32(m.image.data() + (pc - m.image.base), end - pc);
        return dir + "/" + corvane::overlay_name(pc, crc, thumb);
    }
    // With allow false the call is load-only: it may use a cached library but does not start a
    // compiler.
    bool run(corvane::HealBackend b, OverlayCompiled* out, std::string* error, bool allow = true,
             uint32_t pc = kFn, bool thumb = true) {
        return corvane::overlay_compile_one(item(pc, thumb), dir, &cb, allow, b, out, error);
    }
};

// Gives the hex text that the digest file next to a library holds, without the newline that
// follows it there.
std::string sha256_of_file(const std::string& path) {
    const std::string bytes = read_text(path);
    return gba::sha256(bytes.data(), bytes.size()).hex();
}

class OverlayCompile : public ::testing::TestWithParam<Cc> {};

TEST_P(OverlayCompile, BuildsLoadsChecksAndRunsAgainstTheRuntime) {
    if (!compiler_installed(GetParam())) GTEST_SKIP() << backend_env(GetParam()) << " not installed";
    Compile c;
    const corvane::HealBackend b = backend_of(GetParam());
    OverlayCompiled out;
    std::string error;
    ASSERT_TRUE(c.run(b, &out, &error)) << error;
    const std::string stem = c.stem();
    EXPECT_EQ(out.address, kFn);
    EXPECT_TRUE(out.thumb);
    // The checksum returned by the compile must lead to the same name that stem() worked out on
    // its own.
    EXPECT_EQ(c.dir + "/" + corvane::overlay_name(kFn, out.crc, true), stem);
    EXPECT_GT(out.end, kFn);
    ASSERT_NE(out.entry, nullptr);
    for (const char* ext : {".c", ".log", ".so", ".so.sha256"}) EXPECT_TRUE(fs::exists(stem + ext)) << ext;
    // The temporary output name must be gone once the library has its final name.
    EXPECT_FALSE(fs::exists(stem + ".so.tmp"));
    EXPECT_EQ(mode_of(stem + ".so"), 0600u);
    EXPECT_EQ(read_text(stem + ".so.sha256"), sha256_of_file(stem + ".so") + "\n");

    // Run like a dispatched function: the callee and the code after the
    // call have no code and are bridged.
    c.m.bus->store32(kData, 0x10);
    // The entry is called directly here, so the set-up that Machine::call would do is repeated by
    // hand: r2 as the data pointer, the Thumb bit, and the same return address in the link
    // register and on the call-return stack.
    g_cpu.R[2] = kData;
    g_cpu.R[14] = 0x08000AB0;
    g_cpu.cpsr |= 0x20u;
    runtime_call_push_return(0x08000AB0);
    const uint64_t cycles = g_runtime_cycles;
    out.entry();
    expect_fn_effect(*c.m.bus);
    EXPECT_EQ(g_cpu.R[15], 0x08000AB0u) << "returned through its caller's return address";
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    // kFn has no miss because it never went through dispatch. Its callee and its return site did,
    // once each.
    EXPECT_EQ(corvane::self_heal_misses().count(kFn), 0u);
    EXPECT_EQ(corvane::self_heal_misses().count(kCallee), 1u);
    EXPECT_EQ(corvane::self_heal_misses().count(kCont), 1u);
    // Two instructions of the callee (movs, bx) and two at the return site (add, pop) are
    // interpreted; the body of kFn adds none.
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 2u + 2u);
    EXPECT_GT(g_runtime_cycles, cycles);

    // Cached: used in both modes without a compiler, which is gone now.
    test_support::EnvGuard tcc("CORVANE_HEAL_TCC", "/nonexistent/tcc");
    test_support::EnvGuard cxx("CORVANE_HEAL_CXX", "/nonexistent/g++");
    // Load-only comes first, then a run that may compile. With both compiler paths pointing
    // nowhere, success in the second can only come from the cache.
    for (const bool allow : {false, true}) {
        OverlayCompiled again;
        ASSERT_TRUE(c.run(b, &again, &error, allow)) << error;
        EXPECT_EQ(again.crc, out.crc);
        EXPECT_NE(again.entry, nullptr);
    }
}

TEST_P(OverlayCompile, ArmAndThumbAtOneAddressAreTwoOverlays) {
    if (!compiler_installed(GetParam())) GTEST_SKIP() << backend_env(GetParam()) << " not installed";
    Compile c;
    const corvane::HealBackend b = backend_of(GetParam());
    for (const bool thumb : {false, true}) {
        OverlayCompiled out;
        std::string error;
        ASSERT_TRUE(c.run(b, &out, &error, true, kDual, thumb)) << error;
        const std::string stem = c.stem(kDual, thumb);
        // The last letter of the name tells the instruction sets apart, so two libraries for one
        // address do not overwrite each other.
        EXPECT_EQ(stem.back(), thumb ? 't' : 'a');
        EXPECT_TRUE(fs::exists(stem + ".so"));
        // Starting from 0x1F keeps the N flag clear. The first ARM word at kDual is a load
        // conditional on N, so with N set it would run instead of being skipped on the way to r0
        // := 2.
        g_cpu.cpsr = 0x1F | (thumb ? 0x20u : 0u);
        g_cpu.R[14] = 0x08000AB0;
        runtime_call_push_return(0x08000AB0);
        out.entry();
        EXPECT_EQ(g_cpu.R[0], thumb ? 1u : 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayCompile, ::testing::Values(Cc::Tcc, Cc::Gcc), kCcName);

TEST(OverlayCompileInput, RequestsThatCannotBeBuiltSayWhy) {
    Compile c;
    struct Case {
        const char* what;
        OverlayWorkItem item;
        bool allow;
        const char* error;
    };
    OverlayWorkItem no_image = c.item();
    no_image.image = nullptr;
    // Sixteen bytes below the base 0x08000000. The next case is the other edge, base plus size,
    // the first address that is no longer in the image.
    OverlayWorkItem below = c.item(0x07FFFFF0);
    OverlayWorkItem past = c.item(0x08000000 + 0x110000);
    OverlayWorkItem undefined = c.item(0x08100800);  // the image's fill
    const Case cases[] = {
        {"no image", no_image, true, "no code image for the overlay function"},
        {"below the image", below, true, "overlay PC is outside the supplied code image"},
        {"past the image", past, true, "overlay PC is outside the supplied code image"},
        {"no function", undefined, true, "function finder found no entry at the miss PC"},
        {"not cached", c.item(), false, "no cached DLL (load-only)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OverlayCompiled out;
        // A marker value, so that a failed request writing to its result would show.
        out.address = 0xABCD;
        std::string error;
        // Called without the fixture's run(), since the items differ in more than their address.
        // No installed tcc is needed, as these requests are turned down before a compiler has any
        // part in them.
        EXPECT_FALSE(corvane::overlay_compile_one(k.item, c.dir, &c.cb, k.allow, corvane::HealBackend::Tcc,
                                                  &out, &error));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(out.address, 0xABCDu) << "the result is untouched";
    }
    EXPECT_TRUE(fs::is_empty(c.dir)) << "nothing is written for a request that cannot be built";
}

// The installed compiler of either kind, for the tests that only need one.
corvane::HealBackend any_backend() {
    return compiler_installed(Cc::Tcc) ? corvane::HealBackend::Tcc : corvane::HealBackend::Gcc;
}

TEST(OverlayCompileTrust, CachedLibrariesLoadOnlyWhenPrivateAndUnchanged) {
    Compile c;
    const corvane::HealBackend b = any_backend();
    const std::string so = c.stem() + ".so";
    const std::string digest = c.stem() + ".so.sha256";
    // Removing the library forces a real compile, which also renews the digest file. Each step
    // below thus starts from a good pair and spoils one thing. The ASSERT leaves only this lambda,
    // not the test.
    const auto build = [&] {
        fs::remove(so);
        OverlayCompiled out;
        std::string error;
        ASSERT_TRUE(c.run(b, &out, &error)) << error;
    };
    // Load-only, so an entry that is refused cannot be hidden by a successful rebuild. It uses
    // EXPECT because an ASSERT is not allowed in a function that returns a value.
    const auto load_error = [&] {
        OverlayCompiled out;
        std::string error;
        EXPECT_FALSE(c.run(b, &out, &error, false));
        return error;
    };

    build();
    {
        // Opening for both reading and writing keeps the contents; writing alone would truncate
        // the file. One byte changes and the length stays the same.
        std::fstream f(so, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x40);
        f.put('\x5A');
    }
    EXPECT_EQ(load_error(), "digest mismatch in " + so + " — rejecting + deleting the cache entry");
    // A mismatch removes the library and its digest together, unlike the refusals below, which
    // leave the library in place.
    EXPECT_FALSE(fs::exists(so));
    EXPECT_FALSE(fs::exists(digest));

    build();
    fs::remove(digest);
    EXPECT_EQ(load_error(), "refusing " + so + ": cannot open " + digest + ": No such file or directory");
    EXPECT_TRUE(fs::exists(so)) << "a library without its digest is left alone";

    build();
    // This time the library is intact and the digest is wrong, though it has the right length and
    // form. The outcome is the same as for a changed library.
    std::ofstream(digest) << std::string(64, '0') << "\n";
    EXPECT_EQ(load_error(), "digest mismatch in " + so + " — rejecting + deleting the cache entry");

    build();
    ::chmod(so.c_str(), 0666);
    // The digest still matches here, so the mode alone causes the refusal.
    EXPECT_EQ(load_error(), "refusing " + so + ": " + so + " is writable by others (mode 0666)");

    // A link in place of the library, to a perfectly good copy elsewhere.
    ::chmod(so.c_str(), 0600);
    // The mode is back at 0600 before the copy is made and the digest beside the link still fits
    // the contents, which leaves the link as the only thing wrong. The expected text is that of
    // ELOOP, which Linux gives when a link is opened with O_NOFOLLOW.
    const std::string elsewhere = c.tmp / "elsewhere.so";
    fs::copy_file(so, elsewhere);
    fs::remove(so);
    fs::create_symlink(elsewhere, so);
    EXPECT_EQ(load_error(), "refusing " + so + ": cannot open " + so + ": Too many levels of symbolic links");
}

// Builds `source` into the cache under the name of the function at kFn,
// with a matching digest, so that only its interface is wrong.
void plant_library(const Compile& c, const std::string& source) {
    // The mode and the digest are made right as well, because those checks would otherwise refuse
    // the library before its exports were looked at.
    const std::string stem = c.stem();
    const std::string src = c.tmp.write("planted.c", source);
    const auto run = corvane::platform::run_logged(
        {"gcc", "-shared", "-fPIC", "-o", stem + ".so", src}, c.tmp / "planted.log", 60000);
    ASSERT_EQ(run.exit_status, 0) << read_text(c.tmp / "planted.log");
    ::chmod((stem + ".so").c_str(), 0600);
    std::ofstream(stem + ".so.sha256") << sha256_of_file(stem + ".so") << "\n";
}

TEST(OverlayCompileTrust, LibrariesWithoutTheOverlayInterfaceAreRejected) {
    // The planted sources are C and are built with gcc, while compiler_installed looks for g++, so
    // gcc is searched for separately.
    if (corvane::platform::find_on_path("gcc").empty()) GTEST_SKIP() << "gcc not installed";
    Compile c;
    const std::string so = c.stem() + ".so";
    struct Case {
        const char* source;
        std::string error;
        bool deleted;
    };
    // Only an ABI mismatch deletes the entry. A library with no overlay_abi at all counts as
    // version 0 and is treated the same way, while one that lacks another export is reported and
    // kept.
    const std::string wrong_abi = " — rejecting + deleting stale cache entry";
    const Case cases[] = {
        {"unsigned overlay_abi(void) { return 4; }\n"
         "void overlay_init(const void* t) { (void)t; }\nvoid func_08100000(void) {}\n",
         "ABI mismatch in " + so + " (dll=4 runtime=5)" + wrong_abi, true},
        {"void overlay_init(const void* t) { (void)t; }\nvoid func_08100000(void) {}\n",
         "ABI mismatch in " + so + " (dll=0 runtime=5)" + wrong_abi, true},
        {"unsigned overlay_abi(void) { return 5; }\nvoid func_08100000(void) {}\n",
         "no overlay_init in " + so, false},
        {"unsigned overlay_abi(void) { return 5; }\nvoid overlay_init(const void* t) { (void)t; }\n"
         "void func_08100002(void) {}\n",
         "no func_08100000 export in " + so, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error);
        plant_library(c, k.source);
        OverlayCompiled out;
        std::string error;
        EXPECT_FALSE(c.run(corvane::HealBackend::Gcc, &out, &error, false));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(fs::exists(so), !k.deleted);
        // The cases that keep the library would otherwise leave it lying in the cache for the next
        // one.
        fs::remove(so);
    }
}

// The expected error is compared as a prefix, since the rest of a dlopen message is worded by the
// dynamic linker.
struct FailingCompiler {
    const char* what;
    std::string body;  // of the shell script that stands in for tcc
    std::string error;
};

TEST(OverlayCompileFailures, ACompilerThatMisbehavesIsReportedAndLeavesNoLibrary) {
    Compile c;
    const std::string stem = c.stem();
    const std::string see = " — see " + stem + ".log";
    // The script's own output path, whatever its position among the arguments.
    const std::string out_arg =
        "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && o=\"$2\"; shift; done; ";
    const FailingCompiler cases[] = {
        {"fails", "echo 'broken overlay' >&2; exit 3", "tcc exit 3 compiling " + stem + ".c" + see},
        {"writes nothing", "exit 0", "tcc wrote no library compiling " + stem + ".c" + see},
        {"writes a non-library", out_arg + "echo junk > \"$o\"; exit 0", "dlopen(" + stem + ".so) failed: "},
        {"hangs", "touch '" + (c.tmp / "started") + "'; sleep 30; exit 0",
         "tcc timed out after 1 s compiling " + stem + ".c — killed; see " + stem + ".log"},
    };
    // The hanging script sleeps 30 s. With a limit of 1 s, finishing within the 10 s checked below
    // shows that it was killed and not waited for.
    test_support::EnvGuard timeout("CORVANE_HEAL_COMPILE_TIMEOUT", "1");
    for (const FailingCompiler& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(stem + ".so");
        // Scoped to one pass of the loop, so the variable is restored before the next script is
        // set.
        test_support::EnvGuard tcc("CORVANE_HEAL_TCC", fake_compiler(c.tmp, "tcc.sh", k.body).c_str());
        OverlayCompiled out;
        std::string error;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.run(corvane::HealBackend::Tcc, &out, &error));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_EQ(error.substr(0, k.error.size()), k.error) << error;
        // The C source stays behind after a failure, for reading together with the log.
        EXPECT_TRUE(fs::exists(stem + ".c"));
        EXPECT_FALSE(fs::exists(stem + ".so.tmp"));
    }

    // A compiler that does not exist: the exit text with -1 and why.
    fs::remove(stem + ".so");
    test_support::EnvGuard tcc("CORVANE_HEAL_TCC", "/nonexistent/tcc");
    OverlayCompiled out;
    std::string error;
    EXPECT_FALSE(c.run(corvane::HealBackend::Tcc, &out, &error));
    EXPECT_EQ(error, "tcc exit -1 compiling " + stem + ".c (/nonexistent/tcc: No such file or directory)" + see);
    // The reason is in the error text, and the log exists but is empty because no compiler ran to
    // write to it.
    EXPECT_EQ(read_text(stem + ".log"), "");
    EXPECT_FALSE(fs::exists(stem + ".so.tmp"));
    test_support::EnvGuard cxx("CORVANE_HEAL_CXX", "/nonexistent/g++");
    EXPECT_FALSE(c.run(corvane::HealBackend::Gcc, &out, &error));
    // "gcc exit -1 compiling " is 22 characters, and the first 10 of the stem make 32.
    EXPECT_EQ(error.substr(0, 32), "gcc exit -1 compiling " + stem.substr(0, 10));
}

TEST(OverlayCompileFailures, TheFailingCompilersOutputGoesToTheLog) {
    Compile c;
    test_support::EnvGuard tcc("CORVANE_HEAL_TCC",
                               fake_compiler(c.tmp, "tcc.sh", "echo out; echo err >&2; exit 1").c_str());
    OverlayCompiled out;
    std::string error;
    EXPECT_FALSE(c.run(corvane::HealBackend::Tcc, &out, &error));
    // Standard output and standard error share one log, in the order they were written.
    EXPECT_EQ(read_text(c.stem() + ".log"), "out\nerr\n");
}

TEST(OverlayCompileInput, AnOverlayHeaderUnderTheWorkingFolderIsNotUsed) {
    if (!compiler_installed(Cc::Tcc)) GTEST_SKIP() << "tcc not installed";
    Compile c;
    // A planted source tree under the working folder whose header breaks
    // every compile that would include it.
    for (const char* sub : {"corvane/src/runtime/", "corvane/src/armv4t/", ""})
        (void)c.tmp.write(std::string("work/") + sub + "overlay_runtime_arm.h", "#error planted header\n");
    // The working folder belongs to the whole process. It is put back before the result is
    // checked, so that a failed compile does not leave later tests in a folder about to be
    // removed.
    const fs::path old = fs::current_path();
    fs::current_path(c.tmp / "work");
    OverlayCompiled out;
    std::string error;
    const bool ok = c.run(corvane::HealBackend::Tcc, &out, &error);
    fs::current_path(old);
    EXPECT_TRUE(ok) << error;
}

}  // namespace
