/*
 * Encodes packed 8-bit RGB pixels, top row first, as BMP or PNG entirely in memory, then hands the
 * finished bytes to a file replacement whose success is the result. The byte-order helpers append
 * to a growing vector: BMP fields go in little-endian, PNG fields big-endian. The PNG path does
 * not compress: it wraps the scanlines in stored deflate blocks, so output size depends only on
 * the dimensions. The pixel buffer must hold width * height * 3 bytes.
 */
#include "app/image_writer.h"

#include <algorithm>
#include <cstring>

#include "gba/digest.h"
#include "platform/atomic_file.h"

namespace corvane {

namespace {

void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Length, type, data and the CRC-32 of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data,
               std::size_t size) {
    // The length counts the data alone, while the CRC below also covers the four type bytes.
    put_be32(out, static_cast<uint32_t>(size));
    // An index, not a pointer, because the inserts may reallocate the vector.
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    put_be32(out, gba::crc32(out.data() + type_at, size + 4));
}

// The checksum that ends a zlib stream. Because a starts at 1, empty input gives 1; the single
// byte 0x61 makes a and b both 98, giving 0x00620062.
uint32_t adler32(const uint8_t* data, std::size_t size) {
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1;
    uint32_t b = 0;
    while (size > 0) {
        // 5552 bytes is the most that cannot overflow b before the modulo.
        const std::size_t n = std::min<std::size_t>(size, 5552);
        for (std::size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
        data += n;
        size -= n;
    }
    return (b << 16) | a;
}

bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    return platform::replace_file(path, bytes.data(), bytes.size(), platform::Durability::Rename)
        .ok();
}

}  // namespace

std::vector<uint8_t> encode_bmp(const uint8_t* rgb, uint32_t width, uint32_t height) {
    // BMP rows are padded to a multiple of four bytes: a width of 2 needs 6 bytes and takes 8.
    const uint32_t row_size = (width * 3 + 3) & ~3u;
    const uint32_t image_size = row_size * height;
    std::vector<uint8_t> out;
    out.reserve(54 + static_cast<std::size_t>(image_size));
    out.push_back('B');
    out.push_back('M');
    // The pixels start after 54 bytes: a 14-byte file header and a 40-byte info header.
    put_le32(out, image_size + 54);
    put_le16(out, 0);
    put_le16(out, 0);
    put_le32(out, 54);
    put_le32(out, 40);
    put_le32(out, width);
    put_le32(out, height);  // positive: rows stored bottom-up
    put_le16(out, 1);
    put_le16(out, 24);
    put_le32(out, 0);
    put_le32(out, image_size);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
    // Reused for each row; the padding at its end is never written and so stays zero.
    std::vector<uint8_t> row(row_size, 0);
    // Testing before the decrement lets the unsigned counter finish row 0 without wrapping, and a
    // height of 0 runs no rows.
    for (uint32_t y = height; y-- > 0;) {
        const uint8_t* src = rgb + static_cast<std::size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            // BMP stores blue first, so red and blue swap places.
            row[x * 3 + 0] = src[x * 3 + 2];
            row[x * 3 + 1] = src[x * 3 + 1];
            row[x * 3 + 2] = src[x * 3 + 0];
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<uint8_t> encode_png(const uint8_t* rgb, uint32_t width, uint32_t height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<uint8_t> scanlines;
    scanlines.reserve((stride + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        scanlines.push_back(0);  // filter: none
        const uint8_t* src = rgb + y * stride;
        scanlines.insert(scanlines.end(), src, src + stride);
    }

    // A stored block's length field has 16 bits. A 240x160 image has 721 * 160 = 115360 scanline
    // bytes, split into blocks of 65535 and 49825.
    constexpr std::size_t kMaxStored = 65535;
    std::vector<uint8_t> zlib{0x78, 0x01};
    zlib.reserve(scanlines.size() + scanlines.size() / kMaxStored * 5 + 16);
    std::size_t at = 0;
    // Runs at least once, so that even empty input gets the final block the stream needs.
    do {
        const std::size_t n = std::min(kMaxStored, scanlines.size() - at);
        const bool last = at + n == scanlines.size();
        // The low bit marks the last block; zero in the type bits means stored.
        zlib.push_back(last ? 1 : 0);
        put_le16(zlib, static_cast<uint32_t>(n));
        // The format repeats the length as its complement: 0xC2A1 is followed by 0x3D5E.
        put_le16(zlib, static_cast<uint32_t>(~n & 0xFFFF));
        zlib.insert(zlib.end(), scanlines.begin() + at, scanlines.begin() + at + n);
        at += n;
    } while (at < scanlines.size());
    // Taken over the scanlines, not the blocks, and big-endian unlike the block lengths.
    put_be32(zlib, adler32(scanlines.data(), scanlines.size()));

    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    // Signature and chunk framing, with the IHDR data, add 57 bytes, so 64 spares a reallocation.
    out.reserve(zlib.size() + 64);
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
    put_chunk(out, "IDAT", zlib.data(), zlib.size());
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

bool write_bmp(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    return write_whole(path, encode_bmp(rgb, width, height));
}

bool write_png(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height) {
    return write_whole(path, encode_png(rgb, width, height));
}

}  // namespace corvane
