// Writing messages into a process window against the toolbox floor.
//
// 10,000 lines of 90 characters written with the write-message routine into
// a 400 x 300 process window: each wraps once at the right edge and every
// new line past the bottom scrolls the window up one line. The peer draws
// the same lines, already cut where they wrap, with the toolbox text call
// and scrolls once per line. Goal: at most 1.5.
#include "bench/BenchHarness.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/commands/MessageWindow.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <string>
#include <vector>

namespace {

constexpr int kWidth = 400, kHeight = 300, kLines = 10000, kLineLength = 90;

struct Scene {
    WindowPtr window = nullptr;
    std::vector<std::string> lines;
};

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        Rect bounds{40, 40, int16_t(40 + kHeight), int16_t(40 + kWidth)};
        scene->window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x08Messages"), true, 0,
                                     InFrontOfAll(), false, 0);
        CurrentProcessRecord()->currentLanguageWindow = scene->window;
        for (int i = 0; i < kLines; ++i) {
            std::string line = "Line " + std::to_string(i) + " ";
            while (int(line.size()) < kLineLength) line += char('a' + line.size() % 26);
            scene->lines.push_back(line);
        }
        return scene;
    }();
    return *made;
}

void WriteOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    ProcessRecord* p = CurrentProcessRecord();
    std::string text;
    for (const std::string& line : scene.lines) text += line + '\r';
    for (auto _ : state) {
        p->messageH = p->messageV = 0;
        // 255 characters a call, the most one message takes.
        for (size_t at = 0; at < text.size(); at += 255)
            WriteMessageText(reinterpret_cast<const uint8_t*>(text.data() + at),
                             int32_t(std::min<size_t>(255, text.size() - at)));
    }
}

void WriteFloor(benchmark::State& state) {
    Scene& scene = TheScene();
    TbxSetPort(scene.window);
    const MessageMetrics metrics = UseMessageFont();
    const int16_t lineHeight = metrics.lineHeight;
    // The lines cut where they wrap.
    std::vector<std::string> pieces;
    for (const std::string& line : scene.lines) {
        size_t at = 0;
        while (at < line.size()) {
            size_t n = 0;
            int16_t width = 0;
            while (at + n < line.size() && width + TbxCharWidth(uint8_t(line[at + n])) <= kWidth)
                width = int16_t(width + TbxCharWidth(uint8_t(line[at + n++])));
            pieces.push_back(line.substr(at, n));
            at += n;
        }
    }
    const Rect port = scene.window->portRect;
    for (auto _ : state) {
        int16_t v = 0;
        for (const std::string& piece : pieces) {
            TbxMoveTo(0, int16_t(v + metrics.ascent));
            TbxDrawText(piece.data(), 0, int16_t(piece.size()));
            v = int16_t(v + lineHeight);
            if (v + lineHeight > kHeight) {
                ScrollRectContents(&port, 0, int16_t(-lineHeight), false);
                const Rect uncovered{int16_t(port.bottom - lineHeight), port.left, port.bottom, port.right};
                TbxEraseRect(&uncovered);
                v = int16_t(v - lineHeight);
            }
        }
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Messages/write10000", "toolbox text", WriteOurs, WriteFloor).Unit(benchmark::kMillisecond);
