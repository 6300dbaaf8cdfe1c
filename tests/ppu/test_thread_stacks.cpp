// The picture unit's per-thread caches must not take static thread-local
// storage: that is reserved in every thread's stack, and threads created with
// small stacks (an audio device's 64 KiB) would fail to start.
#include <gtest/gtest.h>
#include <pthread.h>

#include <vector>

#include "gba/ppu/ppu.h"

namespace {

TEST(PpuThreads, ASmallStackThreadStartsBesideTheRenderer) {
    // Render once so that every cache of this thread exists.
    gba::GbaPpu ppu;
    std::vector<uint8_t> out(240 * 160 * 3);
    std::vector<uint8_t> io(1024, 0), vram(0x18000, 0), oam(1024, 0), pal(1024, 0);
    io[0] = 0x00;
    io[1] = 0x1F;  // every layer on
    ppu.render(out.data(), 0x1F00, io.data(), vram.data(), oam.data(), pal.data());

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(started, 0) << "a 64 KiB thread cannot start";
    pthread_join(thread, nullptr);
}

}  // namespace
