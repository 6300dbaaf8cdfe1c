/*
 * Builds a patched image in `out` from a source and a patch, choosing the applier by the patch's
 * first bytes. Both appliers check the image size against `limit` before they allocate, then walk
 * the patch with one cursor, `pos`, testing the bytes left before they read. IPS copies the source
 * and lays records over it; BPS fills a zeroed buffer from front to back, with CRC checks before
 * and after. Results leave through fail or succeed, so false comes with an empty `out`. Neither
 * input may lie inside `out`, which is overwritten while they are read.
 */
#include "launcher/rom_patch.h"

#include <cstring>

#include "launcher/launcher_digest.h"

namespace corvane::launcher {

namespace {

// Empties the half-built image and asks for its memory back, so a refused patch does not leave the
// caller holding a large buffer.
bool fail(std::vector<std::uint8_t>& out, PatchError* why, PatchError error) {
    out.clear();
    out.shrink_to_fit();
    if (why) *why = error;
    return false;
}

// Resets `why`, so a reason left by an earlier call cannot outlive a success.
bool succeed(PatchError* why) {
    if (why) *why = PatchError::None;
    return true;
}

// The bytes are widened before shifting: as a plain int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit.
std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Big-endian, for at most 8 bytes; with more, the first ones would be shifted out.
std::uint64_t read_be(const std::uint8_t* p, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// A BPS number: seven bits per byte, the last byte marked by its top bit, each
// further byte offset by the weight of the bytes before it. At most ten bytes,
// and the value must fit 64 bits.
bool read_bps_number(const std::uint8_t* patch, std::size_t end, std::size_t& pos,
                     std::uint64_t& value) {
    // 0xFF ends at once with 127. 0x00 0x80 gives 128: the first byte adds 0, then `shift` becomes
    // 128 and is added as well. Without that addition 0x00 0x80 would be a second spelling of 0.
    std::uint64_t data = 0;
    std::uint64_t shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (pos >= end) return false;
        const std::uint8_t x = patch[pos++];
        const std::uint64_t part = static_cast<std::uint64_t>(x & 0x7F);
        // `part` is tested first because it is the divisor; both limits are rearranged so that the
        // tests themselves cannot overflow.
        if (part && shift > UINT64_MAX / part) return false;
        if (data > UINT64_MAX - part * shift) return false;
        data += part * shift;
        if (x & 0x80) {
            value = data;
            return true;
        }
        // After nine shifts the weight is 2^63, so a tenth byte without the top bit is refused
        // here at the latest.
        if (shift > (UINT64_MAX >> 7)) return false;
        shift <<= 7;
        if (data > UINT64_MAX - shift) return false;
        data += shift;
    }
    return false;
}

// Moves a persistent BPS copy offset by a signed change (low bit the sign);
// false when it would go below 0 or past `bound`.
bool move_offset(std::uint64_t& offset, std::uint64_t change, std::uint64_t bound) {
    // A change of 5 means back by 2, a change of 4 forward by 2. `offset` must already be at most
    // `bound`, or `bound - offset` would wrap; bps_apply keeps this true for both of its offsets.
    const std::uint64_t magnitude = change >> 1;
    if (change & 1) {
        if (magnitude > offset) return false;
        offset -= magnitude;
    } else {
        if (magnitude > bound - offset) return false;
        offset += magnitude;
    }
    return true;
}

}  // namespace

// The size is tested before each comparison, so a patch shorter than a magic is not read past its
// end. A null patch counts as unknown here; rom_patch_apply reports it as a bad argument.
int ips_detect_format(const std::uint8_t* patch, std::size_t size) {
    if (!patch) return static_cast<int>(PatchFormat::Unknown);
    if (size >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return static_cast<int>(PatchFormat::Ips);
    if (size >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return static_cast<int>(PatchFormat::Ips32);
    if (size >= 4 && std::memcmp(patch, "BPS1", 4) == 0) return static_cast<int>(PatchFormat::Bps);
    return static_cast<int>(PatchFormat::Unknown);
}

bool rom_patch_apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
                     std::size_t patch_size, std::vector<std::uint8_t>& out, PatchError* why,
                     std::size_t limit) {
    switch (static_cast<PatchFormat>(ips_detect_format(patch, patch_size))) {
        case PatchFormat::Ips:
        case PatchFormat::Ips32:
            return ips_apply(source, source_size, patch, patch_size, out, why, limit);
        case PatchFormat::Bps:
            return bps_apply(source, source_size, patch, patch_size, out, why, limit);
        case PatchFormat::Unknown:
            break;
    }
    return fail(out, why, patch ? PatchError::UnknownFormat : PatchError::BadArguments);
}

bool ips_apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
               std::size_t patch_size, std::vector<std::uint8_t>& out, PatchError* why,
               std::size_t limit) {
    if ((!source && source_size) || !patch) return fail(out, why, PatchError::BadArguments);
    const auto format = static_cast<PatchFormat>(ips_detect_format(patch, patch_size));
    if (format != PatchFormat::Ips && format != PatchFormat::Ips32)
        return fail(out, why, PatchError::UnknownFormat);
    const bool wide = format == PatchFormat::Ips32;
    const std::size_t offset_bytes = wide ? 4 : 3;
    const char* marker = wide ? "EEOF" : "EOF";
    // Magic and end marker alone take 8 bytes in IPS and 9 in IPS32.
    if (patch_size < 5 + offset_bytes) return fail(out, why, PatchError::Truncated);
    if (source_size > limit) return fail(out, why, PatchError::TooLarge);

    out.assign(source, source + source_size);
    std::size_t pos = 5;
    while (true) {
        // Fewer bytes than an end marker after a record: a patch without its
        // marker, complete as it stands.
        const std::size_t left = patch_size - pos;
        // The marker is tested before a record is read, so an IPS offset of 0x454F46, the letters
        // EOF, counts as the end. Bytes after the marker are not read.
        if (left < offset_bytes || std::memcmp(patch + pos, marker, offset_bytes) == 0) break;
        if (left < offset_bytes + 2) return fail(out, why, PatchError::Truncated);
        const std::uint64_t offset = read_be(patch + pos, offset_bytes);
        // A size of 0 announces a run: a two-byte count and one fill byte. 00 00 10 00 00 00 04 FF
        // sets four bytes from offset 16 to 0xFF, so `end` is 20.
        const std::size_t size = static_cast<std::size_t>(read_be(patch + pos + offset_bytes, 2));
        pos += offset_bytes + 2;
        std::size_t count = size;
        const std::uint8_t* data = nullptr;
        std::uint8_t fill = 0;
        if (size) {
            if (patch_size - pos < size) return fail(out, why, PatchError::Truncated);
            data = patch + pos;
            pos += size;
        } else {
            if (patch_size - pos < 3) return fail(out, why, PatchError::Truncated);
            count = static_cast<std::size_t>(read_be(patch + pos, 2));
            fill = patch[pos + 2];
            pos += 3;
        }
        // A 4-byte offset plus a 2-byte count cannot overflow 64 bits, so the limit is compared
        // with the true end.
        const std::uint64_t end = offset + count;
        if (end > limit) return fail(out, why, PatchError::TooLarge);
        // A record may start beyond the image; the gap becomes zeros. A run of count 0 writes
        // nothing but still extends the image to its offset.
        if (end > out.size()) out.resize(static_cast<std::size_t>(end), 0);
        if (count == 0) continue;
        if (data)
            std::memcpy(out.data() + offset, data, count);
        else
            std::memset(out.data() + offset, fill, count);
    }
    return succeed(why);
}

bool bps_apply(const std::uint8_t* source, std::size_t source_size, const std::uint8_t* patch,
               std::size_t patch_size, std::vector<std::uint8_t>& out, PatchError* why,
               std::size_t limit) {
    if ((!source && source_size) || !patch) return fail(out, why, PatchError::BadArguments);
    if (patch_size < 4 || std::memcmp(patch, "BPS1", 4) != 0)
        return fail(out, why, PatchError::UnknownFormat);
    // The magic, three numbers of at least one byte each and the 12-byte footer make 19.
    if (patch_size < 19) return fail(out, why, PatchError::Truncated);

    // The footer holds the CRCs of source, target and patch, in that order. The patch's own is
    // tested first, so a damaged patch is not reported as a wrong source.
    const std::size_t footer = patch_size - 12;
    if (read_le32(patch + patch_size - 4) != quarlui_crc32_compute(patch, patch_size - 4))
        return fail(out, why, PatchError::PatchChecksum);
    if (read_le32(patch + footer) != quarlui_crc32_compute(source, source_size))
        return fail(out, why, PatchError::WrongSource);

    std::size_t pos = 4;
    std::uint64_t source_length = 0, target_length = 0, metadata_length = 0;
    // Numbers are read only up to `footer`, so `pos` never passes it and `footer - pos` cannot
    // wrap, here or in the loop.
    if (!read_bps_number(patch, footer, pos, source_length) ||
        !read_bps_number(patch, footer, pos, target_length) ||
        !read_bps_number(patch, footer, pos, metadata_length))
        return fail(out, why, PatchError::Truncated);
    if (source_length != source_size) return fail(out, why, PatchError::WrongSource);
    if (metadata_length > footer - pos) return fail(out, why, PatchError::Truncated);
    if (target_length > limit) return fail(out, why, PatchError::TooLarge);
    pos += static_cast<std::size_t>(metadata_length);

    const std::size_t target_size = static_cast<std::size_t>(target_length);
    out.assign(target_size, 0);
    std::size_t written = 0;
    std::uint64_t source_offset = 0, target_offset = 0;
    while (written < target_size) {
        std::uint64_t action = 0;
        if (!read_bps_number(patch, footer, pos, action)) return fail(out, why, PatchError::Truncated);
        // The low two bits choose the action, the rest is the length less one: 13 is action 1 with
        // length 4. A length is at least 1, so each pass moves `written` on and the loop ends.
        const std::uint64_t length = (action >> 2) + 1;
        if (length > target_size - written) return fail(out, why, PatchError::InvalidData);
        const std::size_t n = static_cast<std::size_t>(length);
        switch (action & 3) {
            case 0:  // source read: the source's bytes at the same position
                if (written > source_size || n > source_size - written)
                    return fail(out, why, PatchError::InvalidData);
                std::memcpy(out.data() + written, source + written, n);
                break;
            case 1:  // target read: literal bytes from the patch
                if (n > footer - pos) return fail(out, why, PatchError::Truncated);
                std::memcpy(out.data() + written, patch + pos, n);
                pos += n;
                break;
            case 2: {  // source copy from a moving source offset
                std::uint64_t change = 0;
                if (!read_bps_number(patch, footer, pos, change))
                    return fail(out, why, PatchError::Truncated);
                // The offset stays between source copies and ends just past the copied bytes, so
                // the next change counts from there.
                if (!move_offset(source_offset, change, source_size) ||
                    length > source_size - source_offset)
                    return fail(out, why, PatchError::InvalidData);
                std::memcpy(out.data() + written, source + source_offset, n);
                source_offset += length;
                break;
            }
            default: {  // target copy from output already written
                std::uint64_t change = 0;
                if (!read_bps_number(patch, footer, pos, change))
                    return fail(out, why, PatchError::Truncated);
                // Only the first byte must exist already; the loop produces later ones as it goes.
                // With 10 bytes written, offset 9 and length 4 repeat byte 9 four times.
                if (!move_offset(target_offset, change, written) || target_offset >= written)
                    return fail(out, why, PatchError::InvalidData);
                // Byte by byte: an overlapping copy repeats a pattern.
                for (std::size_t i = 0; i < n; ++i) out[written + i] = out[target_offset + i];
                target_offset += length;
                break;
            }
        }
        written += n;
    }
    // The actions must fill the target and use up the patch together; leftover bytes before the
    // footer are refused.
    if (pos != footer) return fail(out, why, PatchError::InvalidData);
    if (read_le32(patch + patch_size - 8) != quarlui_crc32_compute(out.data(), out.size()))
        return fail(out, why, PatchError::TargetChecksum);
    return succeed(why);
}

}  // namespace corvane::launcher
