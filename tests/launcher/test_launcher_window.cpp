// The launcher window, its GL pictures and the scripted driver against a real
// X server with Mesa's software OpenGL. CTest runs these on a private Xvfb server (see
// tests/CMakeLists.txt), which sets CORVANE_LAUNCHER_XVFB; anywhere else they
// are skipped, so no test needs a display of its own.
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <stb/stb_image_write.h>

#include <SDL_opengl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_image.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_script.h"
#include "scratch_dir.h"
#include "support/env_guard.h"

namespace {

using namespace corvane::launcher;
using test_support::EnvGuard;

class LauncherWindowXvfb : public launcher_test::ScratchDir {
  protected:
    void SetUp() override {
        if (!std::getenv("CORVANE_LAUNCHER_XVFB")) GTEST_SKIP() << "needs a virtual X server (tests/xvfb_session.py)";
    }
    void TearDown() override { launcher_platform_close(&platform); }

    void open(const char* title = "Launcher test") {
        ASSERT_TRUE(launcher_platform_open(&platform, title, kLauncherWindowWidth, kLauncherWindowHeight));
        // Opening resizes the window to fit the screen. The GL drawable takes
        // the new size some buffer swaps later, and on a server without a
        // window manager the resize is now and then lost altogether, leaving
        // SDL with a size the window does not have (the drawable keeps the
        // size it was created with). Present until the far corner is drawn,
        // and after a while give SDL back the size the window really has.
        GLint created[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, created);
        for (int i = 0; i < 200; ++i) {
            SDL_PumpEvents();
            launcher_platform_refresh_metrics(&platform);
            glClearColor(1, 1, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            std::uint8_t corner[4] = {0, 0, 0, 0};
            glReadPixels(platform.drawable_width - 1, platform.drawable_height - 1, 1, 1, GL_RGBA,
                         GL_UNSIGNED_BYTE, corner);
            launcher_platform_present(&platform);
            if (corner[0] == 255) break;
            SDL_Delay(10);
            if (i == 19 && created[2] > 0 && created[3] > 0)
                SDL_SetWindowSize(platform.window, created[2], created[3]);
        }
    }
    // Reads a PNG back as RGBA.
    std::vector<std::uint8_t> png(const std::string& file, int* w, int* h) {
        std::uint8_t* p = launcher_image_load_png_rgba(file.c_str(), w, h);
        if (!p) return {};
        std::vector<std::uint8_t> out(p, p + static_cast<std::size_t>(*w) * *h * 4);
        launcher_image_free(p);
        return out;
    }

    LauncherPlatform platform;
};

TEST_F(LauncherWindowXvfb, OpensWithAGl33CoreContextAndShutsSdlDown) {
    open();
    ASSERT_NE(platform.window, nullptr);
    ASSERT_NE(platform.gl_context, nullptr);
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(platform.window)), "Launcher test");
    EXPECT_GT(platform.drawable_width, 0);
    EXPECT_GT(platform.logical_width, 0);
    EXPECT_GE(platform.ui_scale, 1.0f);

    launcher_platform_set_icon(&platform, path("missing.png").c_str());  // keeps the old icon
    const std::vector<std::uint8_t> icon(16 * 16 * 4, 200);
    ASSERT_NE(stbi_write_png(path("icon.png").c_str(), 16, 16, 4, icon.data(), 64), 0);
    launcher_platform_set_icon(&platform, path("icon.png").c_str());
    launcher_platform_present(&platform);

    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    launcher_platform_close(&platform);
    EXPECT_EQ(platform.window, nullptr);
    EXPECT_EQ(platform.gl_context, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    launcher_platform_close(&platform);  // closing twice is harmless
    launcher_platform_close(nullptr);
    launcher_platform_present(&platform);
}

TEST_F(LauncherWindowXvfb, ForcedScaleAndBounds) {
    EnvGuard scale("KRT_FORCE_SCALE", "2");
    EnvGuard bounds("KRT_FORCE_USABLE_BOUNDS", "1280x1000");
    open(nullptr);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(platform.window)), "Launcher");
    EXPECT_FLOAT_EQ(platform.ui_scale, 2.0f);
    // The forced 2200 x 1760 window does not fit 1280 x 1000: shrunk to the
    // room left by the margin.
    int w = 0, h = 0;
    SDL_GetWindowSize(platform.window, &w, &h);
    EXPECT_LE(w, 1280 - 64);
    EXPECT_LE(h, 1000 - 64);
    EXPECT_EQ(platform.logical_width, static_cast<int>(platform.drawable_width / 2.0f));
    EXPECT_NEAR(platform.pointer_scale, 2.0f, 0.01f);
}

TEST_F(LauncherWindowXvfb, ScreenshotIsTheDrawableTopRowFirst) {
    open();
    // Red everywhere, a green band over the bottom 3 GL rows.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, platform.drawable_width, 3);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    const std::string shot = path("shot.png");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(launcher_capture_png(shot.c_str(), platform.drawable_width, platform.drawable_height));
    EXPECT_FALSE(launcher_capture_png(path("no/such/dir/x.png").c_str(), 4, 4));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] shot -> " + shot + " (" + std::to_string(platform.drawable_width) + "x" +
                       std::to_string(platform.drawable_height) + ")\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[dbg] shot FAILED -> " + path("no/such/dir/x.png")), std::string::npos) << err;

    int w = 0, h = 0;
    const std::vector<std::uint8_t> px = png(shot, &w, &h);
    ASSERT_EQ(w, platform.drawable_width);
    ASSERT_EQ(h, platform.drawable_height);
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(0, 0)[1], 0);
    EXPECT_EQ(at(0, h - 1)[1], 255);
    EXPECT_EQ(at(w - 1, h - 3)[1], 255);
    EXPECT_EQ(at(w - 1, h - 4)[0], 255);

    // A one-row capture needs no flip.
    ASSERT_TRUE(launcher_capture_png(shot.c_str(), 2, 1));
    EXPECT_EQ(png(shot, &w, &h)[1], 255);
}

TEST_F(LauncherWindowXvfb, TexturesUploadWithTheirColourKey) {
    open();
    // 3 x 1: the key colour, a near match (off by 2) and white.
    const std::uint8_t rgb[] = {10, 20, 30, 12, 20, 30, 255, 255, 255};
    ASSERT_NE(stbi_write_tga(path("pic.tga").c_str(), 3, 1, 3, rgb), 0);
    struct Case {
        int tolerance;
        std::uint8_t alpha[3];
    };
    for (const Case& c : {Case{0, {0, 255, 255}}, Case{2, {0, 0, 255}}, Case{255, {0, 0, 0}}}) {
        LauncherTexture t = launcher_texture_load_colorkey(path("pic.tga").c_str(), c.tolerance);
        ASSERT_NE(t.name, 0u);
        EXPECT_EQ(t.width, 3);
        EXPECT_EQ(t.height, 1);
        std::uint8_t back[12] = {};
        glBindTexture(GL_TEXTURE_2D, t.name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
        glBindTexture(GL_TEXTURE_2D, 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i * 4 + 3], c.alpha[i]) << c.tolerance << " " << i;
        EXPECT_EQ(back[4], 12);
        launcher_texture_free(&t);
        EXPECT_EQ(t.name, 0u);
        EXPECT_EQ(t.width, 3);
    }
    LauncherTexture plain = launcher_texture_load(path("pic.tga").c_str());
    EXPECT_NE(plain.name, 0u);
    launcher_texture_free(&plain);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What the screens' frame loop does with a script: poll events, draw, step
// the driver, present.
class QuitTarget : public LauncherScriptTarget {
  public:
    bool action_requested() const override { return quit; }
    void request_quit() override { quit = true; }
    void set_view(int) override {}
    void clear_netplay_list_pending() override {}
    void set_config_player(int) override {}
    void begin_capture(int) override {}
    void begin_hotkey_capture(int) override {}
    bool quit = false;
};

TEST_F(LauncherWindowXvfb, ScriptTakesAScreenshotAndQuits) {
    const std::string shot = path("script.png");
    EnvGuard script("KRT_SCRIPT", ("size:640x480; wait:2;key:Return;shot:" + shot + ";quit").c_str());
    EnvGuard hidden("KRT_TEST_HIDDEN", "");
    testing::internal::CaptureStderr();
    launcher_debug_init();
    open();
    EXPECT_NE(SDL_GetWindowFlags(platform.window) & SDL_WINDOW_HIDDEN, 0u);
    QuitTarget target;
    int frames = 0, keys = 0;
    while (!target.quit && frames < 100) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) keys += e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_RETURN;
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        launcher_debug_step(&platform, &target);
        launcher_platform_present(&platform);
        ++frames;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(target.quit);
    EXPECT_EQ(frames, 7);  // size, wait, two skipped, key, shot, quit
    EXPECT_EQ(keys, 1);
    EXPECT_NE(err.find("[dbg] script: 5 commands\n"), std::string::npos) << err;
    int w = 0, h = 0;
    const std::vector<std::uint8_t> px = png(shot, &w, &h);
    ASSERT_FALSE(px.empty()) << err;
    EXPECT_EQ(w, platform.drawable_width);
    EXPECT_EQ(px[2], 255);  // blue
}

// The screens draw with Dear ImGui's SDL2 and OpenGL 3 backends in this window.
TEST_F(LauncherWindowXvfb, ImGuiDrawsInTheWindow) {
    open();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330 core"));
    for (int frame = 0; frame < 2; ++frame) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("Launcher");
        ImGui::Text("Play");
        ImGui::Button("Quit");
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, platform.drawable_width, platform.drawable_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    const std::string shot = path("imgui.png");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(launcher_capture_png(shot.c_str(), platform.drawable_width, platform.drawable_height));
    testing::internal::GetCapturedStderr();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();

    int w = 0, h = 0;
    const std::vector<std::uint8_t> px = png(shot, &w, &h);
    ASSERT_FALSE(px.empty());
    // The ImGui window's top-left corner is drawn, the far corner stays black.
    EXPECT_GT(px[(10 * w + 10) * 4] + px[(10 * w + 10) * 4 + 1] + px[(10 * w + 10) * 4 + 2], 0);
    const std::size_t far = (static_cast<std::size_t>(h - 1) * w + (w - 1)) * 4;
    EXPECT_EQ(px[far] + px[far + 1] + px[far + 2], 0);
}

}  // namespace
