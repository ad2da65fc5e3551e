/*
 * Answers device queries from one lazily made GDevice handle, and font queries from the win32
 * family table. Both the device list and the main device come from Screen, which makes the record
 * if needed and rewrites its flags, link and bounds on each call. TbxResetDevices drops the
 * handle, and the next query builds another.
 */
#include "platform/toolbox/Devices.h"

#include "platform/toolbox/Memory.h"
#include "platform/win32/Fonts.h"
#include "platform/win32/Input.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The screen's device record, made on first use (and again when the memory
// it lived in was reset).
struct DevicesState {
    GDHandle screen = 0;
};

DevicesState& State() {
    static DevicesState state;
    return state;
}

GDHandle Screen() {
    GDHandle& h = State().screen;
    // The size test catches a kept handle whose memory was reset, so a new record is made instead
    // of writing through a stale one.
    if (h == 0 || TbxGetHandleSize(h) != int32_t(sizeof(GDevice))) {
        h = TbxNewHandleClear(sizeof(GDevice));
        if (h == 0) return 0;
        // The record lives as long as the program: it is given back at exit,
        // before the handle table (made above) goes.
        static const bool registered = std::atexit(TbxResetDevices) == 0;
        (void)registered;
    }
    GDevice* d = TbxDerefAs<GDevice>(h);
    d->gdFlags = int16_t((1 << screenDevice) | (1 << mainScreen) | (1 << screenActive));
    d->gdNextGD = 0;
    // Rect takes top, left, bottom, right, so height comes before width.
    d->gdRect = {0, 0, int16_t(win32::GetSystemMetrics(win32::SM_CYSCREEN)),
                 int16_t(win32::GetSystemMetrics(win32::SM_CXSCREEN))};
    return h;
}

} // namespace

GDHandle TbxGetDeviceList() {
    return Screen();
}

GDHandle TbxGetNextDevice(GDHandle device) {
    return device ? TbxDerefAs<GDevice>(device)->gdNextGD : 0;
}

GDHandle TbxGetMainDevice() {
    return Screen();
}

Boolean TbxTestDeviceAttribute(GDHandle device, int16_t attribute) {
    if (!device || attribute < 0 || attribute > 15) return 0;
    // Bit 15 makes gdFlags negative; the unsigned cast keeps the shift from spreading the sign.
    // The flags are 0x8801, so attribute 11 gives 0x11, whose low bit is 1.
    return (uint16_t(TbxDerefAs<GDevice>(device)->gdFlags) >> attribute) & 1;
}

void TbxResetDevices() {
    if (State().screen && TbxGetHandleSize(State().screen) == int32_t(sizeof(GDevice)))
        TbxDisposeHandle(State().screen);
    State().screen = 0;
}

Boolean TbxPtInRect(Point point, const Rect* rect) {
    return rect && point.v >= rect->top && point.v < rect->bottom && point.h >= rect->left &&
           point.h < rect->right;
}

void TbxGetFNum(ConstStr255Param name, int16_t* number) {
    if (!number) return;
    std::string text = name ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : "";
    const win32::FontFamily* family = win32::FindFontFamily(text.c_str());
    *number = family ? family->toolboxNumber : 0;
}

void TbxGetFontName(int16_t number, StringPtr name) {
    if (!name) return;
    const win32::FontFamily* family = win32::FindFontFamilyByNumber(number);
    size_t n = family ? std::strlen(family->name) : 0;
    // A Pascal string: length byte first, no terminator. An unknown number writes only a zero
    // length.
    name[0] = uint8_t(n);
    if (n) std::memcpy(name + 1, family->name, n);
}
