/*
 * Turns error numbers into alerts, places and runs the component's dialogs, draws and tracks a
 * pop-up control, and works out menu colours, fonts and window rectangles. An error number becomes
 * text from a string list, then reaches the host through ShowAlertText, which restores the current
 * port. A dialog passes a resource check and a placement written into its template before it is
 * created; its record must then stay alive until CloseChartDialog. Two statics remember the single
 * window whose procedure is replaced, so menu click forwarding has to be ended before another
 * window can take it.
 */
#include "engine/chart/component/ChartErrors.h"

#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/AreaView.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Fonts.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstring>

namespace {

// Toolbox errors and their items in 'STR#' 14520.
struct ToolboxErrorItem {
    int16_t error;
    int16_t item;
};
// ChartErrorText searches this in order and takes the item beside the error: -43 gives item 8,
// -108 gives item 20.
constexpr ToolboxErrorItem kToolboxErrors[] = {
    {-33, 3},   {-34, 4},  {-36, 11}, {-37, 2},  {-38, 9},  {-39, 6},  {-42, 14},
    {-43, 8},   {-44, 18}, {-45, 7},  {-46, 15}, {-47, 16}, {-48, 5},  {-49, 19},
    {-54, 13},  {-57, 12}, {-59, 10}, {-61, 17}, {-102, 21}, {-108, 20},
};

// Height kept free at the top of the main screen; CenterOnScreen drops it on other devices.
constexpr int16_t kMenuBarAllowance = 12;
constexpr int16_t kDialogFrame = 8;
constexpr int16_t kToolRowHeight = 27;
constexpr int16_t kButtonFaceColor = 15;
// 62 is 2 + 4 + 8 + 16 + 32: mouse down, mouse up, key down, key up and auto-key.
constexpr int16_t kEventMaskMouseAndKeys = 62;
constexpr int16_t kPopupArrowIcon = 14515;

// Works byte by byte, so neither the host's byte order nor alignment matters: 0x01 0x2C reads as
// 300, 0xFF 0xF8 as -8.
int16_t BigEndianWord(const uint8_t* p) { return int16_t(uint16_t(p[0]) << 8 | p[1]); }
void PutBigEndianWord(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) >> 8);
    p[1] = uint8_t(v);
}

GrafPtr CurrentPort() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port;
}

// The window procedure in force before palette clicks were forwarded.
win32::HWND gForwardedWindow = nullptr;
win32::LONG_PTR gForwardedProcedure = 0;

} // namespace

// --- Alerts ---

void ChartErrorText(int16_t number, uint8_t* text) {
    text[0] = 0;
    if (number >= 1 && number <= 66) {
        TbxGetIndString(text, kChartErrorList, number);
        return;
    }
    for (const ToolboxErrorItem& e : kToolboxErrors)
        if (e.error == number) {
            TbxGetIndString(text, kToolboxErrorList, e.item);
            return;
        }
    // An error without its own text gets the general item 1 with its number appended, so -50 still
    // shows which error it was.
    TbxGetIndString(text, kToolboxErrorList, 1);
    uint8_t digits[32];
    NumToPString(number, digits);
    AppendPStringRaw(digits, text);
}

int16_t ShowChartError(ChartArea* area, int16_t number) {
    uint8_t text[256];
    ChartErrorText(number, text);
    return ShowAlertText(area, kChartNoteAlert, text);
}

int16_t ShowAlertText(ChartArea*, int16_t kind, const uint8_t* text) {
    // The host's dialogs may change the current port, so it is noted here and put back before
    // returning.
    GrafPtr saved = CurrentPort();
    // 2 is the answer for notes, unknown kinds and a declined confirmation; only a confirmed one
    // changes it to 1.
    int16_t answer = 2;
    switch (kind) {
    case kChartConfirmAlert: answer = HostShowConfirmAlert(text) ? 1 : 2; break;
    case kChartNoteAlert:
    case kChartLeftAreasAlert: HostShowAlertText(text); break;
    default: break;
    }
    if (saved) TbxSetPort(saved);
    return answer;
}

int16_t ShowStringAlert(ChartArea* area, int16_t kind, int16_t index) {
    uint8_t text[256];
    TbxGetIndString(text, kChartStringList, index);
    return ShowAlertText(area, kind, text);
}

// --- Dialogs ---

OSErr CheckDialogResources(ChartArea*, int16_t id) {
    Handle dlog = TbxGetResource(MakeFourCharCode("DLOG"), id);
    // The resource error can be zero although nothing was found; -192, resource not found, then
    // keeps the failure from looking like noErr.
    if (!dlog) return TbxResError() ? TbxResError() : OSErr(-192);
    // The number of the item list is in bytes 18 and 19, so a shorter template cannot be read.
    if (TbxGetHandleSize(dlog) < 20) return -192;
    const int16_t items = BigEndianWord(TbxDeref(dlog) + 18);
    if (!TbxGetResource(MakeFourCharCode("DITL"), items)) return TbxResError() ? TbxResError() : OSErr(-192);
    return noErr;
}

// Centres across and leaves a third of the free height above. On a 600 by 800 main screen at 0, 0
// a rectangle 200 high and 400 wide gets left 200; free is 600 - 12 - 200 = 388, so top is 12 +
// 129 = 141.
void CenterOnScreen(ChartArea*, GDHandle device, Rect* rect) {
    const ChartGlobals* chart = ChartState();
    const bool color = !chart || chart->colorMode;
    Rect screen = chart ? chart->screenRect : TbxScreenBounds();
    int16_t allowance = kMenuBarAllowance;
    if (color) {
        GDHandle main = TbxGetMainDevice();
        // With no device given the main one is used; without colour the screen rectangle chosen
        // above stays.
        GDHandle used = device ? device : main;
        if (used) screen = TbxDerefAs<GDevice>(used)->gdRect;
        if (used != main) allowance = 0;
    }
    const int16_t width = int16_t(rect->right - rect->left);
    const int16_t height = int16_t(rect->bottom - rect->top);
    const int16_t left = int16_t(screen.left + (screen.right - screen.left - width) / 2);
    const int16_t free = int16_t(screen.bottom - screen.top - allowance - height);
    // At least 1 keeps the top edge on the screen when the rectangle is too tall, so the overflow
    // is at the bottom.
    const int16_t top = int16_t(screen.top + allowance + std::max(1, free / 3));
    *rect = Rect{top, left, int16_t(top + height), int16_t(left + width)};
}

// Changes the loaded template, not a window, so it must run before the dialog is created from it.
// With another type or a missing or short template it returns early and leaves the caller's
// rectangle unset.
void PlaceDialogRect(ChartArea* area, GDHandle device, FourCharCode type, int16_t id, Rect* rect) {
    if (type != MakeFourCharCode("DLOG") && type != MakeFourCharCode("ALRT")) return;
    Handle templ = TbxGetResource(type, id);
    if (!templ || TbxGetHandleSize(templ) < 8) return;
    // Templates keep their rectangle in the file's byte order, as the
    // toolbox reads it.
    uint8_t* b = TbxDeref(templ);
    Rect r{BigEndianWord(b), BigEndianWord(b + 2), BigEndianWord(b + 4), BigEndianWord(b + 6)};
    // The frame counts in the centring: a dialog of 100 by 200 is placed as 116 by 216, then
    // shrunk back to its content size.
    TbxInsetRect(&r, -kDialogFrame, -kDialogFrame);
    CenterOnScreen(area, device, &r);
    TbxInsetRect(&r, kDialogFrame, kDialogFrame);
    // The calls since the first dereference may have moved the block, so the pointer is fetched
    // again before writing.
    b = TbxDeref(templ);
    PutBigEndianWord(b, r.top);
    PutBigEndianWord(b + 2, r.left);
    PutBigEndianWord(b + 4, r.bottom);
    PutBigEndianWord(b + 6, r.right);
    if (rect) *rect = r;
}

OSErr NewChartDialog(ChartArea* area, GDHandle device, int16_t id, ChartDialogRecord* storage) {
    // Clearing first leaves the dialog field null on every early return, so CloseChartDialog does
    // nothing after a failed open.
    std::memset(storage, 0, sizeof *storage);
    TbxSetStdProcs(&storage->procs);
    // Must follow TbxSetStdProcs, which fills in the whole set; only the bits procedure is then
    // replaced.
    storage->procs.bitsProc = DialogBitsProc;
    // Checked before creation so that a missing template or item list returns its resource error
    // instead of memFullErr below.
    if (OSErr err = CheckDialogResources(area, id)) return err;
    Rect placed;
    PlaceDialogRect(area, device, MakeFourCharCode("DLOG"), id, &placed);
    WindowPtr dialog = TbxGetNewDialog(id, nullptr, InFrontOfAll());
    if (!dialog) return memFullErr;
    // The dialog's port now points into the caller's record, so the record must not move or go
    // away while the dialog is open.
    TbxSetPortGrafProcs(dialog, &storage->procs);
    TbxSetPort(dialog);
    storage->dialog = dialog;
    storage->lastKey = 0;
    storage->returnItem = 0;
    // Sets all 256 bits, so no key starts out excluded.
    std::memset(storage->acceptedKeys, 0xFF, sizeof storage->acceptedKeys);
    storage->timeoutStart = 0;
    storage->timeoutLength = 0;
    storage->icon = -1;
    return noErr;
}

void CloseChartDialog(ChartDialogRecord* storage) {
    if (!storage || !storage->dialog) return;
    // The procedures are detached before disposal, so the port no longer refers to the record.
    // Clearing the field afterwards makes a second close harmless, and the flush drops clicks and
    // keys left over from the dialog.
    TbxSetPortGrafProcs(storage->dialog, nullptr);
    TbxDisposeDialog(storage->dialog);
    storage->dialog = nullptr;
    TbxFlushEvents(kEventMaskMouseAndKeys, 0);
}

void SetDialogItemEnabled(WindowPtr dialog, int16_t item, bool enabled) {
    int16_t kind;
    Handle handle;
    Rect box;
    TbxGetDialogItem(dialog, item, &kind, &handle, &box);
    // Kinds 4 to 7 are the toolbox's control items: button, check box, radio button and resource
    // control. Other items' handles are not controls and must not reach the control calls.
    if (handle && kind >= 4 && kind <= 7) TbxHiliteControl(handle, enabled ? 0 : kControlInactive);
}

void SetDialogItemValue(WindowPtr dialog, int16_t item, int16_t value) {
    int16_t kind;
    Handle handle;
    Rect box;
    TbxGetDialogItem(dialog, item, &kind, &handle, &box);
    if (handle && kind >= 4 && kind <= 7) TbxSetControlValue(handle, value);
}

// Recolours the source map in place, so the new colour remains in the map after this draw. Plain
// bitmaps and 16-bit maps go unchanged to the standard procedure.
void DialogBitsProc(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                    Handle maskRegion) {
    // Only pixel maps (the two top bits of the row bytes) are adjusted.
    if (source && (uint16_t(source->rowBytes) & 0xC000) == 0xC000) {
        const auto* map = reinterpret_cast<const PixMap*>(source);
        RGBColor face;
        TbxGetSysColorRGB(kButtonFaceColor, &face);
        // Keeps the high byte of each 16-bit component, red uppermost: three components of 0xC0C0
        // give 0x00C0C0C0, the layout of the 32-bit pixels compared below.
        const uint32_t facePixel = uint32_t(face.red >> 8) << 16 | uint32_t(face.green >> 8) << 8 | (face.blue >> 8);
        if (map->pixelSize == 32 && map->baseAddr) {
            // The top two bits of the row bytes are flags; the mask leaves the real distance
            // between rows.
            const int32_t stride = map->rowBytes & 0x3FFF;
            const int32_t rows = map->bounds.bottom - map->bounds.top;
            const int32_t columns = map->bounds.right - map->bounds.left;
            for (int32_t y = 0; y < rows; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(map->baseAddr + y * stride);
                for (int32_t x = 0; x < columns; ++x)
                    if (row[x] == 0x00FF00FF) row[x] = facePixel;
            }
        } else if (map->pixelSize != 16 && map->pmTable && IsValidHandle(map->pmTable)) {
            // A colour table: 8 bytes of header, then {value, r, g, b} entries.
            uint8_t* table = TbxDeref(map->pmTable);
            int16_t count;
            std::memcpy(&count, table + 6, 2);
            // The stored count is the number of entries less one, hence the inclusive loop; room
            // also stops it at the end of the handle. A full table of 2056 bytes has count 255 and
            // room 256.
            const int32_t room = (TbxGetHandleSize(map->pmTable) - 8) / 8;
            for (int32_t i = 0; i <= count && i < room; ++i) {
                uint16_t rgb[3];
                std::memcpy(rgb, table + 8 + 8 * i + 2, 6);
                if (rgb[0] == 0xFFFF && rgb[2] == 0xFFFF && rgb[1] != 0) {
                    std::memcpy(table + 8 + 8 * i + 2, &face, 6);
                    break;
                }
            }
        }
    }
    TbxStdBits(source, sourceRect, destinationRect, mode, maskRegion);
}

// --- Pop-up menu control ---

Handle NewPopupMenuControl(Handle menu, int16_t current, const Rect* rect, int16_t labelWidth, bool keepWidth,
                           bool noText) {
    Handle h = NewChartHandle(sizeof(PopupMenuControl));
    if (!h) return 0;
    auto* c = TbxDerefAs<PopupMenuControl>(h);
    // The control keeps the menu's handle itself, so the menu must outlive the control.
    c->menu = menu;
    c->current = current;
    // A system justification of -1 means right to left, which mirrors the label, arrow and text
    // below.
    c->leftToRight = TbxGetSysJust() != -1;
    c->noText = noText;
    c->enabled = 1;
    c->dimmed = 0;
    c->labelWidth = labelWidth;
    Rect box = *rect;
    // The label is taken off the leading side, leaving the box and any narrowing to the rest.
    if (c->leftToRight) box.left = int16_t(box.left + labelWidth);
    else box.right = int16_t(box.right - labelWidth);
    const int16_t available = int16_t(box.right - box.left);
    int16_t width = available;
    if (noText) {
        width = 23;
    } else if (!keepWidth && menu && IsValidHandle(menu)) {
        const int16_t menuWidth = TbxDerefAs<MenuInfo>(menu)->menuWidth;
        // The extra 21 pixels leave space for the arrow. With a rectangle from 10 to 210, a label
        // of 60 and a menu width of 80, the box runs from 70 to 171, the arrow from 153 to 169 and
        // the text from 70 to 153.
        if (menuWidth > 0 && menuWidth + 21 < available) width = int16_t(menuWidth + 21);
    }
    if (c->leftToRight) box.right = int16_t(box.left + width);
    else box.left = int16_t(box.right - width);
    c->box = box;
    c->arrowRect = c->leftToRight ? Rect{box.top, int16_t(box.right - 18), box.bottom, int16_t(box.right - 2)}
                                  : Rect{box.top, int16_t(box.left + 2), box.bottom, int16_t(box.left + 18)};
    c->textRect = c->leftToRight ? Rect{box.top, box.left, box.bottom, c->arrowRect.left}
                                 : Rect{box.top, c->arrowRect.right, box.bottom, box.right};
    return h;
}

void DrawPopupMenuControl(Handle control) {
    if (!IsValidHandle(control)) return;
    // Works on a copy, because the drawing calls may move the control's block.
    PopupMenuControl c = *TbxDerefAs<PopupMenuControl>(control);
    Rect frame = c.box;
    // The frame stops one pixel short at the bottom and right to leave the shadow line inside the
    // box.
    frame.bottom = int16_t(frame.bottom - 1);
    frame.right = int16_t(frame.right - 1);
    TbxEraseRect(&frame);
    TbxFrameRect(&frame);
    // The shadow along the right and bottom, from 3 pixels past the corner.
    TbxMoveTo(int16_t(frame.left + 3), frame.bottom);
    TbxLineTo(frame.right, frame.bottom);
    TbxLineTo(frame.right, int16_t(frame.top + 3));
    DrawSmallIconResource(kSrcOr, kPopupArrowIcon, &c.arrowRect);
    if (!c.noText) {
        uint8_t text[256] = {0};
        if (c.current > 0 && c.menu) TbxGetMenuItemText(c.menu, c.current, text);
        else TbxGetIndString(text, kChartMenuTextList, 11);
        // Leaves the width of character 18, the mark TrackPopupMenuControl puts on the current
        // item, before the text.
        const int16_t start = int16_t(c.textRect.left + TbxCharWidth(18) + 3);
        const int16_t room = int16_t(c.textRect.right - start);
        if (TbxStringWidth(text) > room) {
            const uint8_t ellipsis = GetCharFromResourceList(2, kChartStringList);
            // Drops one byte at a time and measures a copy with the ellipsis added, so the
            // ellipsis never piles up in the text. If even the ellipsis alone is too wide, the
            // text ends up empty.
            while (text[0] > 0) {
                --text[0];
                uint8_t shown[256];
                std::memcpy(shown, text, size_t(text[0]) + 1);
                AppendCharToPString(shown, ellipsis ? ellipsis : uint8_t('.'));
                if (TbxStringWidth(shown) <= room) {
                    std::memcpy(text, shown, size_t(shown[0]) + 1);
                    break;
                }
            }
        }
        FontInfo info{};
        TbxGetFontInfo(&info);
        const int16_t middle = int16_t((c.textRect.top + c.textRect.bottom) / 2);
        // Puts the baseline so that the text is centred: for a middle of 20, ascent 12 and descent
        // 4 it lies at 24.
        TbxMoveTo(start, int16_t(middle + (info.ascent - info.descent) / 2));
        TbxDrawString(text);
    }
    if (!c.enabled) {
        // Every other pixel of this pattern is set, and painting it in clearing mode removes half
        // the drawing to grey the control. The pen is saved around it so that later drawing is
        // unaffected.
        const Pattern gray{{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}};
        PenState pen;
        TbxGetPenState(&pen);
        TbxPenPat(&gray);
        TbxPenMode(kPatBic);
        TbxPaintRect(&c.box);
        TbxSetPenState(&pen);
    }
}

int16_t TrackPopupMenuControl(Handle control) {
    if (!IsValidHandle(control)) return 0;
    PopupMenuControl c = *TbxDerefAs<PopupMenuControl>(control);
    if (!c.enabled || c.dimmed || !c.menu) return 0;
    const int16_t id = TbxDerefAs<MenuInfo>(c.menu)->menuID;
    // The menu has to be in the menu list while it pops up. It is removed afterwards only if it
    // was inserted here, so one already installed stays.
    const bool inserted = TbxGetMenuHandle(id) == 0;
    if (inserted) TbxInsertMenu(c.menu, kHierarchicalMenu);
    if (c.current > 0) TbxSetItemMark(c.menu, c.current, 18);
    // The corner is one pixel inside the box and converted to screen coordinates, which the pop-up
    // call takes.
    Point corner{int16_t(c.box.top + 1), int16_t(c.box.left + 1)};
    TbxLocalToGlobal(&corner);
    const int32_t choice = TbxPopUpMenuSelect(c.menu, corner.v, corner.h, c.current);
    if (c.current > 0) TbxSetItemMark(c.menu, c.current, 0);
    if (inserted) TbxDeleteMenu(id);
    // The low word is the item and the high word the menu: 0x000B0003 means item 3 of menu 11.
    const int16_t item = int16_t(choice & 0xFFFF);
    // Tracking may move the block, so the handle is dereferenced again; writing to the copy would
    // lose the choice.
    if (choice && item > 0) TbxDerefAs<PopupMenuControl>(control)->current = item;
    return choice ? item : int16_t(0);
}

// --- Colours ---

bool AskColor(ChartArea*, uint32_t start, uint32_t* packed) {
    uint8_t prompt[256];
    TbxGetIndString(prompt, kChartPromptList, 4);
    RGBColor in, out;
    UnpackRGB(start, &in);
    // A cancelled picker leaves the caller's packed value untouched.
    if (!TbxGetColor(Point{-1, -1}, prompt, &in, &out)) return false;
    *packed = PackRGB(&out);
    return true;
}

// The item numbers of a colour menu are what the menu shows: its cells,
// one a palette entry, while the palettes show more than 8 colours; else
// the seven basic colours and the colour picker.
bool GetPaletteColor(ChartArea* area, int16_t index, uint32_t* packed) {
    // QuickDraw's classic colour constants in menu order: black, red, green, blue, cyan, magenta,
    // yellow. Item 2 is therefore red.
    static constexpr int32_t kClassic[7] = {33, 205, 341, 409, 273, 137, 69};
    const ChartGlobals* chart = ChartState();
    const bool cells = chart && chart->paletteColorCount > 8;
    bool chosen = false;
    if (cells) {
        Handle palette = chart->palette;
        int16_t count = 0;
        // The palette starts with its entry count; a missing or too short one leaves 0, so every
        // item is refused.
        if (palette && TbxGetHandleSize(palette) >= 2) std::memcpy(&count, TbxDeref(palette), 2);
        if (index >= 1 && index <= count) {
            RGBColor color;
            TbxGetEntryColor(palette, int16_t(index - 1), &color);
            *packed = PackRGB(&color);
            chosen = true;
        }
    } else if (index >= 1 && index <= 7) {
        *packed = PaletteIndexToPackedRGB(kClassic[index - 1]);
        chosen = true;
    }
    // Item 8 means the picker only in the basic menu; among cells it is simply entry 7.
    const bool ask = !cells && index == 8;
    const bool color = !chart || chart->colorMode;
    // If the picker is cancelled here, the item's own colour may already be in packed, so callers
    // must go by the result.
    if (color && (ask || (chosen && IsOptionKeyDown()))) return AskColor(area, chosen ? *packed : 0, packed);
    return chosen;
}

void SystemColorRGB(int16_t index, RGBColor* color) { PackColorRef(win32::GetSysColor(index), color); }

// A COLORREF has red in its lowest byte. Multiplying by 257 repeats the byte, so 0x80 becomes
// 0x8080 and 255 becomes 65535.
void PackColorRef(uint32_t colorRef, RGBColor* color) {
    color->red = uint16_t((colorRef & 0xFF) * 257);
    color->green = uint16_t((colorRef >> 8 & 0xFF) * 257);
    color->blue = uint16_t((colorRef >> 16 & 0xFF) * 257);
}

// --- Short lists ---

OSErr NewShortList(int32_t count, Handle* list) {
    *list = 0;
    if (count < 0) return paramErr;
    // Four bytes of count and two for each entry: 3 entries take 10 bytes.
    Handle h = NewChartHandle(4 + 2 * count);
    if (!h) return TbxMemError() ? TbxMemError() : OSErr(memFullErr);
    std::memcpy(TbxDeref(h), &count, 4);
    *list = h;
    return noErr;
}

OSErr ResizeShortList(Handle list, int32_t count) {
    if (count < 0) return paramErr;
    OSErr err = SetChartHandleSize(list, 4 + 2 * count);
    // The count changes only after the resize succeeds, so it keeps matching the block on failure.
    // Added entries are not filled in here.
    if (err == noErr) std::memcpy(TbxDeref(list), &count, 4);
    return err;
}

// --- Area helpers ---

void ReapplyScrollPosition(ChartArea* area) {
    const Rect& v = area->viewRect;
    ScrollToPosition(area, true, false, ViewHToUnitsX(area, v.left), ViewVToUnitsY(area, v.top));
}

// The vertical part comes first: 150 high, 300 wide.
Point GetDefaultAreaSize() { return Point{150, 300}; }

void GetAreaContentRect(ChartArea* area, Rect* rect) {
    *rect = area->layoutRect;
    // One pixel on each side is left out, except in a full editing area with a positive table
    // number; the tool row then takes 27 more from the top.
    if (area->kind != kAreaFullEditing || area->tableNumber <= 0) TbxInsetRect(rect, 1, 1);
    if (area->settings[kSetToolButtons]) rect->top = int16_t(rect->top + kToolRowHeight);
}

void GetAreaNameForCopy(ChartArea* area, uint8_t* name) {
    // 254 characters leave room for the underscore in a Pascal string of at most 255.
    CopyPStringMax(area->documentName, name, 254);
    AppendCharToPString(name, '_');
}

bool GetMenuItemFontNumber(ChartArea*, int16_t item, int16_t* font, Handle menu) {
    if (item < 1 || !menu) return false;
    uint8_t name[256];
    TbxGetMenuItemText(menu, item, name);
    if (!name[0]) return false;
    int16_t number = 0;
    TbxGetFNum(name, &number);
    uint8_t found[256];
    // A name that is not found gives number 0, which is also the system font. Looking the name up
    // again tells the two apart.
    TbxGetFontName(number, found);
    if (!TbxEqualString(found, name, false, false)) return false;
    *font = number;
    return true;
}

void ScreenDepthChanged(ChartArea* area, int32_t colors) {
    ChartGlobals* chart = ChartState();
    if (!chart || chart->paletteColorCount == colors) return;
    // Capped at 256, so a screen with millions of colours still fits the 16-bit field.
    chart->paletteColorCount = int16_t(std::min<int32_t>(colors, 256));
    // Menus 11, 20 and 22 show colour cells only on a screen of 16 colours
    // or more.
    const bool cells = chart->usePalette && colors >= 16;
    // Menu numbers start at 1 and the array at 0. A null procedure returns the menu to the
    // standard definition.
    for (int menu : {11, 20, 22})
        if (Handle h = chart->menus[menu - 1]) TbxSetMenuDefinition(h, cells ? chart->paletteMenuProc : nullptr);
    UpdateAreaOptionMenus(area);
}

// --- Window helpers ---

void GetParentWindowRect(WindowPtr window, Rect* rect) {
    *rect = Rect{0, 0, 0, 0};
    win32::HWND hwnd = window ? TbxGetWindowHWND(window) : nullptr;
    win32::HWND parent = hwnd ? win32::GetWindowParent(hwnd) : nullptr;
    win32::RECT r{};
    // Without a parent, or when its rectangle cannot be read, the whole screen stands in for it.
    if (!parent || !win32::GetWindowRect(parent, &r)) {
        *rect = TbxScreenBounds();
        r = win32::RECT{rect->left, rect->top, rect->right, rect->bottom};
    }
    GrafPtr saved = CurrentPort();
    // GlobalToLocal converts for the current port, so the window is made current just for the two
    // corners.
    if (window) TbxSetPort(window);
    Point topLeft{int16_t(r.top), int16_t(r.left)}, bottomRight{int16_t(r.bottom), int16_t(r.right)};
    TbxGlobalToLocal(&topLeft);
    TbxGlobalToLocal(&bottomRight);
    if (saved) TbxSetPort(saved);
    *rect = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

namespace {
// The palette's forwarding procedure: the menu layer here delivers the
// clicks on a palette itself, so every message goes on to the window's own
// procedure.
win32::LRESULT ForwardingProcedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                   win32::LPARAM lParam) {
    auto procedure = reinterpret_cast<win32::WNDPROC>(gForwardedProcedure);
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}
} // namespace

void BeginMenuClickForwarding(ChartArea*) {
    // A second begin must do nothing: it could save ForwardingProcedure as its own target and make
    // it call itself without end.
    if (gForwardedWindow) return;
    win32::HWND window = win32::GetActiveWindow();
    if (!window) return;
    gForwardedWindow = window;
    gForwardedProcedure =
        win32::SetWindowLongA(window, win32::GWL_WNDPROC, reinterpret_cast<win32::LONG_PTR>(&ForwardingProcedure));
}

void EndMenuClickForwarding() {
    if (!gForwardedWindow) return;
    // The old procedure goes back before the statics are cleared, since both values are needed for
    // the call. Without a begin nothing happens.
    win32::SetWindowLongA(gForwardedWindow, win32::GWL_WNDPROC, gForwardedProcedure);
    gForwardedWindow = nullptr;
    gForwardedProcedure = 0;
}

void ShowHelpIndex(const char* helpFile) {
    win32::WinHelpA(win32::GetTopWindow(nullptr), helpFile, win32::HELP_INDEX, 0);
}

// The low byte of GetVersion is the major version.
bool IsWindows4OrLater() { return (win32::GetVersion() & 0xFF) >= 4; }

void GetDefaultGuiFontName(uint8_t* name) {
    const char* face = "System";
    // Must outlive the copy at the end, because face may point into it.
    win32::LOGFONTA font{};
    if (IsWindows4OrLater() &&
        win32::GetObjectA(win32::GetStockObject(win32::DEFAULT_GUI_FONT), sizeof font, &font) > 0 &&
        font.lfFaceName[0])
        face = font.lfFaceName;
    const size_t n = std::min<size_t>(std::strlen(face), 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, face, n);
}

// Takes 2 to 6 pixels off in bands from 8 to 24, and four sevenths of other heights, rounded down:
// 13 gives 9, 28 gives 16.
int16_t SystemFontSizeForHeight(int32_t h) {
    if (h >= 8 && h <= 9) return int16_t(h - 2);
    if (h >= 10 && h <= 12) return int16_t(h - 3);
    if (h >= 13 && h <= 16) return int16_t(h - 4);
    if (h >= 17 && h <= 20) return int16_t(h - 5);
    if (h >= 21 && h <= 24) return int16_t(h - 6);
    return int16_t(h * 4 / 7);
}

int16_t GetSystemFontSize() {
    if (!IsWindows4OrLater()) {
        // The ascent of the system font.
        TextState saved;
        SaveTextState(&saved);
        TbxTextFont(0);
        FontInfo info{};
        TbxGetFontInfo(&info);
        RestoreTextState(&saved);
        return info.ascent;
    }
    win32::LOGFONTA font{};
    if (win32::GetObjectA(win32::GetStockObject(win32::DEFAULT_GUI_FONT), sizeof font, &font) <= 0) return 12;
    // A negative height gives the character height, so only its size counts: -11 becomes 11, which
    // gives 8 points.
    return SystemFontSizeForHeight(font.lfHeight < 0 ? -font.lfHeight : font.lfHeight);
}
