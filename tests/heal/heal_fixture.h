// A machine for self-heal tests: the runtime over a real bus, with a small
// code image in the cartridge slot and no translated tables, so every
// dispatch misses; plus the tiny guest functions the overlays are built
// from, fake compilers, and the environment and output helpers the loader
// tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "finder/finder_asm.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "heal/overlay_compiler.h"
#include "heal/overlay_loader.h"
#include "heal/self_heal.h"
#include "platform/child_process.h"
#include "runtime/runtime.h"
#include "support/env_guard.h"
#include "support/runtime_machine.h"

namespace heal_test {

// A fresh private folder (mkdtemp), removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvane_heal_XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        const auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A Thumb function that loads, adds, stores and calls a callee:
// r0 := 5 + [r2] + 0x20, [r2 + 4] := 5 + [r2]. The code after its call is a
// function of its own (the finder makes every return site one), which the
// function reaches through dispatch, as it does the callee.
inline constexpr uint32_t kFn = 0x08100000;
inline constexpr uint32_t kCont = 0x0810000E;
inline constexpr uint32_t kCallee = 0x08100100;
// An ARM function: r0 := 0x44.
inline constexpr uint32_t kArmFn = 0x08100200;
// Bytes that are a function in both instruction sets: as Thumb r0 := 1
// (movs, bx lr); as ARM a load that does not run (MI, N clear), then r0 := 2.
inline constexpr uint32_t kDual = 0x08100300;
inline constexpr uint32_t kData = 0x02000100;

inline fasm::Image code_image() {
    fasm::Image img(0x08000000, 0x110000);
    uint32_t at = img.thumb(kFn, {fasm::t_push(0, true), fasm::t_movs(0, 5), fasm::t_ldr(1, 2, 0),
                                  fasm::t_add(0, 0, 1),
                                  uint16_t(0x6000 | 1 << 6 | 2 << 3 | 0)});  // str r0, [r2, #4]
    at = img.bl(at, kCallee);
    img.thumb(at, {fasm::t_add(0, 0, 3), fasm::t_pop(0, true)});
    img.thumb(kCallee, {fasm::t_movs(3, 0x20), fasm::t_bx(14)});
    img.arm(kArmFn, {fasm::a_mov_imm(0, 0x44), fasm::a_bx(14)});
    img.thumb(kDual, {fasm::t_movs(0, 1), fasm::t_bx(14)});
    img.arm(kDual + 4, {fasm::a_mov_imm(0, 2), fasm::a_bx(14)});
    return img;
}

// The runtime over a bus whose cartridge is `image`; no static tables.
struct Machine {
    fasm::Image image = code_image();
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();

    Machine() {
        bus->rom = image.bytes.data();
        bus->rom_size = image.bytes.size();
        test_support::attach_to_runtime(*bus, *ppu);
        corvane::runtime_set_dispatch_tables(nullptr, 0, nullptr, 0);
        corvane::self_heal_reset();
        g_cpu = ArmCpuState{};
        g_cpu.cpsr = 0x1F;
        g_cpu.R[13] = 0x03007F00;
        corvane::runtime_refresh_fast_paths();
    }
    ~Machine() {
        corvane::overlay_loader_shutdown();
        corvane::set_active_bus(nullptr);
        corvane::set_active_ppu(nullptr);
        runtime_shutdown();
    }

    // Calls the guest function at `pc` as translated code calls one, with a
    // return address on the call-return stack, and runs it through dispatch.
    void call(uint32_t pc, bool thumb) {
        const uint32_t ret = 0x08000AB0;
        g_cpu.R[14] = ret;
        g_cpu.cpsr = thumb ? (g_cpu.cpsr | 0x20u) : (g_cpu.cpsr & ~0x20u);
        runtime_call_push_return(ret);
        runtime_dispatch(pc | (thumb ? 1u : 0u));
    }
};

// The expected effect of kFn with [kData] = 0x10.
inline void expect_fn_effect(gba::GbaBus& bus) {
    EXPECT_EQ(g_cpu.R[0], 5u + 0x10u + 0x20u);
    EXPECT_EQ(g_cpu.R[3], 0x20u);
    EXPECT_EQ(bus.load32(kData + 4), 0x15u);
}

enum class Cc { Tcc, Gcc };

inline const char* backend_env(Cc c) { return c == Cc::Tcc ? "tcc" : "gcc"; }
inline corvane::HealBackend backend_of(Cc c) {
    return c == Cc::Tcc ? corvane::HealBackend::Tcc : corvane::HealBackend::Gcc;
}
inline bool compiler_installed(Cc c) {
    return !corvane::platform::find_on_path(c == Cc::Tcc ? "tcc" : "g++").empty();
}
inline const auto kCcName = [](const ::testing::TestParamInfo<Cc>& info) {
    return std::string(backend_env(info.param));
};

// Environment of one loader test: every switch the loader reads, cleared or
// set, and put back afterwards.
struct HealEnv {
    test_support::EnvGuard recompile{"CORVANE_SELFHEAL_RECOMPILE", nullptr};
    test_support::EnvGuard strict{"CORVANE_STRICT_STATIC", nullptr};
    test_support::EnvGuard cache{"CORVANE_HEAL_CACHE", nullptr};
    test_support::EnvGuard backend{"CORVANE_HEAL_BACKEND", nullptr};
    test_support::EnvGuard ram{"CORVANE_RAM_OVERLAY_HEAL", nullptr};
    test_support::EnvGuard sync{"CORVANE_SYNC_OVERLAY_HEAL", nullptr};
    test_support::EnvGuard verbose{"CORVANE_SELFHEAL_VERBOSE", nullptr};
    test_support::EnvGuard tcc{"CORVANE_HEAL_TCC", nullptr};
    test_support::EnvGuard cxx{"CORVANE_HEAL_CXX", nullptr};
    test_support::EnvGuard timeout{"CORVANE_HEAL_COMPILE_TIMEOUT", nullptr};
};

// An executable shell script standing in for a compiler.
inline std::string fake_compiler(const TempDir& dir, const std::string& name,
                                 const std::string& body) {
    const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Installs what the worker finished until nothing is in flight.
inline bool wait_for_worker(std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        corvane::overlay_drain_ready();
        if (corvane::overlay_counters().inflight == 0) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace heal_test
