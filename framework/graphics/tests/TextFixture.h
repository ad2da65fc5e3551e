// The fixture of the font and text tests: the graphics layer started, the
// font records and the recorder cleared, the clock real again, and no GDI
// object left behind.
#pragma once

#include "framework/foundation/StringObject.h"
#include "framework/foundation/FontEnumeration.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"

#include <gtest/gtest.h>

class TextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitGraphics();
        // The screen's context lives as long as the program: made first, it
        // is not counted against a test.
        TbxGetPortHDC(TbxScreenPort());
        ReleaseFontRecords();
        dc_ = win32::CreateCompatibleDC(nullptr);
        baseline_ = win32::GdiLiveObjectCount();
    }
    void TearDown() override {
        ShutdownGraphics();
        ResetGraphicsGlobals();
        ReleaseFontRecords();
        SetDrawingRecording(false);
        ClearDrawingLog();
        ClockUseReal();
        EXPECT_EQ(win32::GdiLiveObjectCount(), baseline_);
        win32::DeleteDC(dc_);
    }
    static void Name(GraphicsPort& port, const char* name) {
        UnicodeString63 text;
        text.SetFromAnsiText(name);
        port.SetFontName(&text);
    }
    static void Font(GraphicsPort& port, const char* name, int16_t points, uint8_t style = 0) {
        Name(port, name);
        port.SetTextSize(points);
        port.SetTextStyle(style);
    }
    win32::HDC dc_ = nullptr;
    int32_t baseline_ = 0;
};
