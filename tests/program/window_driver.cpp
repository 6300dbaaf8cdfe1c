// A small X client with which the window test plays the program's real
// window as a player would: it finds the window of a process, types keys
// through the XTEST extension (so they arrive as the X server's own key
// events) and reads back what the window shows.
//
//   corvane_window_driver find PID SECONDS     prints "0xID WIDTH HEIGHT"
//   corvane_window_driver keys WINDOW HOLD_MS KEYSYM...
//   corvane_window_driver shot WINDOW OUT.ppm
//
// Exit codes: 0 done, 1 failed (with a message), 2 bad usage or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <time.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: corvane_window_driver find PID SECONDS\n"
                 "       corvane_window_driver keys WINDOW HOLD_MS KEYSYM...\n"
                 "       corvane_window_driver shot WINDOW OUT.ppm\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "corvane_window_driver: %s\n", message.c_str());
    return 1;
}

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A window that closes under us is the program's failure to report, not a
// reason for Xlib to end this process with its own words.
int on_x_error(Display* display, XErrorEvent* e) {
    char text[256];
    XGetErrorText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "corvane_window_driver: X error: %s\n", text);
    std::exit(1);
}

long window_pid(Display* display, Window w, Atom pid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

int find(Display* display, long pid, double seconds) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const double deadline = now_seconds() + seconds;
    do {
        Window root_back = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (window_pid(display, children[i], pid_atom) != pid ||
                    !XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
                    continue;
                std::printf("0x%lx %d %d\n", children[i], a.width, a.height);
                XFree(children);
                return 0;
            }
            if (children) XFree(children);
        }
        sleep_ms(100);
    } while (now_seconds() < deadline);
    return fail("no visible window of process " + std::to_string(pid));
}

int keys(Display* display, Window w, long hold_ms, const std::vector<std::string>& names) {
    std::vector<KeyCode> codes;
    for (const std::string& name : names) {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) return fail("no key for keysym \"" + name + "\"");
        codes.push_back(code);
    }
    // With no window manager, keys go to the focus window; the pointer is
    // moved in as well, as a player's would be.
    XWindowAttributes a{};
    XGetWindowAttributes(display, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), a.width / 2, a.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    sleep_ms(50);
    // Modifiers first, each press its own event, then release in reverse.
    for (const KeyCode code : codes) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XSync(display, False);
        sleep_ms(20);
    }
    sleep_ms(hold_ms);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
        XSync(display, False);
        sleep_ms(20);
    }
    return 0;
}

uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

int shot(Display* display, Window w, const char* path) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a)) return fail("cannot read the window's attributes");
    XImage* image = XGetImage(display, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return fail("XGetImage failed");
    std::vector<uint8_t> rgb(size_t(a.width) * size_t(a.height) * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* out = &rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
            out[0] = channel(p, image->red_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return fail(std::string("cannot create ") + path);
    std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    if (std::fclose(f) != 0 || !written) return fail(std::string("cannot write ") + path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "corvane_window_driver: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(on_x_error);
    int result = 2;
    if (command == "find" && argc == 4) {
        result = find(display, std::strtol(argv[2], nullptr, 10), std::strtod(argv[3], nullptr));
    } else if (command == "keys" && argc >= 5) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
            result = fail("the X server has no XTEST extension");
        } else {
            result = keys(display, Window(std::strtoul(argv[2], nullptr, 0)), std::strtol(argv[3], nullptr, 10),
                          std::vector<std::string>(argv + 4, argv + argc));
        }
    } else if (command == "shot" && argc == 4) {
        result = shot(display, Window(std::strtoul(argv[2], nullptr, 0)), argv[3]);
    } else {
        result = usage();
    }
    XCloseDisplay(display);
    return result;
}
