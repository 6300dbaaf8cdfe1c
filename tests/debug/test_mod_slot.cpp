// Mod slot files: key rules, the file a write leaves, and what a read
// returns when the slot file is missing, damaged or written for another
// identity.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/temp_dir.h"
#include "debug/mod_slot.h"
#include "gba/digest.h"

namespace {

using namespace corvane::debug;
using Bytes = std::vector<uint8_t>;

// Writes slot files into a temporary folder and reads them back, whole, damaged or under another
// identity. A slot is key.mods, a 24-byte header followed by the identity and the payload, and a
// second write keeps the one before as key.bak. A read tries the slot first and turns to the
// backup when the slot is absent or damaged, but not when a sound slot carries another identity.
// read_ok and read_error wrap the two outcomes, while file_bytes and put_file go round the slot
// code to inspect or damage the bytes.
Bytes file_bytes(const std::string& path) {
    const std::string text = app_test::read_text(path);
    return Bytes(text.begin(), text.end());
}

void put_file(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the next read.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string read_error(const std::string& folder, const std::string& key,
                       const std::string& identity) {
    // The preset 42 shows that a failed read leaves the caller's buffer as it was.
    Bytes out = {42};
    std::string error;
    EXPECT_FALSE(read_mod_state_slot(folder, key, identity, &out, &error));
    EXPECT_EQ(out, Bytes{42});
    return error;
}

Bytes read_ok(const std::string& folder, const std::string& key, const std::string& identity) {
    Bytes out;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(read_mod_state_slot(folder, key, identity, &out, &error)) << error;
    return out;
}

TEST(ModSlot, KeysAreLoweredAndCheckedCharacterByCharacter) {
    struct Case {
        std::string key;
        std::string canonical;  // empty: refused with `error`
        std::string error;
    };
    // The checks run in a fixed order: length (1 to 48 bytes), then the character set, then the
    // first character. That is why _a/b is refused for its slash and not for its underscore. Keys
    // are judged byte by byte, so a two-byte UTF-8 letter is refused too.
    const Case cases[] = {
        {"Save_01", "save_01", ""},
        {"9lives-X", "9lives-x", ""},
        {std::string(48, 'K'), std::string(48, 'k'), ""},
        {std::string(49, 'k'), "", "mod state: invalid slot key"},
        {"", "", "mod state: invalid slot key"},
        {"a.b", "", "mod state: slot key contains unsafe characters"},
        {"a/b", "", "mod state: slot key contains unsafe characters"},
        {"a b", "", "mod state: slot key contains unsafe characters"},
        {"a\\b", "", "mod state: slot key contains unsafe characters"},
        {"\xC3\xA9", "", "mod state: slot key contains unsafe characters"},
        {"_slot", "", "mod state: slot key must start alphanumeric"},
        {"-slot", "", "mod state: slot key must start alphanumeric"},
        {"_a/b", "", "mod state: slot key contains unsafe characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string out = "untouched", error;
        const bool ok = canonical_mod_slot_key(c.key, &out, &error);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(ok ? out : error, ok ? c.canonical : c.error);
    }
    std::string error;
    EXPECT_FALSE(canonical_mod_slot_key("a", nullptr, &error));
    EXPECT_EQ(error, "mod state: invalid slot key");
}

TEST(ModSlot, AWriteLeavesOneCheckedFileThatReadsBack) {
    app_test::TempDir dir;
    const std::string folder = dir / "mods/slots";  // created on demand
    const Bytes payload = {1, 2, 3, 4, 5};
    std::string error;
    ASSERT_TRUE(write_mod_state_slot(folder, "Save_01", "id-A", payload, &error)) << error;
    const std::string path = folder + "/save_01.mods";
    const Bytes file = file_bytes(path);
    // Header 24, identity id-A 4 and payload 5 make 33 bytes. An ASSERT, because the fixed offsets
    // below need the full header.
    ASSERT_EQ(file.size(), 24u + 4 + 5);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "GBAMODS1");
    Bytes zeroed = file;
    // The checksum covers the whole file, with its own four bytes at offset 20 counted as zero.
    std::fill(zeroed.begin() + 20, zeroed.begin() + 24, 0);
    const uint32_t crc = gba::crc32(zeroed.data(), zeroed.size());
    // Stored low byte first. The top byte is widened to uint32_t before the shift, since shifting
    // it as an int could reach the sign bit.
    EXPECT_EQ(file[20] | file[21] << 8 | file[22] << 16 | uint32_t(file[23]) << 24, crc);
    EXPECT_FALSE(std::filesystem::exists(folder + "/save_01.tmp"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/save_01.bak"));
    // The key is lowered on reading as on writing, so SAVE_01 finds save_01.mods.
    EXPECT_EQ(read_ok(folder, "SAVE_01", "id-A"), payload);

    ASSERT_TRUE(write_mod_state_slot(folder, "empty", "who", {}, &error)) << error;
    EXPECT_EQ(std::filesystem::file_size(folder + "/empty.mods"), 24u + 3);
    EXPECT_EQ(read_ok(folder, "empty", "who"), Bytes{});
}

TEST(ModSlot, SizesUpToTheLimitsAreWritten) {
    app_test::TempDir dir;
    const std::string folder = dir.path().string();
    std::string error;
    const std::string identity(kMaxSlotIdentity, 'i');
    const Bytes payload(kMaxSlotPayload, 0x5A);
    ASSERT_TRUE(write_mod_state_slot(folder, "big", identity, payload, &error)) << error;
    EXPECT_EQ(read_ok(folder, "big", identity), payload);
    EXPECT_FALSE(write_mod_state_slot(folder, "big", identity + "i", {}, &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    EXPECT_FALSE(write_mod_state_slot(folder, "big", "x", Bytes(kMaxSlotPayload + 1), &error));
    EXPECT_EQ(error, "mod state: sidecar identity or payload too large");
    // Both refused writes used the same key, so this proves that the size check comes before the
    // existing slot is touched.
    EXPECT_EQ(read_ok(folder, "big", identity), payload);
}

TEST(ModSlot, ReadsFallBackToTheBackupOfTheWriteBefore) {
    app_test::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string slot = folder + "/s.mods", backup = folder + "/s.bak";
    std::string error;
    ASSERT_TRUE(write_mod_state_slot(folder, "s", "id", {1}, &error)) << error;
    // The second write moves payload 1 into the backup, so from here the answer tells which file
    // was read: 2 is the slot, 1 the backup.
    ASSERT_TRUE(write_mod_state_slot(folder, "s", "id", {2}, &error)) << error;
    EXPECT_EQ(read_ok(folder, "s", "id"), Bytes{2});

    // Damaged in every way a reader can see: the backup answers.
    const Bytes good = file_bytes(slot);
    std::vector<std::pair<const char*, Bytes>> damaged;
    Bytes flipped = good;
    flipped.back() ^= 1;
    damaged.push_back({"payload byte flipped", flipped});
    Bytes longer = good;
    longer.push_back(0);
    damaged.push_back({"one byte appended", longer});
    damaged.push_back({"cut short", Bytes(good.begin(), good.end() - 1)});
    // 23 bytes is one short of a full header, so the reader must check the size before it looks at
    // any field.
    damaged.push_back({"header only", Bytes(good.begin(), good.begin() + 23)});
    Bytes magic = good;
    magic[7] = '2';
    damaged.push_back({"other magic", magic});
    Bytes version = good;
    version[8] = 2;
    damaged.push_back({"version 2", version});
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        put_file(slot, bytes);
        EXPECT_EQ(read_ok(folder, "s", "id"), Bytes{1});
    }
    std::filesystem::remove(slot);
    EXPECT_EQ(read_ok(folder, "s", "id"), Bytes{1});
    std::filesystem::remove(backup);
    EXPECT_EQ(read_error(folder, "s", "id"), "mod state: no valid sidecar slot");
    // A damaged slot without a backup gives the same error as no files at all.
    put_file(slot, flipped);
    EXPECT_EQ(read_error(folder, "s", "id"), "mod state: no valid sidecar slot");
}

TEST(ModSlot, AnotherIdentityIsRefusedEvenWithAGoodBackup) {
    app_test::TempDir dir;
    const std::string folder = dir.path().string();
    std::string error;
    ASSERT_TRUE(write_mod_state_slot(folder, "s", "other", {1}, &error)) << error;
    ASSERT_TRUE(write_mod_state_slot(folder, "s", "mine", {2}, &error)) << error;
    // The slot holds mine and the backup other. The backup would match, but a sound slot with the
    // wrong identity ends the read there.
    EXPECT_EQ(read_error(folder, "s", "other"), "mod state: sidecar identity mismatch");
    std::filesystem::remove(folder + "/s.mods");
    // With the slot gone the backup is consulted, and it has its own mismatch message.
    EXPECT_EQ(read_error(folder, "s", "mine"), "mod state: backup identity mismatch");
    EXPECT_EQ(read_ok(folder, "s", "other"), Bytes{1});
}

TEST(ModSlot, FolderAndArgumentChecks) {
    app_test::TempDir dir;
    std::string error;
    // A drive letter without a separator after it is refused on every platform, for reads as well
    // as writes.
    EXPECT_FALSE(write_mod_state_slot("C:slots", "s", "id", {}, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");
    EXPECT_FALSE(write_mod_state_slot("C:", "s", "id", {}, &error));
    EXPECT_EQ(error, "mod state: drive-relative sidecar directory rejected");
    EXPECT_EQ(read_error("d:x", "s", "id"), "mod state: drive-relative sidecar directory rejected");
    // A drive letter followed by a separator, or no drive letter, is a folder.
    EXPECT_TRUE(write_mod_state_slot(dir / "C:\\x", "s", "id", {7}, &error)) << error;
    EXPECT_EQ(read_ok(dir / "C:\\x", "s", "id"), Bytes{7});
    EXPECT_FALSE(read_mod_state_slot(dir.path().string(), "s", "id", nullptr, &error));
    EXPECT_EQ(error, "mod state: null payload output");
    // A plain file where a parent folder is needed makes creating the folder fail.
    dir.write("file", std::string("x"));
    EXPECT_FALSE(write_mod_state_slot(dir / "file/sub", "s", "id", {}, &error));
    EXPECT_EQ(error, "mod state: cannot create sidecar directory");
}

}  // namespace
