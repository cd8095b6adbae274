// Start-up: from spawn to the first painted frame, and peak memory, of the
// terminal against two Qt windows measured the same way: the baseline, a
// window of the terminal's size with a label and three line edits (text
// starts fontconfig, as in any window that shows some), and an empty one.
// Needs an X server with a black root window (Xvfb -br):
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
    double cpuMillis;  // user and system time of the whole run, start-up and the idle wait after it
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
    const auto cpu = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return Sample{*millis, usage.ru_maxrss, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

struct Spread {
    double median;
    double low;
    double high;
};

Spread Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

struct Program {
    const char* name;
    std::string path;
    std::vector<double> millis;
    std::vector<double> rssMiB;
    std::vector<double> cpuMillis;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs < 1) {
        std::fprintf(stderr, "usage: startup_bench [RUNS]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display: run under xvfb-run -a -s \"-screen 0 1280x1024x24 -br\"\n");
        return 1;
    }
    std::vector<Program> programs = {
        {"empty Qt window", MINIMAL_QT_WINDOW, {}, {}, {}},
        {"Qt window with text", TEXT_QT_WINDOW, {}, {}, {}},
        {"prelume", PRELUME_TERMINAL_PROGRAM, {}, {}, {}},
    };
    // Round by round, each program once, so that all of them see the same
    // load of the machine; the first round only warms the file cache.
    for (int round = 0; round <= runs; ++round) {
        for (Program& program : programs) {
            const auto sample = Measure(display, program.path);
            if (!sample) {
                std::fprintf(stderr, "%s: no painted frame within 20 s\n", program.path.c_str());
                return 1;
            }
            if (round == 0) continue;
            program.millis.push_back(sample->millis);
            program.rssMiB.push_back(sample->peakRssKiB / 1024.0);
            program.cpuMillis.push_back(sample->cpuMillis);
        }
    }
    XCloseDisplay(display);

    std::printf("start-up, spawn to first painted frame: median of %d interleaved runs [min, max]\n", runs);
    std::printf(
        "(CPU: the process's user and system time, start-up and the idle wait after it; it depends\n"
        " less on the machine's other load than the time to the frame)\n");
    std::vector<Spread> times, memory, cpu;
    for (const Program& program : programs) {
        times.push_back(Summarise(program.millis));
        memory.push_back(Summarise(program.rssMiB));
        cpu.push_back(Summarise(program.cpuMillis));
        std::printf(
            "  %-20s %7.1f ms [%6.1f, %6.1f]   peak RSS %5.1f MiB [%4.1f, %4.1f]   CPU %6.1f ms [%5.1f, %5.1f]\n",
            program.name, times.back().median, times.back().low, times.back().high, memory.back().median,
            memory.back().low, memory.back().high, cpu.back().median, cpu.back().low, cpu.back().high);
    }
    const auto ratio = [&](std::size_t subject, std::size_t baseline, const char* what) {
        std::printf("  %-38s time %5.2f   peak RSS %5.2f   CPU %5.2f\n", what,
                    times[subject].median / times[baseline].median, memory[subject].median / memory[baseline].median,
                    cpu[subject].median / cpu[baseline].median);
    };
    ratio(2, 1, "prelume / Qt window with text");
    ratio(2, 0, "prelume / empty Qt window");
    ratio(1, 0, "Qt window with text / empty Qt window");
    return 0;
}
