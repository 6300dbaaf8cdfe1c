/*
 * Builds IPS, IPS32 and BPS patches byte by byte and checks what rom_patch_apply makes of them.
 * Small helpers join byte strings and encode IPS records, and the Bps class writes a BPS patch
 * with its variable-length numbers and checksums. The patches go through patched(), which returns
 * the result, the error and the output together. Valid patches are compared with the exact image
 * wanted; malformed ones must report a specific PatchError and leave the output empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_digest.h"
#include "launcher/rom_patch.h"

namespace {

using namespace corvane::launcher;
using Bytes = std::vector<std::uint8_t>;

// Takes the left side by value, so it can be extended and returned without touching the caller's
// bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Writes the low `bytes` bytes of `v`, highest first, as IPS stores its numbers: be(8, 2) gives 00
// 08.
Bytes be(std::uint64_t v, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}
// Encodes a literal record as offset, 16-bit size and data. Offset 0x10 with AA BB becomes 00 00
// 10 00 02 AA BB. IPS32 uses four offset bytes instead of three.
Bytes ips_data(std::uint32_t offset, const Bytes& data, int offset_bytes = 3) {
    return be(offset, offset_bytes) + be(data.size(), 2) + data;
}
// A size of zero marks a run: a 16-bit count and one fill byte follow in place of data.
Bytes ips_run(std::uint32_t offset, std::uint16_t count, std::uint8_t fill, int offset_bytes = 3) {
    return be(offset, offset_bytes) + be(0, 2) + be(count, 2) + Bytes{fill};
}
// Each byte equals its own index, so an untouched or misplaced byte is easy to recognise.
Bytes source16() {
    Bytes s(16);
    for (int i = 0; i < 16; ++i) s[i] = static_cast<std::uint8_t>(i);
    return s;
}

struct Applied {
    bool ok;
    PatchError why;
    Bytes out;
};
// Applies a patch through the general entry point, which picks the format from the patch's magic.
// A smaller `limit` lets the size checks run without large images.
Applied patched(const Bytes& source, const Bytes& patch, std::size_t limit = kRomImageLimit) {
    Applied a{};
    a.out = {0xEE};  // a failure must leave nothing behind
    a.ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), a.out, &a.why,
                           limit);
    return a;
}

TEST(IpsPatch, RecordsRunsAndGrowth) {
    const Bytes src = source16();
    {
        // A record past the end grows the image; nothing else changes.
        const Applied a = patched(src, text("PATCH") + ips_data(0x10, {0xAA, 0xBB}) + text("EOF"));
        ASSERT_TRUE(a.ok);
        Bytes want = src + Bytes{0xAA, 0xBB};
        EXPECT_EQ(a.out, want);
    }
    {
        const Applied a = patched(src, text("PATCH") + ips_run(0, 4, 0xFF) + text("EOF"));
        ASSERT_TRUE(a.ok);
        // Four bytes are filled, and the fifth still holds its source value 4, so the run stops
        // exactly at its count.
        EXPECT_EQ(Bytes(a.out.begin(), a.out.begin() + 5), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 4}));
        EXPECT_EQ(a.out.size(), 16u);
    }
    {
        // A gap between the old end and a record is zero-filled.
        const Applied a = patched(src, text("PATCH") + ips_data(0x20, {1, 2, 3}) + text("EOF"));
        ASSERT_TRUE(a.ok);
        // The record starts at 0x20 and holds three bytes, so the image ends at 0x23.
        ASSERT_EQ(a.out.size(), 0x23u);
        EXPECT_EQ(Bytes(a.out.begin() + 16, a.out.begin() + 0x20), Bytes(16, 0));
        EXPECT_EQ(a.out[0x22], 3);
    }
    {
        // An empty source starts an image from nothing; trailing bytes after
        // the end marker (a truncation length) change nothing.
        const Applied a = patched({}, text("PATCH") + ips_data(2, {7}) + text("EOF") + be(1, 3));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.out, (Bytes{0, 0, 7}));
    }
    {
        // The end marker counts where a record's offset would start, so an
        // offset that reads "EOF" ends the patch.
        const Applied a = patched(src, text("PATCH") + ips_data(0x454F46, {9}));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.out, src);
    }
    {
        // A patch without its end marker is applied in full.
        const Applied a = patched(src, text("PATCH") + ips_data(1, {0x55}) + ips_data(3, {0x66}));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.out[1], 0x55);
        EXPECT_EQ(a.out[3], 0x66);
    }
    {
        // 0x01000000 is the first offset that does not fit in three bytes, so this needs the wider
        // IPS32 offsets. The second record lies before the first, which shows that records need
        // not be in rising order.
        const Applied a =
            patched(src, text("IPS32") + ips_data(0x01000000, {0x42}, 4) + ips_run(0, 2, 0x11, 4) +
                           text("EEOF"));
        ASSERT_TRUE(a.ok);
        ASSERT_EQ(a.out.size(), 0x01000001u);
        EXPECT_EQ(a.out[0x01000000], 0x42);
        EXPECT_EQ(a.out[1], 0x11);
        EXPECT_EQ(a.out[2], 2);
    }
}

TEST(IpsPatch, HostilePatchesFailAndLeaveNothing) {
    const Bytes src = source16();
    struct Case {
        const char* what;
        Bytes patch;
        PatchError why;
    };
    // A patch may lack its end marker after a complete record, but a header with nothing behind it
    // counts as truncated. The two cases near 4 GiB end at 0xFFFFFFF3 and 0xFFFFFFFF. The first
    // case has a valid record before the broken one, so output already begun must be dropped too.
    const Case cases[] = {
        {"last record cut short", text("PATCH") + ips_data(1, {1}) + be(4, 3) + be(8, 2) + Bytes{1, 2},
         PatchError::Truncated},
        {"record header cut short", text("PATCH") + be(4, 3) + Bytes{0}, PatchError::Truncated},
        {"run record without its fill", text("PATCH") + be(4, 3) + be(0, 2) + be(3, 2),
         PatchError::Truncated},
        {"header only", text("PATCH"), PatchError::Truncated},
        {"IPS32 header without an offset", text("IPS32") + Bytes{0, 0, 0}, PatchError::Truncated},
        {"offset near 4 GiB", text("IPS32") + ips_data(0xFFFFFFF0u, {1, 2, 3}, 4) + text("EEOF"),
         PatchError::TooLarge},
        {"run to 4 GiB", text("IPS32") + ips_run(0xFFFF0000u, 0xFFFF, 0, 4), PatchError::TooLarge},
        {"no magic", text("PATCX") + ips_data(0, {1}), PatchError::UnknownFormat},
        {"too short for any magic", text("BPS"), PatchError::UnknownFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied a = patched(src, c.patch);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.why, c.why);
        EXPECT_TRUE(a.out.empty());
    }
    // The limit holds for plain IPS too, and a source beyond it is refused.
    EXPECT_EQ(patched(src, text("PATCH") + ips_data(0x100, {1}), 0x100).why, PatchError::TooLarge);
    // The limit is inclusive: one byte at 0xFF makes an image of exactly 0x100 bytes. At offset
    // 0x100 the image would need 0x101.
    EXPECT_TRUE(patched(src, text("PATCH") + ips_data(0xFF, {1}), 0x100).ok);
    EXPECT_EQ(patched(src, text("PATCH") + text("EOF"), 8).why, PatchError::TooLarge);

    Bytes out;
    const Bytes p = text("PATCH") + text("EOF");
    // A null source with a length above zero is refused, and so is a null patch.
    EXPECT_FALSE(ips_apply(nullptr, 4, p.data(), p.size(), out));
    EXPECT_FALSE(ips_apply(src.data(), src.size(), nullptr, 0, out));
    EXPECT_EQ(ips_detect_format(p.data(), p.size()), 1);
}

// A BPS patch: header, sizes, metadata, actions, then the three CRCs.
class Bps {
  public:
    // The header with the source's size, `target_size` and the metadata.
    Bps(const Bytes& source, std::uint64_t target_size, const std::string& metadata = "")
        : Bps(source) {
        // The order is fixed by the format: source size, target size, metadata length, then the
        // metadata itself.
        number(source.size());
        number(target_size);
        number(metadata.size());
        bytes_ = bytes_ + text(metadata);
    }
    // Only the magic: the caller writes the rest.
    explicit Bps(const Bytes& source) : source_(source), bytes_(text("BPS1")) {}
    // Writes a BPS number, seven bits at a time with the lowest first; the high bit marks the last
    // byte. 127 becomes FF and 128 becomes 00 80.
    Bps& number(std::uint64_t v) {
        while (true) {
            const std::uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                bytes_.push_back(0x80 | x);
                return *this;
            }
            bytes_.push_back(x);
            // Each further byte implies one more than its bits say, so that no value has two
            // encodings. Without this step 128 would come out as 00 81, which decodes as 256.
            --v;
        }
    }
    Bps& raw(const Bytes& b) {
        bytes_ = bytes_ + b;
        return *this;
    }
    // The low two bits hold the kind and the rest the length minus one, so reading 3 source bytes
    // is (2 << 2) | 0 = 8. The length must be at least 1, since 0 would wrap around.
    Bps& action(int kind, std::uint64_t length) { return number(((length - 1) << 2) | kind); }
    Bps& source_read(std::uint64_t n) { return action(0, n); }
    // The literal bytes follow directly after the action's number.
    Bps& target_read(const Bytes& data) {
        action(1, data.size());
        bytes_ = bytes_ + data;
        return *this;
    }
    // Kind 2 copies from the source and kind 3 from the output written so far. `delta` moves that
    // kind's own read position, which carries over between copies. The sign sits in the lowest
    // bit: 6 is stored as 12 and -5 as 11.
    Bps& copy(int kind, std::uint64_t n, std::int64_t delta) {
        action(kind, n);
        return number(delta < 0 ? (static_cast<std::uint64_t>(-delta) << 1) | 1
                                : static_cast<std::uint64_t>(delta) << 1);
    }
    // Closes the patch with the target CRC of `target`.
    Bytes finish(const Bytes& target) const {
        // Works on a copy, so the builder itself stays unfinished and unchanged.
        Bytes p = bytes_;
        auto le32 = [&p](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        le32(quarlui_crc32_compute(source_.data(), source_.size()));
        le32(quarlui_crc32_compute(target.data(), target.size()));
        // This must come last: the patch's own CRC covers everything before it, including the two
        // CRCs just added.
        le32(quarlui_crc32_compute(p.data(), p.size()));
        return p;
    }

  private:
    Bytes source_;
    Bytes bytes_;
};

TEST(BpsPatch, AllFourActions) {
    const Bytes src = text("ABCDEFGH");
    // "ABC" read from the source, "xy" literal, "xyxyx" an overlapping copy of
    // the output, "GH" copied from the source at a moved offset, "DE" copied
    // back from before it.
    const Bytes want = text("ABCxyxyxyxGHDE");
    // The output copy starts at position 3 with two bytes written, and it repeats "xy" by reading
    // bytes it has just produced. The first source copy moves to 6 and ends at 8; the second moves
    // back by 5 to 3 and reads "DE". The lengths 3 + 2 + 5 + 2 + 2 add up to 14.
    const Bytes patch = Bps(src, want.size(), "meta")
                            .source_read(3)
                            .target_read(text("xy"))
                            .copy(3, 5, 3)
                            .copy(2, 2, 6)
                            .copy(2, 2, -5)
                            .finish(want);
    const Applied a = patched(src, patch);
    ASSERT_TRUE(a.ok) << static_cast<int>(a.why);
    EXPECT_EQ(a.out, want);
    EXPECT_EQ(ips_detect_format(patch.data(), patch.size()), 3);

    // An empty target needs no action at all.
    const Bytes empty = Bps(src, 0).finish({});
    EXPECT_TRUE(patched(src, empty).ok);
}

TEST(BpsPatch, HostilePatchesFail) {
    const Bytes src = text("ABCDEFGH");
    const Bytes good = Bps(src, 8).source_read(8).finish(src);
    ASSERT_TRUE(patched(src, good).ok);

    Bytes corrupt = good;
    // Byte 6 is the metadata length. The expected error is the patch checksum, so the damage must
    // be noticed before that field is trusted.
    corrupt[6] ^= 1;
    Bytes cut = good;
    // The smallest possible patch has 19 bytes: 4 of magic, three one-byte sizes and 12 of
    // checksums. 18 is one short.
    cut.resize(18);
    struct Case {
        const char* what;
        Bytes source, patch;
        PatchError why;
    };
    // finish() writes correct source and patch checksums for whatever was built, so these cases
    // get past the patch checksum and fail on the one rule they break. The source copy past the
    // end reads 4 bytes from 6 in an 8-byte source. The output copy starts at position 1 when one
    // byte exists, so that byte is not written yet. The 20-byte literal fits its 40-byte target,
    // which leaves the missing patch data as the error.
    const Case cases[] = {
        {"made for another source", text("ABCDEFGX"), good, PatchError::WrongSource},
        {"source size field differs", src,
         Bps(src).number(7).number(7).number(0).source_read(7).finish(text("ABCDEFG")),
         PatchError::WrongSource},
        {"corrupted", src, corrupt, PatchError::PatchChecksum},
        {"shorter than a header and footer", src, cut, PatchError::Truncated},
        {"target checksum", src, Bps(src, 8).source_read(8).finish(text("ABCDEFGX")),
         PatchError::TargetChecksum},
        {"huge target size", src, Bps(src, std::uint64_t{1} << 40).source_read(8).finish(src),
         PatchError::TooLarge},
        {"action past the target", src, Bps(src, 4).source_read(8).finish(text("ABCD")),
         PatchError::InvalidData},
        {"source read past the source", src, Bps(src, 10).source_read(10).finish(src),
         PatchError::InvalidData},
        {"source copy below zero", src, Bps(src, 2).copy(2, 2, -1).finish(text("AB")),
         PatchError::InvalidData},
        {"source copy past the source", src, Bps(src, 4).copy(2, 4, 6).finish(text("GHAB")),
         PatchError::InvalidData},
        {"target copy of unwritten output", src,
         Bps(src, 4).source_read(1).copy(3, 3, 1).finish(text("AAAA")), PatchError::InvalidData},
        {"literal running into the footer", src,
         Bps(src, 40).action(1, 20).raw(text("AB")).finish(src), PatchError::Truncated},
        {"actions short of the target", src, Bps(src, 8).source_read(4).finish(src),
         PatchError::Truncated},
        {"bytes left after the actions", src, Bps(src, 0).number(0).finish({}),
         PatchError::InvalidData},
        {"metadata running into the footer", src,
         Bps(src).number(8).number(0).number(100).finish({}), PatchError::Truncated},
        {"a size of more than ten bytes", src, Bps(src).raw(Bytes(10, 0x00)).raw({0x80}).finish({}),
         PatchError::Truncated},
        {"a size past 64 bits", src, Bps(src).raw(Bytes(9, 0x7F)).raw({0xFF}).finish({}),
         PatchError::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source comes from the case as well, because the first one pairs a good patch with
        // different bytes of the same length.
        const Applied a = patched(c.source, c.patch);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.why, c.why);
        EXPECT_TRUE(a.out.empty());
    }
    Bytes out;
    EXPECT_FALSE(bps_apply(nullptr, 8, good.data(), good.size(), out));
}

}  // namespace
