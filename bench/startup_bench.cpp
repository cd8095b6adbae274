// Start-up: from exec to the first painted frame, and peak memory, of the
// terminal against a minimal Qt window measured the same way. Needs an X
// server with a black root window (Xvfb -br):
//   xvfb-run -a -s "-screen 0 1280x1024x24 -br" startup_bench [RUNS]
//
// A frame counts as painted when a top-level window that the program mapped
// holds a pixel that is not black: both windows paint over the whole of
// their area, and the X server itself fills nothing in (Qt windows have no
// background of their own). Peak memory is the child's ru_maxrss, read when
// it is ended a moment after its first frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double millis;
    long peakRssKiB;
};

bool HasPaintedPixel(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool painted = false;
    for (int y = 0; y < image->height && !painted; y += 2) {
        for (int x = 0; x < image->width; x += 2) {
            if (XGetPixel(image, x, y) != 0) {
                painted = true;
                break;
            }
        }
    }
    XDestroyImage(image);
    return painted;
}

std::optional<Sample> Measure(Display* display, const std::string& program) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const auto start = Clock::now();
    posix_spawn_file_actions_t quiet;  // Qt's start-up chatter is no figure
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return std::nullopt;

    std::vector<Window> mapped;
    std::optional<double> millis;
    const auto deadline = start + std::chrono::seconds(20);
    while (!millis && Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root) mapped.push_back(event.xmap.window);
        }
        for (Window w : mapped) {
            if (HasPaintedPixel(display, w)) {
                millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        if (!millis) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, mapped.empty() ? 5 : 1);
        }
    }

    // Let the start-up settle, then end the program and read its peak memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    XSelectInput(display, root, NoEventMask);
    if (!millis) return std::nullopt;
    return Sample{*millis, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double millis;
    double rssMiB;
};

std::optional<Figures> Run(Display* display, const std::string& program, int runs) {
    std::vector<double> times;
    std::vector<double> rss;
    for (int i = 0; i < runs + 1; ++i) {
        const auto sample = Measure(display, program);
        if (!sample) {
            std::fprintf(stderr, "%s: no painted frame within 20 s\n", program.c_str());
            return std::nullopt;
        }
        if (i == 0) continue;  // the first run warms the file cache
        times.push_back(sample->millis);
        rss.push_back(sample->peakRssKiB / 1024.0);
    }
    return Figures{Median(times), Median(rss)};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run -a -s \"-screen 0 1280x1024x24 -br\"\n");
        return 1;
    }
    const auto baseline = Run(display, MINIMAL_QT_WINDOW, runs);
    const auto terminal = Run(display, PRELUME_TERMINAL_PROGRAM, runs);
    if (!baseline || !terminal) return 1;
    std::printf("start-up, exec to first painted frame, median of %d runs\n", runs);
    std::printf("  minimal Qt window  %7.1f ms   peak RSS %6.1f MiB\n", baseline->millis, baseline->rssMiB);
    std::printf("  prelume            %7.1f ms   peak RSS %6.1f MiB\n", terminal->millis, terminal->rssMiB);
    std::printf("  ratio              %7.2f      peak RSS %6.2f\n", terminal->millis / baseline->millis,
                terminal->rssMiB / baseline->rssMiB);
    XCloseDisplay(display);
    return 0;
}
