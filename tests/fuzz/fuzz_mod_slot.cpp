// Mod slot files as a reader finds them on the disk. The input is the slot
// file; selector bit 0 set: a valid backup lies beside it; bit 1 set: the
// reader expects another identity. A read that succeeds must return what
// the file (or the backup) says, and writing that payload again must give
// the same file. The rest of the input also goes through the key check.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "debug/mod_slot.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

const std::string kIdentity = "fuzz-identity";

const std::string& folder() {
    static const std::string path = [] {
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        const std::filesystem::path dir =
            base / ("corvane_fuzz_slot_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return path;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A slot file as the writer makes it.
Bytes slot_file(const std::string& identity, const Bytes& payload) {
    std::string error;
    if (!debug::write_mod_state_slot(folder(), "seed", identity, payload, &error))
        fail("seed write: " + error);
    Bytes bytes = read_file(folder() + "/seed.mods");
    std::filesystem::remove(folder() + "/seed.mods");
    std::filesystem::remove(folder() + "/seed.bak");
    return bytes;
}

void check_key(const std::uint8_t* data, std::size_t size) {
    const std::string key(reinterpret_cast<const char*>(data), size);
    std::string canonical, error;
    if (!debug::canonical_mod_slot_key(key, &canonical, &error)) {
        require(!error.empty(), "a refused key without a reason");
        return;
    }
    require(canonical.size() == key.size() && !canonical.empty() &&
                canonical.size() <= debug::kMaxSlotKeyLength,
            "the canonical key has another length");
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        const char c = canonical[i];
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        require(allowed, "a canonical key holds a character outside its set");
        const char k = key[i];
        require(c == (k >= 'A' && k <= 'Z' ? static_cast<char>(k - 'A' + 'a') : k),
                "the key was changed otherwise");
    }
    require(canonical[0] != '-' && canonical[0] != '_', "a canonical key starts with - or _");
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    seeds.push_back(with_selector(0, slot_file(kIdentity, {})));
    seeds.push_back(with_selector(0, slot_file(kIdentity, {1, 2, 3, 4})));
    seeds.push_back(with_selector(1, slot_file(kIdentity, Bytes(300, 0x5A))));
    seeds.push_back(with_selector(2, slot_file("other", {9})));
    seeds.push_back(with_selector(0, Bytes{'K', 'e', 'y', '_', '0', '1'}));
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static const Bytes backup_payload = {0xB, 0xA, 0xC, 0xC};
    static const Bytes backup = slot_file(kIdentity, backup_payload);
    const std::uint8_t selector = take_selector(data, size);
    check_key(data, std::min<std::size_t>(size, 60));

    const std::string slot = folder() + "/s.mods", bak = folder() + "/s.bak";
    write_file(slot, data, size);
    if (selector & 1)
        write_file(bak, backup.data(), backup.size());
    else
        std::filesystem::remove(bak);
    const std::string identity = (selector & 2) ? "other" : kIdentity;

    Bytes out = {0xEE};
    std::string error;
    if (!debug::read_mod_state_slot(folder(), "S", identity, &out, &error)) {
        require(out == Bytes{0xEE}, "a failed read wrote its output");
        require(error.rfind("mod state: ", 0) == 0, "a failed read without a clear reason");
        return;
    }
    // The payload came from the slot file when that is what the writer
    // makes of it, else from the backup.
    const Bytes again = slot_file(identity, out);
    const Bytes file(data, data + size);
    if (again != file) {
        require((selector & 1) && out == backup_payload && identity == kIdentity,
                "a read returned what neither file holds");
    }
}

}  // namespace corvane::fuzz
