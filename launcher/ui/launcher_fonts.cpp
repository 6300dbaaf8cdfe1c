#include "launcher/ui/launcher_fonts.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "launcher/ui/emoji_sprites.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_widgets.h"

namespace qui {

namespace {

const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// The whole file when it looks like a TrueType or OpenType font or a
// collection of them; the atlas takes ownership of the copy it is given.
void* load_font_file(const std::string& path, int* size) {
    if (path.empty()) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.size() > (64u << 20)) return nullptr;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool font = (b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0) || std::memcmp(b, "true", 4) == 0 ||
                      std::memcmp(b, "OTTO", 4) == 0 || std::memcmp(b, "ttcf", 4) == 0;
    if (!font) return nullptr;
    void* copy = ImGui::MemAlloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    *size = static_cast<int>(bytes.size());
    return copy;
}

ImFont* add_font(const std::string& path, const ImFontConfig& base, const ImWchar* ranges, bool merge, bool snap) {
    int size = 0;
    void* data = load_font_file(path, &size);
    if (!data) return nullptr;
    ImFontConfig cfg = base;
    cfg.MergeMode = merge;
    cfg.PixelSnapH = snap;
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, size, cfg.SizePixels, &cfg, ranges);
}

// The first of the files that loads.
ImFont* add_first_font(std::initializer_list<const std::string*> paths, const ImFontConfig& base,
                       const ImWchar* ranges, bool merge, bool snap) {
    for (const std::string* path : paths)
        if (ImFont* font = add_font(*path, base, ranges, merge, snap)) return font;
    return nullptr;
}

// Main font, merged fonts and emoji glyphs; false when the atlas failed to
// build with them.
bool build_atlas(const LauncherTheme& t, float density, const LauncherFontFiles& files, bool use_files, bool* main_used) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    compat::set_font_density(&cfg, t.font_size, density);
    ImFont* main = use_files ? add_first_font({&files.main, &files.fallback}, cfg, kMainRanges, false, false) : nullptr;
    *main_used = main != nullptr;
    if (!main) {
        main = atlas->AddFontDefault(&cfg);
    } else {
        // Thousands of ideograms: oversampling them would multiply the atlas
        // for no visible gain at these sizes.
        ImFontConfig cjk = cfg;
        cjk.OversampleH = cjk.OversampleV = 1;
        add_font(files.cjk, cjk, atlas->GetGlyphRangesJapanese(), true, false);
        add_first_font({&files.symbols, &files.fallback}, cfg, kSymbolRanges, true, true);
        // The pictographs of an emoji outline font lie above U+FFFF, out of
        // reach of this build's 16-bit characters; colour emoji come in as
        // sprites instead.
    }
    emoji_render_sprites(static_cast<int>(std::lround(t.font_size * density)));
    emoji_add_glyphs(main, t.font_size * density);
    if (!atlas->Build()) return false;
    emoji_copy_pixels(atlas);
    return true;
}

}  // namespace

LauncherFontFiles launcher_font_files() {
    return {asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
            asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/DejaVuSans.ttf")};
}

bool rebuild_fonts_and_style(const LauncherTheme& t, float ui_scale, const LauncherFontFiles& files) {
    const float density = ui_scale > 0.0f ? ui_scale : 1.0f;
    bool main_used = false;
    if (!build_atlas(t, density, files, true, &main_used)) {
        std::fprintf(stderr, "[qui] the launcher fonts did not build; using the built-in font\n");
        build_atlas(t, density, files, false, &main_used);
    }
    g_emoji_atlas_dirty = false;
    compat::apply_font_density(density);
    apply_theme_style(t);
    return main_used;
}

}  // namespace qui
