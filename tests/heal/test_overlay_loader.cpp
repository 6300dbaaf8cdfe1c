// The overlay loader on the runtime: whether overlays are on, the private
// cache folder, background compiles that take over from the bridge, the
// warm start from the cache, and failures that leave the game running on
// the bridge, each reported once.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "heal/heal_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace heal_test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Runs the loader as a game session would: start-up prints a status line, a guest call that misses
// is bridged and its function queued, and draining installs what the worker has built. Tests
// follow this through the status line, the counters, the per-overlay call counts and the
// interpreter's instruction count, which together tell whether native code or the bridge ran. The
// environment has to be set before start-up, since that is where the switches and the cache folder
// are decided. Loader state is shared by the process, so each Machine shuts the loader down when
// it is destroyed.
constexpr const char* kSha1 = "0123456789abcdef0123456789abcdef01234567";

// Start-up with the cache in `base`; returns its status line.
std::string init_loader(const std::string& base) {
    // The status line goes to standard output, so it is captured around the start-up call and
    // handed back for comparison.
    CaptureStdout();
    corvane::overlay_loader_init(base, kSha1, nullptr);
    return GetCapturedStdout();
}

// Folders below the base run from the image digest to the backend, the platform and the interface
// version, so libraries built for one combination are not looked up for another. For tcc the path
// ends in /tcc/linux-x64/abi5-ram3.
std::string cache_dir(const std::string& base, const char* backend) {
    return base + "/" + kSha1 + "/" + backend + "/linux-x64/abi5-ram3";
}

TEST(OverlayLoader, OffByDefaultAndEveryMissIsBridged) {
    HealEnv env;
    TempDir tmp;
    Machine m;
    EXPECT_EQ(init_loader(tmp / "cache"),
              "self_heal_recompile=DISABLED (build default - pure Stage-1 interpreter bridge this session)\n");
    EXPECT_FALSE(corvane::overlay_request_compile(kFn, true));
    m.bus->store32(kData, 0x10);
    g_cpu.R[2] = kData;
    // The miss may be reported on standard error; the text does not matter here and is dropped.
    CaptureStderr();
    m.call(kFn, true);
    GetCapturedStderr();
    expect_fn_effect(*m.bus);
    const corvane::OverlayCounters c = corvane::overlay_counters();
    // The counters are unsigned, so a sum of zero means that each of them is zero.
    EXPECT_EQ(c.healed_native + c.native_calls + c.inflight + c.failed, 0u);
    // This flag stays set for the rest of the process once overlays have been on, so the check
    // relies on no earlier test having enabled them.
    EXPECT_FALSE(corvane::overlay_was_enabled());
    EXPECT_FALSE(corvane::overlay_enabled());
    EXPECT_FALSE(fs::exists(tmp / "cache")) << "no cache folder without overlays";
}

TEST(OverlayLoader, TheSwitchesDecide) {
    struct Case {
        const char* recompile;
        const char* strict;
        const char* line;  // start of the status line
    };
    // Only the exact spellings 0, false and off disable recompiling: "False" and "00" leave it on,
    // and an empty value counts as unset. Strict mode stays off for an empty value, "0" and "0x",
    // and comes on for "1" and "yes". When it is on it wins over a recompile switch of 1.
    const Case cases[] = {
        {"0", nullptr, "self_heal_recompile=DISABLED (CORVANE_SELFHEAL_RECOMPILE=0 - "},
        {"false", nullptr, "self_heal_recompile=DISABLED (CORVANE_SELFHEAL_RECOMPILE=0 - "},
        {"off", nullptr, "self_heal_recompile=DISABLED (CORVANE_SELFHEAL_RECOMPILE=0 - "},
        {"", nullptr, "self_heal_recompile=DISABLED (build default - "},
        {"00", nullptr, "self_heal_recompile=ENABLED backend="},
        {"1", nullptr, "self_heal_recompile=ENABLED backend="},
        {"False", nullptr, "self_heal_recompile=ENABLED backend="},
        {"OFF", "0", "self_heal_recompile=ENABLED backend="},
        {"1", "0x", "self_heal_recompile=ENABLED backend="},
        {"1", "", "self_heal_recompile=ENABLED backend="},
        {"1", "1", "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED "
                   "interpreter_bridge=ABORT\n"},
        {"1", "yes", "strict_static=ENABLED "},
    };
    for (const Case& k : cases) {
        // The null check matters, as a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(k.recompile) + " / " + (k.strict ? k.strict : "(unset)"));
        // Built anew for each case, which clears the switches the previous case set. The two under
        // test are then set before start-up reads them.
        HealEnv env;
        env.recompile.set(k.recompile);
        env.strict.set(k.strict);
        TempDir tmp;
        Machine m;
        const std::string line = init_loader(tmp / "cache");
        EXPECT_EQ(line.substr(0, std::strlen(k.line)), k.line) << line;
        // The search text includes "backend" because the strict line also contains "=ENABLED",
        // though overlays are off there.
        const bool on = std::string(k.line).find("=ENABLED backend") != std::string::npos;
        EXPECT_EQ(corvane::overlay_enabled(), on);
        // The Machine shuts the loader down again when it is destroyed, so a second shutdown has
        // to be harmless.
        corvane::overlay_loader_shutdown();
        EXPECT_FALSE(corvane::overlay_enabled());
    }
    EXPECT_TRUE(corvane::overlay_was_enabled()) << "once on, it was enabled in this process";
}

TEST(OverlayLoader, CacheFoldersArePrivate) {
    HealEnv env;
    env.recompile.set("1");
    env.backend.set("tcc");
    TempDir tmp;
    Machine m;
    const std::string base = tmp / "cache";
    const std::string line = init_loader(base);
    EXPECT_EQ(line, "self_heal_recompile=ENABLED backend=tcc cache=\"" + cache_dir(base, "tcc") +
                        "\" warm_loaded=0\n");
    // Each pass checks the folder reached so far and then steps one level down. The empty last
    // part adds nothing but gives the deepest folder its own pass: five passes for the base and
    // the four folders below it.
    std::string path = base;
    for (const std::string& part : {std::string(kSha1), std::string("tcc"), std::string("linux-x64"),
                                   std::string("abi5-ram3"), std::string()}) {
        EXPECT_EQ(mode_of(path), 0700u) << path;
        if (!part.empty()) path += "/" + part;
    }
}

// Each case leaves one thing wrong on the way to the cache. A refusal turns overlays off for the
// session and gives the reason in the status line; the loader does not correct the mode or pick
// another folder.
TEST(OverlayLoader, ACacheFolderOthersCanChangeIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string& base)> make;
        std::string reason;  // after "cache folder refused: " and the base path
    };
    const Case cases[] = {
        {"world-writable base", [](const std::string& b) { fs::create_directory(b); ::chmod(b.c_str(), 0777); },
         " is writable by others (mode 0777)"},
        {"group-writable digest folder",
         [](const std::string& b) {
             // The base is set to 0700 afterwards so that it passes, and the refusal has to come
             // from the folder below it.
             fs::create_directories(b + "/" + kSha1);
             ::chmod(b.c_str(), 0700);
             ::chmod((b + "/" + kSha1).c_str(), 0770);
         },
         std::string("/") + kSha1 + " is writable by others (mode 0770)"},
        {"a file", [](const std::string& b) { std::ofstream(b) << "x"; }, " is not a folder"},
        {"a link", [](const std::string& b) { fs::create_directory(b + ".real"); fs::create_directory_symlink(b + ".real", b); },
         " is a symbolic link"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HealEnv env;
        env.recompile.set("1");
        env.backend.set("tcc");
        TempDir tmp;
        Machine m;
        const std::string base = tmp / "cache";
        k.make(base);
        // The variable takes precedence over the folder passed to start-up, which is why the
        // argument can be a name that must not appear in the message.
        env.cache.set(base.c_str());
        EXPECT_EQ(init_loader("ignored"), "self_heal_recompile=DISABLED (cache folder refused: " + base +
                                              k.reason + " - pure Stage-1 interpreter bridge this session)\n");
        EXPECT_FALSE(corvane::overlay_enabled());
        EXPECT_FALSE(corvane::overlay_request_compile(kFn, true));
        EXPECT_EQ(corvane::overlay_counters().inflight, 0u);
    }
}

class LoaderCompile : public ::testing::TestWithParam<Cc> {};

TEST_P(LoaderCompile, BackgroundCompilesTakeOverAndAWarmStartNeedsNoCompiler) {
    if (!compiler_installed(GetParam())) GTEST_SKIP() << backend_env(GetParam()) << " not installed";
    HealEnv env;
    env.recompile.set("1");
    env.backend.set(backend_env(GetParam()));
    TempDir tmp;
    Machine m;
    const std::string base = tmp / "cache";
    init_loader(base);
    m.bus->store32(kData, 0x10);
    g_cpu.R[2] = kData;

    // The first call is bridged, all of it, while the function is queued.
    CaptureStderr();
    m.call(kFn, true);
    expect_fn_effect(*m.bus);
    // One and not three: the bridge interprets the callee and the return site as part of this
    // call, so only the address that missed in dispatch is queued.
    EXPECT_EQ(corvane::overlay_counters().inflight, 1u);
    EXPECT_FALSE(corvane::overlay_request_compile(kFn, true)) << "in flight: not queued again";
    EXPECT_EQ(corvane::overlay_counters().inflight, 1u);
    ASSERT_TRUE(wait_for_worker());
    // A starting value other than zero shows that the query really wrote the count.
    uint64_t calls = 99;
    ASSERT_TRUE(corvane::overlay_query(kFn, true, &calls));
    EXPECT_EQ(calls, 0u);
    EXPECT_FALSE(corvane::overlay_query(kFn, false, nullptr)) << "the ARM key is another overlay";

    // Native now; what it dispatches to (the callee and its own return
    // site) is bridged and queued in turn.
    const auto call_again = [&] {
        // r0 and r3 are cleared so that results left over from the previous call cannot pass the
        // check. r2 still holds kData, because none of these guest functions writes it.
        m.bus->store32(kData, 0x10);
        g_cpu.R[0] = g_cpu.R[3] = 0;
        m.call(kFn, true);
        expect_fn_effect(*m.bus);
    };
    call_again();
    corvane::overlay_query(kFn, true, &calls);
    EXPECT_EQ(calls, 1u);
    // Native code reaches the callee and the return site through dispatch, so both now miss on
    // their own account and are queued.
    EXPECT_EQ(corvane::overlay_counters().inflight, 2u);
    ASSERT_TRUE(wait_for_worker());
    EXPECT_EQ(GetCapturedStderr().find("FAILED"), std::string::npos);

    // All three native: the bridge runs nothing more.
    const uint64_t bridged = corvane::self_heal_interpreted_insns();
    // If any of the three functions were still bridged, the interpreter's instruction count would
    // rise.
    call_again();
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), bridged);
    for (const uint32_t pc : {kFn, kCallee, kCont}) {
        corvane::overlay_query(pc, true, &calls);
        // kFn ran natively in both repeated calls. The other two were bridged in the first and
        // native only in the second, which makes 2 + 1 + 1 = 4 native calls in total.
        EXPECT_EQ(calls, pc == kFn ? 2u : 1u) << std::hex << pc;
    }
    EXPECT_EQ(corvane::overlay_counters().native_calls, 2u + 1u + 1u);

    // The next run loads both from the cache; no compiler is there to ask.
    corvane::overlay_loader_shutdown();
    EXPECT_TRUE(corvane::overlay_query(kFn, true, nullptr)) << "the reports still see them";
    EXPECT_EQ(overlay_try_dispatch(kFn, 1), 0) << "but nothing runs after shutdown";
    env.tcc.set("/nonexistent/tcc");
    env.cxx.set("/nonexistent/g++");
    // Clears the misses and instruction counts of the first session, so that the zeros checked
    // below speak for the second one alone.
    corvane::self_heal_reset();
    CaptureStderr();
    // The three libraries are kFn, its callee and its return site. The compiler paths already
    // point nowhere, so these can only come from the cache folder.
    EXPECT_EQ(init_loader(base), std::string("self_heal_recompile=ENABLED backend=") + backend_env(GetParam()) +
                                     " cache=\"" + cache_dir(base, backend_env(GetParam())) + "\" warm_loaded=3\n");
    EXPECT_TRUE(corvane::overlay_query(kFn, true, nullptr));
    m.bus->store32(kData, 0x10);
    g_cpu.R[0] = g_cpu.R[3] = 0;
    m.call(kFn, true);
    expect_fn_effect(*m.bus);
    EXPECT_EQ(corvane::self_heal_distinct_misses(), 0u) << "nothing missed: the overlays were installed";
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 0u);
    const corvane::OverlayCounters c = corvane::overlay_counters();
    EXPECT_EQ(c.inflight + c.failed, 0u);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_P(LoaderCompile, SynchronousCompilesRunAtOnceForEachInstructionSet) {
    if (!compiler_installed(GetParam())) GTEST_SKIP() << backend_env(GetParam()) << " not installed";
    HealEnv env;
    env.recompile.set("1");
    // In this mode the miss itself waits for the compile and then runs the result, so the first
    // call is already native. That is why the call count is 1 and nothing is interpreted, with no
    // wait for the worker.
    env.sync.set("1");
    env.backend.set(backend_env(GetParam()));
    TempDir tmp;
    Machine m;
    init_loader(tmp / "cache");
    for (const bool thumb : {false, true}) {
        g_cpu.R[0] = 0;
        m.call(kDual, thumb);
        EXPECT_EQ(g_cpu.R[0], thumb ? 1u : 2u);
        uint64_t calls = 0;
        EXPECT_TRUE(corvane::overlay_query(kDual, thumb, &calls));
        EXPECT_EQ(calls, 1u);
    }
    EXPECT_EQ(corvane::self_heal_interpreted_insns(), 0u);
    // Counts by the last extension: a digest file ends in .sha256 and is not included. Two are
    // expected, one for each instruction set at the same address.
    size_t libraries = 0;
    for (const auto& e : fs::directory_iterator(cache_dir(tmp / "cache", backend_env(GetParam()))))
        libraries += e.path().extension() == ".so";
    EXPECT_EQ(libraries, 2u);
}

INSTANTIATE_TEST_SUITE_P(Compilers, LoaderCompile, ::testing::Values(Cc::Tcc, Cc::Gcc), kCcName);

// A loader whose tcc is the script `body`.
struct FakeTccLoader {
    // The order matters on the way out. The machine is destroyed first, which stops the loader
    // while the script and the cache folder still exist; then the folder is removed and the
    // environment restored.
    HealEnv env;
    TempDir tmp;
    Machine m;

    // Everything the loader reads is set before it starts. The guest data is prepared too, so that
    // a bridged call of kFn has its known effect.
    explicit FakeTccLoader(const std::string& body) {
        env.recompile.set("1");
        env.backend.set("tcc");
        env.timeout.set("1");
        env.tcc.set(fake_compiler(tmp, "tcc.sh", body).c_str());
        init_loader(tmp / "cache");
        m.bus->store32(kData, 0x10);
        g_cpu.R[2] = kData;
    }
};

TEST(OverlayLoaderFailures, AFailedCompileIsReportedOnceAndTheGameRunsOn) {
    struct Case {
        const char* what;
        std::string body;
        std::string reason;
    };
    const Case cases[] = {
        {"fails", "exit 2", "tcc exit 2 compiling "},
        {"hangs", "sleep 30", "tcc timed out after 1 s compiling "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FakeTccLoader t(k.body);
        CaptureStderr();
        // The first call queues the compile, and waiting lets it fail before the second. Later
        // calls must then be bridged without another attempt, which would add to the failed count
        // and the messages.
        for (int i = 0; i < 3; ++i) {
            t.m.call(kFn, true);
            ASSERT_TRUE(wait_for_worker());
            expect_fn_effect(*t.m.bus);
        }
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(count_of(err, "self_heal: compile FAILED for 0x08100000 (thumb): " + k.reason), 1u) << err;
        EXPECT_EQ(count_of(err, "compile FAILED"), 1u) << "the bridge runs the callee inline";
        EXPECT_FALSE(corvane::overlay_query(kFn, true, nullptr));
        EXPECT_EQ(corvane::overlay_counters().failed, 1u);
        // Each of the three calls is counted as bridged, although only one compile was tried.
        EXPECT_EQ(corvane::self_heal_misses().at(kFn).bridged, 3u);
    }
}

TEST(OverlayLoaderFailures, ShutdownFinishesOnlyTheCompileInProgress) {
    TempDir marks;
    const std::string started = marks / "started";
    // The one-second limit set by the fixture is shorter than this sleep, so the script is stopped
    // early. The compile counts as failed either way.
    FakeTccLoader t("touch '" + started + "'; sleep 2; exit 1");
    // False means that no native code is ready yet, not that the request was turned down: the
    // count below shows three in flight, waiting ones included.
    EXPECT_FALSE(corvane::overlay_request_compile(kFn, true));
    EXPECT_FALSE(corvane::overlay_request_compile(kArmFn, false));
    EXPECT_FALSE(corvane::overlay_request_compile(kDual, true));
    EXPECT_EQ(corvane::overlay_counters().inflight, 3u);
    const auto t0 = std::chrono::steady_clock::now();
    // Shutdown must find a compile under way. If it came before the worker had started the script,
    // there might be no compile in progress to finish, and the failed count below would not be 1.
    while (!fs::exists(started) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(started));
    CaptureStderr();
    corvane::overlay_loader_shutdown();
    GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "one compile, not three";
    const corvane::OverlayCounters c = corvane::overlay_counters();
    EXPECT_EQ(c.inflight, 0u);
    EXPECT_EQ(c.failed, 1u) << "the one in progress finished and failed; the others were dropped";
    EXPECT_FALSE(corvane::overlay_enabled());
}

TEST(OverlayLoaderFailures, AddressesWithoutAnImageFailSilently) {
    FakeTccLoader t("exit 1");
    CaptureStderr();
    // Past the cartridge image; and RAM while RAM overlays are off.
    EXPECT_FALSE(corvane::overlay_request_compile(0x08000000 + 0x110000, true));
    // The second RAM request is for an address and mode that already failed, so it is not counted
    // again. The address past the cartridge and this one make the 2 failures checked below.
    EXPECT_FALSE(corvane::overlay_request_compile(0x02000400, false));
    EXPECT_FALSE(corvane::overlay_request_compile(0x02000400, false));
    EXPECT_EQ(GetCapturedStderr(), "");
    const corvane::OverlayCounters c = corvane::overlay_counters();
    EXPECT_EQ(c.failed, 2u);
    // Nothing was handed to the worker, so the fake compiler plays no part in these failures.
    EXPECT_EQ(c.inflight, 0u);
}

}  // namespace
