// Printing a table's selection (or its current record) with its output
// form: the header at the top of each page, the detail once per record,
// break areas and break headers where a sort level's value changes, the
// last break area after the last record, and the footer at the bottom of
// each page; details grow with their text fields, and pages are cut where
// an area no longer fits above the footer. The form's methods run for
// every area printed.
//
// The form's areas lie one under the other in form coordinates (the form
// list entry's bounds, Structure.h): the header 0..A0, the break headers of
// levels 1 to 8 below it, the detail down to A1, break areas k from Ak to
// A(k+1), the footer from A(o+1) to its bottom. The break area of level i
// (1 the outermost) is area o - i (at least 1); level 0's is area o.
#include "engine/tools/reports/Printing.h"
#include "engine/tools/reports/PrintingInternal.h"

#include "engine/app/EngineSettings.h"
#include "engine/app/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Values.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/platform/SystemInfo.h"
#include "engine/tools/debugger/CallChain.h"
#include "engine/tools/debugger/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "engine/util/Runtime.h"
#include "platform/screen/Regions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum : uint8_t { kMeasureEvent = 1, kHeaderEvent = 5, kBreakEvent = 6, kFooterEvent = 7, kDetailEvent = 23 };
constexpr int32_t kBreakSlotSize = 86;
constexpr int16_t kPrintErrorText = 45;
constexpr int32_t kFirstUnstoredRecord = 18000000;
constexpr int32_t kHeaderPreparationPosition = 17000000;
constexpr int16_t kWideBand = 30000;
constexpr intptr_t kDialogOption = 61, kAfterDialogOption = 1002;
constexpr int16_t kFieldObject = 1;

// The areas of a form, from its form list entry.
struct FormGeometry {
    int16_t breakAreas = 0;   // o
    int16_t breakHeaders = 0; // at most 8
    int16_t footerBottom = 0;
    int16_t bounds[kMostFormBreakAreas + 2] = {};
    int16_t headerBottoms[8] = {};

    int16_t A(int k) const { return bounds[std::clamp(k, 0, kMostFormBreakAreas + 1)]; }
    int16_t FooterTop() const { return A(breakAreas + 1); }
    int16_t FooterHeight() const { return std::max<int16_t>(0, int16_t(footerBottom - FooterTop())); }
    int16_t HeaderTop(int b) const { return b <= 1 ? A(0) : headerBottoms[b - 2]; }
    int16_t HeaderBottom(int b) const { return headerBottoms[std::clamp(b, 1, 8) - 1]; }
    int16_t DetailTop() const { return breakHeaders > 0 ? HeaderBottom(breakHeaders) : A(0); }
    // Break area k (1..o): Ak .. A(k+1).
    int16_t BreakTop(int k) const { return A(k); }
    int16_t BreakBottom(int k) const { return A(k + 1); }
};

int16_t EntryWord(const uint8_t* entry, int32_t offset) {
    int16_t v;
    std::memcpy(&v, entry + offset, 2);
    return v;
}

FormGeometry ReadGeometry(const uint8_t* entry) {
    FormGeometry g;
    g.breakAreas = std::clamp<int16_t>(EntryWord(entry, kFormListBreakAreaCountOffset), 0, kMostFormBreakAreas);
    g.breakHeaders = std::clamp<int16_t>(EntryWord(entry, kFormListBreakHeaderCountOffset), 0, 8);
    g.footerBottom = EntryWord(entry, kFormListFooterBottomOffset);
    g.bounds[0] = EntryWord(entry, kFormListHeaderMarkerOffset);
    g.bounds[1] = EntryWord(entry, kFormListDetailMarkerOffset);
    g.bounds[2] = EntryWord(entry, kFormListBreakMarkerOffset);
    for (int k = 3; k <= kMostFormBreakAreas + 1; ++k)
        g.bounds[k] = EntryWord(entry, kFormListMoreAreaBoundsOffset + 2 * (k - 3));
    for (int b = 0; b < 8; ++b) g.headerBottoms[b] = EntryWord(entry, kFormListBreakHeaderBottomsOffset + 2 * b);
    // A form without break areas has its footer right under the detail.
    if (g.breakAreas == 0) g.bounds[1] = std::max(g.bounds[1], g.bounds[0]);
    return g;
}

// One printed table (level 1) or subform level.
struct Level {
    int16_t table = 0;
    Handle definition = 0;
    Handle form = 0;
    int16_t formIndex = 0, methodNumber = 0;
    FormGeometry geometry;
    int16_t headerHeight = 0;
    int16_t footerReserve = 0;
};

struct PrintContext {
    int16_t table = 0;
    Handle definition = 0;
    int16_t pageHeight = 0;
    int16_t footerHeight = 0;
    bool subtotals = false;
    bool currentRecordOnly = false;
    std::vector<Level> nesting;
    Handle savedClip = 0;
    // The accumulators the page breaks show (those before the record in
    // progress), while a detail prints.
    bool haveCopy = false;
    std::vector<double> accumulatorCopy;

    Level& Top() { return nesting.front(); }
};

ProcessRecord* P() { return CurrentProcessRecord(); }

int16_t Magnitude(int16_t v) { return v < 0 ? int16_t(-v) : v; }

bool Cancelled() { return InterruptedFlag != 0; }

Handle CurrentRecordBuffer(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context && context->loaded ? context->recordBuffer : 0;
}

// The print error: 0 in preview, else the print manager's; one that
// stands cancels the printout and is shown once.
void CheckPrintError() {
    const int16_t error = ProcessPreviews() ? 0 : GetPrintError();
    if (error != 0 && !Cancelled()) {
        InterruptedFlag = 1;
        ShowErrorText(kPrintErrorText, error);
    }
}

// The form method of the level for the event, under the form's mask.
void RunFormMethod(const Level& level, uint8_t event) {
    if (!level.form || !IsObjectEventEnabled(level.form, event)) return;
    LoadFormCompanionResource(level.methodNumber);
    Handle lines = 0;
    int16_t count = 0;
    TakeCompanionCode(&lines, &count);
    if (lines) {
        ProcessRecord* p = P();
        void* object = p ? p->currentObjectReference : nullptr;
        if (p) p->currentObjectReference = nullptr;
        PushObjectMethodCall(level.table, level.formIndex);
        InvokeMethodCode(lines, count, level.definition, nullptr, nullptr, 0, level.table, event, 0, 0, 0, 0);
        PopCallChain();
        if ((p = P())) p->currentObjectReference = object;
    }
    DisposeHandleList(&lines, &count);
}

// The form's objects that meet the band, drawn at PagePosition.
void DrawAreaObjects(PrintContext& c, const Level& level, int16_t top, int16_t bottom) {
    GrafPtr port = PrinterPort();
    if (!port) return;
    TbxSetPort(port);
    if (!c.savedClip) {
        c.savedClip = TbxNewRgn();
        if (c.savedClip) TbxGetClip(c.savedClip);
    }
    Handle kept = TbxNewRgn();
    if (kept) TbxGetClip(kept);
    const Rect band{PagePosition, 0, int16_t(PagePosition + (bottom - top)), kWideBand};
    if (gPrintingMethod.clipping != 0) {
        Handle clip = TbxNewRgn();
        if (clip && c.savedClip) {
            WriteRegionBands(clip, CombineBands(RectBands(band), ReadRegionBands(c.savedClip),
                                                RegionOperation::Intersection));
            TbxSetClip(clip);
        }
        if (clip) TbxDisposeRgn(clip);
    }
    TbxPenMode(kPatCopy);
    TbxPenPat(&TbxDrawingGlobals()->black);
    ProcessRecord* p = P();
    const Rect drawing = p ? p->drawingRect : Rect{};
    const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
    if (p) p->drawingRect = band;
    FormScroll[0] = int16_t(top - PagePosition);
    FormScroll[1] = 0;
    DrawFormObjectsClipped(level.definition, CurrentRecordBuffer(level.table), GetPageObjectList(level.form, 1), true,
                           false, nullptr, false);
    FormScroll[0] = scroll[0];
    FormScroll[1] = scroll[1];
    if ((p = P())) p->drawingRect = drawing;
    if (kept) {
        TbxSetClip(kept);
        TbxDisposeRgn(kept);
    }
    TbxTextFont(1);
    TbxTextSize(12);
    TbxTextFace(0);
    CheckPrintError();
}

// One area of the level's form at PagePosition: its objects prepared, its
// methods run for the event, its objects drawn; PagePosition moves below it.
void PrintArea(PrintContext& c, Level& level, int16_t top, int16_t bottom, uint8_t event, bool footer = false) {
    if (bottom <= top || !level.form) return;
    Handle record = CurrentRecordBuffer(level.table);
    const FormPreparation preparation{level.table, record, false, 0};
    PrepareFormObjects(&preparation, level.form, kPrepareAll);
    ProcessRecord* p = P();
    const Rect drawing = p ? p->drawingRect : Rect{};
    const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
    if (p) p->drawingRect = Rect{PagePosition, 0, int16_t(PagePosition + (bottom - top)), kWideBand};
    FormScroll[0] = int16_t(top - PagePosition);
    FormScroll[1] = 0;
    RunAreaObjectMethods(level.definition, record, level.form, GetPageObjectList(level.form, 1), level.table, event, top,
                         bottom, 0);
    RunFormMethod(level, event);
    if ((p = P())) ShowPendingDebugWindow(p->currentLanguageWindow);
    if (GrafPtr port = PrinterPort()) TbxSetPort(port);
    FormScroll[0] = scroll[0];
    FormScroll[1] = scroll[1];
    if ((p = P())) p->drawingRect = drawing;
    if ((p = P()) && footer) p->printingFooter = 1;
    DrawAreaObjects(c, level, top, bottom);
    if ((p = P()) && footer) p->printingFooter = 0;
    RestoreFormObjects(level.form);
    PagePosition = int16_t(PagePosition + (bottom - top));
    UpdatePrintProgressIfShown();
}

bool HasNoSubtotals(const PrintContext& c) { return !c.subtotals; }

// Ends the page (its break area 1 and footer at each level, deepest first)
// and begins the next (the headers of every level).
void PrintPageBreak(PrintContext& c) {
    std::vector<double> kept;
    const bool swap = c.haveCopy;
    if (swap) {
        kept = CopyPrintSubtotals();
        RestorePrintSubtotals(c.accumulatorCopy);
    }
    for (size_t i = c.nesting.size(); i-- > 0 && !Cancelled();) {
        Level& level = c.nesting[i];
        const FormGeometry& g = level.geometry;
        if ((HasNoSubtotals(c) || i >= 1) && g.breakAreas >= 1) PrintArea(c, level, g.BreakTop(1), g.BreakBottom(1), kBreakEvent);
        if (i == 0 && g.FooterHeight() > 0) {
            PagePosition = int16_t(c.pageHeight - g.FooterHeight());
            PrintArea(c, level, g.FooterTop(), g.footerBottom, kFooterEvent, true);
        }
    }
    UpdatePrintProgressIfShown();
    FinishPrintDocument(nullptr, PrinterPortSlot());
    CheckPrintError();
    if (!Cancelled()) {
        BeginPrintDocument(PrinterPortSlot());
        CheckPrintError();
        if (!PrinterPort()) InterruptedFlag = 1;
    }
    for (size_t i = 0; i < c.nesting.size() && !Cancelled(); ++i) {
        Level& level = c.nesting[i];
        PrintArea(c, level, 0, level.geometry.A(0), kHeaderEvent);
    }
    if (swap) RestorePrintSubtotals(kept);
}

int16_t BreakLevelCount() {
    ProcessRecord* p = P();
    return p ? p->breakLevels : 0;
}

// Break areas of levels BreakLevelCount down to a, a page break first where
// one does not fit above the footer.
void PrintBreakAreas(PrintContext& c, int16_t a) {
    Level& level = c.Top();
    const FormGeometry& g = level.geometry;
    for (int16_t i = BreakLevelCount(); i >= a && !Cancelled(); --i) {
        if (ProcessRecord* p = P()) p->currentBreakLevel = i;
        const int k = std::max(1, g.breakAreas - i);
        if (k > g.breakAreas) continue;
        const int16_t height = int16_t(g.BreakBottom(k) - g.BreakTop(k));
        if (c.pageHeight - c.footerHeight < PagePosition + height) PrintPageBreak(c);
        PrintArea(c, level, g.BreakTop(k), g.BreakBottom(k), kBreakEvent);
    }
}

// The break headers of levels a and deeper (those the form has).
void PrintBreakHeaders(PrintContext& c, int16_t a) {
    Level& level = c.Top();
    const FormGeometry& g = level.geometry;
    for (int16_t b = std::max<int16_t>(a, 1); b <= BreakLevelCount() && !Cancelled(); ++b) {
        if (b > g.breakHeaders) break;
        if (ProcessRecord* p = P()) p->currentBreakLevel = b;
        const int16_t top = g.HeaderTop(b), bottom = g.HeaderBottom(b);
        if (c.pageHeight - c.footerHeight < PagePosition + (bottom - top)) PrintPageBreak(c);
        PrintArea(c, level, top, bottom, kHeaderEvent);
    }
}

// --- The detail and its growing fields ---

struct Expandable {
    Handle object;
    int16_t top, bottom; // relative to the detail's top
};

bool GrowingTextField(const Level& level, Handle object) {
    const FormObjectRecord* header = FormObjectOf(object);
    if (header->type != kFieldObject) return false;
    const auto* field = FormObjectAs<FieldObjectRecord>(object);
    Handle definition = field->table > 0 && field->table != level.table ? GetTableDefinition(field->table)
                                                                       : level.definition;
    if (!definition || field->field < 1 || field->field > FieldCountOf(definition)) return false;
    const uint8_t type = FieldDescriptorOf(definition, field->field)[kFieldType];
    return type == kFieldText;
}

std::vector<Expandable> BuildExpansionList(const Level& level, int16_t detailTop, int16_t detailBottom) {
    std::vector<Expandable> list;
    for (Handle object = GetPageObjectList(level.form, 1); object; object = FormObjectOf(object)->next) {
        const Rect r = FormObjectOf(object)->rect;
        if (r.top < detailTop || r.bottom > detailBottom) continue;
        if (GrowingTextField(level, object))
            list.push_back({object, int16_t(r.top - detailTop), int16_t(r.bottom - 1 - detailTop)});
    }
    return list;
}

// The height a text field's text takes in the field's width and font.
int16_t MeasureFieldHeight(const Level& level, Handle object, int16_t* lineHeight) {
    const auto* field = FormObjectAs<FieldObjectRecord>(object);
    const Rect r = field->header.rect;
    *lineHeight = 12;
    Handle record = CurrentRecordBuffer(field->table > 0 ? field->table : level.table);
    Handle definition = field->table > 0 && field->table != level.table ? GetTableDefinition(field->table)
                                                                       : level.definition;
    if (!record || !definition) return int16_t(r.bottom - r.top);
    TypedValue value{};
    GetFieldValue(definition, record, field->field, &value);
    // The text's handle stays the record's.
    Handle characters = MakeTextHandleFromValue(&value);
    const uint8_t* text = characters ? TbxDeref(characters) : nullptr;
    const int32_t length = characters ? TbxGetHandleSize(characters) : 0;
    GrafPtr port = PrinterPort();
    if (port) TbxSetPort(port);
    TbxTextFont(field->font);
    TbxTextSize(field->size);
    TbxTextFace(field->face);
    FontInfo info{};
    TbxGetFontInfo(&info);
    *lineHeight = int16_t(std::max(1, info.ascent + info.descent + info.leading));
    int16_t widest = 0, height = 0;
    if (text && length > 0) MeasureTextInBox(text, length, &widest, &height, int16_t(r.right - r.left));
    if (characters) TbxDisposeHandle(characters);
    return std::max<int16_t>(height, int16_t(r.bottom - r.top));
}

// The detail's height with its growing fields at their text's height.
int32_t MeasureRecordHeight(PrintContext& c, Level& level, int16_t detailTop, int16_t detailBottom) {
    Handle record = CurrentRecordBuffer(level.table);
    RunAreaObjectMethods(level.definition, record, level.form, GetPageObjectList(level.form, 1), level.table,
                         kMeasureEvent, detailTop, detailBottom, 0);
    RunFormMethod(level, kMeasureEvent);
    (void)c;
    int32_t height = detailBottom - detailTop;
    for (const Expandable& e : BuildExpansionList(level, detailTop, detailBottom)) {
        int16_t line = 0;
        const int16_t grown = MeasureFieldHeight(level, e.object, &line);
        height += std::max(0, grown - (e.bottom + 1 - e.top));
    }
    return height;
}

// A plain page change inside a detail.
void ContinueOnNextPage() {
    FinishPrintDocument(nullptr, PrinterPortSlot());
    CheckPrintError();
    PagePosition = 0;
    if (Cancelled()) return;
    BeginPrintDocument(PrinterPortSlot());
    CheckPrintError();
    if (!PrinterPort()) InterruptedFlag = 1;
}

// Draws the form band from..to at PagePosition (the whole chain, or the one
// object alone) and moves PagePosition below it.
void DrawBand(PrintContext& c, Level& level, int16_t from, int16_t to, Handle alone) {
    if (to <= from) return;
    if (alone) {
        // One object: a chain of its own (cut after it for the while).
        const Handle next = FormObjectOf(alone)->next;
        FormObjectOf(alone)->next = 0;
        Level single = level;
        single.form = alone;
        DrawAreaObjects(c, single, from, to);
        FormObjectOf(alone)->next = next;
    } else {
        DrawAreaObjects(c, level, from, to);
    }
    PagePosition = int16_t(PagePosition + (to - from));
    UpdatePrintProgressIfShown();
}

// The band from..to in slices that fit above the footer reserve, a plain
// page change at each page's end.
void PrintBandAcrossPages(PrintContext& c, Level& level, int16_t from, int16_t to, Handle alone) {
    int16_t at = from;
    while (at < to && !Cancelled()) {
        const int16_t room = int16_t(c.pageHeight - level.footerReserve - PagePosition);
        if (room <= 0) {
            ContinueOnNextPage();
            continue;
        }
        const int16_t slice = std::min<int16_t>(int16_t(to - at), room);
        DrawBand(c, level, at, int16_t(at + slice), alone);
        at = int16_t(at + slice);
    }
}

// The current record's detail: the fit test first (a page break when it
// does not fit and the page holds more than its headers), then event 23,
// then the band drawn, each growing text field stretched to its text (in
// whole lines a page) and what lies below it moved down by its growth.
// Answers whether the record was taller than a page.
bool PrintRecordDetail(PrintContext& c, Level& level) {
    const FormGeometry& g = level.geometry;
    const int16_t detailTop = g.DetailTop(), detailBottom = g.A(1);
    if (detailBottom <= detailTop || !level.form) return false;
    const Handle record = CurrentRecordBuffer(level.table);
    const FormPreparation preparation{level.table, record, false, 0};
    PrepareFormObjects(&preparation, level.form, kPrepareAll);
    const int32_t height = MeasureRecordHeight(c, level, detailTop, detailBottom);
    const int32_t room = c.pageHeight - level.footerReserve;
    if (PagePosition + height > room && PagePosition > level.headerHeight) {
        PrintPageBreak(c);
        PrepareFormObjects(&preparation, level.form, kPrepareAll);
    }
    const bool tooTall = PagePosition + height > room;
    const int16_t savedError = LastError;
    LastError = 0;
    RunAreaObjectMethods(level.definition, record, level.form, GetPageObjectList(level.form, 1), level.table,
                         kDetailEvent, detailTop, detailBottom, 0);
    RunFormMethod(level, kDetailEvent);
    if (LastError != 0) InterruptedFlag = 1;
    else LastError = savedError;
    if (ProcessRecord* p = P()) ShowPendingDebugWindow(p->currentLanguageWindow);
    int16_t at = detailTop;
    for (const Expandable& e : BuildExpansionList(level, detailTop, detailBottom)) {
        if (Cancelled()) break;
        int16_t line = 1;
        const int16_t grown = MeasureFieldHeight(level, e.object, &line);
        const int16_t fieldTop = int16_t(detailTop + e.top), fieldBottom = int16_t(detailTop + e.bottom + 1);
        if (fieldTop < at) continue;
        PrintBandAcrossPages(c, level, at, fieldTop, 0);
        // The field stretched to its text, in whole lines a page.
        const Rect kept = FormObjectOf(e.object)->rect;
        FormObjectOf(e.object)->rect.bottom = int16_t(kept.top + grown);
        int16_t done = 0;
        while (done < grown && !Cancelled()) {
            int16_t room = int16_t(c.pageHeight - level.footerReserve - PagePosition);
            int16_t piece = int16_t(grown - done);
            if (piece > room) piece = int16_t(room / std::max<int16_t>(line, 1) * line);
            if (piece <= 0) {
                ContinueOnNextPage();
                continue;
            }
            const int16_t from = int16_t(fieldTop + done), to = int16_t(from + piece);
            // Beside the field's own rectangle the other objects print too;
            // past it, the field alone.
            const int16_t split = std::clamp<int16_t>(fieldBottom, from, to);
            DrawBand(c, level, from, split, 0);
            DrawBand(c, level, split, to, e.object);
            done = int16_t(done + piece);
            if (done < grown) ContinueOnNextPage();
        }
        FormObjectOf(e.object)->rect = kept;
        at = fieldBottom;
    }
    if (!Cancelled()) PrintBandAcrossPages(c, level, at, detailBottom, 0);
    RestoreFormObjects(level.form);
    return tooTall;
}

// --- Break values ---

// A sort level's value of the current record, in its 86-byte slot form:
// the value type, then the value (an alpha or text cut to 80 characters).
void ReadBreakValue(PrintContext& c, int16_t level, uint8_t* slot) {
    std::memset(slot, 0, kBreakSlotSize);
    TableContext* context = GetTableContext(c.table);
    if (!context || !context->orderList || level > context->orderEntryCount) return;
    OrderByEntry entry;
    std::memcpy(&entry, TbxDeref(context->orderList) + 6 * (level - 1), 6);
    TypedValue value{};
    // A field's text, picture or blob handle stays the record's; a formula's
    // result is ours.
    bool owned = true;
    if (entry.isField) {
        const int16_t table = entry.field.table ? entry.field.table : c.table;
        Handle definition = GetTableDefinition(table);
        Handle record = CurrentRecordBuffer(table);
        if (!definition || !record) return;
        GetFieldValue(definition, record, entry.field.field, &value);
        owned = value.type != kTextValue && value.type != kPictureValue && value.type != kBlobValue;
    } else {
        const int16_t error = LastError;
        LastError = 0;
        ExecuteMethod(c.definition, nullptr, nullptr, entry.formula, 0, &value, 0, c.table, 0, 0, 0, 0, 0, nullptr);
        LastError = error;
    }
    slot[0] = value.type;
    if (value.type == kTextValue || value.type == kStringValue || value.type == kAlphaValue) {
        uint8_t text[256];
        CopyValueToPString80(&value, text);
        slot[0] = kAlphaValue;
        std::memcpy(slot + 2, text, size_t(std::min<int>(text[0], 80)) + 1);
        slot[2] = uint8_t(std::min<int>(text[0], 80));
    } else {
        std::memcpy(slot + 2, value.payload, std::min<size_t>(sizeof value.payload, kBreakSlotSize - 2));
    }
    if (owned) DisposeValue(&value);
}

// Whether two slots hold different values. Alphas compare as texts (no
// wildcard), eight-byte values by their bytes; other kinds never differ.
bool BreakValuesDiffer(const uint8_t* a, const uint8_t* b) {
    if (a[0] != b[0]) return true;
    const uint8_t* x = a + 2;
    const uint8_t* y = b + 2;
    switch (a[0]) {
    case kAlphaValue: return x[0] != y[0] || CompareText(x + 1, y + 1, x[0], y[0], 0) != 0;
    case kRealValue: {
        double u, v;
        std::memcpy(&u, x, 8);
        std::memcpy(&v, y, 8);
        return !RealsNearlyEqual(&u, &v);
    }
    case kDateValue: return !DatesEqual(reinterpret_cast<const DateRecord*>(x), reinterpret_cast<const DateRecord*>(y));
    case kBooleanValue:
    case kIntegerValue: return std::memcmp(x, y, 2) != 0;
    case kLongValue:
    case kTimeValue: return std::memcmp(x, y, 4) != 0;
    case kEightByteValue: return std::memcmp(x, y, 8) != 0;
    default: return false;
    }
}

} // namespace

// --- The main sequence ---

void PrintSelectionWithBreaks(int16_t tableArgument, uint8_t noDialogs, uint8_t currentRecordOnly) {
    ProcessRecord* p = P();
    if (!p) return;
    ++PrintNestingCount;
    const bool keepSettings = tableArgument < 0;
    const int16_t table = int16_t(keepSettings ? -tableArgument : tableArgument);
    if (!p->breakSettingsSet) p->pageBreakLevel = 0;
    p->printingWithBreaks = 1;
    const uint8_t wasPrinting = p->printing;
    p->printing = 1;
    InterruptedFlag = 0;
    uint8_t tableName[256];
    GetTableName(table, tableName);
    SetPrintDocumentName(tableName);
    PrintingWindowTitle printingTitle(tableName);
    Handle definition = GetTableDefinition(table);
    Handle list = TableFormList(definition);
    TableContext* context = GetTableContext(table);
    int16_t formIndex = context ? context->outputFormNumber : 0;
    if (formIndex == 0) formIndex = FormListDefaultForm(list, true);
    if (formIndex >= 1 && formIndex <= FormListCount(list) && definition) {
        const uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + (formIndex - 1) * kFormListEntrySize;
        PrintContext c;
        c.table = table;
        c.definition = definition;
        c.currentRecordOnly = currentRecordOnly != 0;
        Level top;
        top.table = table;
        top.definition = definition;
        top.formIndex = formIndex;
        top.methodNumber = EntryWord(entry, kFormListMethodOffset);
        top.geometry = ReadGeometry(entry);
        const int16_t formNumber = EntryWord(entry, kFormListIdOffset);
        if (!keepSettings && !p->printSettingsChosen)
            SetPrintRecordData(entry + kFormListPrintRecordOffset);
        if (!DocumentClosed && Magnitude(PrintJobOwner) == CurrentProcessNumber) {
            FinishPrintDocument(nullptr, PrinterPortSlot());
            ClosePrintPort(PrinterPortSlot());
            ClosePrintManager();
        }
        SetCursorShape(nullptr, nullptr);
        OpenPrintManager();
        if (noDialogs && !keepSettings) TbxPrValidate(GlobalPrintRecord());
        const intptr_t keptOption = TbxSetOption(1, kDialogOption, 0);
        context = GetTableContext(table);
        const bool any = currentRecordOnly || (context && context->count > 0);
        if (any) {
            const bool go = noDialogs || (RunPageSetupDialog(GlobalPrintRecord()) &&
                                          RunPrintJobDialog(GlobalPrintRecord(), true));
            if (!go) InterruptedFlag = 1;
            if (go) {
                const bool bars = ActivateListScrollBarsOnce();
                BeginPrintDocument(PrinterPortSlot());
                const Rect page = TbxPrintRecordPage(GlobalPrintRecord());
                c.pageHeight = int16_t(page.bottom - page.top - ReadCustomWord(66));
                CheckPrintError();
                if (!PrinterPort()) InterruptedFlag = 1;
                if (!Cancelled()) {
                    LoadFormByNumber(formNumber, nullptr, true);
                    top.form = gForms.currentForm;
                    gForms.currentForm = 0;
                    c.nesting.push_back(top);
                    if (!c.Top().form) InterruptedFlag = 1;
                }
                if (!Cancelled()) {
                    Level& level = c.Top();
                    const FormGeometry& g = level.geometry;
                    level.headerHeight = g.A(0);
                    // Subtotals come from the table's and the form's code.
                    p = P();
                    if (p->breakSettingsSet) {
                        context = GetTableContext(table);
                        const int16_t sortLevels = int16_t(context ? context->orderEntryCount : 0);
                        if (p->breakLevels > sortLevels) p->breakLevels = sortLevels;
                        SetPrintBreakLevels(p->breakLevels);
                    } else {
                        context = GetTableContext(table);
                        p->breakLevels = int16_t(std::max(0, (context ? context->orderEntryCount : 0) - 1));
                        SetPrintBreakLevels(p->breakLevels);
                        ResetPrintBreaks();
                        ResetPrintSubtotals();
                        LoadBreakLevels(table);
                        LoadBreakForms(table);
                        LoadFormCompanionResource(level.methodNumber);
                        Handle lines = 0;
                        int16_t count = 0;
                        TakeCompanionCode(&lines, &count);
                        for (int16_t i = 0; i < count; ++i) {
                            Handle line;
                            std::memcpy(&line, TbxDeref(lines) + 4 * i, 4);
                            if (line) AddBreakFormCode(line, table);
                        }
                        DisposeHandleList(&lines, &count);
                    }
                    p = P();
                    p->subtotalCount = CountPrintSubtotals();
                    c.subtotals = p->subtotalCount > 0;
                    c.footerHeight = g.FooterHeight();
                    level.footerReserve = int16_t(c.footerHeight +
                                                  (!c.subtotals && g.breakAreas >= 1 ? g.BreakBottom(1) - g.BreakTop(1) : 0));
                    // The header with the table placed out of any record.
                    context = GetTableContext(table);
                    const int32_t position = context ? context->position : 0;
                    if (context) context->position = kHeaderPreparationPosition;
                    PrintArea(c, level, 0, g.A(0), kHeaderEvent);
                    if ((context = GetTableContext(table))) context->position = position;
                    p = P();
                    p->printedTable = table;
                    p->recordsPrinted = 0;
                    if (p->breakValues) TbxDisposeHandle(p->breakValues);
                    p->breakValues = TbxNewHandleClear((p->breakLevels + 1) * kBreakSlotSize);
                    p->firstBreakRecord = 1;
                    std::memset(p->printingTables, 0, sizeof p->printingTables);
                    if (!currentRecordOnly) UnloadCurrentRecord(table);

                    // The record loop.
                    int32_t previousRecord = -1;
                    int32_t recordNumber = -1;
                    for (int32_t pos = 0;; ++pos) {
                        context = GetTableContext(table);
                        if (currentRecordOnly) {
                            if (pos > 0) break;
                        } else if (!context || pos >= context->count || Cancelled()) {
                            if (previousRecord >= 0 && !Cancelled() && c.subtotals) PrintBreakAreas(c, 0);
                            UnloadCurrentRecord(table);
                            break;
                        }
                        UpdatePrintProgressIfShown();
                        if (!currentRecordOnly) {
                            recordNumber = GetSelectedRecordNumber(pos, table);
                            if (recordNumber < kFirstUnstoredRecord) {
                                int32_t length = 0;
                                if (GetRecordAddress(recordNumber, table, &length) <= 0) continue; // deleted
                            }
                            LoadCurrentRecord(recordNumber, table, 1, 0);
                            if (!CurrentRecordBuffer(table)) continue;
                        }
                        p = P();
                        // Break detection: the first level whose value changed.
                        const int16_t levels = p->breakLevels;
                        int16_t changed = int16_t(levels + 1);
                        std::vector<uint8_t> slot(kBreakSlotSize);
                        if (c.subtotals && !p->firstBreakRecord && p->breakValues) {
                            for (int16_t k = 1; k <= levels; ++k) {
                                ReadBreakValue(c, k, slot.data());
                                if (BreakValuesDiffer(slot.data(), TbxDeref(P()->breakValues) + k * kBreakSlotSize)) {
                                    changed = k;
                                    break;
                                }
                            }
                        }
                        p = P();
                        if (changed <= levels && !currentRecordOnly && previousRecord >= 0) {
                            // The previous record is current while its break areas print.
                            LoadCurrentRecord(previousRecord, table, 1, 0);
                            PrintBreakAreas(c, changed);
                            if (P()->pageBreakLevel >= changed) PrintPageBreak(c);
                            LoadCurrentRecord(recordNumber, table, 1, 0);
                        }
                        p = P();
                        if ((context = GetTableContext(table)) && !currentRecordOnly) context->position = pos;
                        if (changed <= levels || p->firstBreakRecord) {
                            const int16_t error = LastError;
                            LastError = 0;
                            PrintBreakHeaders(c, p->firstBreakRecord ? 1 : changed);
                            if (LastError != 0) InterruptedFlag = 1;
                            else LastError = error;
                        }
                        c.accumulatorCopy = CopyPrintSubtotals();
                        c.haveCopy = true;
                        const bool tooTall = PrintRecordDetail(c, c.Top());
                        c.haveCopy = false;
                        context = GetTableContext(table);
                        if (tooTall && !Cancelled() && !currentRecordOnly && context && pos + 1 < context->count)
                            PrintPageBreak(c);
                        p = P();
                        ++p->recordsPrinted;
                        if (c.subtotals) {
                            AccumulatePrintSubtotals(changed);
                            AccumulateBreakStatistics();
                            p = P();
                            p->firstBreakRecord = 0;
                            for (int16_t k = 1; k <= p->breakLevels && p->breakValues; ++k) {
                                ReadBreakValue(c, k, slot.data());
                                std::memcpy(TbxDeref(P()->breakValues) + k * kBreakSlotSize, slot.data(), kBreakSlotSize);
                            }
                        }
                        previousRecord = recordNumber;
                    }
                    // After the last record.
                    context = GetTableContext(table);
                    if (context && !currentRecordOnly) context->position = context->count;
                    if (!c.subtotals && !Cancelled() && g.breakAreas >= 1) {
                        const int k = g.breakAreas;
                        const int16_t height = int16_t(g.BreakBottom(k) - g.BreakTop(k));
                        if (PagePosition + height > c.pageHeight) PrintPageBreak(c);
                        if (!Cancelled()) PrintArea(c, c.Top(), g.BreakTop(k), g.BreakBottom(k), kBreakEvent);
                    }
                    if (c.footerHeight > 0 && !Cancelled()) {
                        PagePosition = int16_t(c.pageHeight - c.footerHeight);
                        PrintArea(c, c.Top(), g.FooterTop(), g.footerBottom, kFooterEvent, true);
                    }
                    ResetPrintBreaks();
                    ResetPrintSubtotals();
                }
                FinishPrintDocument(nullptr, PrinterPortSlot());
                ClosePrintPort(PrinterPortSlot());
                for (Level& level : c.nesting)
                    if (level.form) DisposeFormObject(level.form);
                c.nesting.clear();
                EndPrintProgress();
                RestoreListScrollBars(bars);
            }
        }
        if (c.savedClip) TbxDisposeRgn(c.savedClip);
        TbxSetOption(1, kDialogOption, keptOption);
        TbxSetOption(1, kAfterDialogOption, 0);
        ClosePrintManager();
    }
    p = P();
    p->currentBreakLevel = 0;
    SetProcessOkValue(Cancelled() ? 0 : 1);
    if (GrafPtr window = ProcessWindowPort()) {
        TbxSetPort(window);
        TbxInvalRect(&window->portRect);
    }
    p = P();
    p->printingWithBreaks = 0;
    p->printing = wasPrinting;
    if (p->breakValues) TbxDisposeHandle(p->breakValues);
    p->breakValues = 0;
    InterruptedFlag = 0;
    if (!keepSettings) p->printSettingsChosen = 0;
    p->breakSettingsSet = 0;
    --PrintNestingCount;
}
