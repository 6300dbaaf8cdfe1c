/*
 * Carries the private state of registered providers inside a snapshot. Registration fills a list
 * whose order is part of the format: serialize writes one record per entry, and parse_catalog
 * walks the same list in step with the bytes. Loading takes two passes, preflight asking each
 * provider to validate and restore handing the payloads over, so that a refusal can come before a
 * provider has loaded anything. serialize and preflight both close the list to later
 * registrations.
 */
#include "debug/mod_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::debug {

namespace {

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool valid_id(const char* id) {
    if (!id) return false;
    const std::size_t n = std::strlen(id);
    if (n == 0 || n > kMaxModIdLength) return false;
    const auto letter_or_digit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (!letter_or_digit(id[0])) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = id[i];
        if (!letter_or_digit(c) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

// `ok` alone would let a provider leave bytes unread, and the count alone would miss a failed
// read.
bool consumed_exactly(const SnapshotReader& r) {
    return r.ok && r.remaining() == 0;
}

}  // namespace

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string* error) {
    if (closed) return fail(error, "mod state: registration is closed after first snapshot");
    if (entries.size() >= kMaxModProviders) return fail(error, "mod state: provider limit reached");
    if (!valid_id(provider.id) || !provider.save || !provider.validate || !provider.load)
        return fail(error, "mod state: invalid provider registration");
    for (const Entry& e : entries)
        if (e.id_text == provider.id) return fail(error, "mod state: duplicate provider id");
    entries.push_back({provider, provider.id});
    return true;
}

bool ModStateRegistry::serialize(SnapshotWriter& out, std::string* error) {
    // Closed even when a save then fails. A provider added later would change the count, and
    // parse_catalog would refuse the snapshots already written.
    closed = true;
    out.u32(1);
    out.u32(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        std::vector<std::uint8_t> payload;
        // A failure here leaves the header and earlier records in `out`, so the caller must
        // discard what was written.
        if (!e.provider.save(e.provider.user, payload, error)) return false;
        if (payload.size() > kMaxModPayload)
            return fail(error, "mod state: provider payload too large");
        out.u16(static_cast<std::uint16_t>(e.id_text.size()));
        out.bytes(e.id_text.data(), e.id_text.size());
        out.u32(e.provider.schema);
        out.u32(static_cast<std::uint32_t>(payload.size()));
        out.bytes(payload.data(), payload.size());
    }
    return true;
}

bool ModStateRegistry::preflight(SnapshotReader& payload, std::string* error) {
    closed = true;
    return parse_catalog(*this, payload, true, false, error);
}

// Runs no validate, so the same bytes must have passed preflight first: a mismatch found here at
// the second entry comes after the first has already loaded.
bool ModStateRegistry::restore(SnapshotReader& payload, std::string* error) {
    return parse_catalog(*this, payload, false, true, error);
}

bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& r, bool check, bool apply,
                   std::string* error) {
    const std::uint32_t version = r.u32();
    const std::uint32_t count = r.u32();
    if (version != 1 || count != registry.entries.size() || !r.ok)
        return fail(error, "mod state: catalog format or provider count mismatch");
    for (const ModStateRegistry::Entry& entry : registry.entries) {
        const std::uint16_t id_length = r.u16();
        if (!r.ok || id_length > kMaxModIdLength || id_length > r.remaining())
            return fail(error, "mod state: invalid provider id in snapshot");
        std::string id(id_length, '\0');
        r.bytes(id.data(), id.size());
        if (!r.ok) return fail(error, "mod state: invalid provider id in snapshot");
        const std::uint32_t schema = r.u32();
        const std::uint32_t length = r.u32();
        // Bounded by what is left in the reader before the length is used in pointer arithmetic
        // and as the size of a copy.
        if (!r.ok || length > kMaxModPayload || length > r.remaining())
            return fail(error, "mod state: invalid provider payload length");
        // Records are matched by position: providers saved in the order a, b but registered as b,
        // a fail at the first id.
        if (id != entry.id_text || schema != entry.provider.schema)
            return fail(error, "mod state: provider catalog/schema mismatch");
        // A private copy: a provider cannot read past its own payload.
        const std::vector<std::uint8_t> copy(r.cur, r.cur + length);
        // Skips the whole payload however much of it the provider reads, so the next record starts
        // at its id length.
        r.cur += length;
        SnapshotReader part(copy);
        if (check) {
            std::string message;
            const bool accepted = entry.provider.validate(entry.provider.user, part, &message);
            // Accepting but leaving bytes over is a refusal too; the provider's own message, if it
            // set one, goes before the general one.
            if (!accepted || !consumed_exactly(part)) {
                if (message.empty()) message = "mod state: provider payload rejected";
                if (error) *error = message;
                return false;
            }
        }
        if (apply) {
            entry.provider.load(entry.provider.user, part);
            // Its own validate accepted these bytes: a load that disagrees
            // is a broken provider, and the machine is already half restored.
            if (!consumed_exactly(part)) {
                std::fprintf(stderr,
                             "mod state: provider %s did not load the payload it validated\n",
                             entry.id_text.c_str());
                std::abort();
            }
        }
    }
    if (!consumed_exactly(r)) return fail(error, "mod state: trailing data in MODS section");
    return true;
}

ModStateRegistry& global_mod_state_registry() {
    // Built on the first call, so a registration made during static initialisation finds it ready
    // whatever the order of the source files.
    static ModStateRegistry registry;
    return registry;
}

bool register_mod_state_provider(const ModStateProvider& provider, std::string* error) {
    return global_mod_state_registry().register_provider(provider, error);
}

}  // namespace corvane::debug
