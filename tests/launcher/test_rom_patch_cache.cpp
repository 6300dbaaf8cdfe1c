/*
 * Runs rom_patch_prepare against real files in a scratch folder and checks the patched image it
 * leaves in the cache. The fixture writes a small cartridge and an IPS patch and fills a request
 * that succeeds as it stands. Tests then alter that request or the files and compare the status
 * text, the reported path and the cache listing. The last test covers the naming of cache files by
 * itself, without touching the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/launcher_digest.h"
#include "launcher/rom_patch.h"
#include "launcher/rom_patch_cache.h"
#include "scratch_dir.h"

namespace {

using namespace corvane::launcher;

// A SHA-1 digest has 20 bytes, so its hex form needs 40 characters and a terminator.
std::string sha1_text(const std::string& bytes) {
    std::uint8_t d[20];
    quarlui_sha1_compute(bytes.data(), bytes.size(), d);
    char hex[41];
    quarlui_sha1_hex(d, hex);
    return hex;
}

class RomPatchCache : public launcher_test::ScratchDir {
  protected:
    // `rom`, `patch` and `request` are declared further down but are initialised before this body
    // runs, so the files can be written from them here. The extension is in capitals so that the
    // test can see its case kept in the cache name.
    RomPatchCache() {
        std::filesystem::create_directories(dir / "cache");
        put(path("game.GBA"), rom);
        put(path("fix.ips"), patch);
        request.rom_verified = true;
        request.rom_path = path("game.GBA");
        request.rom_sha1_hex = sha1_text(rom);
        request.patch_path = path("fix.ips");
        request.cache_dir = path("cache");
    }
    const std::string rom = std::string(64, 'R');
    // Writes "PATCHED" at offset 4.
    const std::string patch = std::string("PATCH") + std::string("\0\0\x04\0\x07", 5) + "PATCHEDEOF";
    // Built anew for each test, so a test may change it freely.
    RomPatchRequest request;
};

TEST_F(RomPatchCache, PublishesThePatchedImageUnderItsDigests) {
    const RomPatchPrepared p = rom_patch_prepare(request);
    ASSERT_TRUE(p.ok) << p.status;
    EXPECT_EQ(p.status, "Patch prepared and checksum-verified.");
    std::string want = rom;
    want.replace(4, 7, "PATCHED");
    // The name joins the digests of the source and of the patch file, so a different cartridge or
    // patch gets a file of its own. The extension comes from the cartridge.
    const std::string name = path("cache/" + sha1_text(rom) + "-" + sha1_text(patch) + ".GBA");
    EXPECT_EQ(p.effective_rom_path, name);
    EXPECT_EQ(read(name), want);
    EXPECT_EQ(p.patched_sha1, sha1_text(want));
    char crc[9];
    // The checksum is expected as eight lowercase hex digits, padded with zeros.
    std::snprintf(crc, sizeof crc, "%08x", quarlui_crc32_compute(want.data(), want.size()));
    EXPECT_EQ(p.patched_crc32, crc);
    // The chosen cartridge is never changed, and nothing temporary is left.
    EXPECT_EQ(read(path("game.GBA")), rom);
    EXPECT_EQ(listing("cache").size(), 1u);

    // Preparing again rebuilds the same file; a matching expected digest passes.
    request.expected_patched_sha1 = sha1_text(want);
    EXPECT_TRUE(rom_patch_prepare(request).ok);
    EXPECT_EQ(listing("cache").size(), 1u);
}

TEST_F(RomPatchCache, FailuresSayWhyAndLeaveNoFile) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, which is why the
        // scratch folder is passed in as an argument.
        void (*change)(RomPatchRequest&, const std::string& dir);
        const char* status;
    };
    // Each case spoils one thing in a working request, so the status can be traced to that change.
    // "not a patch" passes the cartridge itself, which has no patch magic. "other release" patches
    // correctly but expects a different digest, and it must still leave nothing in the cache.
    const Case cases[] = {
        {"unverified", [](RomPatchRequest& r, const std::string&) { r.rom_verified = false; },
         "The source ROM must verify before applying a patch."},
        {"no digest", [](RomPatchRequest& r, const std::string&) { r.rom_sha1_hex.clear(); },
         "The source ROM must verify before applying a patch."},
        {"no cache folder", [](RomPatchRequest& r, const std::string&) { r.cache_dir.clear(); },
         "Patch file or cache directory is unavailable."},
        {"no patch", [](RomPatchRequest& r, const std::string&) { r.patch_path.clear(); },
         "Patch file or cache directory is unavailable."},
        {"missing patch",
         [](RomPatchRequest& r, const std::string& d) { r.patch_path = d + "/missing.ips"; },
         "Could not read the source ROM or patch file."},
        {"patch is a folder", [](RomPatchRequest& r, const std::string& d) { r.patch_path = d; },
         "Could not read the source ROM or patch file."},
        {"not a patch",
         [](RomPatchRequest& r, const std::string&) { r.patch_path = r.rom_path; },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release",
         [](RomPatchRequest& r, const std::string&) { r.expected_patched_sha1 = std::string(40, '0'); },
         "This executable was built for a different patch release."},
        {"cache folder missing",
         [](RomPatchRequest& r, const std::string& d) { r.cache_dir = d + "/no/such/folder"; },
         "Could not write the patched-ROM cache."},
        {"path too long",
         [](RomPatchRequest& r, const std::string& d) { r.cache_dir = d + "/" + std::string(450, 'c'); },
         "The patched-ROM cache path is too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy keeps one case's change out of the next.
        RomPatchRequest r = request;
        c.change(r, dir.string());
        const RomPatchPrepared p = rom_patch_prepare(r);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.status, c.status);
        EXPECT_TRUE(p.effective_rom_path.empty());
        EXPECT_TRUE(listing("cache").empty());
    }
}

TEST_F(RomPatchCache, OversizedInputsAndResultsAreRefused) {
    // A patch that asks for an image past the limit, and a "cartridge" past it.
    put(path("huge.ips"), std::string("IPS32") + std::string("\xF0\0\0\0\0\x01\x41", 7) + "EEOF");
    // The patch holds one IPS32 record that puts a single byte at offset 0xF0000000, so a patch of
    // a few bytes asks for an image of almost 4 GiB.
    request.patch_path = path("huge.ips");
    EXPECT_EQ(rom_patch_prepare(request).status,
              "Patch rejected: the patched ROM would be larger than 64 MiB.");

    // Growing the file by one byte past the limit avoids building that much data in memory. The
    // small patch is put back so that the cartridge is the one oversized input.
    std::filesystem::resize_file(path("game.GBA"), kRomImageLimit + 1);
    request.patch_path = path("fix.ips");
    EXPECT_EQ(rom_patch_prepare(request).status, "The source ROM or patch file is larger than 64 MiB.");
    EXPECT_TRUE(listing("cache").empty());
}

TEST(RomPatchCacheName, ExtensionAndSeparator) {
    struct Case {
        const char *dir, *rom, *want;
    };
    // A separator is added unless the folder already ends in a slash or backslash. An extension of
    // up to 11 letters is kept with its case; one of 12, or none, becomes ".rom". The dot in
    // "/x.d/game" belongs to the folder and does not count.
    const Case cases[] = {
        {"cache", "/x/game.GBA", "cache/R-P.GBA"},
        {"cache/", "/x/game.gba", "cache/R-P.gba"},
        {"cache\\", "/x/game.gba", "cache\\R-P.gba"},
        {"cache", "/x.d/game", "cache/R-P.rom"},
        {"cache", "/x/game.abcdefghijk", "cache/R-P.abcdefghijk"},
        {"cache", "/x/game.abcdefghijkl", "cache/R-P.rom"},
    };
    for (const Case& c : cases) EXPECT_EQ(rom_patch_cache_name(c.dir, "R", "P", c.rom), c.want) << c.rom;
}

}  // namespace
