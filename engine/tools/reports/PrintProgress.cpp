// The progress display of a print job and its preview: the "Print_Progress"
// window (a miniature of the page filling as it prints, a click cancels),
// the "Print_Preview" window (the recorded pages, paged through, zoomed and
// printed one at a time), a plug-in's print hook in place of either, and
// the progress step every printing loop calls.
#include "engine/services/Printing.h"
#include "engine/tools/reports/PrintingInternal.h"

#include "engine/services/EngineResources.h"
#include "engine/services/EngineSettings.h"
#include "engine/services/Progress.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kPreviewKind = 1, kProgressKind = 2;
constexpr int16_t kOpenEvent = 16, kCloseEvent = 17, kProgressEvent = 18;
constexpr int16_t kZoomedCursor = 803, kFittedCursor = 805;
// Counted in pages of 4 bytes each: 128 pages fill the 512 bytes StartPrintProgress allocates, and
// AddPreviewPage grows the array by the same amounts.
constexpr int16_t kInitialCapacity = 128;

PrintJobState& J() { return gPrintJob; }

// Only the value 1 skips opening the display, while UpdatePrintProgressIfShown stays silent for
// any value but 0. A preview overrides both, since it cannot work without its window.
bool CustomSkipsDisplay() { return ReadCustomWord(70) == 1 && !ProcessPreviews(); }

// The hook: the plug-in's, called with its window current and its resource
// file; the 'HOOK' resource's call does nothing. Whether it asked to cancel.
bool CallPrintHook(int16_t kind, ToolboxEvent* given = nullptr) {
    ToolboxEvent event{};
    // The hook works on a copy whose kind is replaced by the given one. It answers by setting the
    // kind to 0, which means cancel, and its changes go back to the caller's event.
    if (given) event = *given;
    event.kind = kind;
    // Without a hook nothing is cancelled and the caller's event stays untouched.
    if (!J().hookProc) return false;
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    const int16_t savedFile = TbxCurResFile();
    // The plug-in's window and resource file are current only during the call; both are put back
    // whatever the hook selected.
    if (J().hookWindow) TbxSetPort(J().hookWindow);
    if (J().hookResFile) TbxUseResFile(J().hookResFile);
    const uint8_t empty[1] = {0};
    // The page in progress, from 1: one past the count until the page
    // beginning now is counted.
    const int16_t page = PagePosition == -2 || PageNumber == 0 ? int16_t(PageNumber + 1) : PageNumber;
    // The addresses of the window and data fields are passed, so the plug-in can store its window
    // at the open event and find it again at later ones.
    J().hookProc(&event, &J().hookWindow, empty, GlobalPrintRecord(), page, PagePosition, 0, 0, &J().hookData);
    TbxUseResFile(savedFile);
    TbxSetPort(savedPort);
    if (given) *given = event;
    return event.kind == 0;
}

// Two marks are needed: the flag ends the engine's own loops, such as the preview's, and the print
// error stops the driver.
void CancelPrintout() {
    InterruptedFlag = 1;
    AbortPrinting();
}

// Null when a plug-in's hook or the 'HOOK' resource takes the dialog's place, when the display is
// skipped, or when the form did not open. Most helpers here test it first.
DialogContext* Dialog() { return J().progressDialog; }

// While the process runs the progress or preview dialog it is in the
// engine's context: the dialog's area ("vPict", whose "vPict#" holds the
// number of the engine's preview procedure, never an address) is drawn and
// clicked through that procedure only then. The printed forms' own methods
// run outside it. Nor does it draw into a printer port then: the dialog's
// buttons are not controls of a printed form, hidden on paper.
class InEngineDialog {
public:
    // The record is remembered, so the destructor restores the same process that was changed even
    // if another is current by then.
    InEngineDialog() : process_(CurrentProcessRecord()) {
        if (!process_) return;
        savedContext_ = process_->engineContext;
        savedToPort_ = process_->printingToPort;
        process_->engineContext = 1;
        process_->printingToPort = 0;
    }
    ~InEngineDialog() {
        if (!process_) return;
        process_->engineContext = savedContext_;
        process_->printingToPort = savedToPort_;
    }
    // A copy would restore the saved values a second time, at the wrong moment.
    InEngineDialog(const InEngineDialog&) = delete;
    InEngineDialog& operator=(const InEngineDialog&) = delete;

private:
    ProcessRecord* process_;
    uint8_t savedContext_ = 0, savedToPort_ = 0;
};

Rect PageRect() { return TbxPrintRecordPage(GlobalPrintRecord()); }

Rect AreaRect() {
    // The rectangle stays all zero without a dialog, so drawing into it touches nothing.
    Rect area{};
    if (Dialog()) GetDialogVariableObjectRect(Dialog(), "variable1", &area);
    return area;
}

// The page's area is drawn again at the next update (a zero rectangle
// moves it nowhere and takes all of it).
void InvalidatePageArea() {
    const Rect whole{};
    if (Dialog()) InvalidateDialogVariableObject(Dialog(), "variable1", &whole);
}

Handle PreviewPage(int16_t n) {
    // Pages count from 1, and page 3 lies at byte 8. Any number outside the recorded pages gives
    // 0, which InMemory turns down, so callers need no range check of their own.
    if (!J().previewPages || n < 1 || n > J().previewPageCount) return 0;
    Handle page;
    // The array holds bare handles of 4 bytes, read by copying because the block has no typed
    // layout.
    std::memcpy(&page, TbxDeref(J().previewPages) + 4 * (n - 1), 4);
    return page;
}

// Pages behind the one shown are made purgeable, and a purged handle stays valid with a size of 0.
// Each use of a page therefore tests this first.
bool InMemory(Handle picture) { return picture && TbxIsValidHandle(picture) && TbxGetHandleSize(picture) > 0; }

void FitPreviewPageRect() {
    const Rect area = AreaRect();
    const Rect page = PageRect();
    const int16_t areaWidth = int16_t(area.right - area.left), areaHeight = int16_t(area.bottom - area.top);
    const int16_t pageWidth = int16_t(page.right - page.left), pageHeight = int16_t(page.bottom - page.top);
    // A page that fits at full size is not shrunk. The zoom is switched on here, which also
    // overrides a click that tried to turn it off.
    if (areaWidth >= pageWidth && areaHeight >= pageHeight) J().previewZoom = 1;
    if (J().previewZoom || pageWidth <= 0 || pageHeight <= 0) {
        J().previewPageRect = area;
        return;
    }
    Rect inside = area;
    TbxInsetRect(&inside, 4, 4);
    const int16_t w = int16_t(inside.right - inside.left), h = int16_t(inside.bottom - inside.top);
    // The smaller ratio keeps the whole page visible. With 300 by 400 inside the margins and a
    // page of 600 by 720, the ratios are 0.5 and about 0.56; 0.5 gives 300 by 360, placed 20 below
    // the inner top.
    Fixed ratio = std::min(TbxFixRatio(w, pageWidth), TbxFixRatio(h, pageHeight));
    const int16_t fittedWidth = int16_t(TbxFix2Long(TbxFixMul(ratio, TbxLong2Fix(pageWidth))));
    const int16_t fittedHeight = int16_t(TbxFix2Long(TbxFixMul(ratio, TbxLong2Fix(pageHeight))));
    Rect fitted;
    fitted.left = int16_t(inside.left + (w - fittedWidth) / 2);
    fitted.top = int16_t(inside.top + (h - fittedHeight) / 2);
    fitted.right = int16_t(fitted.left + fittedWidth);
    fitted.bottom = int16_t(fitted.top + fittedHeight);
    J().previewPageRect = fitted;
}

void UpdatePreviewButtons() {
    if (!Dialog() || !ProcessPreviews()) return;
    // The previous page may have been purged, and then the button is off even though the page was
    // recorded.
    const bool previous = PageNumber >= 2 && InMemory(PreviewPage(int16_t(PageNumber - 1)));
    SetDialogVariableEnabled(Dialog(), "b3", previous ? 1 : 0);
}

// The list takes over the picture: it is disposed of with the list, or at once when the list
// cannot grow.
void AddPreviewPage(Handle picture) {
    if (!picture || !J().previewPages) return;
    if (J().previewPageCount >= J().previewPageCapacity) {
        const int32_t size = TbxGetHandleSize(J().previewPages);
        TbxSetHandleSize(J().previewPages, size + 512);
        // Success is judged by the new size, as TbxSetHandleSize gives no answer here.
        if (TbxGetHandleSize(J().previewPages) != size + 512) {
            // The array cannot grow: the page is dropped.
            TbxDisposeHandle(picture);
            return;
        }
        // The 128 further entries match the 512 bytes just added.
        J().previewPageCapacity = int16_t(J().previewPageCapacity + 128);
    }
    std::memcpy(TbxDeref(J().previewPages) + 4 * J().previewPageCount, &picture, 4);
    ++J().previewPageCount;
    InvalidatePageArea();
}

// Moves by delta and steps back if the page wanted is before the first or no longer in memory. One
// past the last page is left standing on purpose: FinishPrintDocument takes it as the request to
// record the next page.
void ShowPreviewPage(int16_t delta) {
    PageNumber = int16_t(PageNumber + delta);
    if (PageNumber >= 1 && PageNumber <= J().previewPageCount) {
        Handle page = PreviewPage(PageNumber);
        // The page shown must not be purged while the window may still need to redraw it.
        if (InMemory(page)) TbxHNoPurge(page);
        else PageNumber = int16_t(PageNumber - delta);
    } else if (PageNumber < 1) {
        // Before the first page: the first stays shown.
        PageNumber = int16_t(PageNumber - delta);
    }
    if (PageNumber <= J().previewPageCount) InvalidatePageArea();
    if (PageNumber >= 2) {
        Handle previous = PreviewPage(int16_t(PageNumber - 1));
        // Only the page before the current one is released to the memory manager, which keeps a
        // long preview from holding all its pages for certain.
        if (InMemory(previous)) TbxHPurge(previous);
    }
    UpdatePreviewButtons();
}

void DisposePreviewPages() {
    // The pointer is cleared at the end, so a second call, as CloseProgressDisplay makes, does
    // nothing.
    if (!J().previewPages) return;
    // Disposing of the pages must not move the array while it is being walked.
    TbxLockHandle(J().previewPages);
    for (int16_t n = 1; n <= J().previewPageCount; ++n)
        if (Handle page = PreviewPage(n); page && TbxIsValidHandle(page)) TbxDisposeHandle(page);
    TbxDisposeHandle(J().previewPages);
    J().previewPages = 0;
    J().previewPageCount = J().previewPageCapacity = 0;
}

// The page picture shown, drawn into the preview's area.
void DrawPreviewArea(const Rect& area) {
    Handle picture = PreviewPage(PageNumber);
    if (J().previewZoom) {
        TbxEraseRect(&area);
        if (!InMemory(picture)) return;
        Rect frame{};
        TbxGetPictureFrame(picture, &frame);
        // The scroll values are 0 or negative. With the area's left at 10 and a scroll of -30, the
        // page starts at -20 and its first 30 points are hidden.
        TbxOffsetRect(&frame, int16_t(area.left - frame.left + J().previewScroll[0]),
                      int16_t(area.top - frame.top + J().previewScroll[1]));
        // The zoomed page is usually larger than the area, so drawing is clipped to the area and
        // the caller's clip is put back afterwards.
        Handle clip = TbxNewRgn();
        if (clip) TbxGetClip(clip);
        TbxClipRect(&area);
        DrawPictureSafely(picture, &frame);
        if (clip) SetClipAndDispose(clip);
        return;
    }
    // The fitted page is drawn from the back forwards: grey ground, outline, shadow, white paper,
    // then the picture. If the page has been purged, an empty sheet remains.
    TbxFillRect(&area, &TbxDrawingGlobals()->gray);
    Rect page = J().previewPageRect;
    Rect outline = page;
    TbxInsetRect(&outline, -1, -1);
    TbxPenNormal();
    TbxFrameRect(&outline);
    // The shadow is two strips 3 wide, at the right and below, each starting 3 in from the corner
    // so the sheet seems raised.
    Rect shadow{int16_t(page.top + 3), page.right, int16_t(page.bottom + 3), int16_t(page.right + 3)};
    TbxPaintRect(&shadow);
    shadow = Rect{page.bottom, int16_t(page.left + 3), int16_t(page.bottom + 3), int16_t(page.right + 3)};
    TbxPaintRect(&shadow);
    TbxEraseRect(&page);
    if (InMemory(picture)) DrawPictureSafely(picture, &page);
}

// A press in the zoomed page: the page follows the mouse while the button
// stays down, scrolling further when the mouse leaves the area.
void TrackZoomedPage(const Rect& area) {
    Handle picture = PreviewPage(PageNumber);
    if (!J().previewZoom || !InMemory(picture)) return;
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    // The furthest scroll is the area's size less the page's. An area 400 wide with a page 600
    // wide allows 0 to -200; a page 300 wide gives 0, so it cannot move sideways.
    const int16_t minH = int16_t(std::min(0, (area.right - area.left) - (frame.right - frame.left)));
    const int16_t minV = int16_t(std::min(0, (area.bottom - area.top) - (frame.bottom - frame.top)));
    Point last;
    TbxGetMouse(&last);
    while (TbxStillDown()) {
        Point now;
        TbxGetMouse(&now);
        int16_t dh = int16_t(now.h - last.h), dv = int16_t(now.v - last.v);
        // Outside the area the step is 16 on each turn, even if the mouse rests. Left of the area
        // the page moves right, and beyond the right edge it moves left.
        if (now.h < area.left) dh = 16;
        else if (now.h > area.right) dh = -16;
        if (now.v < area.top) dv = 16;
        else if (now.v > area.bottom) dv = -16;
        // Clamping keeps the page's edges from being pulled inside the area.
        const int16_t h = std::clamp<int16_t>(int16_t(J().previewScroll[0] + dh), minH, 0);
        const int16_t v = std::clamp<int16_t>(int16_t(J().previewScroll[1] + dv), minV, 0);
        if (h != J().previewScroll[0] || v != J().previewScroll[1]) {
            // The pixels that stay visible are moved on screen, and the toolbox reports the strip
            // left bare. The new scroll values are stored before the redraw, which reads them.
            Handle uncovered = TbxNewRgn();
            TbxScrollRect(&area, int16_t(h - J().previewScroll[0]), int16_t(v - J().previewScroll[1]), uncovered);
            J().previewScroll[0] = h;
            J().previewScroll[1] = v;
            Handle kept = TbxNewRgn();
            if (kept) TbxGetClip(kept);
            if (uncovered) TbxSetClip(uncovered);
            DrawPreviewArea(area);
            if (kept) SetClipAndDispose(kept);
            if (uncovered) TbxDisposeRgn(uncovered);
        }
        last = now;
        // Other processes go on running while the button is held down.
        YieldProcess();
    }
}

void PreviewPictureProc(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    // These are the events of a plug-in area in a form: 1 is a press, 6 a redraw, and 18 sets the
    // cursor. The last is unrelated to kProgressEvent, which has the same number but goes to the
    // print hook.
    switch (event) {
    case 1: TrackZoomedPage(*rect); break;
    case 6: DrawPreviewArea(*rect); break;
    case 18: {
        Point where;
        TbxGetMouse(&where);
        if (!TbxPtInRect(where, rect)) break;
        // The cursor follows the zoom, and is left alone if its resource cannot be loaded.
        if (Handle cursor = TbxGetCursor(J().previewZoom ? kZoomedCursor : kFittedCursor))
            SetCursorShape(reinterpret_cast<const Cursor*>(TbxDeref(cursor)), nullptr);
        break;
    }
    case 20: CurrentFormEvent.firstValue = 101; break;
    default: break;
    }
}

void ErasePreviewPageArea() {
    if (!Dialog()) return;
    Rect area = AreaRect();
    TbxEraseRect(&area);
}

// The filled band is painted from the top each time, so it only grows within a page;
// ErasePreviewPageArea empties it when the next one begins. Negative positions are marks, not
// places on the page.
void DrawPageProgressBar() {
    if (!Dialog() || PagePosition == J().lastShownPosition || PagePosition < 0) return;
    const Rect area = AreaRect();
    const int32_t denominator = std::max<int32_t>(1, J().progressScale[1]);
    // The position is in page units and is scaled to the area. With the area's top at 5, a
    // position of 360 and a scale of 190 to 720, the band ends at 5 + 95 = 100.
    int32_t bottom = area.top + int32_t(PagePosition) * J().progressScale[0] / denominator;
    // Rounding down could leave one bare line at the foot of a full page, so a band one short of
    // the bottom is completed.
    if (bottom == area.bottom - 1) ++bottom;
    bottom = std::min<int32_t>(bottom, area.bottom);
    Rect band{area.top, area.left, int16_t(bottom), area.right};
    RGBColor saved;
    TbxGetForeColor(&saved);
    const RGBColor ink{0x3333, 0x3333, 0x9999};
    TbxRGBForeColor(&ink);
    TbxPaintRect(&band);
    TbxRGBForeColor(&saved);
}

// A window rectangle inside the frame's client area less 45 at the top, 5 at
// the left, 10 at the right and 5 at the bottom.
Rect ReducedClientArea() {
    Rect client{};
    GetMainWindowBounds(&client, false);
    // Without usable bounds for the main window the screen is taken instead.
    if (client.right <= client.left || client.bottom <= client.top) client = TbxScreenBounds();
    return Rect{int16_t(client.top + 45), int16_t(client.left + 5), int16_t(client.bottom - 5),
                int16_t(client.right - 10)};
}

// The page's area fills the dialog's window: beside the column of buttons
// in the preview, beside the stop button in the progress window.
void StretchPageArea(bool preview) {
    WindowPtr window = Dialog() ? GetDialogWindow(Dialog()) : nullptr;
    if (!window) return;
    const Rect w = window->portRect;
    const int16_t width = int16_t(w.right - w.left), height = int16_t(w.bottom - w.top);
    // The margins must agree with the sizes in StartPrintProgress: 36 + 5 = 41 across and 20 down
    // for the preview, 5 + 50 = 55 across and 10 down for the progress window. A preview window of
    // 600 by 500 gets an area from 36 to 595 and from 10 to 490.
    const Rect area = preview ? Rect{10, 36, int16_t(height - 10), int16_t(width - 5)}
                              : Rect{5, 5, int16_t(height - 5), int16_t(width - 50)};
    // Both objects need the same rectangle: "variable1" is the one measured and invalidated, while
    // "vPict" carries the drawing procedure and the clicks.
    for (const char* name : {"variable1", "vPict"}) {
        uint8_t pname[32];
        CStringToPascal(name, pname);
        if (Handle object = FindVariableObjectByName(Dialog()->form.pageContainer, pname))
            FormObjectOf(object)->rect = area;
    }
    if (!preview) {
        uint8_t pname[32];
        CStringToPascal("b2", pname);
        // The stop button moves with the right edge, 40 wide and 20 high, in the 50 left free
        // beside the area.
        if (Handle object = FindVariableObjectByName(Dialog()->form.pageContainer, pname))
            FormObjectOf(object)->rect = Rect{5, int16_t(width - 45), 25, int16_t(width - 5)};
    }
}

// One step of the display: it shows the position, passes on an abort, then serves one event.
// PagePosition steers it: -1 while the display opens, -2 when a page begins, otherwise the place
// reached on the page. Printing may be drawing elsewhere, so the port and the window's text
// settings are restored at the end.
void HandlePrintProgress() {
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    GrafPtr window = Dialog() ? GetDialogWindow(Dialog()) : ProcessWindowPort();
    if (window) TbxSetPort(window);
    const int16_t font = window ? window->txFont : 0, size = window ? window->txSize : 0;
    const int16_t face = window ? window->txFace : 0;
    TbxPenNormal();
    TbxTextFont(1);
    TbxTextSize(12);
    TbxTextFace(0);
    if (PagePosition != -1) {
        if (!Dialog()) {
            // The hook is called before the page is counted, which is why CallPrintHook adds one
            // to the number at -2.
            if (CallPrintHook(kProgressEvent)) CancelPrintout();
            if (PagePosition == -2) {
                ++PageNumber;
                PagePosition = 0;
            }
        } else if (PagePosition == -2) {
            // This is where pages are counted when the display runs. Resetting the position at
            // once keeps a page from being counted twice.
            ++PageNumber;
            PagePosition = 0;
            ErasePreviewPageArea();
        } else {
            DrawPageProgressBar();
        }
    }
    ProcessRecord* p = CurrentProcessRecord();
    // An abort of the process ends the printout in the same way as a click on the stop button.
    if (p && p->abort) CancelPrintout();
    ToolboxEvent event{};
    bool got = WaitEventNested(-1, &event);
    // When no event came, or while the display opens, an update event for the hook's window is
    // made up. The plug-in so gets a chance to redraw at each step.
    if (!got || event.kind == kUpdateEvent || PagePosition == -1) {
        if (!got) event = ToolboxEvent{};
        event.kind = kUpdateEvent;
        if (!got || PagePosition == -1) event.message = J().hookWindow ? TbxWindowReference(J().hookWindow) : 0;
    }
    // Only with this setting do menus, and clicks that bring other windows forward, work during a
    // printout.
    const bool servesOthers = (ReadCustomWord(0) & 0xFF) == 1;
    switch (event.kind) {
    case kMouseDown: {
        GrafPort* clicked = nullptr;
        const int16_t part = FindWindowAtPoint(event.where, &clicked);
        if (part == 1 && servesOthers) {
            const int32_t choice = TbxMenuSelect(event.where);
            if (choice) HandleApplicationMenuChoice(choice);
        } else if (part == 3) {
            if (servesOthers && clicked && clicked != TbxFrontWindow()) TbxSelectWindow(clicked);
            if (Dialog() && clicked == GetDialogWindow(Dialog())) {
                uint8_t name[64] = {0}, ended = 0;
                {
                    // The engine's context lasts just for this call, so the decision below already
                    // runs in the process's own state.
                    InEngineDialog engine;
                    HandleDialogEvent(Dialog(), &event, name, &ended);
                }
                const bool vPict = name[0] == 5 && std::memcmp(name + 1, "vPict", 5) == 0;
                const bool next = name[0] == 2 && std::memcmp(name + 1, "b4", 2) == 0;
                // A click on the page or on "b4" is no cancel; any other named object, such as the
                // stop button, ends the printout. An empty name means nothing was hit.
                if (name[0] && !vPict && !next) CancelPrintout();
            } else if (clicked && (clicked == J().hookWindow || clicked == ProcessWindowPort())) {
                // Without the engine's dialog the click belongs to the plug-in, which decides
                // through the event's kind.
                if (CallPrintHook(kMouseDown, &event)) CancelPrintout();
            }
        }
        break;
    }
    case kKeyDown:
    case kAutoKey:
        // Keys go to the hook alone; with no hook installed they have no effect on the printout.
        if (CallPrintHook(event.kind, &event)) CancelPrintout();
        break;
    case kUpdateEvent: {
        GrafPtr updated = TbxWindowFromReference(event.message);
        if (updated && (updated == J().hookWindow || updated == ProcessWindowPort())) {
            // The first update ends the opening stage, so the hook is told position 0 and not -1.
            if (PagePosition == -1) PagePosition = 0;
            // The answer is ignored here: an update does not cancel.
            CallPrintHook(kUpdateEvent, &event);
        }
        break;
    }
    default: break;
    }
    if (window) {
        TbxSetPort(window);
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(face);
    }
    TbxSetPort(savedPort);
    // DrawPageProgressBar compares with this and skips a step that did not move.
    J().lastShownPosition = PagePosition;
}

} // namespace

// Called by the printing code and, as the idle procedure, by the driver. It does nothing while the
// trap patches are out or when word 70 turns the display off outside a preview.
void UpdatePrintProgressIfShown() {
    if (!gEventRouting.patchesInstalled) return;
    if (ReadCustomWord(70) != 0 && !ProcessPreviews()) return;
    ProcessRecord* p = CurrentProcessRecord();
    Rect kept{};
    // Serving an event can draw other things and change this rectangle, which the interrupted
    // printing still needs.
    if (p) kept = p->drawingRect;
    HandlePrintProgress();
    if (p) p->drawingRect = kept;
}

// Opens the display of a job, which is one of four: none, the plug-in's, the preview or the
// progress window. The depth is raised before the choice, so every way has to be ended by
// EndPrintProgress or CloseProgressDisplay.
void StartPrintProgress() {
    ++J().progressDepth;
    PageNumber = 0;
    if (CustomSkipsDisplay()) {
        // An interruption left from an earlier printout must not stop this one.
        InterruptedFlag = 0;
        PagePosition = 0;
        return;
    }
    if (GrafPtr window = ProcessWindowPort()) TbxSetPort(window);
    InterruptedFlag = 0;
    TbxSetPrintRecordIdleProc(GlobalPrintRecord(), TbxPrRegisterIdleProc(&UpdatePrintProgressIfShown));
    PageNumber = 0;
    J().lastShownPosition = 0;
    // The display is opening: the first pass through HandlePrintProgress then serves events
    // without counting a page.
    PagePosition = -1;
    const bool preview = ProcessPreviews();
    // A hook replaces the progress window but not the preview, whose pages need the engine's own
    // dialog.
    if (J().hookProc && !preview) {
        J().hookWindow = nullptr;
        J().hookData = 0;
        CallPrintHook(kOpenEvent);
    } else {
        const int16_t savedFile = TbxCurResFile();
        // The 'HOOK' resource is looked for in the engine's file alone, so the current file is
        // switched for the search and put back.
        if (int16_t engine = EngineResourceFileRef()) TbxUseResFile(engine);
        J().hookResource = TbxGet1Resource(MakeFourCharCode("HOOK"), 2);
        TbxUseResFile(savedFile);
        const Rect page = PageRect();
        // At least 1, because both sizes are used as divisors below.
        const int32_t pageWidth = std::max(1, page.right - page.left);
        const int32_t pageHeight = std::max(1, page.bottom - page.top);
        Rect bounds = ReducedClientArea();
        if (preview) {
            J().previewPageCount = 0;
            J().previewPageCapacity = kInitialCapacity;
            J().previewPages = TbxNewHandleClear(512);
            // The window is no larger than the page at full size plus the margins of
            // StretchPageArea, 20 down and 41 across.
            if (bounds.bottom - bounds.top > pageHeight + 20) bounds.bottom = int16_t(bounds.top + pageHeight + 20);
            if (bounds.right - bounds.left > pageWidth + 41) bounds.right = int16_t(bounds.left + pageWidth + 41);
            J().progressDialog = OpenDialogForm("Print_Preview", &bounds, kPreviewKind, 5, 0, nullptr, 0);
            if (Dialog()) SetDialogPicture(Dialog(), "vPict", 0);
        } else if (J().hookResource) {
            J().hookWindow = nullptr;
            J().hookData = 0;
        } else {
            int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
            // The longer side is limited to 200 and the other follows the page's shape. A page of
            // 720 by 540 gives a width of 200 and a height of 145 * 540 / 720 + 10 = 118; upright,
            // 540 by 720 gives a height of 200 and a width of 197.
            if (pageWidth > pageHeight) {
                width = std::min<int32_t>(width, 200);
                height = (width - 55) * pageHeight / pageWidth + 10;
            } else {
                height = std::min<int32_t>(height, 200);
                width = (height - 10) * pageWidth / pageHeight + 55;
            }
            bounds.right = int16_t(bounds.left + width);
            bounds.bottom = int16_t(bounds.top + height);
            J().progressDialog = OpenDialogForm("Print_Progress", &bounds, kProgressKind, 5, 0, nullptr, 0);
            if (Dialog()) {
                SetDialogPicture(Dialog(), "vPict", 0);
                SetDialogVariableEnabled(Dialog(), "vPict", 0);
            }
        }
        if (Dialog()) {
            // The area is stretched before it is measured, or the scale and the page's rectangle
            // would be taken from the form's original layout.
            StretchPageArea(preview);
            const Rect area = AreaRect();
            J().previewPageRect = area;
            const int32_t areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
            // Compares the two shapes by cross multiplication, without fractions. An area of 145
            // by 108 and a page of 720 by 540 give 78300 against 77760, so the height sets the
            // scale, 108 to 540.
            if (areaWidth * pageHeight >= areaHeight * pageWidth) {
                J().progressScale[0] = areaHeight;
                J().progressScale[1] = pageHeight;
            } else {
                J().progressScale[0] = areaWidth;
                J().progressScale[1] = pageWidth;
            }
            J().previewZoom = 0;
            J().previewScroll[0] = J().previewScroll[1] = 0;
            // The zoom is reset first, since this may switch it on for a page that fits as it is.
            FitPreviewPageRect();
            // The procedure is registered under its number before that number is given to the
            // area, which finds it only through the number.
            SetEngineAreaProcedure(kPrintPreviewAreaProcedure, &PreviewPictureProc);
            SetDialogTabControl(Dialog(), "vPict", kPrintPreviewAreaProcedure, nullptr);
            UpdatePreviewButtons();
            if (GrafPtr window = GetDialogWindow(Dialog())) {
                // Invalidating works on the current port, so the window has to be selected first.
                TbxSetPort(window);
                TbxInvalRect(&window->portRect);
            }
        }
    }
    // One pass at -1 lets the new window draw itself before the first page begins.
    UpdatePrintProgressIfShown();
    PagePosition = 0;
}

void CloseProgressDisplay() {
    if (Dialog()) {
        // The pages go while the dialog still exists; the call further down covers pages whose
        // dialog never opened.
        DisposePreviewPages();
        CloseDialogForm(Dialog());
        // Cleared at once, since Dialog() is the test by which the other functions see whether a
        // window is there.
        J().progressDialog = nullptr;
    } else if (J().hookProc) {
        CallPrintHook(kCloseEvent);
    }
    DisposePreviewPages();
    if (J().hookResource) {
        TbxReleaseResource(J().hookResource);
        J().hookResource = 0;
    }
    // The display was counted when it opened: the count goes down with it,
    // so that a plug-in can install a print hook again.
    if (J().progressDepth > 0) --J().progressDepth;
}

void EndPrintProgress() {
    // The same test as in StartPrintProgress decides, so word 70 and the preview choice must not
    // change between the two calls.
    if (CustomSkipsDisplay()) {
        if (J().progressDepth > 0) --J().progressDepth;
        PageNumber = 0;
    } else {
        CloseProgressDisplay();
        // The window was covered by the display and is redrawn as a whole.
        if (GrafPtr window = ProcessWindowPort()) {
            TbxSetPort(window);
            TbxInvalRect(&window->portRect);
        }
        TbxSetPrintRecordIdleProc(GlobalPrintRecord(), 0);
        PageNumber = 0;
    }
    SetupPrintingMethod(false);
}

// Ends the page in progress. The answer is 1 to go on and 0 when the preview was cancelled or the
// page had already been closed. Outside a preview the slot keeps its port, so BeginPrintDocument
// can open the next page in the same document.
int32_t FinishPrintDocument(void* caller, GrafPtr* slot) {
    if (DocumentClosed) return 0;
    int32_t answer = 1;
    if (!ProcessPreviews()) {
        if (*slot) {
            TbxSetPort(*slot);
            ClosePrintPage(*slot);
        }
        if (GrafPtr window = ProcessWindowPort()) TbxSetPort(window);
    } else {
        ShowPendingDebugWindow(caller);
        // Recording ends before its port is disposed of; in the other order the picture would lose
        // the port it is drawn in.
        TbxClosePicture();
        DisposePortRecord(*slot);
        *slot = nullptr;
        Handle picture = J().currentPagePicture;
        // The list of pages owns the picture from here on, so EndPrintJob must not find it and
        // dispose of it again.
        J().currentPagePicture = 0;
        AddPreviewPage(picture);
        UpdatePreviewButtons();
        SetProcessOkValue(1);
        // The preview holds the printing loop here until the user cancels or asks for a page that
        // is not recorded yet. Losing the dialog ends the wait as well.
        while (!InterruptedFlag && Dialog()) {
            uint8_t name[64] = {0}, cancelled = 0;
            {
                InEngineDialog engine;
                RunDialogModal(Dialog(), name, &cancelled);
            }
            // Closing the dialog without a button counts as "b2", the cancel. Otherwise the number
            // at the end of the name decides: "b4" gives 4.
            const int32_t button = cancelled && name[0] == 0 ? 2 : TrailingNumberOfPString(name);
            switch (button) {
            case 1: {
                // The page shown alone, as a document of one page.
                const int16_t savedFile = TbxCurResFile();
                GrafPtr savedPort = nullptr;
                TbxGetPort(&savedPort);
                Handle record = GlobalPrintRecord();
                const uint32_t idle = TbxPrintRecordIdleProc(record);
                // The idle procedure is taken out during this small printout, so the driver does
                // not run the progress display from inside the preview; it is put back at the end.
                TbxSetPrintRecordIdleProc(record, 0);
                GrafPtr port = OpenPrintDocument(record);
                if (TbxPrError() != 0 || !port) {
                    // A failure to open the document or its page also ends the preview, through
                    // the loop's condition.
                    InterruptedFlag = 1;
                } else {
                    OpenPrintPage(port, nullptr);
                    if (TbxPrError() != 0) {
                        InterruptedFlag = 1;
                    } else {
                        const Rect page = PageRect();
                        TbxSetOrigin(int16_t(page.left + ReadCustomWord(64)), int16_t(page.top + ReadCustomWord(66)));
                        Handle shown = PreviewPage(PageNumber);
                        if (InMemory(shown)) {
                            Rect frame{};
                            TbxGetPictureFrame(shown, &frame);
                            // The picture's corner is moved to 0, 0, so it is placed by the origin
                            // set above and not by the frame it was recorded with.
                            TbxOffsetRect(&frame, int16_t(-frame.left), int16_t(-frame.top));
                            DrawPictureSafely(shown, &frame);
                        }
                        ClosePrintPage(port);
                    }
                }
                // The document is closed after a failure too, provided a port was opened.
                if (port) CloseJobDocument(port);
                // A value of 1 means the driver only spooled the document, and the spool file must
                // then be printed in a separate step.
                if (record && TbxDeref(record)[kPrintRecordLoopOffset] == 1 && TbxPrError() == 0)
                    TbxPrPicFile(record, nullptr, nullptr, nullptr, nullptr);
                TbxUseResFile(savedFile);
                TbxSetPort(savedPort);
                TbxSetPrintRecordIdleProc(record, idle);
                break;
            }
            case 2:
                InterruptedFlag = 1;
                SetProcessOkValue(0);
                // The answer 0 and the OK value 0 both tell of the cancel: one goes to the calling
                // loop, the other to the process.
                answer = 0;
                break;
            case 3: ShowPreviewPage(-1); break;
            case 4:
                ShowPreviewPage(1);
                SetProcessOkValue(1);
                break;
            case 5:
                // Fitting can turn the zoom straight back on for a small page, so the button is
                // set from the resulting value and not from the click.
                J().previewZoom = uint8_t(!J().previewZoom);
                J().previewScroll[0] = J().previewScroll[1] = 0;
                FitPreviewPageRect();
                InvalidatePageArea();
                BeginDialogUpdate(Dialog());
                SetDialogNumber(Dialog(), "b5", J().previewZoom);
                EndDialogUpdate(Dialog());
                break;
            default: break;
            }
            // With three pages recorded and the third shown, "b4" makes the number 4. It goes back
            // to 3 here, the loop ends with the answer 1, and beginning the next page counts it as
            // 4 again.
            if (PageNumber > J().previewPageCount) {
                // Past the last recorded page: the caller records the next.
                --PageNumber;
                break;
            }
        }
    }
    // Marks the page as finished, so a second call returns at once and EndPrintJob does not close
    // it again.
    DocumentClosed = 1;
    PagePosition = 0;
    return answer;
}
