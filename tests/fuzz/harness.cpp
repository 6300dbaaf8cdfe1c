// libFuzzer's entry points for every target. Besides the usual flags, a
// target run with --write-seeds=DIR writes its seed bodies there and exits,
// so the corpus always starts from what the current serializers write.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace corvane::fuzz {

void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what.c_str());
    std::abort();
}

namespace {

int write_seeds(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const std::vector<Bytes> seeds = fuzz_seeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const auto path = dir / ("seed-" + std::to_string(i));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
    return 0;
}

}  // namespace

}  // namespace corvane::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    constexpr const char kFlag[] = "--write-seeds=";
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, kFlag, sizeof kFlag - 1) == 0)
            std::exit(corvane::fuzz::write_seeds(arg + sizeof kFlag - 1));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzz::fuzz_one(data, size);
    return 0;
}
