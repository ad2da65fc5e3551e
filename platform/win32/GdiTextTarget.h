// What the GDI's text calls (GdiText.cpp) need of a context, handed over by
// the GDI table (Gdi.cpp). Only the GDI's own files include this.
#pragma once

#include "platform/win32/Gdi.h"

namespace win32 {

struct TextTarget {
    Surface* surface = nullptr;   // null: an information context (measuring only)
    const BandList* clip = nullptr; // device coordinates; null: the whole surface
    BandList clipStorage;
    LOGFONTA font{};
    COLORREF textColor = 0, backColor = 0xFFFFFF;
    int backMode = OPAQUE;
    UINT textAlign = 0;
    POINT position{0, 0}; // the current position, logical
    // Device pixels per logical unit (1 but under MM_ANISOTROPIC).
    double scaleX = 1, scaleY = 1;
    int32_t pixelsPerInch = 96;
};

// Brackets one text call on a context: when it draws, a DIB section's bits
// are read when it opens and written back when it closes, as for every
// drawing call.
class TextTargetScope {
public:
    TextTargetScope(HDC dc, bool drawing);
    ~TextTargetScope();
    TextTargetScope(const TextTargetScope&) = delete;
    TextTargetScope& operator=(const TextTargetScope&) = delete;
    bool valid() const { return valid_; }
    TextTarget target;

private:
    bool valid_ = false;
    void* bitmap_ = nullptr;
};

// The device point of a logical one on the context.
POINT TextDevicePoint(HDC dc, int x, int y);
// The font object's record, or null when the handle is no font.
const LOGFONTA* FontRecordOf(HGDIOBJ font);

} // namespace win32
