// The record list engine: a table's selection drawn as lines from its list
// form (header once, the detail band per visible line, footer once), the
// scrolling by line, page and thumb, the empty-list picture, and the two
// ways of drawing lines: the general path loads each record and runs the
// form's methods before drawing the band; the fast path draws the band's
// static objects once, copies them to every slot and draws only values.
// A line-value cache lets a redraw replay what the last one showed.
#include "engine/services/EngineGlobals.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/model/FormWindowViews.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/PaintedOverBuffers.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <map>

RecordListGlobals gRecordLists;

namespace {

// The list state and drag description of each process, by its record.
struct ProcessListStates {
    std::map<const void*, RecordListState> lists;
    std::map<const void*, DragDescription> drags;
};
ProcessListStates& States() {
    static ProcessListStates states;
    return states;
}

constexpr int16_t kHeaderEvent = 5;
constexpr int16_t kLineEvent = 8;
constexpr int16_t kUserProcess = 1;

bool IsUserListProcess() { return CurrentProcessNumber == kUserProcess && gShell.userEnvironment != 0; }

int32_t SelectionCount(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context ? context->count : 0;
}

Handle CurrentRecordBuffer(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context ? context->recordBuffer : 0;
}

// The line area: between the header band and the footer band.
Rect LineArea(const RecordListState& s, const Rect* r) {
    Rect area = *r;
    area.top = int16_t(r->top + s.HeaderHeight);
    area.bottom = int16_t(r->bottom - s.FooterHeight);
    return area;
}

int32_t LineAreaHeight(const RecordListState& s, const Rect* r) {
    const Rect area = LineArea(s, r);
    return area.bottom - area.top;
}

// Sets the band and the drawing origin so that form coordinates of the
// band's objects land in it.
void SetBand(RecordListState& s, const Rect& band, int32_t verticalOrigin) {
    s.Band = band;
    FormScroll[0] = int16_t(-verticalOrigin);
    FormScroll[1] = s.ScrollLeft;
}

Rect SlotBand(const RecordListState& s, const Rect* r, int32_t offset) {
    const Rect area = LineArea(s, r);
    Rect band = area;
    band.top = int16_t(area.top + offset);
    band.bottom = int16_t(std::min<int32_t>(band.top + s.LineHeight, area.bottom));
    return band;
}

void SetSlotBand(RecordListState& s, const Rect* r, int32_t offset) {
    // The detail area (from HeaderHeight in form coordinates) lands in the
    // slot.
    SetBand(s, SlotBand(s, r, offset), r->top + offset);
}

void ClipTo(const Rect& rect) {
    if (GetCurrentPort()) TbxClipRect(&rect);
}

void ClipToPort() {
    GrafPtr port = GetCurrentPort();
    if (port) TbxClipRect(&port->portRect);
}

// The list form's method for a band event, with the current object cleared.
void RunListFormMethod(RecordListState& s, int16_t event, int16_t table, Handle chain) {
    if (!s.ListForm || !IsObjectEventEnabled(s.ListForm, uint8_t(event))) return;
    ProcessRecord* process = CurrentProcessRecord();
    void* reference = process ? process->currentObjectReference : nullptr;
    if (process) process->currentObjectReference = nullptr;
    PushFormObjectMethodCall(table, chain);
    ++gRecordLists.methodRuns;
    if (s.FormMethod.code)
        InvokeMethodCode(s.FormMethod.code, s.FormMethod.kind, GetTableDefinition(table), nullptr,
                         reinterpret_cast<void*>(uintptr_t(chain)), 0, table, uint8_t(event), 0, 0, 0,
                         s.FormMethod.mode);
    PopCallChain();
    if (process) process->currentObjectReference = reference;
}

void DrawChain(Handle table, Handle record, Handle chain, bool withData, bool redraw) {
    DrawFormObjectsClipped(table, record, chain, withData, false, nullptr, redraw);
}

void InvertBand(const Rect& band) { TbxInvertRect(&band); }

// The bar's maximum and value from the scroll position.
void SetVerticalBar(const RecordListState& s, Handle bar, int16_t table) {
    if (!bar) return;
    const int32_t scale = GetRecordListScrollScale();
    // Setting the maximum draws the bar, which the value draws again: an
    // unchanged maximum is left alone.
    const int16_t maximum = int16_t(SelectionCount(table) / scale);
    if (TbxGetControlMaximum(bar) != maximum) TbxSetControlMaximum(bar, maximum);
    TbxSetControlValue(bar, int16_t(s.ScrollTop / std::max<int32_t>(s.LineHeight, 1) / scale));
}

// Whether the Begin just made opened a buffer of its own (not nested in
// another, not refused, not with buffering off).
bool OpenedOwnBuffer() {
    const OffscreenState& o = gOffscreen;
    return o.depth == 1 && o.useCount == 1 && o.world && GetOffscreenWorld() == GetCurrentPort();
}

bool KeepsBuffer() { return gOffscreen.activeMode == -4 || gOffscreen.activeMode == -5; }

// Several bands may share one buffer where each used to have its own: a
// buffer per band costs a world the size of the window above the band.
// Before each band the shared buffer is given the state a buffer of its own
// would have had: the settings of a new world (or, for a kept one, its pen
// made normal) and the window's text settings and colours; ending a buffer
// leaves the window in black on white, so a band after the first takes
// those. The band's rectangle is erased, as a buffer of its own was.
void StartSharedBand(GrafPtr window, const Rect& rect, const Rect& ownRect, bool afterAnother) {
    GrafPtr world = GetCurrentPort();
    if (KeepsBuffer()) {
        TbxClipRect(&ownRect);
    } else {
        Rect all = world->portRect;
        TbxClipRect(&all);
        TbxMoveTo(0, 0);
        TbxTextMode(1);
        TbxBackPat(&TbxDrawingGlobals()->white);
    }
    TbxPenNormal();
    TbxTextFont(window->txFont);
    TbxTextSize(window->txSize);
    TbxTextFace(window->txFace);
    static const RGBColor kBlack{0, 0, 0}, kWhite{65535, 65535, 65535};
    RGBColor fore = kBlack, back = kWhite;
    if (!afterAnother) {
        GetPortForeColor(window, &fore);
        GetPortBackColor(window, &back);
    }
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
    TbxEraseRect(&rect);
}

Rect UnionOf(const Rect& a, const Rect& b) {
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

bool ChainHasAreaObjects(Handle chain) {
    for (Handle h = chain; h; h = FormObjectOf(h)->next)
        if (IsAreaObject(h)) return true;
    return false;
}

// A loaded line's highlight: inverted when the record is highlighted.
void InvertWhenHighlighted(const Rect& band, int32_t line, int16_t table) {
    if (line < SelectionCount(table) && IsRecordHighlighted(GetSelectedRecordNumber(line, table), table))
        InvertBand(band);
}

// Draws one slot's line through the general path, offscreen (the scroll
// operations' newly uncovered lines).
void DrawScrolledLine(RecordListState& s, int16_t table, const Rect* r, int32_t line, int32_t offset) {
    const bool hasRecord = line < SelectionCount(table);
    if (hasRecord) PrepareRecordLine(line, GetSelectedRecordNumber(line, table), table);
    if (LineAreaHeight(s, r) > s.LineHeight) SetSlotBand(s, r, offset);
    else SetBand(s, LineArea(s, r), r->top + offset);
    Handle chain = GetPageObjectList(s.ListForm, 1);
    // A slot wholly below the area (the list shows whole lines only) shows
    // nothing: its buffer is made empty, not the size of the window above
    // it. Nothing it draws is copied either way.
    static const Rect kNothing{0, 0, 0, 0};
    const bool hidden = s.Band.bottom <= s.Band.top || s.Band.right <= s.Band.left;
    BeginPortOffscreenDrawing(hidden ? &kNothing : &s.Band);
    ClipAndPort save;
    SaveClipAndPort(&save, &s.Band);
    DrawChain(GetTableDefinition(table), CurrentRecordBuffer(table), chain, hasRecord, false);
    RestoreClipAndPort(&save);
    EndOffscreenDrawing();
    if (hasRecord) {
        InvertWhenHighlighted(s.Band, line, table);
        RestoreAfterRecordLine(table);
    }
}

// The two lines a one-line scroll down uncovers, n and n + 1, through the
// general path into one buffer over both slots. The first line reaches the
// window before the next record is loaded and its methods run, with the
// window current, as with a buffer of its own; the end copies the second.
void DrawTwoScrolledLines(RecordListState& s, int16_t table, const Rect* r, int32_t n) {
    GrafPtr window = GetCurrentPort();
    const int32_t offset = n * s.LineHeight - s.ScrollTop;
    const Rect second = SlotBand(s, r, offset + s.LineHeight);
    const Rect both = UnionOf(SlotBand(s, r, offset), second);
    Handle chain = GetPageObjectList(s.ListForm, 1);
    bool own = false;
    bool hasRecord = false;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t line = n + i;
        hasRecord = line < SelectionCount(table);
        if (hasRecord) PrepareRecordLine(line, GetSelectedRecordNumber(line, table), table);
        SetSlotBand(s, r, offset + i * s.LineHeight);
        if (i == 0) {
            BeginPortOffscreenDrawingPaintedOver(&both);
            own = OpenedOwnBuffer();
        } else if (own) {
            TbxSetPort(gOffscreen.world);
        }
        if (own) StartSharedBand(window, s.Band, s.Band, i > 0);
        ClipAndPort save;
        SaveClipAndPort(&save, &s.Band);
        DrawChain(GetTableDefinition(table), CurrentRecordBuffer(table), chain, hasRecord, false);
        RestoreClipAndPort(&save);
        if (hasRecord) InvertWhenHighlighted(s.Band, line, table);
        if (i == 0) {
            if (own) {
                CopyOffscreenToWindow(&s.Band, &s.Band);
                gOffscreen.bufferedRect = second;
                TbxSetPort(window);
            }
            if (hasRecord) RestoreAfterRecordLine(table);
        }
    }
    EndOffscreenDrawing();
    if (hasRecord) RestoreAfterRecordLine(table);
}

// Drops the list's cache after a horizontal scroll.
void DropListCache(RecordListState& s, FormState* state) {
    Handle* slot = state ? (state->listForm ? &state->listLineCache : nullptr) : &gRecordLists.userListCache;
    if (!slot || !*slot) return;
    if (s.CurrentCache == *slot) s.CurrentCache = 0;
    DisposeLineValueCaches(*slot);
    *slot = 0;
}

bool LoopStopped() { return gUtil.LastToolboxError != 0; }

// The drawing origin the bands set is the form drawing's scroll position:
// put back when the list is done.
struct KeepFormScroll {
    int16_t saved[2] = {FormScroll[0], FormScroll[1]};
    ~KeepFormScroll() {
        FormScroll[0] = saved[0];
        FormScroll[1] = saved[1];
    }
};

} // namespace

RecordListState* CurrentRecordListState() { return &States().lists[CurrentProcessRecord()]; }
DragDescription* CurrentDragDescription() { return &States().drags[CurrentProcessRecord()]; }

void ReleaseProcessDragState(const void* process) {
    auto found = States().drags.find(process);
    if (found == States().drags.end()) return;
    ReleaseDragDescription(&found->second);
    States().drags.erase(found);
}

void ResetRecordLists() {
    for (auto& entry : States().lists)
        if (entry.second.CurrentCache) entry.second.CurrentCache = 0;
    States().lists.clear();
    // The kinds each process's last drag offered are handles of their own.
    for (auto& entry : States().drags) ReleaseDragDescription(&entry.second);
    States().drags.clear();
    if (gRecordLists.userListCache) DisposeLineValueCaches(gRecordLists.userListCache);
    gRecordLists = RecordListGlobals{};
}

void SaveRecordListState() {
    RecordListState& s = *CurrentRecordListState();
    s.saved = RecordListGeometry{s.LineHeight, s.HeaderHeight, s.FooterHeight, s.ContentWidth, s.ScrollTop,
                                 s.TotalHeight, s.ScrollLeft, s.ListForm, s.FormMethod};
}

void RestoreRecordListState() {
    RecordListState& s = *CurrentRecordListState();
    const RecordListGeometry& g = s.saved;
    s.LineHeight = g.LineHeight;
    s.HeaderHeight = g.HeaderHeight;
    s.FooterHeight = g.FooterHeight;
    s.ContentWidth = g.ContentWidth;
    s.ScrollTop = g.ScrollTop;
    s.TotalHeight = g.TotalHeight;
    s.ScrollLeft = g.ScrollLeft;
    s.ListForm = g.ListForm;
    s.FormMethod = g.FormMethod;
}

bool ActivateListScrollBarsOnce() {
    if (!IsUserListProcess()) return false;
    const bool previous = gRecordLists.scrollBarsBusy != 0;
    if (!previous) {
        RecordListState& s = *CurrentRecordListState();
        if (s.BarsShown && s.VerticalBar) {
            for (Handle bar : {s.VerticalBar, s.HorizontalBar}) {
                if (!bar || !TbxIsControl(bar)) continue;
                TbxSetControlHilite(bar, 0);
                Rect r = TbxDerefAs<ControlRecord>(bar)->contrlRect;
                CallLookForRect(&r, nullptr);
            }
        }
    }
    gRecordLists.scrollBarsBusy = 1;
    return previous;
}

void RestoreListScrollBars(bool previous) {
    if (!IsUserListProcess()) return;
    gRecordLists.scrollBarsBusy = previous ? 1 : 0;
    if (previous) return;
    RecordListState& s = *CurrentRecordListState();
    if (!s.BarsShown || !s.VerticalBar) return;
    for (Handle bar : {s.VerticalBar, s.HorizontalBar}) {
        if (!bar || !TbxIsControl(bar)) continue;
        TbxSetControlHilite(bar, 255);
        TbxShowControl(bar);
    }
}

int32_t GetRecordListScrollScale() {
    const RecordListState& s = *CurrentRecordListState();
    const int32_t lines = s.TotalHeight / std::max<int32_t>(s.LineHeight, 1);
    return std::max<int32_t>(lines / 16000, 1);
}

// --- Lines ---

void PrepareRecordLineValues(int32_t position, int32_t record, int16_t table) {
    RecordListState& s = *CurrentRecordListState();
    s.PreparingLine = 1;
    TableContext* context = GetTableContext(table);
    if (context) {
        ++gRecordLists.recordLoads;
        if (record == -1) {
            context->position = context->count;
            LoadCurrentRecord(-3, table, 1, 0);
        } else {
            context->position = position;
            LoadCurrentRecord(record, table, 1, 0);
            context = GetTableContext(table);
            if (context && context->recordNumber < 0 && context->recordNumber != -3) LoadCurrentRecord(-3, table, 1, 0);
        }
    }
    Handle definition = GetTableDefinition(table);
    Handle buffer = CurrentRecordBuffer(table);
    if (buffer) ClearSecondFieldFlags(definition, buffer);
    gUtil.LastToolboxError = 0;
    if (s.ListForm)
        RunAreaObjectMethods(definition, buffer, s.ListForm, 0, table, uint8_t(kLineEvent), int16_t(s.HeaderHeight),
                             int16_t(s.HeaderHeight + s.LineHeight), 0);
    RunListFormMethod(s, kLineEvent, table, s.ListForm ? GetPageObjectList(s.ListForm, 1) : 0);
    ShowPendingDebugWindow(nullptr);
}

void PrepareRecordLine(int32_t position, int32_t record, int16_t table) {
    RecordListState& s = *CurrentRecordListState();
    PrepareRecordLineValues(position, record, table);
    s.PreparingLine = 1;
    if (s.ListForm) {
        RefreshListAreaObjects(s.ListForm, table);
        FormPreparation preparation{table, CurrentRecordBuffer(table), record == -1, 0};
        PrepareFormObjects(&preparation, s.ListForm, kPrepareAll);
    }
    s.PreparingLine = 0;
}

void RestoreAfterRecordLine(int16_t table) {
    RecordListState& s = *CurrentRecordListState();
    if (s.ListForm) RestoreFormObjects(s.ListForm);
    ReleaseRecordLine(table);
}

void ReleaseRecordLine(int16_t table) {
    UnloadCurrentRecord(table);
    LoadCurrentRecord(-2, table, 1, 0);
}

void RefreshListAreaObjects(Handle chain, int16_t) {
    for (Handle h = chain ? GetPageObjectList(chain, 1) : 0; h; h = FormObjectOf(h)->next)
        if (IsAreaObject(h)) RedrawFormObject(h, 1);
}

void DetailAreaNeedsFullDrawing(bool* needed, int16_t table) {
    *needed = false;
    const RecordListState& s = *CurrentRecordListState();
    if (!s.ListForm) return;
    for (Handle h = GetPageObjectList(s.ListForm, 1); h; h = FormObjectOf(h)->next) {
        const FormObjectRecord* o = FormObjectOf(h);
        if (o->hidden || o->rect.bottom <= s.HeaderHeight || o->rect.top >= s.HeaderHeight + s.LineHeight) continue;
        bool counts = false;
        if (o->type == kFieldObjectType) {
            const auto* field = FormObjectAs<FieldObjectRecord>(h);
            Handle definition = GetTableDefinition(field->table ? field->table : table);
            if (definition && field->field >= 1 && field->field <= FieldCountOf(definition)) {
                const uint8_t type = FieldDescriptorOf(definition, field->field)[kFieldType];
                counts = type == kFieldPicture || type == kFieldBoolean;
            }
        } else if (o->type == kTextObjectType || o->type == kFramedTextObjectType) {
            Handle text = FormObjectAs<TextObjectRecord>(h)->text;
            counts = text && std::memchr(TbxDeref(text), '<', size_t(TbxGetHandleSize(text))) != nullptr;
        } else if (o->type == kActiveObjectType) {
            counts = IsAreaObject(h);
        }
        if (counts) {
            *needed = true;
            return;
        }
    }
}

// --- Values of a line ---

namespace {

bool IsNumberType(uint8_t type) {
    return type == kRealValue || type == kIntegerValue || type == kLongValue || type == kEightByteValue;
}

int16_t DateTimeForm(const uint8_t* format, bool field) {
    if (!format[0]) return 0;
    (void)field;
    return format[1] < 32 ? format[1] : format[0];
}

// The text of a value by its type, as the list shows it; false when the
// type is not drawn. A text value is drawn from its handle (*handle).
bool ValueText(const TypedValue* value, bool variable, const uint8_t* format, uint8_t* out, Handle* handle,
               int32_t* handleLength) {
    out[0] = 0;
    *handle = 0;
    NumberText number{};
    switch (value->type) {
    case kAlphaValue:
        if (variable) return false;
        std::memcpy(out, value->payload, std::min<size_t>(value->payload[0], 80) + 1);
        if (format[0]) FormatTextWithMask(out, format);
        return true;
    case kRealValue: {
        double d;
        std::memcpy(&d, value->payload, 8);
        RealToText(&d, &number);
        if (format[0]) FormatNumber(&number, format);
        std::memcpy(out, number.text, number.text[0] + 1u);
        return true;
    }
    case kTextValue: {
        int16_t length;
        std::memcpy(&length, value->payload, 2);
        if (!variable || !format[0]) {
            std::memcpy(handle, value->payload + 2, 4);
            *handleLength = length;
            return true;
        }
        CopyValueToPString80(value, out);
        FormatTextWithMask(out, format);
        return true;
    }
    case kDateValue: {
        DateRecord date{};
        std::memcpy(&date, value->payload, 6);
        DateToText(&date, out, DateTimeForm(format, !variable));
        return true;
    }
    case kIntegerValue: {
        if (variable) return false;
        int16_t n;
        std::memcpy(&n, value->payload, 2);
        LongToNumberText(n, &number);
        if (format[0]) FormatNumber(&number, format);
        std::memcpy(out, number.text, number.text[0] + 1u);
        return true;
    }
    case kLongValue: {
        int32_t n;
        std::memcpy(&n, value->payload, 4);
        LongToNumberText(n, &number);
        if (format[0]) FormatNumber(&number, format);
        std::memcpy(out, number.text, number.text[0] + 1u);
        return true;
    }
    case kTimeValue: {
        int32_t seconds;
        std::memcpy(&seconds, value->payload, 4);
        int16_t form = DateTimeForm(format, !variable);
        if (variable) form = int16_t(form % 8);
        SecondsToTimeText(seconds, out, form);
        return true;
    }
    case kStringValue:
        if (!variable) return false;
        CopyValueToPString80(value, out);
        if (format[0]) FormatTextWithMask(out, format);
        return true;
    case kEightByteValue: {
        // The decimal text of the whole value, formatted like a long.
        const int64_t n = GetEightByteValue(value);
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
        number.text[0] = uint8_t(length);
        std::memcpy(number.text + 1, digits, size_t(length));
        number.real = double(n);
        if (format[0]) FormatNumber(&number, format);
        std::memcpy(out, number.text, number.text[0] + 1u);
        return true;
    }
    default:
        return false;
    }
}

// Whether the object shows a value in a line (a field or a variable).
bool IsLineValueObject(Handle h) {
    const FormObjectRecord* o = FormObjectOf(h);
    if (o->type == kFieldObjectType) return true;
    return o->type == kActiveObjectType && (FormObjectAs<ActiveObjectRecord>(h)->kind == kEnterableVariableKind ||
                                            FormObjectAs<ActiveObjectRecord>(h)->kind == kVariableKind);
}

// The object's rectangle in the band being drawn.
Rect LineValueRect(Handle h) {
    Rect r = FormObjectOf(h)->rect;
    TbxOffsetRect(&r, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
    return r;
}

// What the line template left under the value objects, in the buffer the
// fast path made (LineTemplateColors): every other slot starts as a copy of
// the first, so a value erased in the colour noted for it would paint each
// pixel the colour it already has: the erase is left out. Erasing the
// values was a fifth of the cost of a line.
using TemplateColors = LineTemplateColors;

// The one colour every pixel of the rectangle shows in the current port;
// false when they differ or some lie outside its pixels.
bool UniformColor(const Rect& rect, uint32_t* color) {
    GrafPtr port = GetCurrentPort();
    const Surface* surface = port ? TbxPortSurface(port) : nullptr;
    if (!surface || rect.bottom <= rect.top || rect.right <= rect.left) return false;
    const int32_t left = rect.left - port->portRect.left, top = rect.top - port->portRect.top;
    const int32_t right = rect.right - port->portRect.left, bottom = rect.bottom - port->portRect.top;
    if (left < 0 || top < 0 || right > surface->width || bottom > surface->height) return false;
    const uint32_t first = surface->At(left, top);
    for (int32_t y = top; y < bottom; ++y) {
        const uint32_t* row = surface->Row(y);
        if (!std::all_of(row + left, row + right, [first](uint32_t p) { return p == first; })) return false;
    }
    *color = first;
    return true;
}

// Whether drawing calls reach only the pixels (no picture or drawing log
// gathers them), so that one call may stand for others that paint the same.
bool OnlyPixelsDrawn() { return !IsDrawingRecording() && !TbxIsRecordingPicture(); }

// Fills the rectangle with the pixel through an erase in that colour, the
// port's back colour and pattern put back after.
void FillWithPixel(const Rect& rect, uint32_t pixel) {
    PortDrawingState state;
    if (!GetPortDrawingState(GetCurrentPort(), &state)) return;
    const RGBColor color{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                         uint16_t((pixel & 0xFF) * 257)};
    TbxRGBBackColor(&color);
    TbxBackPat(&TbxDrawingGlobals()->white);
    TbxEraseRect(&rect);
    TbxRGBBackColor(&state.back);
    TbxBackPat(&state.backPattern);
}

TemplateColors NoteTemplateColors(Handle chain, const Rect& band) {
    TemplateColors noted;
    GrafPtr port = GetCurrentPort();
    if (!port) return noted;
    std::vector<Rect> before;
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        if (!IsLineValueObject(h)) continue;
        const Rect r = LineValueRect(h);
        Rect visible;
        if (!TbxSectRect(&r, &band, &visible)) continue;
        bool overlapped = false;
        for (const Rect& earlier : before) {
            Rect meet;
            overlapped = overlapped || TbxSectRect(&earlier, &visible, &meet);
        }
        before.push_back(visible);
        uint32_t color;
        if (!overlapped && UniformColor(visible, &color)) noted.colors.emplace_back(h, color);
    }
    noted.port = port;
    return noted;
}

// Whether erasing the object now would paint the colour the template left
// under it: the port's erase is a plain fill of its back colour, reaching
// the pixels and nothing else (no picture or drawing log gathers it).
bool TemplateShowsErase(const TemplateColors* noted, Handle h, int16_t* textMode = nullptr) {
    if (!noted || !noted->port || noted->port != GetCurrentPort()) return false;
    const auto found = std::find_if(noted->colors.begin(), noted->colors.end(),
                                    [h](const std::pair<Handle, uint32_t>& entry) { return entry.first == h; });
    if (found == noted->colors.end() || !OnlyPixelsDrawn()) return false;
    PortDrawingState state;
    if (!GetPortDrawingState(noted->port, &state)) return false;
    if (textMode) *textMode = state.textMode;
    for (uint8_t row : state.backPattern.pat)
        if (row != 0) return false;
    return PixelFromRGB16(state.back.red, state.back.green, state.back.blue) == found->second;
}

void DrawLineValues(Handle tableDefinition, Handle record, Handle chain, Handle cache, const TemplateColors* noted,
                    bool keepValueClip = false);

} // namespace

LineTemplateColors NoteLineTemplateColors(Handle chain, const Rect& firstSlot) {
    return NoteTemplateColors(chain, firstSlot);
}

void DrawRecordLine(Handle tableDefinition, Handle record, Handle chain, Handle cache,
                    const LineTemplateColors* noted, bool keepValueClip) {
    DrawLineValues(tableDefinition, record, chain, cache, noted, keepValueClip);
}

namespace {

// Draws a value's text in or mode instead of copy mode for its lifetime,
// when the value's rectangle shows the back colour all over and holds one
// line of text.
class TextModeOver {
public:
    TextModeOver(bool overBack, int16_t textMode, const Rect& box) {
        if (!overBack || textMode != kSrcCopy) return;
        FontInfo font;
        TbxGetFontInfo(&font);
        const int32_t lineHeight = font.ascent + font.descent + font.leading + 1;
        if (box.bottom - box.top > lineHeight * 3 / 2) return;
        TbxTextMode(kSrcOr);
        switched_ = true;
    }
    ~TextModeOver() {
        if (switched_) TbxTextMode(kSrcCopy);
    }
    TextModeOver(const TextModeOver&) = delete;
    TextModeOver& operator=(const TextModeOver&) = delete;

private:
    bool switched_ = false;
};

void DrawLineValues(Handle tableDefinition, Handle record, Handle chain, Handle cache, const TemplateColors* noted,
                    bool keepValueClip) {
    RecordListState& s = *CurrentRecordListState();
    Handle savedClip = 0;
    if (!keepValueClip) {
        savedClip = TbxNewRgn();
        TbxGetClip(savedClip);
    }
    const bool replaying = cache && !IsLineValueCacheFilling(cache);
    const bool filling = cache && IsLineValueCacheFilling(cache);
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        if (!IsLineValueObject(h)) continue;
        const bool isField = FormObjectOf(h)->type == kFieldObjectType;
        Rect r = LineValueRect(h);
        Rect visible;
        if (!TbxSectRect(&r, &s.Band, &visible)) continue;
        TypedValue value{};
        value.type = kUndefinedValue;
        // Whether the value's rectangle already shows the port's back colour
        // all over (the template's, its erase left out).
        bool overBack = false;
        int16_t textMode = kSrcOr;
        const uint8_t* format;
        uint8_t justification;
        int16_t fontNumber, fontSize;
        uint8_t face;
        Handle fieldDefinition = tableDefinition;
        Handle fieldRecord = record;
        if (isField) {
            const auto* field = FormObjectAs<FieldObjectRecord>(h);
            if (field->table && (!tableDefinition || TableNumberOf(tableDefinition) != field->table)) {
                fieldDefinition = GetTableDefinition(field->table);
                fieldRecord = CurrentRecordBuffer(field->table);
            }
            SetObjectColors(field->foreColor, field->backColor, h, fieldDefinition);
            TbxClipRect(&visible);
            overBack = !field->transparent && TemplateShowsErase(noted, h, &textMode);
            if (!field->transparent && !overBack) TbxEraseRect(&r);
            format = field->format;
            justification = field->justification;
            fontNumber = field->font;
            fontSize = field->size;
            face = field->face;
        } else {
            const auto* active = FormObjectAs<ActiveObjectRecord>(h);
            SetObjectColors(active->foreColor, active->backColor, h, 0);
            TbxClipRect(&visible);
            overBack = active->backColor != -1 && TemplateShowsErase(noted, h, &textMode);
            if (active->backColor != -1 && !overBack) TbxEraseRect(&r);
            format = active->title;
            justification = active->justification;
            fontNumber = active->font;
            fontSize = active->size;
            face = active->face;
        }
        TbxTextFont(fontNumber);
        TbxTextSize(fontSize);
        TbxTextFace(face);
        const LineValueEntry* entry = replaying ? NextLineValue(cache, nullptr) : nullptr;
        if (entry) {
            value.type = entry->source == 1 && entry->type == kFieldPicture ? uint8_t(kPictureValue) : entry->type;
            std::memcpy(value.payload, entry->value, sizeof entry->value);
        } else if (isField) {
            const auto* field = FormObjectAs<FieldObjectRecord>(h);
            if (fieldDefinition && fieldRecord && field->field >= 1 && field->field <= FieldCountOf(fieldDefinition)) {
                GetFieldValue(fieldDefinition, fieldRecord, field->field, &value);
                if (filling) AddFieldValueToLine(cache, fieldDefinition, fieldRecord, field->field);
            }
        } else {
            const auto* active = FormObjectAs<ActiveObjectRecord>(h);
            uint8_t name[32];
            std::memcpy(name, active->variableName, 32);
            name[0] = std::min<uint8_t>(name[0], 31);
            if (active->interprocess) FetchVariableInContext(name, &value, true);
            else FetchVariable(name, &value);
            if (filling) AddVariableValueToLine(cache, &value, false);
        }
        uint8_t text[256];
        Handle textHandle = 0;
        int32_t textLength = 0;
        if (ValueText(&value, !isField, format, text, &textHandle, &textLength)) {
            const int16_t box = justification ? int16_t(justification - 10 == 0 ? 0 : justification - 10)
                                              : int16_t(IsNumberType(value.type) ? -1 : 0);
            // A text drawn in copy mode first paints its box in the back
            // colour; over a rectangle that shows that colour already, a
            // box of one line (one text drawn) shows the same drawn in or
            // mode. The mode comes back after.
            const TextModeOver over(overBack, textMode, r);
            if (textHandle) {
                if (textLength > 0) {
                    TbxLockHandle(textHandle);
                    DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(textHandle)), textLength, &r, box);
                    TbxUnlockHandle(textHandle);
                }
            } else {
                DrawTextInBox(text + 1, text[0], &r, box);
            }
        }
        ResetPortColors();
    }
    // Each drawn value clips to its own rectangle first, so the port's clip
    // comes back once, after the line (or after all the lines, by the caller).
    if (savedClip) {
        TbxSetClip(savedClip);
        TbxDisposeRgn(savedClip);
    }
}

} // namespace

void DrawRecordListHeader(Handle tableDefinition, Handle record, Handle chain) {
    DrawFormObjectsClipped(tableDefinition, record, chain, false, false, nullptr, true);
}

void DrawEmptyRecordList(const uint8_t* message, int16_t pictureId, int16_t table) {
    GrafPtr port = GetCurrentPort();
    if (!port) return;
    Rect bounds = port->portRect;
    BeginPortOffscreenDrawing(&bounds);
    TbxEraseRect(&bounds);
    CallLookForRect(&bounds, nullptr);
    Handle picture = TbxGetPicture(pictureId);
    Rect frame{};
    Rect placed{};
    if (picture) {
        TbxHNoPurge(picture);
        TbxGetPictureFrame(picture, &frame);
        const int16_t w = int16_t(frame.right - frame.left), h = int16_t(frame.bottom - frame.top);
        placed.left = int16_t((bounds.left + bounds.right - w) / 2);
        placed.top = int16_t((bounds.top + bounds.bottom - h) / 2);
        placed.right = int16_t(placed.left + w);
        placed.bottom = int16_t(placed.top + h);
        DrawPictureTransparent(picture, &placed, true);
        TbxHPurge(picture);
    } else {
        placed.top = placed.bottom = int16_t((bounds.top + bounds.bottom) / 2);
    }
    ResetPortColors();
    TbxPenSize(2, 2);
    TbxTextMode(1);
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(1);
    uint8_t text[256];
    uint8_t name[256] = {0};
    GetTableName(table, name);
    const int n = std::min<int>(message[0] + name[0], 80);
    text[0] = uint8_t(n);
    const int first = std::min<int>(message[0], n);
    std::memcpy(text + 1, message + 1, size_t(first));
    std::memcpy(text + 1 + first, name + 1, size_t(n - first));
    const int16_t width = TbxStringWidth(text);
    TbxMoveTo(int16_t((bounds.left + bounds.right - width) / 2), int16_t(placed.top - 30));
    TbxDrawString(text);
    TbxPenNormal();
    TbxTextFace(0);
    EndOffscreenDrawing();
}

void InvertRecordLine(int32_t line, const Rect* r) {
    const RecordListState& s = *CurrentRecordListState();
    Rect band = *r;
    band.top = int16_t(r->top + s.HeaderHeight + line * s.LineHeight - s.ScrollTop);
    band.bottom = int16_t(std::min<int32_t>(band.top + s.LineHeight, r->bottom - s.FooterHeight));
    InvertBand(band);
}

void InvertSelectedRecordLines(int16_t table, const Rect* r) {
    RecordListState& s = *CurrentRecordListState();
    const int32_t count = SelectionCount(table);
    if (count < 1 || s.LineHeight < 1) return;
    const int32_t height = LineAreaHeight(s, r);
    for (int32_t m = 0; m < height; m += s.LineHeight) {
        const int32_t n = (s.ScrollTop + m) / s.LineHeight;
        if (n < count && IsRecordHighlighted(GetSelectedRecordNumber(n, table), table)) InvertBand(SlotBand(s, r, m));
    }
}

void RedrawRecordList(int16_t table, const Rect* r, bool buffered, bool headerOnly) {
    RecordListState& s = *CurrentRecordListState();
    if (s.LineHeight < 1) return;
    KeepFormScroll keep;
    s.ListRect = *r;
    Handle chain = s.ListForm ? GetPageObjectList(s.ListForm, 1) : 0;
    bool full = false;
    DetailAreaNeedsFullDrawing(&full, table);
    const bool fast = buffered && !full && s.HeaderHeight + s.LineHeight + r->top <= r->bottom - s.FooterHeight;
    // Only the fast path keeps values in the cache: the general path draws
    // whole objects, so it loads its records whatever the cache holds.
    Handle cache = fast ? s.CurrentCache : 0;
    const bool replaying = cache && !IsLineValueCacheFilling(cache);
    const bool filling = cache && IsLineValueCacheFilling(cache);
    const int32_t lineCount = replaying ? CountLineValueTables(cache) - 2 : SelectionCount(table);
    Handle definition = GetTableDefinition(table);
    GrafPtr port = GetCurrentPort();
    void* lookProc = s.ListForm ? FormObjectAs<FormRecord>(s.ListForm)->lookProc : nullptr;

    if (buffered && IsUserListProcess() && !replaying && port) {
        uint8_t title[256] = {0}, part[256];
        auto append = [&](const uint8_t* p) {
            const int n = std::min<int>(p[0], 255 - title[0]);
            std::memcpy(title + 1 + title[0], p + 1, size_t(n));
            title[0] = uint8_t(title[0] + n);
        };
        GetTableName(table, part);
        append(part);
        GetIndexedString(part, 121, 1);
        append(part);
        LongToPString(lineCount, part);
        append(part);
        GetIndexedString(part, 27, 8);
        append(part);
        int32_t records = CountRecordsInTable(table);
        if (InTransaction())
            if (TableContext* context = GetTableContext(table)) records += context->transactionRecordCount;
        LongToPString(records, part);
        append(part);
        SetWindowTitleIfChanged(port, title);
    }
    // A selection made smaller while the list was scrolled (a method run
    // from a menu over it, say) would leave it scrolled past its last line,
    // showing no record at all: it stops where scrolling down stops.
    if (!replaying && s.ScrollTop > lineCount * s.LineHeight)
        s.ScrollTop = std::max<int32_t>(lineCount * s.LineHeight - s.LineHeight, 0);
    if (lineCount < 1 && IsUserListProcess() && !gRecordLists.scrollBarsBusy) {
        uint8_t message[256] = {0};
        GetIndexedString(message, 27, 2);
        DrawEmptyRecordList(message, 1982, table);
        return;
    }

    // Header band.
    Handle headerRecord = 0;
    if (!replaying) {
        s.PreparingLine = 1;
        TableContext* context = GetTableContext(table);
        if (context && context->recordNumber != -1 && context->recordBuffer) {
            headerRecord = context->recordBuffer;
            ClearSecondFieldFlags(definition, headerRecord);
        }
        gUtil.LastToolboxError = 0;
        if (s.ListForm)
            RunAreaObjectMethods(definition, headerRecord, s.ListForm, 0, table, uint8_t(kHeaderEvent), 0,
                                 int16_t(s.HeaderHeight), 0);
        RunListFormMethod(s, kHeaderEvent, table, chain);
        ShowPendingDebugWindow(nullptr);
        if (s.ListForm) {
            FormPreparation preparation{table, headerRecord, false, 0};
            PrepareFormObjects(&preparation, s.ListForm, kPrepareAll);
        }
        s.PreparingLine = 0;
    }
    Rect band{r->top, r->left, int16_t(r->top + s.HeaderHeight), r->right};
    SetBand(s, band, r->top);
    if (filling) NewLineValueTable(cache);
    if (s.HeaderHeight > 0) {
        if (buffered) BeginPortOffscreenDrawing(&band);
        ClipAndPort save;
        SaveClipAndPort(&save, &band);
        CallLookForRect(&band, reinterpret_cast<LookProc>(lookProc));
        DrawChain(definition, headerRecord, chain, true, replaying);
        RestoreClipAndPort(&save);
        if (buffered) EndOffscreenDrawing();
    }
    if (replaying) NextLineValueTableRound(cache);
    else if (s.ListForm) RestoreFormObjects(s.ListForm);

    // Footer band. The fast path draws it and the lines into one buffer
    // (see StartSharedBand), opened here.
    const Rect area = LineArea(s, r);
    const bool sharedBuffer = fast && !headerOnly;
    bool ownBuffer = false;
    if (sharedBuffer) {
        const Rect lower{area.top, r->left, r->bottom, r->right};
        BeginPortOffscreenDrawingPaintedOver(&lower);
        ownBuffer = OpenedOwnBuffer();
    }
    band = Rect{int16_t(r->bottom - s.FooterHeight), r->left, r->bottom, r->right};
    SetBand(s, band, band.top - s.HeaderHeight - s.LineHeight);
    if (filling) NewLineValueTable(cache);
    if (s.FooterHeight > 0) {
        if (ownBuffer) StartSharedBand(port, band, band, false);
        else if (buffered && !sharedBuffer) BeginPortOffscreenDrawing(&band);
        ClipAndPort save;
        SaveClipAndPort(&save, &band);
        DrawChain(definition, 0, chain, false, false);
        RestoreClipAndPort(&save);
        if (buffered && !sharedBuffer) EndOffscreenDrawing();
    }
    gUtil.LastToolboxError = 0;
    if (replaying) NextLineValueTableRound(cache);
    if (headerOnly) {
        if (buffered) ClipToPort();
        return;
    }

    const int32_t height = area.bottom - area.top;
    if (!fast) {
        for (int32_t m = 0; m < height && !LoopStopped(); m += s.LineHeight) {
            const int32_t n = (s.ScrollTop + m) / s.LineHeight;
            const bool hasRecord = n < lineCount;
            if (hasRecord && !replaying) PrepareRecordLine(n, GetSelectedRecordNumber(n, table), table);
            SetSlotBand(s, r, m);
            if (filling && hasRecord) NewLineValueTable(cache);
            ClipAndPort save;
            SaveClipAndPort(&save, &s.Band);
            DrawChain(definition, CurrentRecordBuffer(table), chain, hasRecord, replaying);
            RestoreClipAndPort(&save);
            if (!hasRecord) continue;
            if (replaying) {
                if (GetLineHighlight(cache)) InvertBand(s.Band);
                NextLineValueTableRound(cache);
            } else {
                const bool on = IsRecordHighlighted(GetSelectedRecordNumber(n, table), table);
                if (on) InvertBand(s.Band);
                if (filling) SetLineHighlight(cache, on);
                RestoreAfterRecordLine(table);
            }
        }
    } else {
        SetSlotBand(s, r, 0);
        // Only the first slot is erased: the copies below cover the others.
        if (ownBuffer) StartSharedBand(port, s.Band, area, s.FooterHeight > 0);
        {
            ClipAndPort save;
            SaveClipAndPort(&save, &s.Band);
            DrawRecordListHeader(definition, CurrentRecordBuffer(table), chain);
            RestoreClipAndPort(&save);
        }
        ResetPortColors();
        GrafPtr target = GetCurrentPort();
        // The template fills the slots by doubling: every copy reads the
        // whole world, so a few large copies beat one per line.
        const Rect first = SlotBand(s, r, 0);
        const int32_t areaBottom = LineArea(s, r).bottom;
        int32_t done = s.LineHeight;
        // A template of one colour all over (no fixed object in the line)
        // gives the other slots that colour: the pixels its copies would
        // give, written without reading them.
        uint32_t color;
        if (ownBuffer && first.top + done < areaBottom && !LoopStopped() && OnlyPixelsDrawn() &&
            UniformColor(first, &color)) {
            const Rect rest{int16_t(first.top + done), first.left, int16_t(areaBottom), first.right};
            FillWithPixel(rest, color);
            done = areaBottom - first.top;
        }
        for (; first.top + done < areaBottom && !LoopStopped(); done *= 2) {
            Rect source = first, slot = first;
            slot.top = int16_t(first.top + done);
            slot.bottom = int16_t(std::min<int32_t>(first.top + 2 * done, areaBottom));
            source.bottom = int16_t(source.top + (slot.bottom - slot.top));
            TbxCopyBits(PortPixels(target), &target->portBits, &source, &slot, 0, 0);
        }
        if (ownBuffer && first.top + done < areaBottom) {
            // Stopped before the copies reached the end (no value is drawn
            // after that either): the rest is erased as the area was.
            Rect rest = area;
            rest.top = int16_t(first.top + done);
            StartSharedBand(port, rest, area, s.FooterHeight > 0);
        }
        // Only in a buffer of its own are the slots sure to be whole copies
        // of the first (a window's clip may have kept a copy out).
        const TemplateColors noted = ownBuffer ? NoteTemplateColors(chain, first) : TemplateColors{};
        for (int32_t m = 0; m < height && !LoopStopped(); m += s.LineHeight) {
            const int32_t n = (s.ScrollTop + m) / s.LineHeight;
            // The cache kept the lines shown, from the first line in view: a
            // replay counts its lines from the top slot.
            if ((replaying ? m / s.LineHeight : n) >= lineCount) continue;
            const int32_t record = replaying ? 0 : GetSelectedRecordNumber(n, table);
            if (!replaying) PrepareRecordLineValues(n, record, table);
            SetSlotBand(s, r, m);
            if (filling) NewLineValueTable(cache);
            DrawLineValues(definition, CurrentRecordBuffer(table), chain, cache, &noted);
            if (replaying) {
                if (GetLineHighlight(cache)) InvertBand(s.Band);
                NextLineValueTableRound(cache);
            } else {
                const bool on = IsRecordHighlighted(record, table);
                if (on) InvertBand(s.Band);
                if (filling) SetLineHighlight(cache, on);
                ReleaseRecordLine(table);
            }
        }
        EndOffscreenDrawing();
    }
    if (buffered) ClipToPort();
}

// --- Scrolling ---

void ScrollRecordListLineDown(int16_t table, const Rect* r, Handle verticalBar) {
    RecordListState& s = *CurrentRecordListState();
    const int32_t height = LineAreaHeight(s, r);
    const int32_t count = SelectionCount(table);
    if (height <= 1 || !s.ScrollingEnabled || s.LineHeight <= 1 || s.ScrollTop / s.LineHeight >= count - 1) return;
    KeepFormScroll keep;
    const Rect area = LineArea(s, r);
    ClipTo(area);
    Handle update = TbxNewRgn();
    TbxScrollRect(&area, 0, int16_t(-s.LineHeight), update);
    TbxDisposeRgn(update);
    s.ScrollTop += s.LineHeight;
    const int32_t n = (s.ScrollTop + height - s.LineHeight) / s.LineHeight;
    // An area object may draw while its line is prepared: a list with one
    // keeps a buffer per line.
    if (height > s.LineHeight && !ChainHasAreaObjects(GetPageObjectList(s.ListForm, 1))) {
        DrawTwoScrolledLines(s, table, r, n);
    } else {
        DrawScrolledLine(s, table, r, n, n * s.LineHeight - s.ScrollTop);
        if (height > s.LineHeight) DrawScrolledLine(s, table, r, n + 1, (n + 1) * s.LineHeight - s.ScrollTop);
    }
    ClipToPort();
    SetVerticalBar(s, verticalBar, table);
}

void ScrollRecordListLineUp(int16_t table, const Rect* r, Handle verticalBar) {
    RecordListState& s = *CurrentRecordListState();
    const int32_t height = LineAreaHeight(s, r);
    if (height <= 1 || !s.ScrollingEnabled || s.LineHeight <= 1 || s.ScrollTop - 1 <= 0) return;
    KeepFormScroll keep;
    const int32_t n = (s.ScrollTop - 1) / s.LineHeight;
    const Rect area = LineArea(s, r);
    ClipTo(area);
    Handle update = TbxNewRgn();
    TbxScrollRect(&area, 0, int16_t(s.ScrollTop - n * s.LineHeight), update);
    TbxDisposeRgn(update);
    s.ScrollTop = n * s.LineHeight;
    DrawScrolledLine(s, table, r, n, 0);
    ClipToPort();
    if (verticalBar)
        TbxSetControlValue(verticalBar, int16_t(s.ScrollTop / s.LineHeight / GetRecordListScrollScale()));
}

void ScrollRecordList(Handle control, int16_t part, int16_t table, const Rect* r, Handle verticalBar,
                      Handle horizontalBar, FormState* state) {
    RecordListState& s = *CurrentRecordListState();
    if (!s.ListForm || SelectionCount(table) < 1 || s.LineHeight < 1) return;
    if (control) TbxHiliteControl(control, part);
    if (part < 20 || (part > 23 && part != 129 && part != 130)) return;
    const bool vertical = control == verticalBar;
    auto limitDown = [&](int32_t top) {
        return top > s.TotalHeight ? s.TotalHeight - s.LineHeight : top;
    };
    if (vertical) {
        const int32_t page = std::max<int32_t>(LineAreaHeight(s, r), s.LineHeight);
        switch (part) {
        case 20:
            ScrollRecordListLineUp(table, r, verticalBar);
            return;
        case 21:
            ScrollRecordListLineDown(table, r, verticalBar);
            return;
        case 22:
            s.ScrollTop = std::max<int32_t>(s.LineHeight * ((s.ScrollTop - page) / s.LineHeight), 0);
            break;
        case 23:
            s.ScrollTop = limitDown(s.LineHeight * ((page + s.ScrollTop) / s.LineHeight));
            break;
        default:
            s.ScrollTop = limitDown(int32_t(TbxGetControlValue(control)) * GetRecordListScrollScale() * s.LineHeight);
            break;
        }
        if (part == 22 || part == 23) SetVerticalBar(s, verticalBar, table);
        Rect below = *r;
        below.top = int16_t(r->top + s.HeaderHeight);
        ClipTo(below);
        RedrawRecordList(table, r, true, false);
        if (part == 22 || part == 23) ClipToPort();
        return;
    }
    const int32_t page = r->right - r->left;
    const int16_t v = horizontalBar ? TbxGetControlValue(horizontalBar) : s.ScrollLeft;
    switch (part) {
    case 20: {
        const int16_t step = v < 10 ? v : int16_t(10);
        if (step != 0) {
            s.ScrollLeft = int16_t(v - step);
            ScrollRectContents(r, step, 0, false);
            UpdateFormScrollPosition(state);
            const Rect strip{r->top, r->left, r->bottom, int16_t(r->left + step)};
            ClipTo(strip);
            RedrawRecordList(table, r, true, false);
        }
        break;
    }
    case 21:
        if (s.ScrollLeft < s.ContentWidth - r->right) {
            s.ScrollLeft = int16_t(s.ScrollLeft + 10);
            ScrollRectContents(r, -10, 0, false);
            UpdateFormScrollPosition(state);
            const Rect strip{r->top, int16_t(r->right - 10), r->bottom, r->right};
            ClipTo(strip);
            RedrawRecordList(table, r, true, false);
        }
        break;
    case 22:
    case 23: {
        const int32_t wanted = part == 22 ? std::max<int32_t>(s.ScrollLeft - page, 0)
                                          : std::min<int32_t>(s.ScrollLeft + page, s.ContentWidth - page);
        if (wanted != s.ScrollLeft) {
            s.ScrollLeft = int16_t(wanted);
            UpdateFormScrollPosition(state);
            RedrawRecordList(table, r, true, false);
        }
        break;
    }
    default:
        s.ScrollLeft = v;
        UpdateFormScrollPosition(state);
        RedrawRecordList(table, r, true, false);
        break;
    }
    if (part >= 20 && part <= 23) {
        ClipToPort();
        if (horizontalBar) TbxSetControlValue(horizontalBar, s.ScrollLeft);
    }
    DropListCache(s, state);
}

// --- Text fitting ---

const uint8_t* FitTextToWidth(const uint8_t* text, int16_t width) {
    static uint8_t shared[256];
    shared[0] = 0;
    if (width <= 0) return shared;
    if (TbxStringWidth(text) <= width) return text;
    std::memcpy(shared, text, text[0] + 1u);
    const int32_t room = width - TbxCharWidth(kEllipsisCharacter);
    if (room <= 0) {
        shared[0] = 0;
        return shared;
    }
    int32_t remaining = TbxStringWidth(shared);
    while (shared[0] > 0 && remaining >= room) {
        remaining -= TbxCharWidth(shared[shared[0]]);
        --shared[0];
    }
    shared[++shared[0]] = kEllipsisCharacter;
    return shared;
}
