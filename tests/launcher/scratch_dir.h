// A fresh folder per test under the system's temporary folder, removed
// afterwards, with small helpers to put and read files there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace launcher_test {

// Ties a folder's life to the fixture object: as a base class it is built before a derived fixture
// uses dir, and removed after the derived destructor has run, for instance once the working folder
// has been restored. The name joins suite, test and process id, so test processes running side by
// side stay apart. path() turns a bare name into the full path that put() and read() expect.
class ScratchDir : public ::testing::Test {
  protected:
    ScratchDir() {
        // This is null outside a running test, so the fixture must be created by the test
        // framework.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("corvane_launcher_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
               std::to_string(::getpid()));
        // Clears leftovers of an aborted run that had the same process id.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~ScratchDir() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    static void put(const std::string& file, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes can be read back
        // at once.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static void put(const std::string& file, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as empty text.
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Names of the files in the folder, sorted.
    std::vector<std::string> listing(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / sub))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting makes lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir;
};

}  // namespace launcher_test
