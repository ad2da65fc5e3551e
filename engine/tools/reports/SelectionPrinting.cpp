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
#include "engine/services/Printing.h"
#include "engine/tools/reports/PrintingInternal.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Windows.h"
#include "engine/util/Runtime.h"
#include "platform/screen/Regions.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

enum : uint8_t { kMeasureEvent = 1, kHeaderEvent = 5, kBreakEvent = 6, kFooterEvent = 7, kDetailEvent = 23 };
constexpr int32_t kBreakSlotSize = 86;
constexpr int16_t kPrintErrorText = 45;
constexpr int32_t kFirstUnstoredRecord = 18000000;
constexpr int32_t kHeaderPreparationPosition = 17000000;
constexpr int16_t kWideBand = 30000;
constexpr intptr_t kDialogOption = 61, kAfterDialogOption = 1002;
// Subform areas: 0x40 expands with its records, 0x20 (without 0x40) goes
// on with the rest of its records when the detail prints again.
constexpr int16_t kSubformExpands = 0x40, kSubformContinues = 0x20;
// Plug-in areas: asked whether they print in pieces (27, answer 104), the
// height of their next piece (28, 0 when done), and drawing one (29, in the
// process-wide rectangle).
constexpr int16_t kAreaPrintQuery = 27, kAreaNextPieceQuery = 28, kAreaPrintPiece = 29;
constexpr intptr_t kAreaPrintsInPieces = 104;
constexpr size_t kMostNestingLevels = 30;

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

// One printed table (level 1) or subform level: the form it prints with and
// where that form's objects land on the page.
struct Level {
    // The table whose records the level prints; for subrecords the table
    // that holds them, the level's definition then being the subtable's.
    int16_t table = 0;
    Handle definition = 0;
    // Subrecords: the subtable field (of the definition one level up) whose
    // current subrecord the level prints.
    int16_t subtableField = 0;
    Handle parentDefinition = 0;
    Handle form = 0;
    int16_t formIndex = 0, methodNumber = 0;
    FormGeometry geometry;
    int16_t headerHeight = 0;
    int16_t footerReserve = 0;
    // The sides of the level's page rectangle: the page's for level 1, its
    // subform area's (in page coordinates) below it.
    int16_t left = 0, right = kWideBand;
};

// The place a continued subform over subrecords goes on from.
struct SubrecordPlace {
    Handle area;
    Handle next;
};

struct PrintContext {
    int16_t table = 0;
    Handle definition = 0;
    int16_t pageHeight = 0;
    int16_t footerHeight = 0;
    bool subtotals = false;
    bool currentRecordOnly = false;
    // Level 1 first, one more for each subform being printed; a deque, so
    // that the levels held by reference stay where they are as it grows.
    std::deque<Level> nesting;
    Handle savedClip = 0;
    // The accumulators the page breaks show (those before the record in
    // progress), while a detail prints.
    bool haveCopy = false;
    std::vector<double> accumulatorCopy;
    std::vector<SubrecordPlace> subrecordPlaces;

    Level& Top() { return nesting.front(); }
};

ProcessRecord* P() { return CurrentProcessRecord(); }

int16_t Magnitude(int16_t v) { return v < 0 ? int16_t(-v) : v; }

bool Cancelled() { return InterruptedFlag != 0; }

Handle CurrentRecordBuffer(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context && context->loaded ? context->recordBuffer : 0;
}

// The record the level's objects show: the table's current record, or the
// current subrecord of the level's subtable field.
Handle LevelRecord(const Level& level) {
    if (level.subtableField > 0) return CurrentSubrecordOf(level.parentDefinition, level.subtableField);
    return CurrentRecordBuffer(level.table);
}

// The table number methods run with: negated inside subrecords.
int16_t MethodTable(const Level& level) { return level.subtableField > 0 ? int16_t(-level.table) : level.table; }

// The print error: 0 in preview, else the print manager's; one that
// stands cancels the printout and is shown once.
void CheckPrintError() {
    const int16_t error = ProcessPreviews() ? 0 : GetPrintError();
    if (error != 0 && !Cancelled()) {
        InterruptedFlag = 1;
        ShowErrorText(kPrintErrorText, error);
    }
}

// Nothing of what remains fits even on an empty page (a footer as tall as
// the page, a line taller than the room): the document is aborted, which
// the print error reports, rather than pages added without end.
void PageCannotHoldPrintout() {
    AbortPrinting();
    CheckPrintError();
    InterruptedFlag = 1;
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
        InvokeMethodCode(lines, count, level.definition, nullptr, nullptr, 0, MethodTable(level), event, 0, 0, 0, 0);
        PopCallChain();
        if ((p = P())) p->currentObjectReference = object;
    }
    DisposeHandleList(&lines, &count);
}

// The object methods of the level's objects in the band, then its form method.
void RunAreaMethods(const Level& level, int16_t top, int16_t bottom, uint8_t event) {
    RunAreaObjectMethods(level.definition, LevelRecord(level), level.form, GetPageObjectList(level.form, 1),
                         MethodTable(level), event, top, bottom, 0);
    RunFormMethod(level, event);
}

bool IsSubformArea(Handle object) {
    const FormObjectRecord* header = FormObjectOf(object);
    return header->type == kSubformObjectType && FormObjectAs<SubformObjectRecord>(object)->tableReference != 0;
}
int16_t SubformOption(Handle object) { return FormObjectAs<SubformObjectRecord>(object)->option; }
bool IsPluginArea(Handle object) {
    return FormObjectOf(object)->type == kActiveObjectType &&
           FormObjectAs<ActiveObjectRecord>(object)->kind == kPluginAreaKind;
}

// Draws the level's objects that meet the band top..bottom (form
// coordinates) at PagePosition, inside the level's page rectangle, less the
// objects hidden for it; subform areas never draw here.
void DrawObjects(PrintContext& c, const Level& level, int16_t top, int16_t bottom, const std::vector<Handle>& hide) {
    GrafPtr port = PrinterPort();
    if (!port || !level.form) return;
    TbxSetPort(port);
    if (!c.savedClip) {
        c.savedClip = TbxNewRgn();
        if (c.savedClip) TbxGetClip(c.savedClip);
    }
    Handle kept = TbxNewRgn();
    if (kept) TbxGetClip(kept);
    const Rect band{PagePosition, level.left, int16_t(PagePosition + (bottom - top)), level.right};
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
    FormScroll[1] = int16_t(-level.left);
    Handle chain = GetPageObjectList(level.form, 1);
    std::vector<std::pair<Handle, uint8_t>> hidden;
    for (Handle object = chain; object; object = FormObjectOf(object)->next)
        if (IsSubformArea(object) || std::find(hide.begin(), hide.end(), object) != hide.end()) {
            hidden.push_back({object, FormObjectOf(object)->hidden});
            FormObjectOf(object)->hidden = 1;
        }
    DrawFormObjectsClipped(level.definition, LevelRecord(level), chain, true, false, nullptr, false);
    for (const auto& [object, was] : hidden) FormObjectOf(object)->hidden = was;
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
}

// The form's objects that meet the band, drawn at PagePosition.
void DrawAreaObjects(PrintContext& c, const Level& level, int16_t top, int16_t bottom) {
    DrawObjects(c, level, top, bottom, {});
    CheckPrintError();
}

// One area of the level's form at PagePosition: its objects prepared, its
// methods run for the event, its objects drawn; PagePosition moves below it.
void PrintArea(PrintContext& c, Level& level, int16_t top, int16_t bottom, uint8_t event, bool footer = false) {
    if (bottom <= top || !level.form) return;
    const FormPreparation preparation{level.table, LevelRecord(level), false, uint8_t(level.subtableField > 0)};
    PrepareFormObjects(&preparation, level.form, kPrepareAll);
    ProcessRecord* p = P();
    const Rect drawing = p ? p->drawingRect : Rect{};
    const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
    if (p) p->drawingRect = Rect{PagePosition, level.left, int16_t(PagePosition + (bottom - top)), level.right};
    FormScroll[0] = int16_t(top - PagePosition);
    FormScroll[1] = int16_t(-level.left);
    RunAreaMethods(level, top, bottom, event);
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

// Ends the page (break area 1 of every nested level and, without subtotals,
// of level 1, deepest first, then level 1's footer) and begins the next (the
// headers of every level).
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
        if ((HasNoSubtotals(c) || i >= 1) && (g.breakAreas >= 1 || i >= 1))
            PrintArea(c, level, g.BreakTop(1), g.BreakBottom(1), kBreakEvent);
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

// --- The detail: its growing objects and subforms ---

// A detail object that grows past its frame: a text or picture field, a
// variable (its text or picture), a plug-in area printing in pieces, or an
// expanding subform; top and bottom relative to the detail's top.
enum class Growth { Value, Pieces, Subform };
struct Expandable {
    Handle object;
    int16_t top, bottom; // bottom: the frame's last row
    Growth growth;
};

// What a detail pass reports: the record is to be printed again (a
// continued subform has lines left), and it did not fit on one page.
struct DetailOutcome {
    bool continues = false;
    bool tooTall = false;
};

DetailOutcome PrintRecordDetail(PrintContext& c, Level& level, bool continuing, bool fitTest);
int32_t MeasureRecordHeight(PrintContext& c, Level& level);

// The field object's field type (its table's, or the level's definition).
uint8_t FieldTypeOf(const Level& level, Handle object) {
    const auto* field = FormObjectAs<FieldObjectRecord>(object);
    Handle definition = field->table > 0 && field->table != level.table && level.subtableField == 0
                            ? GetTableDefinition(field->table)
                            : level.definition;
    if (!definition || field->field < 1 || field->field > FieldCountOf(definition)) return 0xFF;
    return FieldDescriptorOf(definition, field->field)[kFieldType];
}

// Fields of text and picture fields grow with their value (other fields keep
// their frame), and so do variables.
bool GrowsWithValue(const Level& level, Handle object) {
    const FormObjectRecord* header = FormObjectOf(object);
    if (header->type == kFieldObjectType) {
        const uint8_t type = FieldTypeOf(level, object);
        return type == kFieldText || type == kFieldPicture;
    }
    if (header->type != kActiveObjectType) return false;
    const uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
    return kind == kEnterableVariableKind || kind == kVariableKind;
}

bool InsideDetail(Handle object, int16_t detailTop, int16_t detailBottom) {
    const Rect r = FormObjectOf(object)->rect;
    return r.top >= detailTop && r.bottom <= detailBottom && r.bottom > r.top;
}

// The plug-in areas of the detail, each initialised (event 16) and asked
// (event 27) whether it prints in pieces (answer 104): those that do.
std::vector<Handle> AreasPrintingInPieces(const Level& level) {
    std::vector<Handle> pieces;
    for (Handle object = GetPageObjectList(level.form, 1); object; object = FormObjectOf(object)->next) {
        if (!IsPluginArea(object) || FormObjectOf(object)->hidden) continue;
        const FormEventRecord saved = CurrentFormEvent;
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.secondValue = MethodTable(level);
        SendAreaEventToObject(object, kAreaInitialise);
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.eventCode = kAreaPrintQuery;
        SendAreaEventToObject(object, kAreaCurrentEvent);
        if (CurrentFormEvent.firstValue == kAreaPrintsInPieces) pieces.push_back(object);
        CurrentFormEvent = saved;
    }
    return pieces;
}

// The detail's objects that can grow, top first.
std::vector<Expandable> BuildExpansionList(const Level& level, const std::vector<Handle>& pieces) {
    const int16_t detailTop = level.geometry.DetailTop(), detailBottom = level.geometry.A(1);
    std::vector<Expandable> list;
    auto add = [&](Handle object, Growth growth) {
        const Rect r = FormObjectOf(object)->rect;
        list.push_back({object, int16_t(r.top - detailTop), int16_t(r.bottom - 1 - detailTop), growth});
    };
    for (Handle object = GetPageObjectList(level.form, 1); object; object = FormObjectOf(object)->next) {
        if (FormObjectOf(object)->hidden || !InsideDetail(object, detailTop, detailBottom)) continue;
        if (std::find(pieces.begin(), pieces.end(), object) != pieces.end()) add(object, Growth::Pieces);
        else if (GrowsWithValue(level, object)) add(object, Growth::Value);
        else if (IsSubformArea(object) && (SubformOption(object) & kSubformExpands)) add(object, Growth::Subform);
    }
    std::stable_sort(list.begin(), list.end(), [](const Expandable& a, const Expandable& b) { return a.top < b.top; });
    return list;
}

// The value a growing field or variable shows (its handles stay the
// record's or the variable's).
bool ObjectValue(const Level& level, Handle object, TypedValue* value) {
    *value = TypedValue{};
    if (FormObjectOf(object)->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(object);
        const bool own = field->table == 0 || field->table == level.table || level.subtableField > 0;
        Handle definition = own ? level.definition : GetTableDefinition(field->table);
        Handle record = own ? LevelRecord(level) : CurrentRecordBuffer(field->table);
        if (!definition || !record) return false;
        GetFieldValue(definition, record, field->field, value);
        return true;
    }
    uint8_t disabled = 0, modified = 0;
    return FetchObjectVariableValue(object, value, &disabled, &modified, false);
}

// The height the object's value takes: a text set in the object's width
// with its font (its line height kept for the pieces), a picture's own
// frame; never less than the object's frame.
int16_t MeasureFieldHeight(const Level& level, Handle object, int16_t* lineHeight) {
    const Rect r = FormObjectOf(object)->rect;
    const int16_t frame = int16_t(r.bottom - r.top);
    *lineHeight = 1;
    TypedValue value{};
    if (!ObjectValue(level, object, &value)) return frame;
    int32_t height = frame;
    if (value.type == kPictureValue || value.type == kFieldPicture) {
        // A variable's picture keeps its handle after a 32-bit size, a
        // field's after a 16-bit one.
        Handle picture;
        std::memcpy(&picture, value.payload + (value.type == kPictureValue ? kValueBlockHandle - 2 : 2), 4);
        Rect bounds{};
        if (picture && TbxGetHandleSize(picture) > 0) TbxGetPictureFrame(picture, &bounds);
        height = std::max<int32_t>(height, bounds.bottom - bounds.top);
    } else if (Handle characters = MakeTextHandleFromValue(&value)) {
        int16_t font = 1, size = 12;
        uint8_t face = 0;
        if (FormObjectOf(object)->type == kFieldObjectType) {
            const auto* field = FormObjectAs<FieldObjectRecord>(object);
            font = field->font, size = field->size, face = field->face;
        } else {
            const auto* active = FormObjectAs<ActiveObjectRecord>(object);
            font = active->font, size = active->size, face = active->face;
        }
        if (GrafPtr port = PrinterPort()) TbxSetPort(port);
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(face);
        FontInfo info{};
        TbxGetFontInfo(&info);
        *lineHeight = int16_t(std::max(1, info.ascent + info.descent + info.leading));
        int16_t widest = 0, text = 0;
        const int32_t length = TbxGetHandleSize(characters);
        if (length > 0) MeasureTextInBox(TbxDeref(characters), length, &widest, &text, int16_t(r.right - r.left));
        height = std::max<int32_t>(height, text);
        TbxDisposeHandle(characters);
    }
    return int16_t(std::min<int32_t>(height, kWideBand));
}

// --- Subform levels and their records ---

// The level a subform area prints its records with: the related table or
// the subtable, the form the area names (else the table's output form), its
// page rectangle the area's, its header and footer reserve added to the
// outer level's. False when the area's table or form cannot be had.
bool MakeSubformLevel(const Level& outer, Handle area, Level* sub) {
    const auto* a = FormObjectAs<SubformObjectRecord>(area);
    *sub = Level{};
    if (a->tableReference > 0) {
        sub->table = outer.table;
        sub->parentDefinition = outer.definition;
        sub->subtableField = a->tableReference;
        sub->definition = SubtableOfField(outer.definition, a->tableReference);
    } else {
        sub->table = int16_t(-a->tableReference);
        if (sub->table > GetTableCount()) return false;
        sub->definition = GetTableDefinition(sub->table);
    }
    if (!sub->definition) return false;
    Handle list = TableFormList(sub->definition);
    const uint8_t* name = a->listFormName[0] ? a->listFormName : a->detailFormName;
    const int16_t index = FindSubformFormIndex(name, FormListDefaultForm(list, true), list);
    FormListEntryInfo info;
    if (!ReadFormListEntry(list, index, &info)) return false;
    const uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + (index - 1) * kFormListEntrySize;
    sub->formIndex = index;
    sub->methodNumber = info.methodNumber;
    sub->geometry = ReadGeometry(entry);
    const Handle current = gForms.currentForm;
    gForms.currentForm = 0;
    LoadFormByNumber(info.formNumber, nullptr, true);
    sub->form = gForms.currentForm;
    gForms.currentForm = current;
    if (!sub->form) return false;
    const Rect r = a->header.rect;
    sub->left = int16_t(outer.left + r.left);
    sub->right = int16_t(outer.left + r.right);
    const FormGeometry& g = sub->geometry;
    sub->headerHeight = int16_t(outer.headerHeight + g.A(0));
    sub->footerReserve = int16_t(outer.footerReserve + std::max(0, g.BreakBottom(1) - g.BreakTop(1)));
    return true;
}

// Enters a subform level for the length of a scope: the nesting grows by
// one (at most kMostNestingLevels deep) and the level's form goes with it.
class NestedLevel {
public:
    NestedLevel(PrintContext& c, const Level& outer, Handle area) : c_(c) {
        Level sub;
        if (c.nesting.size() >= kMostNestingLevels || !MakeSubformLevel(outer, area, &sub)) return;
        c.nesting.push_back(sub);
        level_ = &c.nesting.back();
    }
    ~NestedLevel() {
        if (!level_) return;
        DisposeFormObject(level_->form);
        c_.nesting.pop_back();
    }
    NestedLevel(const NestedLevel&) = delete;
    NestedLevel& operator=(const NestedLevel&) = delete;
    Level* get() const { return level_; }

private:
    PrintContext& c_;
    Level* level_ = nullptr;
};

SubrecordPlace* PlaceOf(PrintContext& c, Handle area) {
    for (SubrecordPlace& place : c.subrecordPlaces)
        if (place.area == area) return &place;
    c.subrecordPlaces.push_back({area, 0});
    return &c.subrecordPlaces.back();
}

// The first subrecord of the level's subtable field in the record one level
// up.
Handle FirstSubrecord(const Level& sub, Handle outerRecord) {
    if (!outerRecord) return 0;
    TypedValue list{};
    GetFieldValue(sub.parentDefinition, outerRecord, sub.subtableField, &list);
    Handle first;
    std::memcpy(&first, list.payload, 4);
    return first;
}

// Walks the subform's records from a start: the related table's selection
// from a position (deleted records skipped), or the subrecords from one;
// each is made current and handed to visit, which answers whether to go on.
// Gives where the walk stopped: the position or subrecord of the record
// visit refused, else the end (the count, or 0).
struct SubformWalk {
    int32_t position = 0;
    Handle subrecord = 0;
};
template <typename Visit>
SubformWalk WalkSubformRecords(const Level& sub, SubformWalk from, Visit visit) {
    SubformWalk at = from;
    if (sub.subtableField > 0) {
        const Handle kept = CurrentSubrecordOf(sub.parentDefinition, sub.subtableField);
        for (; at.subrecord && !Cancelled(); at.subrecord = TbxDerefAs<RecordBuffer>(at.subrecord)->nextSubrecord) {
            SetCurrentSubrecordOf(sub.parentDefinition, sub.subtableField, at.subrecord);
            PushProcessContextWord(sub.subtableField);
            const bool more = visit();
            PopProcessContextWord();
            if (!more) break;
        }
        if (!at.subrecord) SetCurrentSubrecordOf(sub.parentDefinition, sub.subtableField, kept);
        return at;
    }
    for (; !Cancelled(); ++at.position) {
        TableContext* context = GetTableContext(sub.table);
        if (!context || at.position >= context->count) break;
        const int32_t record = GetSelectedRecordNumber(at.position, sub.table);
        if (record < kFirstUnstoredRecord) {
            int32_t length = 0;
            if (GetRecordAddress(record, sub.table, &length) <= 0) continue; // deleted
        }
        LoadCurrentRecord(record, sub.table, 1, 0);
        if (!CurrentRecordBuffer(sub.table)) continue;
        if ((context = GetTableContext(sub.table))) context->position = at.position;
        if (!visit()) break;
    }
    return at;
}

// The height of an expanding subform: its header and break area 1 and its
// records, counted until the page height is reached.
int32_t MeasureSubformHeight(PrintContext& c, Level& outer, Handle area) {
    NestedLevel nested(c, outer, area);
    Level* sub = nested.get();
    if (!sub) return 0;
    const FormGeometry& g = sub->geometry;
    int32_t height = g.A(0) + std::max(0, g.BreakBottom(1) - g.BreakTop(1));
    SubformWalk from;
    from.subrecord = sub->subtableField > 0 ? FirstSubrecord(*sub, LevelRecord(outer)) : 0;
    WalkSubformRecords(*sub, from, [&] {
        height += MeasureRecordHeight(c, *sub);
        return height < c.pageHeight;
    });
    return height;
}

// Before a record's detail: the continued subforms (flag 0x20) of its page
// start again from their first record.
void PrepareSubformSources(PrintContext& c, const Level& level) {
    for (Handle object = GetPageObjectList(level.form, 1); object; object = FormObjectOf(object)->next) {
        if (!IsSubformArea(object) || !(SubformOption(object) & kSubformContinues)) continue;
        const int16_t reference = FormObjectAs<SubformObjectRecord>(object)->tableReference;
        if (reference < 0) {
            if (TableContext* context = GetTableContext(int16_t(-reference))) context->position = 0;
        } else {
            Level sub;
            sub.parentDefinition = level.definition;
            sub.subtableField = reference;
            PlaceOf(c, object)->next = FirstSubrecord(sub, LevelRecord(level));
        }
    }
}

// A subform area without the expanding flag, met by the detail's band drawn
// at bandPage (the page position of the band's top form row bandTop): its
// header, as many of its records as its area holds (from where an earlier
// pass stopped, for a continued one), its trailer at the area's bottom.
// Answers whether a continued subform has records left.
bool PrintFixedSubform(PrintContext& c, Level& level, Handle area, int16_t bandTop, int16_t bandPage) {
    const int16_t keptPosition = PagePosition;
    const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
    ProcessRecord* p = P();
    const Rect drawing = p ? p->drawingRect : Rect{};
    const bool continued = (SubformOption(area) & kSubformContinues) != 0;
    bool remains = false;
    NestedLevel nested(c, level, area);
    if (Level* sub = nested.get()) {
        const Rect r = FormObjectOf(area)->rect;
        const int16_t top = int16_t(bandPage + (r.top - bandTop)), height = int16_t(r.bottom - r.top);
        if (GrafPtr port = PrinterPort()) {
            TbxSetPort(port);
            const Rect erased{top, sub->left, int16_t(top + height), sub->right};
            TbxEraseRect(&erased);
        }
        const FormGeometry& g = sub->geometry;
        const int16_t trailer = int16_t(std::max(0, g.BreakBottom(1) - g.BreakTop(1)));
        // Lines print down to the trailer, and never past the page's end.
        const int16_t limit = int16_t(std::min<int32_t>(top + height - trailer, c.pageHeight));
        PagePosition = top;
        DrawAreaObjects(c, *sub, 0, g.A(0));
        PagePosition = int16_t(PagePosition + g.A(0));
        const int16_t below = PagePosition;
        // The empty lines: the detail's static objects repeated down the area.
        const int16_t line = int16_t(g.A(1) - g.DetailTop());
        if (line > 0) {
            std::vector<Handle> values;
            for (Handle o = GetPageObjectList(sub->form, 1); o; o = FormObjectOf(o)->next)
                if (FormObjectOf(o)->type == kFieldObjectType || FormObjectOf(o)->type == kActiveObjectType)
                    values.push_back(o);
            for (; PagePosition + line <= limit; PagePosition = int16_t(PagePosition + line))
                DrawObjects(c, *sub, g.DetailTop(), g.A(1), values);
        }
        PagePosition = below;
        SubformWalk from;
        if (sub->subtableField > 0) {
            from.subrecord = continued ? PlaceOf(c, area)->next : FirstSubrecord(*sub, LevelRecord(level));
        } else if (continued) {
            TableContext* context = GetTableContext(sub->table);
            from.position = context ? std::max(0, context->position) : 0;
        }
        bool printed = false;
        const SubformWalk reached = WalkSubformRecords(*sub, from, [&] {
            if (PagePosition >= limit || PagePosition + MeasureRecordHeight(c, *sub) > limit) return false;
            PrintRecordDetail(c, *sub, true, false);
            printed = true;
            return true;
        });
        if (sub->subtableField > 0) {
            PlaceOf(c, area)->next = reached.subrecord;
            remains = reached.subrecord != 0;
        } else {
            TableContext* context = GetTableContext(sub->table);
            if (context) context->position = reached.position;
            remains = context && reached.position < context->count;
        }
        // A record taller than the area would never print: the subform
        // goes on only while its passes print something.
        remains = remains && continued && printed;
        PagePosition = int16_t(top + height - trailer);
        DrawAreaObjects(c, *sub, g.BreakTop(1), g.BreakBottom(1));
    }
    CheckPrintError();
    PagePosition = keptPosition;
    FormScroll[0] = scroll[0];
    FormScroll[1] = scroll[1];
    if ((p = P())) p->drawingRect = drawing;
    return remains;
}

// A band of the detail (form rows from..to) at PagePosition, less the
// growing objects named, with the fixed subforms whose top lies in it;
// PagePosition moves below it. Answers whether a continued subform has
// records left.
bool DrawBandObjects(PrintContext& c, Level& level, int16_t from, int16_t to, const std::vector<Handle>& growing) {
    if (to <= from) return false;
    DrawObjects(c, level, from, to, growing);
    CheckPrintError();
    const int16_t page = PagePosition;
    bool continues = false;
    for (Handle object = GetPageObjectList(level.form, 1); object && !Cancelled(); object = FormObjectOf(object)->next) {
        if (!IsSubformArea(object) || (SubformOption(object) & kSubformExpands) || FormObjectOf(object)->hidden)
            continue;
        const int16_t top = FormObjectOf(object)->rect.top;
        if (top >= from && top < to) continues |= PrintFixedSubform(c, level, object, from, page);
    }
    PagePosition = int16_t(page + (to - from));
    UpdatePrintProgressIfShown();
    return continues;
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

// The band from..to in slices up to the page height, a plain page change at
// each page's end; a page that holds nothing stops the printout.
bool PrintBandSlices(PrintContext& c, Level& level, int16_t from, int16_t to, const std::vector<Handle>& growing) {
    bool continues = false;
    for (int16_t at = from; at < to && !Cancelled();) {
        const int16_t room = int16_t(c.pageHeight - PagePosition);
        if (room <= 0) {
            if (c.pageHeight <= 0) PageCannotHoldPrintout();
            else ContinueOnNextPage();
            continue;
        }
        const int16_t slice = std::min<int16_t>(int16_t(to - at), room);
        continues |= DrawBandObjects(c, level, at, int16_t(at + slice), growing);
        at = int16_t(at + slice);
    }
    return continues;
}

// One object alone over the form rows from..to at PagePosition (its
// rectangle as it is now), PagePosition left where it was.
void DrawObjectAlone(PrintContext& c, Level& level, Handle object, int16_t from, int16_t to) {
    const Handle next = FormObjectOf(object)->next;
    FormObjectOf(object)->next = 0;
    Level single = level;
    single.form = object;
    DrawObjects(c, single, from, to, {});
    FormObjectOf(object)->next = next;
    CheckPrintError();
}

// Whether a piece of at least the height fits on a page that holds only
// the headers; when none does the printout stops at once (no page loop).
bool EmptyPageHolds(const PrintContext& c, const Level& level, int16_t height) {
    if (c.pageHeight - level.footerReserve - level.headerHeight >= height) return true;
    PageCannotHoldPrintout();
    return false;
}

// Where a piece of a growing object must go to the next page: a page break
// (footers and headers); when even the page just begun has no room, nothing
// fits and the printout stops.
bool BreakForPiece(PrintContext& c, bool* fresh) {
    if (*fresh) {
        PageCannotHoldPrintout();
        return false;
    }
    PrintPageBreak(c);
    *fresh = true;
    return !Cancelled();
}

// A text or picture field (or variable) stretched to its value, in pieces
// that fit above the footer reserve (whole text lines), a page break between
// pieces; the objects beside it print with its first rows.
void PrintExpandingField(PrintContext& c, Level& level, const Expandable& e, int16_t top,
                         const std::vector<Handle>& beside) {
    int16_t line = 1;
    const int16_t grown = MeasureFieldHeight(level, e.object, &line);
    const int16_t frameBottom = int16_t(top + e.bottom - e.top + 1);
    FormObjectRecord* header = FormObjectOf(e.object);
    const Rect kept = header->rect;
    header->rect.bottom = int16_t(kept.top + grown);
    // A picture prints at its own size from its top-left corner, so that
    // each piece shows its own rows.
    uint8_t keptFormat[2] = {0, 0};
    uint8_t* format = header->type == kFieldObjectType && FieldTypeOf(level, e.object) == kFieldPicture
                          ? FormObjectAs<FieldObjectRecord>(e.object)->format
                          : nullptr;
    if (format && PictureDisplayMode(format) != 3) {
        std::memcpy(keptFormat, format, 2);
        format[0] = 1;
        format[1] = 4;
    } else {
        format = nullptr;
    }
    bool fresh = false;
    for (int16_t done = 0; done < grown && !Cancelled() && EmptyPageHolds(c, level, line);) {
        const int16_t room = int16_t(c.pageHeight - level.footerReserve - PagePosition);
        int16_t piece = int16_t(grown - done);
        if (piece > room) piece = room > 0 ? int16_t(room / line * line) : int16_t(0);
        if (piece <= 0) {
            if (!BreakForPiece(c, &fresh)) break;
            continue;
        }
        fresh = false;
        const int16_t from = int16_t(top + done), to = int16_t(from + piece);
        const int16_t page = PagePosition;
        const int16_t split = std::clamp(frameBottom, from, to);
        if (split > from) {
            DrawObjects(c, level, from, split, beside);
            CheckPrintError();
        }
        DrawObjectAlone(c, level, e.object, from, to);
        PagePosition = int16_t(page + piece);
        UpdatePrintProgressIfShown();
        done = int16_t(done + piece);
        if (done < grown && !BreakForPiece(c, &fresh)) break;
    }
    if (format) std::memcpy(format, keptFormat, 2);
    FormObjectOf(e.object)->rect = kept;
}

// The height of the area's next piece (event 28), 0 when it is done.
int16_t AskAreaPiece(Handle area) {
    const FormEventRecord saved = CurrentFormEvent;
    CurrentFormEvent = FormEventRecord{};
    CurrentFormEvent.eventCode = kAreaNextPieceQuery;
    SendAreaEventToObject(area, kAreaCurrentEvent);
    const intptr_t height = CurrentFormEvent.firstValue;
    CurrentFormEvent = saved;
    return int16_t(std::clamp<intptr_t>(height, 0, kWideBand));
}

// A plug-in area printing in pieces: each piece it asks for, cut to the
// room above the footer reserve, drawn by the area (event 29) in its
// rectangle moved to PagePosition; the band beside it prints with its first
// rows; a page break between pieces that do not fit.
void PrintAreaInPieces(PrintContext& c, Level& level, const Expandable& e, int16_t top,
                       const std::vector<Handle>& beside) {
    const Rect r = FormObjectOf(e.object)->rect;
    const int16_t frameBottom = int16_t(top + e.bottom - e.top + 1);
    int16_t at = top;
    bool fresh = false;
    while (!Cancelled() && EmptyPageHolds(c, level, 1)) {
        const int16_t wanted = AskAreaPiece(e.object);
        if (wanted <= 0) break;
        for (;;) {
            const int16_t room = int16_t(c.pageHeight - level.footerReserve - PagePosition);
            const int16_t piece = std::min(wanted, room);
            if (piece <= 0) {
                if (!BreakForPiece(c, &fresh)) break;
                continue;
            }
            fresh = false;
            const int16_t page = PagePosition;
            const int16_t split = std::clamp<int16_t>(frameBottom, at, int16_t(at + piece));
            if (split > at) {
                DrawObjects(c, level, at, split, beside);
                CheckPrintError();
            }
            if (GrafPtr port = PrinterPort()) TbxSetPort(port);
            gForms.areaEventRect = Rect{page, int16_t(level.left + r.left), int16_t(page + piece),
                                        int16_t(level.left + r.right)};
            const FormEventRecord saved = CurrentFormEvent;
            CurrentFormEvent = FormEventRecord{};
            CurrentFormEvent.eventCode = kAreaPrintPiece;
            SendAreaEventToObject(e.object, kAreaCurrentEvent);
            CurrentFormEvent = saved;
            CheckPrintError();
            at = int16_t(at + piece);
            PagePosition = int16_t(page + piece);
            UpdatePrintProgressIfShown();
            break;
        }
        if (Cancelled()) break;
    }
}

// An expanding subform: its header, then each of its records with its form
// as a nested detail (a page break before a record that does not fit above
// the nested footer reserve), then its break area 1.
void PrintExpandingSubform(PrintContext& c, Level& level, const Expandable& e) {
    NestedLevel nested(c, level, e.object);
    Level* sub = nested.get();
    if (!sub) return;
    const FormGeometry& g = sub->geometry;
    if (PagePosition + g.A(0) > c.pageHeight - sub->footerReserve && PagePosition > level.headerHeight)
        PrintPageBreak(c);
    PrintArea(c, *sub, 0, g.A(0), kHeaderEvent);
    SubformWalk from;
    from.subrecord = sub->subtableField > 0 ? FirstSubrecord(*sub, LevelRecord(level)) : 0;
    WalkSubformRecords(*sub, from, [&] {
        const int32_t height = MeasureRecordHeight(c, *sub);
        if (PagePosition + height > c.pageHeight - sub->footerReserve && PagePosition > sub->headerHeight)
            PrintPageBreak(c);
        for (DetailOutcome outcome; !Cancelled();) {
            outcome = PrintRecordDetail(c, *sub, false, false);
            if (!outcome.continues) break;
        }
        return !Cancelled();
    });
    if (!Cancelled()) PrintArea(c, *sub, g.BreakTop(1), g.BreakBottom(1), kBreakEvent);
}

// The detail's height with its growing objects at their values' heights
// and its expanding subforms at their records' (after the measure event).
int32_t MeasureRecordHeight(PrintContext& c, Level& level) {
    const FormGeometry& g = level.geometry;
    const int16_t detailTop = g.DetailTop(), detailBottom = g.A(1);
    if (detailBottom <= detailTop || !level.form) return 0;
    RunAreaMethods(level, detailTop, detailBottom, kMeasureEvent);
    int32_t height = detailBottom - detailTop;
    for (const Expandable& e : BuildExpansionList(level, {})) {
        const int32_t frame = e.bottom + 1 - e.top;
        if (e.growth == Growth::Value) {
            int16_t line = 0;
            height += std::max<int32_t>(0, MeasureFieldHeight(level, e.object, &line) - frame);
        } else if (e.growth == Growth::Subform) {
            height += MeasureSubformHeight(c, level, e.object) - frame;
        }
        if (height >= c.pageHeight) break;
    }
    return std::max<int32_t>(height, 0);
}

// The current record's detail at the level: the fit test first (unless
// continuing: a page break when it does not fit and the page holds more
// than the headers), then event 23, then the detail's fixed bands in slices
// up to the page height with each growing object printed by its own routine
// between them.
DetailOutcome PrintRecordDetail(PrintContext& c, Level& level, bool continuing, bool fitTest) {
    DetailOutcome outcome;
    const FormGeometry& g = level.geometry;
    const int16_t detailTop = g.DetailTop(), detailBottom = g.A(1);
    if (detailBottom <= detailTop || !level.form || Cancelled()) return outcome;
    ProcessRecord* p = P();
    const bool marked = p && BitSetContains(p->printingTables, level.table, sizeof p->printingTables);
    if (p) IncludeInBitSet(p->printingTables, level.table, sizeof p->printingTables);
    const FormPreparation preparation{level.table, LevelRecord(level), false, uint8_t(level.subtableField > 0)};
    PrepareFormObjects(&preparation, level.form, kPrepareAll);
    const std::vector<Handle> pieces = AreasPrintingInPieces(level);
    if (!continuing && fitTest) {
        const int32_t height = MeasureRecordHeight(c, level);
        const int32_t room = c.pageHeight - level.footerReserve;
        if (PagePosition + height > room && PagePosition > level.headerHeight) {
            PrintPageBreak(c);
            PrepareFormObjects(&preparation, level.form, kPrepareAll);
        }
        outcome.tooTall = PagePosition + height > room;
    }
    const int16_t savedError = LastError;
    LastError = 0;
    RunAreaMethods(level, detailTop, detailBottom, kDetailEvent);
    if (LastError != 0) InterruptedFlag = 1;
    else LastError = savedError;
    if ((p = P())) ShowPendingDebugWindow(p->currentLanguageWindow);
    const std::vector<Expandable> list = BuildExpansionList(level, pieces);
    int16_t at = detailTop;
    for (size_t i = 0; i < list.size() && !Cancelled(); ++i) {
        const Expandable& e = list[i];
        const int16_t top = int16_t(detailTop + e.top), bottom = int16_t(detailTop + e.bottom + 1);
        // One that starts beside a growing object printed there in its frame.
        if (top < at) continue;
        std::vector<Handle> ahead, beside;
        for (size_t k = i; k < list.size(); ++k) {
            ahead.push_back(list[k].object);
            if (k == i || detailTop + list[k].top >= bottom) beside.push_back(list[k].object);
        }
        outcome.continues |= PrintBandSlices(c, level, at, top, ahead);
        if (Cancelled()) break;
        switch (e.growth) {
        case Growth::Pieces: PrintAreaInPieces(c, level, e, top, beside); break;
        case Growth::Value: PrintExpandingField(c, level, e, top, beside); break;
        case Growth::Subform: PrintExpandingSubform(c, level, e); break;
        }
        at = bottom;
    }
    if (!Cancelled()) outcome.continues |= PrintBandSlices(c, level, at, detailBottom, {});
    RestoreFormObjects(level.form);
    if ((p = P()) && !marked) ExcludeFromBitSet(p->printingTables, level.table, sizeof p->printingTables);
    return outcome;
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
                        PrepareSubformSources(c, c.Top());
                        // A continued subform prints the detail again, with
                        // its next records, until it has none left.
                        bool tooTall = false;
                        for (DetailOutcome outcome; !Cancelled();) {
                            outcome = PrintRecordDetail(c, c.Top(), false, true);
                            tooTall |= outcome.tooTall;
                            if (!outcome.continues) break;
                        }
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
