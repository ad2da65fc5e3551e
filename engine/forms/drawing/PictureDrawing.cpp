// Pictures played safely or with transparent bit images, a rectangle's
// pixels scrolled, and the current look's background colour.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Pictures.h"

namespace {
// The library option that chooses how pictures reach the device: 1 on the
// screen, 0 on a printer page.
constexpr int16_t kPictureDeviceOption = 52;
} // namespace

void DrawPictureSafely(Handle picture, const Rect* rect) {
    const int16_t oldMode = TbxSetPictureDrawMode(1);
    const intptr_t oldOption = TbxSetOption(1, kPictureDeviceOption, IsPrintingToPrinterPort() ? 0 : 1);
    // A picture may allocate as it plays; the memory reserve must stay
    // whole for the out-of-memory path, so it cannot be released meanwhile.
    const uint8_t reserve = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    TbxDrawPicture(picture, rect);
    gUtil.ReserveReleaseAllowed = reserve;
    TbxSetPictureDrawMode(oldMode);
    TbxSetOption(1, kPictureDeviceOption, oldOption);
}

void DrawPictureTransparent(Handle picture, const Rect* rect, bool transparent) {
    BitsProcSave save{};
    if (transparent) {
        InstallTransparentBitsProc(&save);
        TbxRGBBackColor(&gUtil.StandardColors.White);
    }
    DrawPictureSafely(picture, rect);
    if (transparent) RemoveTransparentBitsProc(&save);
}

void ScrollRectContents(const Rect* rect, int16_t dh, int16_t dv, bool erase) {
    ColorSaveRecord colors;
    if (erase) {
        SavePortColors(&colors);
        SetLookColors(-1, -2, nullptr);
    }
    Handle uncovered = TbxNewRgn();
    TbxScrollRect(rect, dh, dv, uncovered);
    if (uncovered) TbxDisposeRgn(uncovered);
    if (erase) RestorePortColors(&colors);
}

void GetLookBackgroundColor(RGBColor* color) {
    ColorSaveRecord colors;
    SavePortColors(&colors);
    SetLookColors(-1, -2, nullptr);
    GetPortBackColor(GetCurrentPort(), color);
    RestorePortColors(&colors);
}

void ClipToRectAndRegion(Handle region, const Rect* rect) {
    Handle clip = TbxNewRgn();
    if (!clip) return;
    TbxRectRgn(clip, rect);
    TbxSectRgn(clip, region, clip);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
}

void ClipToOvalAndRegion(Handle region, const Rect* rect) {
    Handle clip = TbxNewRgn();
    if (!clip) return;
    TbxOpenRgn();
    TbxFrameOval(rect);
    TbxCloseRgn(clip);
    TbxSectRgn(clip, region, clip);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
}

void GetPortForeColorFwd(GrafPtr port, RGBColor* color) { GetPortForeColor(port, color); }
void GetPortBackColorFwd(GrafPtr port, RGBColor* color) { GetPortBackColor(port, color); }
QDProcs* GetPortGrafProcsB(GrafPtr port) { return GetPortGrafProcs(port); }
void* ReturnPointer(void* pointer) { return pointer; }

void CopyPortRect(GrafPtr port, Rect* out) { *out = port->portRect; }

void WhitenFaceColorEntry(ColorSpec* entry) {
    const RGBColor& face = gUtil.StandardColors.FaceGray;
    auto top = [](uint16_t component) { return component & 0xF000; };
    if (top(entry->rgb.red) == top(face.red) && top(entry->rgb.green) == top(face.green) &&
        top(entry->rgb.blue) == top(face.blue))
        entry->rgb = gUtil.StandardColors.White;
}
