// A launcher model over a scratch folder: the test works in its own folder
// (side files written "in the working folder" land there), the launcher's
// program folder is a sub-folder of it, and a GBA profile with a test
// cartridge digest and BIOS check is at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "gba/digest.h"
#include "launcher/bios_check.h"
#include "launcher/console_stores.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/model_startup.h"
#include "launcher/settings_io.h"
#include "scratch_dir.h"

namespace launcher_test {

inline std::string sha1_of(const std::string& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

// The BIOS the test profile's check accepts.
inline std::string& accepted_bios_sha1() {
    static std::string digest;
    return digest;
}

inline int test_bios_verify(const char* path, QuarlLauncherCBiosVerify* out) {
    return corvane_seam::verify_gba_bios_against(path, accepted_bios_sha1(), out);
}

class ModelTest : public ScratchDir {
  protected:
    ModelTest() : model_(std::make_unique<LauncherModel>()), m(model_.get()) {
        cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::filesystem::create_directories(dir / "prog");
        launcher_set_program_folder((dir / "prog").string());
        launcher_console_stores_install(nullptr);

        bios_bytes = std::string(16384, '\0');
        for (std::size_t i = 0; i < bios_bytes.size(); ++i) bios_bytes[i] = static_cast<char>(i * 7 + 3);
        put(path("bios.bin"), bios_bytes);
        accepted_bios_sha1() = sha1_of(bios_bytes);
        rom_bytes = std::string(4096, 'G');
        put(path("game.gba"), rom_bytes);
        rom_sha1 = sha1_of(rom_bytes);
        sha1_list[0] = rom_sha1.c_str();

        std::memset(&profile, 0, sizeof profile);
        launcher_profile_apply(&profile);
        profile.title = "Test Game";
        profile.subtitle = "USA";
        profile.expected_sha1_list = sha1_list;
        profile.expected_sha1_count = 1;
        profile.bios_verify = test_bios_verify;
    }
    ~ModelTest() override {
        std::filesystem::current_path(cwd_);
        launcher_set_program_folder("");
        launcher_console_stores_install(nullptr);
    }

    void init(const char* rom = nullptr, const LauncherSettings* settings = nullptr) {
        launcher_model_init(m, settings, &profile, rom);
    }

    std::unique_ptr<LauncherModel> model_;
    LauncherModel* m;
    LauncherProfile profile;
    std::string bios_bytes, rom_bytes, rom_sha1;
    const char* sha1_list[1] = {nullptr};

  private:
    std::filesystem::path cwd_;
};

}  // namespace launcher_test
