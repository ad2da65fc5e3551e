// The desktop front end on an X server of the benchmark's own (Xvfb, no
// TCP): the time from a key pressed on the X server (XTest) to the changed
// pixels of the field on the X window (XGetImage of the field's rectangle),
// while typing into a field of the demo's open input form, against the
// floor of a bare SDL window (this same binary, in a child process) that
// fills a rectangle at each key and pushes it the same way. The figures
// also give the median and the 95th percentile of each.
//
// Then the program at rest: five seconds with the form open and no input,
// its processor time (from /proc/PID/stat) as a share of one core and its
// wake-ups (voluntary context switches, every thread) against the due ticks
// the engine asks for at rest (the caret's blink; the scheduler's own event
// wait, 8 ticks at rest, wakes the program more often than that, and the
// front end adds no wake of its own).
#include "bench/BenchHarness.h"

#include "platform/toolbox/TextEdit.h"

#include <SDL.h>

// The X headers last: they name things (Window, Cursor, None) the program's
// headers use.
#include "tests/XServer.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds most,
               std::chrono::microseconds every = std::chrono::milliseconds(5)) {
    const auto end = Clock::now() + most;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

void Key(Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

void Click(Display* display, int x, int y, int count) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!WaitUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// The floor: a bare SDL window that fills a rectangle at each key (black
// and white in turn) and pushes that rectangle, sleeping in SDL's own wait
// in between. Runs in a child until it is ended.
[[noreturn]] void RunBareWindow(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
    // Away from the program's field, which it must not cover.
    SDL_Window* window = SDL_CreateWindow("floor", 600, 540, 400, 200, 0);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) _exit(1);
    SDL_FillRect(surface, nullptr, 0xFFFFFFFF);
    SDL_UpdateWindowSurface(window);
    uint32_t colour = 0;
    for (SDL_Event event; SDL_WaitEvent(&event);) {
        if (event.type == SDL_KEYDOWN) {
            SDL_Rect field{100, 40, 120, 18};
            SDL_FillRect(surface, &field, colour);
            colour ^= 0xFFFFFF;
            SDL_UpdateWindowSurfaceRects(window, &field, 1);
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            SDL_UpdateWindowSurface(window);
        }
    }
    _exit(0);
}

// The X server, the program on the demo with its order form open and the
// caret in the Customer field, and the floor's bare window.
struct World {
    std::string error;
    std::unique_ptr<xtest::XServer> server;
    pid_t ours = -1, floor = -1;
    std::string name;
    Display* display = nullptr;
    ::Window oursWindow = 0, floorWindow = 0;
    fs::path folder;
    // The Customer field on the window (the whole entry area).
    int fieldX = 0, fieldY = 0;
    std::vector<double> oursSamples, floorSamples;

    World() {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            error = "Xvfb is not installed (scripts/setup.sh --bench installs it)";
            return;
        }
        server = std::make_unique<xtest::XServer>();
        display = server->display();
        name = server->name();
        if (!display) {
            error = "Xvfb did not start";
            return;
        }
        folder = fs::temp_directory_path() / ("qz_bench_desktop_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        fs::create_directories(folder / "screens");
        fs::copy(QZ_DEMO_DIR, folder / "demo");
        StartOurs();
        if (error.empty()) StartFloor();
        // A window shown may take the keyboard for itself: the keys go where
        // the pointer is, as they did while the form was opened.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }
    ~World() {
        End(ours);
        End(floor);
        server.reset();
        if (!folder.empty()) fs::remove_all(folder);
    }

    void StartOurs() {
        ours = fork();
        if (ours == 0) {
            setenv("DISPLAY", name.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
            setenv("QZ_SCREENSHOT_DIR", (folder / "screens").c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(QZ_ENGINE, QZ_ENGINE, (folder / "demo" / "Demo.QZB").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The window; the summary's alert once the data are made.
        if (!WaitUntil([&] { return (oursWindow = xtest::WindowOfProcess(display, ours)) != 0; }, std::chrono::seconds(60)) ||
            !WaitUntil([&] { return fs::exists(folder / "demo" / "summary.txt"); }, std::chrono::minutes(5))) {
            error = "the program's window or its summary never came";
            return;
        }
        Settle(oursWindow);
        XTestFakeMotionEvent(display, -1, 500, 400, CurrentTime);
        Key(display, XK_Return);
        if (!WaitUntil([&] { return fs::exists(folder / "screens" / "01-Orders.png"); }, std::chrono::seconds(60))) {
            error = "the list of orders never showed";
            return;
        }
        Settle(oursWindow);
        // The second order in its form (the list's content begins at 3, 55),
        // the caret in its Customer field at 90, 40 of the form.
        const std::vector<uint32_t> list = xtest::Pixels(display, oursWindow, 0, 0, 400, 200);
        Click(display, 150, 101, 2);
        if (!WaitUntil([&] { return Differences(xtest::Pixels(display, oursWindow, 0, 0, 400, 200), list) > 64; },
                       std::chrono::seconds(30))) {
            error = "the order's form never opened";
            return;
        }
        Settle(oursWindow);
        fieldX = 3 + 92;
        fieldY = 55 + 41;
        Click(display, fieldX + 40, fieldY + 8, 1);
        Settle(oursWindow);
    }

    void StartFloor() {
        floor = fork();
        if (floor == 0) RunBareWindow(name);
        if (!WaitUntil([&] { return (floorWindow = xtest::WindowOfProcess(display, floor)) != 0; }, std::chrono::seconds(30)))
            error = "the bare SDL window never came";
        Settle(floorWindow);
    }

    // Waits until the window's pixels hold still (a caret's blink aside).
    void Settle(::Window window) {
        std::vector<uint32_t> last = xtest::Pixels(display, window, 0, 0, 400, 200);
        auto still = Clock::now();
        WaitUntil(
            [&] {
                std::vector<uint32_t> now = xtest::Pixels(display, window, 0, 0, 400, 200);
                if (Differences(now, last) > 32) still = Clock::now();
                last = std::move(now);
                return Clock::now() - still > std::chrono::milliseconds(300);
            },
            std::chrono::seconds(30));
    }

    // One key to the window under the pointer, and the time until the
    // field's rectangle shows it (more pixels changed than a caret's blink
    // changes); negative when it never did. Keys come as a quick typist's
    // do, a few display frames apart (not counted): a key pressed within a
    // frame of the last push waits for the next frame by design, a delay
    // that keys sent back to back would measure every time.
    double KeyToPixels(::Window window, int x, int y, int width, int height, KeySym symbol) {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x + width / 2, y + height / 2, &rootX,
                              &rootY, &child);
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<uint32_t> before = xtest::Pixels(display, window, x, y, width, height);
        const auto start = Clock::now();
        Key(display, symbol);
        const bool changed = WaitUntil(
            [&] { return Differences(xtest::Pixels(display, window, x, y, width, height), before) > 24; },
            std::chrono::seconds(2), std::chrono::microseconds(250));
        return changed ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

double Percentile(std::vector<double> samples, double share) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(share * double(samples.size() - 1) + 0.5))];
}

void Report(benchmark::State& state, const std::vector<double>& samples) {
    state.counters["median_ms"] = Percentile(samples, 0.5) * 1000;
    state.counters["p95_ms"] = Percentile(samples, 0.95) * 1000;
}

void TypingOurs(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) {
        std::fprintf(stderr, "DesktopBench: %s: skipped\n", w.error.c_str());
        for (auto _ : state) state.SetIterationTime(0);
        return;
    }
    // A digit typed, then taken back: the field stays as short as it was.
    bool digit = true;
    for (auto _ : state) {
        const double seconds = w.KeyToPixels(w.oursWindow, w.fieldX, w.fieldY, 58, 16, digit ? XK_7 : XK_BackSpace);
        digit = !digit;
        if (seconds < 0) {
            state.SkipWithError("the field never showed the key");
            return;
        }
        w.oursSamples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    Report(state, w.oursSamples);
}

void TypingBareSdl(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) {
        for (auto _ : state) state.SetIterationTime(0);
        return;
    }
    for (auto _ : state) {
        const double seconds = w.KeyToPixels(w.floorWindow, 100, 40, 120, 18, XK_7);
        if (seconds < 0) {
            state.SkipWithError("the bare window never showed the key");
            return;
        }
        w.floorSamples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    Report(state, w.floorSamples);
}

QZ_BENCHMARK_PAIR("Desktop/key to field pixels", "bare SDL window", TypingOurs, TypingBareSdl)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(60); })
    .Unit(benchmark::kMillisecond);

// The processor time (clock ticks) of every thread of the process and its
// voluntary context switches.
struct Usage {
    long long ticks = 0, switches = 0;
};
Usage UsageOf(pid_t pid) {
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        std::string field;
        for (char c : text.substr(close + 2)) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // utime and stime are fields 14 and 15 of the line; here 11 and 12
        // after the command's closing parenthesis.
        if (fields.size() > 12) usage.ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    }
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) usage.switches += std::atoll(line.c_str() + 24);
    }
    return usage;
}

void IdleWithTheFormOpen(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        if (!w.error.empty()) continue;
        const auto start = Clock::now();
        const Usage before = UsageOf(w.ours);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const Usage after = UsageOf(w.ours);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = double(after.ticks - before.ticks) / double(sysconf(_SC_CLK_TCK)) / seconds;
        state.counters["cpu_percent"] = cpu * 100;
        state.counters["wakeups"] = double(after.switches - before.switches);
        // The caret blinks (turns on or off) once per caret time: the due
        // ticks the engine asks for at rest.
        state.counters["caret_blinks"] = seconds * 60.0 / double(std::max<uint32_t>(1, TbxGetCaretTime()));
    }
}

BENCHMARK(IdleWithTheFormOpen)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
