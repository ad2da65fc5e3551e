/*
 * Turns a print record into page sizes and margins, and prints a list of objects on as many sheets
 * as the area's page covers. An accepted setup dialog feeds its new size through GetPrintPageSize
 * into ResizeAreaPage, which moves objects and view together. Printing nests records, copies and
 * pages: PageOf cuts a tile, AnyObjectMeets drops blank ones and DrawPage draws the rest. The area
 * is switched to a printing state meanwhile, which must be undone before its view is laid out
 * again. One point is 1024 units, and vertical units grow upward while points on the sheet grow
 * downward.
 */
#include "engine/chart/document/ChartPrinting.h"

#include "engine/chart/component/FieldLinks.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/Selection.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int16_t kLaidOverWholeSheet = 61;
// Stands both for a cancelled job dialog and for a run the print manager reports as aborted.
constexpr int16_t kUserStopped = 20;
constexpr int16_t kProgressDialog = 14514;
constexpr int16_t kPrintTexts = 14512;
// A longer run is split: page 129 closes the open print document and starts another. The count
// runs on across copies and merge records.
constexpr int32_t kPagesPerDocument = 128;
// In units; at 1024 units a point this is 3500 points.
constexpr int32_t kLargestPage = 3584000;

// Offset 4 holds the vertical and 6 the horizontal resolution. A missing or negative value counts
// as 72, so callers can divide by the result and points then equal dots.
int16_t Resolution(Handle record, int32_t offset) {
    const int16_t r = TbxPrintRecordWord(record, offset);
    return r > 0 ? r : int16_t(72);
}

// Dots / resolution * 72, cut toward zero: 3000 dots at 300 an inch become 720 points, and a paper
// edge at -75 becomes -18.
Rect ToPoints(const Rect& r, Handle record) {
    const double v = Resolution(record, 4), h = Resolution(record, 6);
    return Rect{int16_t(r.top / v * 72), int16_t(r.left / h * 72), int16_t(r.bottom / v * 72),
                int16_t(r.right / h * 72)};
}

// A null or too short handle is refused here, and the size functions then answer with fixed
// defaults.
bool Usable(Handle record) { return record && TbxGetHandleSize(record) >= kPrintRecordBytes; }

// Fixed points to units.
int32_t FixedPointsToUnits(Fixed f) { return int32_t((int64_t(f) * 1024) >> 16); }

Handle AreaPrintRecord(const ChartArea* area) { return Handle(area->Get<int32_t>(kSetPrintRecord)); }

// Stored as top, left, bottom, right. Top is the larger number, so the height is top minus bottom.
UnitsRect AreaPage(const ChartArea* area) {
    return UnitsRect{area->Get<int32_t>(kSetPageRect), area->Get<int32_t>(kSetPageRect + 4),
                     area->Get<int32_t>(kSetPageRect + 8), area->Get<int32_t>(kSetPageRect + 12)};
}

// Pages of a length: the quotient rounded up.
int32_t PagesFor(int32_t document, int32_t page) {
    if (page <= 0) return 1;
    // The quotient is 16.16 fixed point, so any low bits mean a partly filled last page: 1000
    // points on a 756-point page give 1.32 and thus 2, while 1512 give exactly 2.
    const Fixed q = TbxFixDiv(document, page);
    return std::max<int32_t>(1, (q >> 16) + ((q & 0xFFFF) ? 1 : 0));
}

// Hidden objects are passed over before the group test, so a hidden group hides its members too. A
// group counts through its members, not its own bounds.
bool AnyObjectMeets(ChartArea* area, Handle list, const UnitsRect& part) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h || (ObjectFlags(h) & kObjectHidden)) continue;
        if (ObjectKind(h) == kObjectGroup) {
            if (AnyObjectMeets(area, Handle(ObjectGet<int32_t>(h, kGroupMembers)), part)) return true;
        } else if (ObjectMeetsRect(area, h, &part)) {
            return true;
        }
    }
    return false;
}

// The progress window: the document's name, and the record printed.
class Progress {
public:
    // A dialog that cannot be made is no error: shown_ stays false, Show does nothing and printing
    // goes on without a window.
    Progress(ChartArea* area, bool show) {
        if (!show || NewChartDialog(area, 0, kProgressDialog, &dialog_) != noErr) return;
        shown_ = true;
        TbxSetWTitle(dialog_.dialog, area->documentName[0] ? area->documentName : area->areaName);
        TbxShowWindow(dialog_.dialog);
        // Points into the area rather than copying, so the area must outlive the window.
        name_ = area->documentName[0] ? area->documentName : area->areaName;
        Show(1, 1);
    }
    ~Progress() {
        if (shown_) CloseChartDialog(&dialog_);
    }
    void Show(int32_t record, int32_t records) {
        if (!shown_) return;
        uint8_t text[256], number[32];
        if (record <= 0) {
            TbxGetIndString(text, kPrintTexts, 8);
            // The pattern is a length-prefixed string: the byte 2, then the two characters of the
            // placeholder.
            ReplaceFirst(reinterpret_cast<const uint8_t*>("\x02^0"), name_, text);
        } else {
            TbxGetIndString(text, kPrintTexts, 9);
            TbxNumToString(record, number);
            ReplaceFirst(reinterpret_cast<const uint8_t*>("\x02^0"), number, text);
            TbxNumToString(records, number);
            ReplaceFirst(reinterpret_cast<const uint8_t*>("\x02^1"), number, text);
        }
        // Erasing and text drawing go to the current port, which during a run belongs to the
        // printer, so it is put back before the next page.
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(dialog_.dialog);
        const Rect box{12, 16, 52, 284};
        TbxEraseRect(&box);
        TbxTextBox(text + 1, text[0], &box, 0);
        TbxSetPort(saved);
    }

private:
    ChartDialogRecord dialog_{};
    const uint8_t* name_ = nullptr;
    bool shown_ = false;
};

// What printing changes in the area, given back whatever happens.
class PrintingState {
public:
    // The origins are read before the zoom is touched, and the destructor sets the zoom back
    // before them, so the saved origins hold even if a zoom change moves them.
    explicit PrintingState(ChartArea* area) : area_(area) {
        recording_ = area->recordingMode;
        kind_ = area->kind;
        zoom_ = GetAreaZoom(area);
        GetUnitsOrigin(area, &unitsX_, &unitsY_);
        GetViewOrigin(area, &viewH_, &viewV_);
        area->recordingMode = 1;
        area->kind = kAreaForPrinting;
        SetAreaZoom(area, kZoom100);
    }
    ~PrintingState() {
        SetAreaZoom(area_, zoom_);
        SetUnitsOrigin(area_, unitsX_, unitsY_);
        SetViewOrigin(area_, viewH_, viewV_);
        area_->recordingMode = recording_;
        area_->kind = kind_;
    }

private:
    ChartArea* area_;
    uint8_t recording_;
    int8_t kind_;
    Fixed zoom_;
    int32_t unitsX_ = 0, unitsY_ = 0;
    int16_t viewH_ = 0, viewV_ = 0;
};

// The part of the document a page shows and where it lands on the sheet.
struct PagePart {
    // The part is in document units, the placement in points on the sheet; DrawPage lines up their
    // top-left corners.
    UnitsRect part;
    Rect placement;
};

// Pages count from 1 and must not exceed across * down. Each axis is handled alone: it is centred
// when the document fits the sheet, and tiled otherwise.
PagePart PageOf(const ChartArea* area, int32_t page, int32_t across, int32_t down, int32_t pageWidth,
                int32_t pageHeight) {
    const UnitsRect document = AreaPage(area);
    const int32_t width = document.right - document.left, height = document.top - document.bottom;
    int32_t row, column;
    // With 3 across and 2 down, page 5 is row 1, column 1 when counting across first, and row 0,
    // column 2 when counting down first.
    if (area->settings[kSetPrintAcrossFirst]) {
        row = (page - 1) / across;
        column = (page - 1) % across;
    } else {
        column = (page - 1) / down;
        row = (page - 1) % down;
    }
    PagePart p{document, Rect{0, 0, 0, 0}};
    if (width <= pageWidth) {
        // A document 476 points wide on a 576-point page lands from 50 to 527; the extra point
        // keeps the right edge inside the clip. The part keeps the document's full width.
        p.placement.left = int16_t(UnitsToPoints((pageWidth - width) / 2));
        p.placement.right = int16_t(p.placement.left + UnitsToPoints(width) + 1);
    } else {
        // Each tile starts 1024 units, one point, before its column's edge. With a 576-point page
        // and a document from -720 points, column 1 shows -145 to 431.
        p.part.left = column * pageWidth + document.left - 1024;
        p.part.right = p.part.left + pageWidth;
        // A tiled axis spans the sheet, so that clipping to the placement
        // for the other, centred axis keeps the tile.
        p.placement.right = int16_t(UnitsToPoints(pageWidth) + 1);
    }
    if (height <= pageHeight) {
        p.placement.top = int16_t(UnitsToPoints((pageHeight - height) / 2));
        p.placement.bottom = int16_t(p.placement.top + UnitsToPoints(height) + 1);
    } else {
        // Vertical units grow upward, so the one-point shift is added and lower rows subtract.
        p.part.top = document.top + 1024 - row * pageHeight;
        p.part.bottom = p.part.top - pageHeight;
        p.placement.bottom = int16_t(UnitsToPoints(pageHeight) + 1);
    }
    return p;
}

void DrawPage(ChartArea* area, const PagePart& page, Handle list) {
    SetUnitsOrigin(area, page.part.left, page.part.top);
    SetViewOrigin(area, page.placement.left, page.placement.top);
    Handle clip = 0;
    // Only a centred axis has a placement above 0. Clipping then keeps objects that reach past the
    // document's edge from printing in the blank border.
    const bool clipped = page.placement.left > 0 || page.placement.top > 0;
    if (clipped) {
        SaveClipRegion(&clip);
        TbxClipRect(&page.placement);
    }
    DrawObjectsInRect(area, &page.part, list);
    if (clipped) RestoreClipRegion(clip);
}

// Invalidation works on the current port, so the area's window is made current for it. An area
// with neither window has nothing to redraw.
void InvalidateView(ChartArea* area) {
    const GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort;
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxInvalRect(&area->viewRect);
    TbxSetPort(saved);
}

// Opens the engine's print job with the component's busy cursor let go
// for the dialog; false when the job could not be opened.
template <typename Dialog> bool InPrintJob(Dialog dialog) {
    // The port is saved before the job begins and restored even when it could not be opened. In
    // that case the dialog is not run and the caller's preset result stands.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    const bool opened = HostBeginPrintJob() == 0;
    if (opened) {
        EndChartBusy();
        dialog();
        HostEndPrintJob();
    }
    TbxSetPort(saved);
    return opened;
}

} // namespace

Handle NewDefaultPrintRecord() {
    Handle record = NewChartHandle(kPrintRecordBytes);
    if (!record) return 0;
    // The option is cleared only while the defaults are filled in. The value this call returns is
    // handed back afterwards, so other print code sees the setting it had.
    const intptr_t option = TbxSetOption(1, kLaidOverWholeSheet, 0);
    TbxPrintDefault(record);
    TbxSetOption(1, kLaidOverWholeSheet, option);
    return record;
}

void GetPrintPageRect(Rect* rect, Handle record) {
    *rect = Usable(record) ? ToPoints(TbxPrintRecordPage(record), record) : Rect{0, 0, 756, 576};
}

// The paper is measured from the page's corner, so its top and left are negative. The defaults
// make 612 by 792 points with 18-point margins.
void GetPrintPaperRect(Rect* rect, Handle record) {
    *rect = Usable(record) ? ToPoints(TbxPrintRecordPaper(record), record) : Rect{-18, -18, 774, 594};
}

// Works from the dots, not from GetPrintPageRect, to keep fractions: 2405 dots at 300 an inch stay
// 577.2 points where the rectangle has 577. Page counts depend on this.
void GetPrintPageSize(Fixed* width, Fixed* height, Handle record) {
    if (!Usable(record)) {
        *width = 576 << 16;
        *height = 756 << 16;
        return;
    }
    const Rect page = TbxPrintRecordPage(record);
    const double w = double(page.right - page.left) / Resolution(record, 6) * 72;
    const double h = double(page.bottom - page.top) / Resolution(record, 4) * 72;
    *width = Fixed(std::lround(w * 65536));
    *height = Fixed(std::lround(h * 65536));
}

void ComputePageMargins(ChartArea* area, int16_t* left, int16_t* right, int16_t* top, int16_t* bottom, Handle record) {
    Rect page, paper;
    GetPrintPageRect(&page, record);
    GetPrintPaperRect(&paper, record);
    *left = int16_t(page.left - paper.left);
    *right = int16_t(paper.right - page.right);
    *top = int16_t(page.top - paper.top);
    *bottom = int16_t(paper.bottom - page.bottom);
    // The area may be null when only the four numbers are wanted. The settings keep them as left,
    // right, top, bottom, not in a rectangle's order.
    if (area) {
        area->Put<int16_t>(kSetPageMargins, *left);
        area->Put<int16_t>(kSetPageMargins + 2, *right);
        area->Put<int16_t>(kSetPageMargins + 4, *top);
        area->Put<int16_t>(kSetPageMargins + 6, *bottom);
    }
}

void GetMaxPageSize(ChartArea* area, int32_t* width, int32_t* height) {
    // Zooms below 100% count as 100%. 288 points (294912 units) are set aside before the division,
    // so a coordinate times the zoom stays within 32 bits. At a factor of 8 that still allows
    // about 268 million units, so the fixed cap decides.
    const Fixed z = std::max<Fixed>(kZoom100, GetAreaZoom(area));
    const int32_t limit = std::min<int32_t>(TbxFixDiv(2147483647 - TbxFixMul(294912, z), z), kLargestPage);
    *width = *height = limit;
}

void ResizeAreaPage(ChartArea* area, int32_t width, int32_t height) {
    const UnitsRect old = AreaPage(area);
    // An unchanged size returns before the document is marked as changed.
    if (width == old.right - old.left && height == old.top - old.bottom) return;
    MarkChartChanged(area);
    // The far edges are computed from the near ones, so an odd size is kept exactly: a width of
    // 1001 runs from -500 to 501.
    const int32_t left = -(width >> 1), top = height >> 1;
    area->Put<int32_t>(kSetPageRect, top);
    area->Put<int32_t>(kSetPageRect + 4, left);
    area->Put<int32_t>(kSetPageRect + 8, top - height);
    area->Put<int32_t>(kSetPageRect + 12, left + width);
    // A page widened from 1000 to 1200 moves its left edge from -500 to -600, so objects shift by
    // -100 and keep their distance from the corner. The old rectangle must be read before the new
    // one is stored.
    const int32_t dh = left - old.left, dv = top - old.top;
    OffsetObjectList(area, dh, dv, area->objectList);
    RecomputeSelectionBounds(area);
    // The view stays on the objects: a zoom that showed the whole page
    // shows the new one whole.
    int32_t x, y;
    GetUnitsOrigin(area, &x, &y);
    SetUnitsOrigin(area, x + dh, y + dv);
    if (area->settings[kSetZoomFits]) ZoomToFitPage(area);
    SetScrollBarRanges(area);
}

bool ChartPageSetup(ChartArea* area, Handle record) {
    if (!record) return false;
    bool accepted = false;
    InPrintJob([&] { accepted = TbxPrStlDialog(record); });
    if (accepted) {
        MarkChartChanged(area);
        int16_t l, r, t, b;
        ComputePageMargins(area, &l, &r, &t, &b, record);
        Fixed w, h;
        GetPrintPageSize(&w, &h, record);
        const int32_t width = FixedPointsToUnits(w), height = FixedPointsToUnits(h);
        // Compares with the stored printer page, not the document's page, so accepting the dialog
        // without a new size leaves a document page of several sheets alone. The size is stored as
        // the printer gives it; only the document's page is limited.
        if (width != area->Get<int32_t>(kSetPageWidth) || height != area->Get<int32_t>(kSetPageHeight)) {
            area->Put<int32_t>(kSetPageWidth, width);
            area->Put<int32_t>(kSetPageHeight, height);
            int32_t maxW, maxH;
            GetMaxPageSize(area, &maxW, &maxH);
            ResizeAreaPage(area, std::min(width, maxW), std::min(height, maxH));
        }
    }
    InvalidateView(area);
    return accepted;
}

int16_t RunPrintJobDialog(ChartArea*, Handle record) {
    int16_t result = kUserStopped;
    // -1 means the job could not be opened, so no dialog appeared.
    if (!InPrintJob([&] { result = TbxPrJobDialog(record) ? TbxPrError() : kUserStopped; })) return -1;
    return result;
}

// Without a print record nothing is printed and 0 is returned.
int16_t PrintChartDocument(ChartArea* area, bool progress, int16_t mergeTable, Handle list) {
    const Handle record = AreaPrintRecord(area);
    if (!record) return 0;
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    // For a spooled job the print manager makes the copies when it prints the spool file, so the
    // loop below runs once; otherwise each copy is drawn again.
    const bool spooled = TbxDeref(record)[kPrintRecordLoopOffset] == 1;
    const int32_t copies = spooled ? 1 : std::max<int16_t>(1, TbxPrintRecordWord(record, kPrintRecordCopiesOffset));
    int32_t first = TbxPrintRecordWord(record, kPrintRecordFirstPageOffset);
    int32_t last = TbxPrintRecordWord(record, kPrintRecordLastPageOffset);
    // The page range is applied by the loop below, so it is read first and the record is opened
    // up. Otherwise the print manager would select again, counting only the pages it receives.
    TbxSetPrintRecordWord(record, kPrintRecordFirstPageOffset, 1);
    TbxSetPrintRecordWord(record, kPrintRecordLastPageOffset, 9999);
    // A first page above the last prints backward: 5 to 2 gives 5, 4, 3, 2. This is decided before
    // the limits below change the numbers.
    const bool forward = first <= last;

    Fixed pageW, pageH;
    GetPrintPageSize(&pageW, &pageH, record);
    const int32_t pageWidth = FixedPointsToUnits(pageW), pageHeight = FixedPointsToUnits(pageH);
    const UnitsRect document = AreaPage(area);
    const int32_t across = PagesFor(document.right - document.left, pageWidth);
    const int32_t down = PagesFor(document.top - document.bottom, pageHeight);
    const int32_t total = across * down;
    first = std::clamp<int32_t>(first, 1, total);
    last = std::clamp<int32_t>(last, 1, total);

    int16_t error = 0;
    bool valuesChanged = false;
    {
        // Declared before the window, so it is undone after the window closes, and both are gone
        // when the view is laid out again.
        PrintingState state(area);
        Progress window(area, progress);
        error = HostBeginPrintJob();
        if (error == 0) {
            const uint8_t* name = area->documentName[0] ? area->documentName : area->areaName;
            TbxPrSetDocumentName(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
            TbxPrValidate(record);
            GrafPtr port = TbxPrOpenDoc(record, nullptr, nullptr);
            int32_t records = 1, position = 0, pagesInDocument = 0;
            if (mergeTable > 0) {
                // The position is taken before the first record is loaded and restored after the
                // loop, also when printing was stopped.
                position = HostGetSelectionPosition(mergeTable);
                records = HostRecordsInSelection(mergeTable);
                HostFirstRecord(mergeTable);
            }
            // Keeps the first error and otherwise asks the print manager, so a user's stop ends
            // all three loops at their next test.
            const auto pending = [&] {
                if (!error) error = TbxPrError();
                return error != 0;
            };
            for (int32_t n = 1; n <= records && !pending(); n++) {
                window.Show(mergeTable > 0 ? n : 1, records);
                // Must follow the move to the record, since the fields show the current record's
                // values. A change also marks the document and redraws the view at the end.
                if (RefreshFieldValues(area, false, area->objectList)) {
                    MarkChartChanged(area);
                    valuesChanged = true;
                }
                // Copies lie outside the pages, so they come out collated: 1, 2, 3, then 1, 2, 3.
                for (int32_t copy = 0; copy < copies && !pending(); copy++) {
                    for (int32_t i = 0; i <= std::abs(last - first) && !pending(); i++) {
                        const int32_t page = forward ? first + i : first - i;
                        const PagePart part = PageOf(area, page, across, down, pageWidth, pageHeight);
                        // A tile without a visible object is skipped before its page is opened, so
                        // it costs no sheet and is not counted.
                        if (!AnyObjectMeets(area, list, part.part)) continue;
                        // Tested only when another page is due, so exactly 128 pages stay in one
                        // document. A spool file must be printed before the next is opened.
                        if (pagesInDocument == kPagesPerDocument) {
                            TbxPrCloseDoc(port);
                            if (spooled) TbxPrPicFile(record, nullptr, nullptr, nullptr, nullptr);
                            port = TbxPrOpenDoc(record, nullptr, nullptr);
                            pagesInDocument = 0;
                        }
                        if (!port) break;
                        TbxPrOpenPage(port, nullptr);
                        TbxMoveTo(-32000, -32000);
                        TbxLineTo(-32000, -32000);
                        // After a failed opening the drawing is skipped, but the page is still
                        // closed, as each opening needs its closing.
                        if (TbxPrError() == 0) DrawPage(area, part, list);
                        TbxPrClosePage(port);
                        pagesInDocument++;
                    }
                }
                if (mergeTable > 0) HostNextRecord(mergeTable);
            }
            if (mergeTable > 0) HostGotoSelectedRecord(mergeTable, position);
            if (port) TbxPrCloseDoc(port);
            // The last spool file is printed only after an error-free run; a stopped run leaves it
            // unprinted.
            if (spooled && !error) {
                TbxPrPicFile(record, nullptr, nullptr, nullptr, nullptr);
                error = TbxPrError();
            }
            HostEndPrintJob();
        }
    }
    TbxSetPort(savedPort);
    RelayoutAreaView(area);
    if (valuesChanged) InvalidateView(area);
    return error == kPrintAbort ? kUserStopped : error;
}
