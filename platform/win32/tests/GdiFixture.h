// The GDI tests' fixture: memory contexts over white 32-bit sections, and
// every context and object a test makes deleted at its end, so that the
// count of live GDI objects is back where it started.
#pragma once

#include "platform/screen/DrawingRecorder.h"
#include "platform/win32/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

class GdiFixture : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = win32::GdiLiveObjectCount(); }
    void TearDown() override {
        for (win32::HDC dc : contexts_)
            win32::DeleteDC(dc);
        for (win32::HGDIOBJ o : owned_)
            win32::DeleteObject(o);
        EXPECT_EQ(win32::GdiLiveObjectCount(), baseline_);
        SetDrawingRecording(false);
        ClearDrawingLog();
    }
    // A memory context over a 32-bit top-down section of w × h, white.
    win32::HDC Section(int w, int h, uint32_t** bits) {
        win32::BITMAPINFO info{};
        info.bmiHeader = {sizeof(win32::BITMAPINFOHEADER), w, -h, 1, 32, win32::BI_RGB, 0, 0, 0, 0, 0};
        void* raw = nullptr;
        win32::HBITMAP bitmap = win32::CreateDIBSection(nullptr, &info, win32::DIB_RGB_COLORS, &raw, nullptr, 0);
        win32::HDC dc = win32::CreateCompatibleDC(nullptr);
        win32::SelectObject(dc, bitmap);
        contexts_.push_back(dc);
        owned_.push_back(bitmap);
        *bits = static_cast<uint32_t*>(raw);
        std::fill(*bits, *bits + w * h, 0xFFFFFFu);
        return dc;
    }
    int32_t baseline_ = 0;
    std::vector<win32::HGDIOBJ> owned_;
    std::vector<win32::HDC> contexts_;
};
