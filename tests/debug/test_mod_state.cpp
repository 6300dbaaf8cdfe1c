// The mod-state registry: who may register, the MODS catalog a save writes,
// and the catalog checks a load makes before it restores anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/mod_state.h"
#include "debug/save_state.h"
#include "debug_machine.h"
#include "state_image.h"

namespace {

using corvane::debug::ModStateProvider;
using corvane::debug::ModStateRegistry;
using corvane::debug::SnapshotReader;
using debug_test::DebugMachine;

// A mod whose state is a byte string; `short_by` makes its validate read
// that many bytes less than its payload.
struct FakeMod {
    FakeMod() = default;
    explicit FakeMod(std::string name, uint32_t schema_number = 1, std::vector<uint8_t> bytes = {})
        : id(std::move(name)), schema(schema_number), state(std::move(bytes)) {}

    // provider() hands out a pointer into this string, so that pointer goes stale once the id is
    // reassigned or the mod is destroyed.
    std::string id;
    uint32_t schema = 1;
    std::vector<uint8_t> state;
    std::vector<uint8_t> loaded;
    size_t save_size = 0;  // 0: the size of `state`
    size_t short_by = 0;
    const char* refusal = nullptr;
    int loads = 0;

    // The callbacks capture nothing and find their mod through `user`, so the FakeMod must stay
    // alive at the same address while a registry can still call it. Fields such as `save_size` and
    // `refusal` are read at call time and may change after registration.
    ModStateProvider provider() {
        ModStateProvider p;
        p.id = id.c_str();
        p.schema = schema;
        p.user = this;
        p.save = [](void* user, std::vector<uint8_t>& out, std::string*) {
            auto* self = static_cast<FakeMod*>(user);
            out = self->state;
            if (self->save_size) out.resize(self->save_size, 0xAB);
            return true;
        };
        p.validate = [](void* user, SnapshotReader& r, std::string* error) {
            auto* self = static_cast<FakeMod*>(user);
            if (self->refusal) {
                if (error) *error = self->refusal;
                return false;
            }
            // std::min keeps the unsigned subtraction from wrapping. For the two bytes {9, 8} and
            // a `short_by` of 1 this reads one byte and leaves one unread; a `short_by` of 5 would
            // read none.
            std::vector<uint8_t> bytes(r.remaining() - std::min(r.remaining(), self->short_by));
            r.bytes(bytes.data(), bytes.size());
            return true;
        };
        p.load = [](void* user, SnapshotReader& r) {
            auto* self = static_cast<FakeMod*>(user);
            // Takes whatever the reader has left. The restore test gets {1, 2, 3} for a and {9, 8}
            // for b, so the reader ends with the provider's own payload.
            self->loaded.resize(r.remaining());
            r.bytes(self->loaded.data(), self->loaded.size());
            ++self->loads;
        };
        return p;
    }
};

// Expects the registration to fail and returns its message. EXPECT rather than ASSERT, because
// ASSERT returns without a value and does not compile in a function that returns a string.
std::string register_error(ModStateRegistry& registry, const ModStateProvider& p) {
    std::string error;
    EXPECT_FALSE(registry.register_provider(p, &error));
    return error;
}

TEST(ModStateRegistry, RegistrationChecksIdentifiersCallbacksAndLimits) {
    ModStateRegistry registry;
    FakeMod mod;
    std::string error;
    // 64 characters is the longest id accepted; 65 is refused below. A digit may come first, and
    // '-', '.' and '_' are accepted further in.
    const std::string longest(64, 'z');
    for (const char* id : {"a", "9-lives", "mod.v2_x", longest.c_str()}) {
        mod.id = id;
        EXPECT_TRUE(registry.register_provider(mod.provider(), &error)) << id << ": " << error;
    }
    const std::string too_long(65, 'z');
    for (const char* id : {"", "-x", "Upper", "a/b", "sp ace", too_long.c_str()}) {
        mod.id = id;
        EXPECT_EQ(register_error(registry, mod.provider()),
                  "mod state: invalid provider registration")
            << id;
    }
    mod.id = "fine";
    ModStateProvider no_load = mod.provider();
    no_load.load = nullptr;
    EXPECT_EQ(register_error(registry, no_load), "mod state: invalid provider registration");
    ModStateProvider null_id = mod.provider();
    null_id.id = nullptr;
    EXPECT_EQ(register_error(registry, null_id), "mod state: invalid provider registration");
    // The first loop registered "a". The count of 4 then shows that none of the refused
    // registrations left an entry behind.
    mod.id = "a";
    EXPECT_EQ(register_error(registry, mod.provider()), "mod state: duplicate provider id");
    EXPECT_EQ(registry.entries.size(), 4u);

    ModStateRegistry full;
    std::vector<FakeMod> mods(33);
    for (size_t i = 0; i < 32; ++i) {
        mods[i].id = "m" + std::to_string(i);
        ASSERT_TRUE(full.register_provider(mods[i].provider(), &error)) << error;
    }
    mods[32].id = "m32";
    EXPECT_EQ(register_error(full, mods[32].provider()), "mod state: provider limit reached");
}

TEST(ModStateRegistry, TheFirstSnapshotWithProvidersClosesRegistration) {
    DebugMachine m;
    ModStateRegistry registry;
    corvane::debug::SnapshotContext ctx = m.snapshot();
    ctx.mod_registry = &registry;
    std::vector<uint8_t> image;
    std::string error;
    // With an empty registry the save writes no MODS section and leaves registration open.
    ASSERT_TRUE(corvane::debug::save_state_bytes(&image, ctx, &error)) << error;
    EXPECT_FALSE(registry.closed);
    EXPECT_EQ(debug_test::split_image(image).sections.size(), 7u);

    FakeMod a{"a"}, b{"b"};
    ASSERT_TRUE(registry.register_provider(a.provider(), &error));
    ASSERT_TRUE(corvane::debug::save_state_bytes(&image, ctx, &error)) << error;
    EXPECT_TRUE(registry.closed);
    EXPECT_EQ(debug_test::split_image(image).sections.back().tag, "MODS");
    EXPECT_EQ(register_error(registry, b.provider()),
              "mod state: registration is closed after first snapshot");
}

TEST(ModStateRegistry, PayloadsUpToTheLimitAreSaved) {
    DebugMachine m;
    ModStateRegistry registry;
    FakeMod big{"big"};
    big.save_size = corvane::debug::kMaxModPayload;
    std::string error;
    ASSERT_TRUE(registry.register_provider(big.provider(), &error));
    corvane::debug::SnapshotContext ctx = m.snapshot();
    ctx.mod_registry = &registry;
    std::vector<uint8_t> image = {7};
    EXPECT_TRUE(corvane::debug::save_state_bytes(&image, ctx, &error)) << error;
    ASSERT_TRUE(corvane::debug::load_state_bytes(image.data(), image.size(), ctx, &error)) << error;
    EXPECT_EQ(big.loaded.size(), corvane::debug::kMaxModPayload);
    // The provider reads the size through `user` during the save, so the now closed registry needs
    // no new registration.
    big.save_size += 1;
    // A marker that a failed save must leave alone: the caller's image is still {7} afterwards.
    image = {7};
    EXPECT_FALSE(corvane::debug::save_state_bytes(&image, ctx, &error));
    EXPECT_EQ(error, "mod state: provider payload too large");
    EXPECT_EQ(image, std::vector<uint8_t>{7});
}

// A machine with providers a and b registered and an image saved with them.
struct ModFixture {
    DebugMachine machine;
    // The MODS offsets patched in the tests below depend on these values: a one-letter id and
    // three payload bytes for a, then b with schema 4.
    FakeMod a{"a", 1, {1, 2, 3}}, b{"b", 4, {9, 8}};
    std::vector<uint8_t> image;

    ModFixture() {
        // Local, because the save closes it. load() builds a registry of its own and can therefore
        // register a different set of mods.
        ModStateRegistry registry;
        std::string error;
        EXPECT_TRUE(registry.register_provider(a.provider(), &error));
        EXPECT_TRUE(registry.register_provider(b.provider(), &error));
        corvane::debug::SnapshotContext ctx = machine.snapshot();
        ctx.mod_registry = &registry;
        EXPECT_TRUE(corvane::debug::save_state_bytes(&image, ctx, &error)) << error;
    }

    // Loads `bytes` against a registry holding `mods` in that order.
    std::string load(const std::vector<uint8_t>& bytes, std::vector<FakeMod*> mods) {
        ModStateRegistry registry;
        std::string error;
        for (FakeMod* mod : mods) EXPECT_TRUE(registry.register_provider(mod->provider(), &error));
        corvane::debug::SnapshotContext ctx = machine.snapshot();
        // No mods means no registry at all, not an empty one. The returned string is empty when
        // the load succeeds.
        ctx.mod_registry = mods.empty() ? nullptr : &registry;
        if (corvane::debug::load_state_bytes(bytes.data(), bytes.size(), ctx, &error)) return "";
        return error;
    }
};

TEST(ModStateRegistry, ALoadRestoresEveryProviderAfterTheWholeCatalogPassed) {
    ModFixture f;
    // Changed after the image was saved, so the bytes compared below can come only from the image.
    f.a.state = {0};
    f.b.state = {0};
    EXPECT_EQ(f.load(f.image, {&f.a, &f.b}), "");
    EXPECT_EQ(f.a.loaded, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(f.b.loaded, (std::vector<uint8_t>{9, 8}));
}

TEST(ModStateRegistry, CatalogMismatchesAreRefusedBeforeAnythingIsRestored) {
    ModFixture f;
    // Moves the machine on from the saved state; otherwise a load that wrongly restored it would
    // leave the same bytes and go unnoticed.
    f.machine.run_frames(3);
    const std::vector<uint8_t> before = debug_test::machine_bytes(*f.machine.bus, *f.machine.ppu);
    FakeMod a_again{"a", 1}, b_raised{"b", 5}, c{"c", 1};
    FakeMod b_short{"b", 4};
    b_short.short_by = 1;
    FakeMod b_says{"b", 4};
    b_says.refusal = "b: not my format";
    struct Case {
        const char* what;
        std::vector<FakeMod*> mods;
        const char* error;
    };
    // Entries are matched by position, so the same two providers in the other order are refused
    // too. In the last two cases the catalog matches and a passes its validate before b fails; an
    // error text from the provider replaces the general one.
    const Case cases[] = {
        {"b, a", {&f.b, &f.a}, "mod state: provider catalog/schema mismatch"},
        {"a alone", {&f.a}, "mod state: catalog format or provider count mismatch"},
        {"b's schema raised", {&a_again, &b_raised}, "mod state: provider catalog/schema mismatch"},
        {"c instead of b", {&a_again, &c}, "mod state: provider catalog/schema mismatch"},
        {"b reads one byte less", {&a_again, &b_short}, "mod state: provider payload rejected"},
        {"b refuses with its own words", {&a_again, &b_says}, "b: not my format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.load(f.image, c.mods), c.error);
        // a validated successfully in the last two cases, so zero loads shows that loading waits
        // for the validation of b as well.
        EXPECT_EQ(a_again.loads + f.a.loads + f.b.loads, 0);
        EXPECT_TRUE(debug_test::machine_bytes(*f.machine.bus, *f.machine.ppu) == before);
    }
}

TEST(ModStateRegistry, TheModsSectionAgainstRegistriesWithAndWithoutProviders) {
    ModFixture f;
    debug_test::StateImage img = debug_test::split_image(f.image);
    // Providers registered, but the image has no catalog.
    debug_test::StateImage bare = img;
    // MODS is the last section of an image saved with providers, so this drops just the catalog.
    bare.sections.pop_back();
    EXPECT_EQ(f.load(debug_test::join_image(bare), {&f.a, &f.b}),
              "snapshot: missing MODS section for active mod catalog");
    debug_test::StateImage v1 = bare;
    v1.version = 1;
    EXPECT_EQ(f.load(debug_test::join_image(v1), {&f.a, &f.b}),
              "snapshot: legacy v1 has no MODS migration for active mod catalog");
    // No registry: a catalog that lists providers fails, an empty one passes.
    EXPECT_EQ(f.load(f.image, {}), "mod state: catalog format or provider count mismatch");
    debug_test::StateImage empty_catalog = img;
    empty_catalog.sections.back().body = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(f.load(debug_test::join_image(empty_catalog), {}), "");
    // One byte after the last entry.
    debug_test::StateImage trailing = img;
    // Both entries still parse and match, so the extra zero is found only once they have been
    // read.
    trailing.sections.back().body.push_back(0);
    EXPECT_EQ(f.load(debug_test::join_image(trailing), {&f.a, &f.b}),
              "mod state: trailing data in MODS section");
    // Catalog version 2, and an identifier length beyond the payload.
    debug_test::StateImage version = img;
    version.sections.back().body[0] = 2;
    EXPECT_EQ(f.load(debug_test::join_image(version), {&f.a, &f.b}),
              "mod state: catalog format or provider count mismatch");
    debug_test::StateImage id_length = img;
    id_length.sections.back().body[8] = 200;
    EXPECT_EQ(f.load(debug_test::join_image(id_length), {&f.a, &f.b}),
              "mod state: invalid provider id in snapshot");
    debug_test::StateImage payload_length = img;
    // Skips the head (8), the id length (2), the id "a" (1) and the schema (4) to reach a's
    // payload length at offset 15. It becomes 100 in place of 3, more than the section still
    // holds.
    payload_length.sections.back().body[8 + 2 + 1 + 4] = 100;
    EXPECT_EQ(f.load(debug_test::join_image(payload_length), {&f.a, &f.b}),
              "mod state: invalid provider payload length");
}

TEST(ModStateRegistryDeathTest, ALoadThatDisagreesWithItsValidateEndsTheProcess) {
    // In this style the child process starts the test binary again and reruns this test up to the
    // EXPECT_DEATH, so the setup must work a second time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ModFixture f;
    ModStateRegistry registry;
    FakeMod a{"a", 1};
    ModStateProvider p = a.provider();
    // validate is kept, so a's three bytes pass the catalog check and the disagreement shows up
    // only in load. The process then ends with the provider's id in the message instead of
    // returning an error.
    p.load = [](void*, SnapshotReader&) {};  // reads nothing
    std::string error;
    ASSERT_TRUE(registry.register_provider(p, &error));
    FakeMod b{"b", 4};
    ASSERT_TRUE(registry.register_provider(b.provider(), &error));
    corvane::debug::SnapshotContext ctx = f.machine.snapshot();
    ctx.mod_registry = &registry;
    EXPECT_DEATH(corvane::debug::load_state_bytes(f.image.data(), f.image.size(), ctx, &error),
                 "mod state: provider a did not load the payload it validated");
}

TEST(ModStateRegistry, TheProcessWideRegistryIsOneObject) {
    EXPECT_EQ(&corvane::debug::global_mod_state_registry(),
              &corvane::debug::global_mod_state_registry());
}

}  // namespace
