/*
 * Builds a blank memory card image in memory and writes it to disk in one replacement. Only block
 * 0 gets structure: a header, directory frames, broken-sector frames and a copy of the header in
 * its last frame. The fifteen data blocks keep the 0xFF fill, and each structured frame is sealed
 * after its last byte is set.
 */
#include "launcher/consoles/memcard_format.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/atomic_file.h"

namespace {

constexpr std::size_t kFrame = 128;
constexpr int kDirectoryFrames = 15;
constexpr int kBrokenSectorFrames = 20;
constexpr int kWriteTestFrame = 63;

// Byte 127 of every frame of block 0 is the exclusive-or of bytes 0 to 126.
void seal(uint8_t* frame) {
    uint8_t x = 0;
    // The header's only nonzero bytes are 0x4D and 0x43, so its checksum is 0x0E.
    for (std::size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
    frame[kFrame - 1] = x;
}

}  // namespace

std::vector<uint8_t> memcard_blank_image() {
    std::vector<uint8_t> image(kMemcardBytes, 0xFF);
    uint8_t* block0 = image.data();
    uint8_t* header = block0;
    std::fill(header, header + kFrame, 0x00);
    header[0] = 'M';
    header[1] = 'C';
    seal(header);
    for (int f = 1; f <= kDirectoryFrames; ++f) {
        uint8_t* frame = block0 + f * kFrame;
        std::fill(frame, frame + kFrame, 0x00);
        frame[0] = 0xA0;  // free block
        frame[8] = frame[9] = 0xFF;  // no next block
        seal(frame);
    }
    for (int f = 1 + kDirectoryFrames; f <= kDirectoryFrames + kBrokenSectorFrames; ++f) {
        uint8_t* frame = block0 + f * kFrame;
        std::fill(frame, frame + kFrame, 0x00);
        std::fill(frame, frame + 4, 0xFF);  // no broken sector
        frame[8] = frame[9] = 0xFF;
        seal(frame);
    }
    // Frames 36 to 62 need no seal: the exclusive-or of zeros is already zero.
    std::fill(block0 + (1 + kDirectoryFrames + kBrokenSectorFrames) * kFrame, block0 + kWriteTestFrame * kFrame, 0x00);
    // Copied after sealing, so the checksum comes along.
    std::copy(header, header + kFrame, block0 + kWriteTestFrame * kFrame);
    return image;
}

int32_t quarlui_memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> image;
    try {
        image = memcard_blank_image();
    } catch (const std::bad_alloc&) {
        // Failed allocation becomes a return code, so this exception does not reach callers of the
        // C interface.
        return -1;
    }
    const corvane::platform::FileReplaceResult result = corvane::platform::replace_file(
        path, image.data(), image.size(), corvane::platform::Durability::Sync);
    if (result.ok()) return 0;
    std::fprintf(stderr, "[corvane:launcher] cannot write the memory card %s: %s\n", path, result.reason().c_str());
    return -1;
}
