// The message commands: a method writes running text into its process's own
// window (wrapping at the right edge, scrolling up at the bottom) from a
// message position it may set by character cell, or, without a window of
// its own, a framed box of text in the process's default window.
#include "engine/commands/CommandTable.h"
#include "engine/commands/MessageWindow.h"

#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>

namespace {

constexpr uint8_t kCarriageReturn = 13;

// A window whose content is this narrow or this low takes no message.
constexpr int16_t kSmallestWidth = 10, kSmallestHeight = 12;

// The longest prefix of the piece that fits in room pixels; at least one
// character, so that writing always ends.
int16_t FittingCount(const uint8_t* text, int16_t count, int16_t room) {
    int16_t width = 0, n = 0;
    while (n < count) {
        int16_t w = TbxCharWidth(text[n]);
        if (width + w > room) break;
        width = int16_t(width + w);
        ++n;
    }
    return n;
}

// The next line: back to the left edge one line down, the contents scrolled
// up one line when a further line would not fit.
void NewLine(ProcessRecord* p, const Rect& port, const MessageMetrics& m) {
    p->messageH = 0;
    p->messageV = int16_t(p->messageV + m.lineHeight);
    if (p->messageV + m.lineHeight > port.bottom - port.top) {
        // The uncovered line takes the window's white, not the look's face.
        ScrollRectContents(&port, 0, int16_t(-m.lineHeight), false);
        const Rect uncovered{int16_t(port.bottom - m.lineHeight), port.left, port.bottom, port.right};
        TbxEraseRect(&uncovered);
        p->messageV = int16_t(p->messageV - m.lineHeight);
    }
}

void DrawRun(ProcessRecord* p, const Rect& port, const MessageMetrics& m, const uint8_t* text, int16_t count,
             int16_t width) {
    int16_t h = p->messageH;
    if (TbxGetSysJust() != 0) h = int16_t(port.right - port.left - (h + width));
    TbxMoveTo(int16_t(port.left + h), int16_t(port.top + p->messageV + m.ascent));
    TbxTextMode(0);
    TbxDrawText(text, 0, count);
    TbxTextMode(1);
    p->messageH = int16_t(p->messageH + width);
}

// Writes the message into the process's own window from its message
// position.
void WriteIntoOwnWindow(ProcessRecord* p, WindowPtr window, const uint8_t* text, int32_t length) {
    TbxSetPort(window);
    TbxForeColor(kBlackColor);
    TbxBackColor(kWhiteColor);
    const MessageMetrics m = UseMessageFont();
    const Rect port = window->portRect;
    const int16_t width = int16_t(port.right - port.left);
    if (width <= kSmallestWidth || port.bottom - port.top <= kSmallestHeight || length == 0) return;
    int32_t at = 0;
    while (at <= length) {
        int32_t end = at;
        while (end < length && text[end] != kCarriageReturn) ++end;
        const uint8_t* piece = text + at;
        int16_t count = int16_t(std::min<int32_t>(end - at, 32767));
        while (count > 0) {
            const int16_t room = int16_t(width - p->messageH);
            const int16_t whole = TbxTextWidth(piece, 0, count);
            if (whole <= room) {
                DrawRun(p, port, m, piece, count, whole);
                break;
            }
            int16_t fits = FittingCount(piece, count, room);
            // Nothing fits after the position: the next line; at the left
            // edge at least one character goes.
            if (fits == 0 && p->messageH > 0) {
                NewLine(p, port, m);
                continue;
            }
            if (fits == 0) fits = 1;
            DrawRun(p, port, m, piece, fits, TbxTextWidth(piece, 0, fits));
            NewLine(p, port, m);
            piece += fits;
            count = int16_t(count - fits);
        }
        if (end >= length) break;
        NewLine(p, port, m);
        at = end + 1;
    }
}

// Without a window of its own: a framed box near the top of the default
// window, shown if it was parked or hidden.
void WriteIntoBox(WindowPtr window, const uint8_t* text, int32_t length) {
    TbxSetPort(window);
    Point origin{0, 0};
    origin.h = window->portRect.left;
    origin.v = window->portRect.top;
    TbxLocalToScreen(&origin);
    if (origin.h < -5000) TbxMoveWindow(window, int16_t(origin.h + 10000), int16_t(origin.v + 10000), false);
    if (!TbxIsWindowVisible(window)) ShowProcessWindow(window);
    Rect box{40, 60, 180, int16_t(window->portRect.right - 60)};
    InvalidateWindowRect(window, &box);
    TbxForeColor(kBlackColor);
    TbxBackColor(kWhiteColor);
    Rect inner = box;
    TbxInsetRect(&inner, 2, 2);
    CallLookForRect(&inner, nullptr);
    TbxForeColor(kBlackColor);
    TbxBackColor(kWhiteColor);
    Rect frame = inner;
    TbxInsetRect(&frame, -1, -1);
    TbxFrameRect(&frame);
    TbxMoveTo(int16_t(frame.left + 1), frame.bottom);
    TbxLineTo(frame.right, frame.bottom);
    TbxMoveTo(frame.right, int16_t(frame.top + 2));
    TbxLineTo(frame.right, frame.bottom);
    TbxPenSize(1, 1);
    UseMessageFont();
    Rect textBox = box;
    TbxInsetRect(&textBox, 5, 5);
    DrawTextInBox(text, length, &textBox, 0);
}

} // namespace

MessageMetrics UseMessageFont() {
    TbxTextFont(kMessageFont);
    TbxTextSize(kMessageSize);
    TbxTextFace(0);
    FontInfo info{};
    TbxGetFontInfo(&info);
    MessageMetrics m;
    m.ascent = info.ascent;
    m.lineHeight = int16_t(info.ascent + info.descent + info.leading);
    m.charWidth = TbxCharWidth('0');
    if (m.lineHeight < 1) m.lineHeight = 1;
    if (m.charWidth < 1) m.charWidth = 1;
    return m;
}

void WriteMessageText(const uint8_t* text, int32_t length) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || p->webRequest.IsWebProcess) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (auto* own = static_cast<WindowPtr>(p->currentLanguageWindow)) {
        WriteIntoOwnWindow(p, own, text, length);
    } else if (auto* window = static_cast<WindowPtr>(p->mainWindow)) {
        WriteIntoBox(window, text, length);
    }
    TbxSetPort(saved);
}

void WriteMessage(CommandCall* call) {
    uint8_t text[256] = {0};
    GetStringParameter(call, 1, text);
    WriteMessageText(text + 1, text[0]);
}

void SetMessagePosition(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    auto* window = p ? static_cast<WindowPtr>(p->currentLanguageWindow) : nullptr;
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    const MessageMetrics m = UseMessageFont();
    TbxSetPort(saved);
    const int32_t column = std::max<int32_t>(GetLongParameter(call, 1), 0);
    const int32_t line = std::max<int32_t>(GetLongParameter(call, 2), 0);
    const int32_t width = window->portRect.right - window->portRect.left;
    const int32_t height = window->portRect.bottom - window->portRect.top;
    int32_t h = column * m.charWidth, v = line * m.lineHeight;
    if (h + m.charWidth > width) h = m.charWidth * ((width - m.charWidth) / m.charWidth);
    if (v + m.lineHeight > height) v = m.lineHeight * ((height - m.lineHeight) / m.lineHeight);
    p->messageH = int16_t(std::max<int32_t>(h, 0));
    p->messageV = int16_t(std::max<int32_t>(v, 0));
}
