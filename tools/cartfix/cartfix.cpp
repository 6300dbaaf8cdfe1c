// corvane-cartfix: finishes a cartridge image made from assembly. It fills in
// the header fields a hand-written source should not have to compute (title,
// game code, maker code, the fixed byte and the complement checksum) and pads
// the image with 0xFF to exactly 16 MiB, so every test cartridge looks like a
// real dump to the tools that read it. With --pad-only it pads a finished
// image (one somebody else built, header and all) and changes nothing else.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kImageSize = 16u * 1024u * 1024u;
constexpr size_t kHeaderEnd = 0xC0;

int fail(const std::string& msg) {
    std::fprintf(stderr, "corvane-cartfix: %s\n", msg.c_str());
    return 1;
}

void put_text(std::vector<uint8_t>& img, size_t at, size_t len, const std::string& text) {
    for (size_t i = 0; i < len; ++i) img[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string game_code;
    std::string title;
    bool pad_only = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--game-code" || a == "--title") && i + 1 < argc) {
            (a == "--title" ? title : game_code) = argv[++i];
        } else if (a == "--pad-only") {
            pad_only = true;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2 || (pad_only && (!game_code.empty() || !title.empty()))) {
        return fail("usage: corvane-cartfix --game-code CODE [--title TEXT] <in.bin> <out.gba>\n"
                    "       corvane-cartfix --pad-only <in.gba> <out.gba>");
    }
    if (!pad_only && game_code.size() != 4)
        return fail("game code must be 4 characters, got \"" + game_code + "\"");
    if (title.size() > 12) return fail("title longer than 12 characters: \"" + title + "\"");

    std::ifstream in(files[0], std::ios::binary);
    if (!in) return fail("cannot open " + files[0]);
    std::vector<uint8_t> img((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (img.size() < kHeaderEnd) return fail(files[0] + " is shorter than a cartridge header");
    if (img.size() > kImageSize) return fail(files[0] + " is larger than 16 MiB");
    // The entry point must be an unconditional ARM branch; anything else means
    // the source forgot the header and code would run into the logo bytes.
    if (img[3] != 0xEA) return fail(files[0] + " does not start with a branch instruction");

    if (!pad_only) {
        put_text(img, 0xA0, 12, title);
        put_text(img, 0xAC, 4, game_code);
        put_text(img, 0xB0, 2, "01");
        img[0xB2] = 0x96;
        uint8_t sum = 0;
        for (size_t i = 0xA0; i <= 0xBC; ++i) sum = uint8_t(sum - img[i]);
        img[0xBD] = uint8_t(sum - 0x19);
    }
    img.resize(kImageSize, 0xFF);

    std::string tmp = files[1] + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        if (!out) return fail("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), files[1].c_str()) != 0)
        return fail("cannot rename " + tmp + " to " + files[1]);
    return 0;
}
