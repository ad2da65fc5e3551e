// How a form in use draws its window: the page's objects at the scroll
// position, each subform area with its header, lines and footer, the entry
// focus, the native controls and the information band.
#include "engine/services/WindowKinds.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/services/ClipboardWindow.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/PaintedOverBuffers.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/services/PictureCaches.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

FormWindowCounters gFormWindow;
int32_t gLineMethodDepth = 0;

namespace {

constexpr int16_t kSubformMarkerIcon = 760;
constexpr int16_t kInfoBandPicture = 11036;
constexpr int16_t kInfoBandLabels = 166;

// Puts the drawing offsets, the process's drawing rectangle and the port's
// clip back when it goes out of scope.
class DrawingStateKeeper {
public:
    DrawingStateKeeper() {
        scroll_[0] = FormScroll[0];
        scroll_[1] = FormScroll[1];
        if (ProcessRecord* process = CurrentProcessRecord()) rect_ = process->drawingRect;
        TbxGetPort(&port_);
        if (port_) {
            clip_ = TbxNewRgn();
            TbxGetClip(clip_);
        }
    }
    ~DrawingStateKeeper() {
        FormScroll[0] = scroll_[0];
        FormScroll[1] = scroll_[1];
        if (ProcessRecord* process = CurrentProcessRecord()) process->drawingRect = rect_;
        if (clip_) {
            GrafPtr now = nullptr;
            TbxGetPort(&now);
            TbxSetPort(port_);
            TbxSetClip(clip_);
            TbxDisposeRgn(clip_);
            TbxSetPort(now);
        }
    }
    DrawingStateKeeper(const DrawingStateKeeper&) = delete;
    DrawingStateKeeper& operator=(const DrawingStateKeeper&) = delete;

private:
    int16_t scroll_[2] = {0, 0};
    Rect rect_{};
    GrafPtr port_ = nullptr;
    Handle clip_ = 0;
};

void SetDrawingRect(const Rect& rect) {
    if (ProcessRecord* process = CurrentProcessRecord()) process->drawingRect = rect;
}

Rect ClipBounds() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port && port->clipRgn ? TbxRegionBounds(port->clipRgn) : Rect{0, 0, 0, 0};
}

bool Meets(const Rect& a, const Rect& b) {
    Rect r;
    return TbxSectRect(&a, &b, &r);
}

// The related table of an area (negative reference) or 0 for a subtable.
int16_t RelatedTableOf(const SubformEntry& entry) {
    const auto* area = entry.areaObject ? FormObjectAs<SubformObjectRecord>(entry.areaObject) : nullptr;
    return area && area->tableReference < 0 ? int16_t(-area->tableReference) : 0;
}
int16_t SubtableFieldOf(const SubformEntry& entry) {
    const auto* area = entry.areaObject ? FormObjectAs<SubformObjectRecord>(entry.areaObject) : nullptr;
    return area && area->tableReference > 0 ? area->tableReference : 0;
}

// The area's rectangle at the scroll position, within the form area.
Rect AreaRect(const FormState* form, const SubformEntry& entry) {
    Rect r = FormObjectOf(entry.areaObject)->rect;
    TbxOffsetRect(&r, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    Rect limited;
    if (!TbxSectRect(&r, &form->formArea, &limited)) return Rect{r.top, r.left, r.top, r.left};
    return r;
}

Rect LinesRect(const FormState* form, const SubformEntry& entry) {
    Rect r = AreaRect(form, entry);
    r.top = int16_t(r.top + entry.headerHeight);
    r.bottom = int16_t(r.bottom - entry.footerHeight);
    return r;
}

int16_t LineCountOf(const FormState* form, const SubformEntry& entry) {
    if (int16_t related = RelatedTableOf(entry)) {
        const TableContext* context = GetTableContext(related);
        return context ? int16_t(std::min<int32_t>(context->count, 32767)) : 0;
    }
    if (int16_t field = SubtableFieldOf(entry))
        return form->record ? CountSubrecords(form->tableDefinition, form->record, field) : 0;
    return 0;
}

bool TableTriggerRunning() {
    const ProcessRecord* process = CurrentProcessRecord();
    return process && process->triggerDepth > 0;
}

// Draws a band of the line form's objects offscreen, clipped to the band;
// bandFormTop is where the band starts in the line form's coordinates.
void DrawBand(Handle definition, Handle record, Handle chain, const Rect& band, int16_t bandFormTop, bool withData,
              const FormState* form) {
    if (band.bottom <= band.top || !chain) return;
    const int16_t savedScroll[2] = {FormScroll[0], FormScroll[1]};
    FormScroll[0] = int16_t(bandFormTop - band.top);
    FormScroll[1] = int16_t(-band.left);
    SetDrawingRect(band);
    BeginPortOffscreenDrawing(&band);
    ClipAndPort save;
    SaveClipAndPort(&save, &band);
    DrawFormObjectsClipped(definition, record, chain, withData, false, form, false);
    RestoreClipAndPort(&save);
    EndOffscreenDrawing();
    FormScroll[0] = savedScroll[0];
    FormScroll[1] = savedScroll[1];
}

// The line's rectangle in the window, cut at the lines rectangle's bottom.
Rect LineRect(const Rect& lines, const SubformEntry& entry, int16_t line) {
    const int32_t top = lines.top + int32_t(line - 1 - entry.firstVisibleLine) * entry.lineHeight;
    Rect r{int16_t(top), lines.left, int16_t(std::min<int32_t>(top + entry.lineHeight, lines.bottom)), lines.right};
    return r;
}

// The parts of a subform area a drawing takes: all, or the parts that do
// not change with the lines (the header, footer and empty slots, which a
// kept page holds) or the lines alone over them.
enum class AreaParts { All, Static, Lines };
void DrawSubformAreaParts(int16_t entryIndex, bool erase, FormEventContext* context, AreaParts parts);

// Whether the area's related table is in use by the process: the header
// and footer are left out then.
bool AreaTableBusy(const SubformEntry& entry) {
    const int16_t related = RelatedTableOf(entry);
    const ProcessRecord* process = CurrentProcessRecord();
    return related && process && (process->busyTables[related >> 3] & (1 << (related & 7)));
}

// Every slot of the area's lines shows the empty line: drawn once, copied
// when the first slot is entirely visible.
Rect FirstSlot(const SubformEntry& entry, const Rect& lines) {
    return Rect{lines.top, lines.left, int16_t(std::min<int32_t>(lines.top + entry.lineHeight, lines.bottom)),
                lines.right};
}

// Whether the area's first slot shows whole in the current port (the
// window, before the slots' bracket), so that it can be copied.
bool FirstSlotWhole(const SubformEntry& entry, const Rect& lines) {
    const Rect first = FirstSlot(entry, lines);
    GrafPtr window = nullptr;
    TbxGetPort(&window);
    const Rect clip = ClipBounds();
    Rect shown;
    return TbxSectRect(&first, &clip, &shown) && TbxEqualRect(&shown, &first) && window &&
           (!window->visRgn || TbxRectInRgn(&first, window->visRgn));
}

// Whether drawing calls reach only the pixels (no picture or drawing log
// gathers them), so that the clip changes between them may be fewer.
bool OnlyPixelsDrawn() { return !IsDrawingRecording() && !TbxIsRecordingPicture(); }

// The areas whose slots this update's buffer shows as whole copies of the
// first slot (drawn by the static parts, or held by the kept page): their
// lines may skip erasing what the copies already painted.
struct CopiedSlots {
    int16_t entryIndex = 0;
    Rect lines{};
    Handle objects = 0;
    Rect covered{}; // the part of the lines the copies reached
};
// Those of the update being drawn (null outside one): each update has its
// own, so that an update a line's method brings about leaves them alone.
std::vector<CopiedSlots>* gCopiedSlots = nullptr;

class CopiedSlotsScope {
public:
    CopiedSlotsScope() : outer_(gCopiedSlots) { gCopiedSlots = &slots_; }
    ~CopiedSlotsScope() { gCopiedSlots = outer_; }
    CopiedSlotsScope(const CopiedSlotsScope&) = delete;
    CopiedSlotsScope& operator=(const CopiedSlotsScope&) = delete;
    std::vector<CopiedSlots>& slots() { return slots_; }

private:
    std::vector<CopiedSlots> slots_;
    std::vector<CopiedSlots>* outer_;
};

void NoteCopiedSlots(int16_t entryIndex, const SubformEntry& entry, const Rect& lines, const Rect& covered) {
    if (!gCopiedSlots) return;
    std::erase_if(*gCopiedSlots, [entryIndex](const CopiedSlots& c) { return c.entryIndex == entryIndex; });
    gCopiedSlots->push_back({entryIndex, lines, entry.objects, covered});
}

// The part of the area's lines that shows copies of the first slot in this
// update's buffer (empty when none).
Rect CopiedPart(int16_t entryIndex, const SubformEntry& entry, const Rect& lines) {
    if (!gCopiedSlots) return Rect{0, 0, 0, 0};
    for (const CopiedSlots& c : *gCopiedSlots)
        if (c.entryIndex == entryIndex && c.objects == entry.objects && TbxEqualRect(&c.lines, &lines)) return c.covered;
    return Rect{0, 0, 0, 0};
}

bool Inside(const Rect& inner, const Rect& outer) {
    return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
           inner.right <= outer.right && inner.bottom > inner.top && inner.right > inner.left;
}

// Fills the slots with the empty line; answers the part of the lines that
// shows copies of the first slot: where the port's clip let the copies
// reach (empty when each slot was drawn instead).
Rect DrawEmptySlots(const SubformEntry& entryRef, const Rect& lines, bool whole, const FormState* form) {
    const SubformEntry* entry = &entryRef;
    const Rect first = FirstSlot(*entry, lines);
    DrawBand(entry->tableDefinition, 0, entry->objects, first, entry->headerHeight, false, form);
    GrafPtr target = nullptr;
    TbxGetPort(&target);
    // Inside the bracket the pixels are the world's, else the window's.
    const BitMap* pixels = target ? &target->portBits : nullptr;
    if (GWorldPtr world = GetOffscreenWorld()) pixels = reinterpret_cast<const BitMap*>(TbxDeref(TbxGetGWorldPixMap(world)));
    if (whole && pixels) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        Rect covered{0, 0, 0, 0};
        if (port && port->clipRgn) {
            const Rect bounds = TbxRegionBounds(port->clipRgn);
            if (TbxSectRect(&lines, &bounds, &covered) && !RegionCoversRect(port->clipRgn, covered))
                covered = Rect{0, 0, 0, 0};
        }
        const bool recorded = !OnlyPixelsDrawn();
        // Copies double the filled slots each time: a copy reads its
        // whole source, so few and large beats one per slot.
        int32_t filled = first.bottom;
        while (filled < lines.bottom) {
            const int32_t span = filled - first.top;
            const Rect slots{int16_t(filled), lines.left, int16_t(std::min<int32_t>(filled + span, lines.bottom)),
                             lines.right};
            Rect source = first;
            source.bottom = int16_t(source.top + (slots.bottom - slots.top));
            // The copy writes within `slots` and the port's clip alone; a
            // recorded drawing gets the clip narrowed to the slots as well.
            if (recorded) {
                ClipAndPort save;
                SaveClipAndPort(&save, &slots);
                TbxCopyBits(pixels, pixels, &source, &slots, kSrcCopy, 0);
                RestoreClipAndPort(&save);
            } else {
                TbxCopyBits(pixels, pixels, &source, &slots, kSrcCopy, 0);
            }
            filled = slots.bottom;
        }
        gFormWindow.emptyLineCopies += (lines.bottom - first.bottom + entry->lineHeight - 1) / entry->lineHeight;
        return covered;
    }
    for (int32_t top = first.bottom; top < lines.bottom; top += entry->lineHeight) {
        Rect slot{int16_t(top), lines.left, int16_t(std::min<int32_t>(top + entry->lineHeight, lines.bottom)),
                  lines.right};
        DrawBand(entry->tableDefinition, 0, entry->objects, slot, entry->headerHeight, false, form);
    }
    return Rect{0, 0, 0, 0};
}

// How the lines of one pass over an area are drawn: over slots that copy
// the empty line (`noted`, or null), and with the port's clip kept in
// `clip` and put back only before anything but the line's values draws.
struct LinePass {
    const LineTemplateColors* noted = nullptr;
    Rect copied{}; // lines inside it lie over copies of the empty line
    Handle clip = 0;
    bool clipMoved = false;
    void PutClipBack() {
        if (clipMoved) TbxSetClip(clip);
        clipMoved = false;
    }
};
void DrawSubformLineIn(int16_t entryIndex, int16_t line, FormEventContext* context, LinePass* pass);

// What the empty line left under the line's values in the first slot,
// read with the drawing offsets the lines take.
LineTemplateColors NoteAreaTemplate(const SubformEntry& entry, const Rect& lines) {
    const Rect first = FirstSlot(entry, lines);
    const int16_t savedScroll[2] = {FormScroll[0], FormScroll[1]};
    FormScroll[0] = int16_t(entry.headerHeight - first.top);
    FormScroll[1] = int16_t(-first.left);
    LineTemplateColors noted = NoteLineTemplateColors(entry.objects, first);
    FormScroll[0] = savedScroll[0];
    FormScroll[1] = savedScroll[1];
    return noted;
}

} // namespace

int16_t GetInfoBandHeight(const FormState* form) { return form && form->infoBand ? kInfoBandHeight : 0; }

void SetFormScrollAndClip(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("SetFormScrollAndClip", form);
    FormScroll[0] = form->verticalOffset;
    FormScroll[1] = form->horizontalOffset;
    SetDrawingRect(form->formArea);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (port && form->window && port == form->window) TbxClipRect(&form->formArea);
}

void ClearRelatedFieldFlags(Handle tableDefinition, Handle record, FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("ClearRelatedFieldFlags", form);
    if (!gDatabase.databaseOpened || form->dialogContext) return;
    if (tableDefinition && record) ClearSecondFieldFlags(tableDefinition, record);
    if (form->tableDefinition && form->record) ClearSecondFieldFlags(form->tableDefinition, form->record);
    const int16_t tables = GetTableCount();
    for (int16_t t = 1; t <= tables && t < 256; ++t) {
        if (!(form->relatedTables[t >> 3] & (1 << (t & 7)))) continue;
        const TableContext* table = GetTableContext(t);
        if (table && table->recordNumber != -1 && table->recordBuffer)
            ClearSecondFieldFlags(GetTableDefinition(t), table->recordBuffer);
    }
}

void ClearRelatedFieldFlags(FormEventContext* context) { ClearRelatedFieldFlags(0, 0, context); }

bool ClipToEntryObject(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("ClipToEntryObject", form);
    if (!form->entryObject) return false;
    Rect r = FormObjectOf(form->entryObject)->rect;
    TbxOffsetRect(&r, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
    TbxInsetRect(&r, -3, -3);
    const FormObjectRecord* header = FormObjectOf(form->entryObject);
    if (header->type == kFieldObjectType && FormObjectAs<FieldObjectRecord>(form->entryObject)->scrollBar)
        r.right = int16_t(r.right + 16);
    Rect within = form->formArea;
    if (form->currentSubformArea && form->editedSubformEntry) {
        if (SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry))
            within = LinesRect(form, *entry);
    }
    if (!TbxSectRect(&r, &within, &r)) r = Rect{0, 0, 0, 0};
    TbxClipRect(&r);
    return true;
}

void SetEntryObjectColors(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("SetObjectColors", form);
    Handle object = form->entryObject;
    if (!object) return;
    const FormObjectRecord* header = FormObjectOf(object);
    if (header->type == kFieldObjectType) {
        const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
        // A field of the form's table asks with the form's definition; one of
        // another table with its own.
        const bool ownTable = field->table == 0 || int32_t(field->table) == form->tableNumber;
        SetObjectColors(field->foreColor, field->backColor, object, ownTable ? form->tableDefinition : 0);
    } else if (header->type == kActiveObjectType) {
        const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
        SetObjectColors(active->foreColor, active->backColor, object, 0);
    }
}

namespace {

// Whether drawing the page paints every pixel of `visible` before anything
// reads one, so the buffer need not be erased first: the page's look (one
// of the five, whose background part paints its whole rectangle in one
// colour) paints the form area, and the clip takes nothing out of `visible`
// (no native control of another page, no query criteria drawn instead).
bool PagePaintsWholeBackground(const FormState* form, const Rect& visible, Handle controls) {
    if (form->listForm || form->queryMode || !controls) return false;
    const Rect controlBounds = TbxRegionBounds(controls);
    if (!TbxEmptyRect(&controlBounds)) return false;
    if (PrinterPort() && GetCurrentPort() == PrinterPort()) return false;
    // The page paints the process's drawing rectangle, or without one the
    // whole buffer (which holds all of `visible` the buffer has).
    const ProcessRecord* process = GetCurrentProcessNumber() ? CurrentProcessRecord() : nullptr;
    Rect inside;
    if (process && !TbxEmptyRect(&process->drawingRect) &&
        (!TbxSectRect(&visible, &process->drawingRect, &inside) || !TbxEqualRect(&inside, &visible)))
        return false;
    void* look = nullptr;
    if (form->pageContainer && FormObjectOf(form->pageContainer)->type == kFormRecordType)
        look = FormObjectAs<FormRecord>(form->pageContainer)->lookProc;
    const LookProc effective = look ? reinterpret_cast<LookProc>(look) : CurrentLook();
    for (int16_t n = 1; n <= 5; ++n)
        if (effective && effective == GetLookProc(n)) return true;
    return false;
}

// --- The retained page ---
//
// A full update mostly redraws a page that shows what it showed last time.
// The page's pixels, with the subform areas' header, footer and empty slots,
// are kept in a world of their own under a fingerprint of everything their
// drawing reads: the objects' records and the texts they hold, the values
// of their fields and variables, the look, the geometry and the port's
// settings. When the next update's fingerprint is the same, the kept pixels
// are copied instead of drawing the objects again. Only object kinds whose
// drawing reads nothing else are fingerprinted; a page with any other kind
// is drawn every time.

// The bytes of everything a page's drawing reads, in the order read: two
// drawings of the page show the same pixels when their bytes are equal.
// Kept whole rather than hashed: copying and comparing the bytes costs less
// than mixing them, and equal bytes leave no doubt.
class PageKey {
public:
    void Clear() { used_ = 0; }
    void Append(const void* data, size_t size) {
        if (size > capacity_ - used_) Grow(used_ + size);
        std::memcpy(bytes_.get() + used_, data, size);
        used_ += size;
    }
    bool operator==(const PageKey& other) const {
        return used_ == other.used_ && (used_ == 0 || std::memcmp(bytes_.get(), other.bytes_.get(), used_) == 0);
    }
    void CopyFrom(const PageKey& other) {
        used_ = 0;
        if (other.used_) Append(other.bytes_.get(), other.used_);
    }
    void Swap(PageKey& other) {
        std::swap(bytes_, other.bytes_);
        std::swap(capacity_, other.capacity_);
        std::swap(used_, other.used_);
    }

private:
    void Grow(size_t needed) {
        const size_t capacity = std::max(2 * capacity_, needed + 4096);
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (used_) std::memcpy(bigger.get(), bytes_.get(), used_);
        bytes_ = std::move(bigger);
        capacity_ = capacity;
    }
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0, used_ = 0;
};

class Fingerprint {
public:
    explicit Fingerprint(PageKey& key) : key_(key) { key_.Clear(); }
    // A run of bytes whose length the bytes before it do not settle: its
    // length goes first.
    void Bytes(const void* data, size_t size) {
        const uint32_t length = uint32_t(size);
        key_.Append(&length, sizeof length);
        key_.Append(data, size);
    }
    template <typename T>
    void Add(const T& value) {
        key_.Append(&value, sizeof value);
    }
    void HandleBytes(Handle h) {
        Add(h);
        if (h) Bytes(TbxDeref(h), size_t(std::max<int32_t>(TbxGetHandleSize(h), 0)));
    }
    // The value as it is shown; false for a kind whose drawing reads more
    // than these bytes (pictures, arrays, pointers and the like).
    bool Value(const TypedValue& v) {
        Add(v.type);
        const uint8_t* p = v.payload;
        size_t size = 0;
        switch (v.type) {
        case kAlphaValue:
            size = size_t(std::min<uint8_t>(p[0], 81)) + 1;
            break;
        case kTextValue: {
            int16_t length;
            Handle text;
            std::memcpy(&length, p, 2);
            std::memcpy(&text, p + 2, sizeof text);
            Add(length);
            if (text) Bytes(TbxDeref(text), size_t(std::max<int32_t>(TbxGetHandleSize(text), 0)));
            return true;
        }
        case kRealValue:
        case kEightByteValue:
            size = 8;
            break;
        case kDateValue:
            size = 6;
            break;
        case kUndefinedValue:
            break;
        case kBooleanValue:
            size = 1;
            break;
        case kIntegerValue:
            size = 2;
            break;
        case kLongValue:
        case kTimeValue:
            size = 4;
            break;
        case kStringValue:
            size = size_t(p[2]) + 3;
            break;
        default:
            return false;
        }
        Bytes(p, size);
        return true;
    }

private:
    PageKey& key_;
};

// An object's record and the handles it holds that its drawing reads;
// false for a kind whose drawing reads more.
bool FingerprintObjectRecord(Fingerprint& print, Handle object) {
    print.HandleBytes(object);
    switch (FormObjectOf(object)->type) {
    case kTextObjectType: {
        const TextObjectRecord* text = FormObjectAs<TextObjectRecord>(object);
        print.HandleBytes(text->text);
        print.HandleBytes(text->storedText);
        return true;
    }
    case kFieldObjectType:
        print.HandleBytes(FormObjectAs<FieldObjectRecord>(object)->entryFilter);
        return true;
    case kActiveObjectType:
        print.HandleBytes(FormObjectAs<ActiveObjectRecord>(object)->entryFilter);
        return true;
    case kRectObjectType:
    case kRoundRectObjectType:
    case kOvalObjectType:
    case kLineObjectType:
    case kSubformObjectType:
        return true;
    default:
        return false;
    }
}

bool FingerprintField(Fingerprint& print, Handle object, const FormState* form) {
    const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
    if (field->header.hidden) return true;
    // The table and record the field's drawing takes.
    Handle definition = form->tableDefinition;
    Handle record = form->record;
    if (field->table && (!definition || TableNumberOf(definition) != field->table)) {
        definition = GetTableDefinition(field->table);
        const TableContext* table = GetTableContext(field->table);
        record = table && (record || !form->tableDefinition) ? table->recordBuffer : 0;
    }
    print.Add(definition);
    print.Add(record);
    if (!definition || !record) return true;
    if (field->field >= 1 && field->field <= FieldCountOf(definition))
        print.Add(FieldDescriptorOf(definition, field->field)[kFieldType]);
    TypedValue value{};
    value.type = kUndefinedValue;
    // The value is the record's own, as the drawing takes it: not disposed.
    GetFieldValue(definition, record, field->field, &value);
    return print.Value(value);
}

bool FingerprintActive(Fingerprint& print, Handle object) {
    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    switch (active->kind) {
    case kEnterableVariableKind:
    case kVariableKind:
    case kButtonKind:
    case kDefaultButtonKind:
    case kRadioButtonKind:
    case kCheckBoxKind:
        break;
    default:
        return false;
    }
    if (active->header.hidden) return true;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    // The variable's own value, as the drawing takes it: not disposed.
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    print.Add(disabled);
    print.Add(modified);
    return print.Value(value);
}

// The parts of the subform areas a kept page holds: their header, footer
// and empty slots, drawn from the line form's objects without data. Areas
// that overlap are drawn one after the other whole, and are not kept.
bool FingerprintAreaBands(Fingerprint& print, const FormState* form, const Rect& visible) {
    std::vector<Rect> drawn;
    for (int16_t i = 1; i <= form->subformCount; ++i) {
        const SubformEntry* entry = FormSubformEntry(const_cast<FormState*>(form), i);
        if (!entry || !entry->areaObject) continue;
        const Rect area = AreaRect(form, *entry);
        Rect inside;
        if (!TbxSectRect(&area, &visible, &inside)) continue;
        for (const Rect& other : drawn) {
            Rect meet;
            if (TbxSectRect(&inside, &other, &meet)) return false;
        }
        drawn.push_back(inside);
        print.Add(i);
        print.Add(entry->areaObject);
        print.Add(entry->tableDefinition);
        print.Add(entry->headerHeight);
        print.Add(entry->lineHeight);
        print.Add(entry->footerHeight);
        print.Add(AreaTableBusy(*entry));
        // Drawn without data: the objects' records and what they hold.
        for (Handle object = entry->objects; object; object = FormObjectOf(object)->next)
            if (!FingerprintObjectRecord(print, object)) return false;
    }
    return true;
}

// The fingerprint of the page's drawing into `visible`, or false when the
// page holds an object whose drawing reads what the fingerprint does not.
bool PageFingerprint(const FormState* form, const Rect& visible, bool paintedOver, PageKey* key) {
    if (form->queryMode || form->listForm || form->displaySuspended || IsCurrentProcessPrinting()) return false;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return false;
    // Inside the offscreen bracket the port is the world, which stands for
    // the window and took its text and colours.
    GrafPtr window = MapOffscreenToWindowPort(port);
    Fingerprint print(*key);
    print.Add(form);
    print.Add(window);
    print.Add(visible);
    print.Add(form->formArea);
    print.Add(FormScroll[0]);
    print.Add(FormScroll[1]);
    if (const ProcessRecord* process = CurrentProcessRecord()) print.Add(process->drawingRect);
    print.Add(paintedOver);
    print.Add(form->entryObject);
    print.Add(form->tableDefinition);
    print.Add(form->record);
    print.Add(IsWindowActive(window));
    print.Add(GetSystemTextDirection());
    print.Add(reinterpret_cast<void*>(CurrentLook()));
    // Fonts, styles, pictures and strings the page draws come from resources:
    // any change to an open resource file draws the page again.
    print.Add(ResourceChangeCount());
    print.Add(port->txFont);
    print.Add(port->txSize);
    print.Add(port->txFace);
    RGBColor fore{}, back{};
    GetPortForeColor(port, &fore);
    GetPortBackColor(port, &back);
    print.Add(fore);
    print.Add(back);
    if (form->pageContainer) print.HandleBytes(form->pageContainer);
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        if (!FingerprintObjectRecord(print, object)) return false;
        const uint8_t type = FormObjectOf(object)->type;
        if (type == kFieldObjectType && !FingerprintField(print, object, form)) return false;
        if (type == kActiveObjectType && !FingerprintActive(print, object)) return false;
    }
    if (!FingerprintAreaBands(print, form, visible)) return false;
    return true;
}

struct RetainedPage {
    GWorldPtr world = nullptr;
    Rect bounds{};
    PageKey key;
    bool valid = false;
    // The fingerprint of the last page drawn: a page is kept when it is
    // drawn the same twice running, so that a page that changes at every
    // update never pays for the copy.
    PageKey lastDrawn;
    bool drawn = false;
    // The areas whose slots the kept pixels show as copies of the first.
    std::vector<CopiedSlots> copiedSlots;
};
RetainedPage gRetainedPage;

// The offscreen world's pixels, or null when the drawing goes to the window.
const BitMap* OffscreenPixels() {
    GWorldPtr world = GetOffscreenWorld();
    return world ? reinterpret_cast<const BitMap*>(TbxDeref(TbxGetGWorldPixMap(world))) : nullptr;
}

// Copies the page just drawn into the retained world, made or remade to
// the rectangle's size.
void RetainPage(const Rect& visible, const PageKey& key) {
    RetainedPage& kept = gRetainedPage;
    kept.valid = false;
    const BitMap* from = OffscreenPixels();
    if (!from) return;
    if (kept.world && !TbxEqualRect(&kept.bounds, &visible)) {
        TbxDisposeGWorld(kept.world);
        kept.world = nullptr;
    }
    GWorldPtr port = nullptr;
    GDHandle device = 0;
    TbxGetGWorld(&port, &device);
    if (!kept.world) {
        if (TbxNewGWorld(&kept.world, 32, &visible) != 0 || !kept.world) {
            kept.world = nullptr;
            return;
        }
        kept.bounds = visible;
    }
    if (!TbxLockPixels(TbxGetGWorldPixMap(kept.world))) return;
    // The kept world has no clip of its own (a region it would hold past
    // the last update): the copy is limited by the world's bounds alone.
    TbxSetGWorld(kept.world, 0);
    TbxCopyBits(from, &kept.world->portBits, &visible, &visible, kSrcCopy, 0);
    TbxSetGWorld(port, device);
    kept.key.CopyFrom(key);
    kept.copiedSlots = gCopiedSlots ? *gCopiedSlots : std::vector<CopiedSlots>{};
    kept.valid = true;
}

// Whether the kept page shows what drawing the page now would.
bool IsPageRetained(const Rect& visible, const PageKey& key) {
    const RetainedPage& kept = gRetainedPage;
    return kept.valid && kept.key == key && TbxEqualRect(&kept.bounds, &visible);
}

// Copies the kept page's `rect` into the current port (the window, or the
// buffer the areas are drawn in), all but `cut`. Into a port where the
// areas are drawn next, the port is left as drawing the page leaves it.
void CopyRetainedPage(const Rect& rect, const Rect& cut, bool asDrawn) {
    const RetainedPage& kept = gRetainedPage;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port || !kept.world) return;
    const BitMap* from = reinterpret_cast<const BitMap*>(TbxDeref(TbxGetGWorldPixMap(kept.world)));
    // Black on white: a copy in other colours would tint the pixels.
    static const RGBColor kBlack{0, 0, 0}, kWhite{65535, 65535, 65535};
    TbxRGBForeColor(&kBlack);
    TbxRGBBackColor(&kWhite);
    Handle clip = 0;
    if (!TbxEmptyRect(&cut)) {
        clip = TbxNewRgn();
        TbxGetClip(clip);
        Handle outside = TbxNewRgn();
        Handle hole = TbxNewRgn();
        TbxRectRgn(outside, &rect);
        TbxRectRgn(hole, &cut);
        TbxDiffRgn(outside, hole, outside);
        TbxSectRgn(outside, clip, outside);
        TbxSetClip(outside);
        TbxDisposeRgn(outside);
        TbxDisposeRgn(hole);
    }
    TbxCopyBits(from, &port->portBits, &rect, &rect, kSrcCopy, 0);
    if (clip) {
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
    }
    if (!asDrawn) return;
    TbxPenNormal();
    TbxTextMode(kSrcOr);
    ResetPortColors();
    TbxTextFont(1);
    TbxTextSize(12);
    TbxTextFace(0);
}

} // namespace

void ReleaseRetainedFormPage() {
    RetainedPage& kept = gRetainedPage;
    if (kept.world) TbxDisposeGWorld(kept.world);
    kept.world = nullptr;
    kept.bounds = Rect{};
    kept.valid = kept.drawn = false;
    // The keys' buffers stay for the next pages: only what they held goes.
    kept.key.Clear();
    kept.lastDrawn.Clear();
    kept.copiedSlots.clear();
}

Handle BuildControlsRegion(FormEventContext* context) {
    FormState* form = context->form;
    Handle region = TbxNewRgn();
    if (!form->window || !region) return region;
    Handle one = TbxNewRgn();
    for (Handle control = TbxWindowControlList(form->window); control;
         control = TbxDerefAs<ControlRecord>(control)->nextControl) {
        const ControlRecord* record = TbxDerefAs<ControlRecord>(control);
        if (!record->contrlVis || control == form->verticalScrollBar || control == form->horizontalScrollBar) continue;
        if (HasPageControl(form, control)) continue;
        TbxRectRgn(one, &record->contrlRect);
        TbxUnionRgn(region, one, region);
    }
    TbxDisposeRgn(one);
    return region;
}

void DrawSubformAreas(FormEventContext* context) {
    FormState* form = context->form;
    CopiedSlotsScope copied;
    Rect visible = ClipBounds();
    const Rect limit = form->listForm ? form->listBodyArea : form->formArea;
    if (!TbxSectRect(&visible, &limit, &visible)) return;
    // The page and every area land in one buffer, copied to the window once.
    // The page's objects, all but the native controls of other pages.
    Handle controls = BuildControlsRegion(context);
    SetDrawingRect(form->formArea);
    const bool paintedOver = PagePaintsWholeBackground(form, visible, controls);
    // Native controls of other pages cut the page's clip: such a page is
    // drawn every time.
    const Rect controlBounds = TbxRegionBounds(controls);
    // The page's key, in a buffer kept from update to update.
    static PageKey key;
    const bool retainable = TbxEmptyRect(&controlBounds) && PageFingerprint(form, visible, paintedOver, &key);
    // The areas over the page, each clipped to itself; `under` is where they
    // may draw.
    Rect under{0, 0, 0, 0};
    for (int16_t i = 1; i <= form->subformCount; ++i) {
        const SubformEntry* entry = FormSubformEntry(form, i);
        if (!entry || !entry->areaObject) continue;
        const Rect area = AreaRect(form, *entry);
        Rect inside;
        if (!TbxSectRect(&visible, &area, &inside)) continue;
        if (TbxEmptyRect(&under)) under = inside;
        else TbxUnionRect(&under, &inside, &under);
    }
    auto drawAreas = [&](AreaParts parts) {
        for (int16_t i = 1; i <= form->subformCount; ++i) {
            SubformEntry* entry = FormSubformEntry(form, i);
            if (!entry || !entry->areaObject) continue;
            Rect area = AreaRect(form, *entry);
            Rect inside;
            if (!TbxSectRect(&area, &visible, &inside)) continue;
            // Whatever the lines make current is put back afterwards.
            const int16_t related = RelatedTableOf(*entry);
            TableContext* table = related ? GetTableContext(related) : nullptr;
            const int32_t position = table ? table->position : 0;
            const int32_t record = table ? table->recordNumber : -1;
            ClipAndPort save;
            SaveClipAndPort(&save, &inside);
            DrawSubformAreaParts(i, false, context, parts);
            RestoreClipAndPort(&save);
            if (table && !form->displaySuspended && !TableTriggerRunning() && (table = GetTableContext(related))) {
                if (table->recordNumber != record || table->position != position) {
                    table->position = position;
                    if (record >= 0 || record == -3) LoadCurrentRecord(record, related, 1, 0);
                }
            }
        }
    };
    if (retainable && IsPageRetained(visible, key)) {
        // The kept page goes to the window as it is where no area draws; the
        // areas are drawn over their part of it in the buffer.
        TbxDisposeRgn(controls);
        ++gFormWindow.retainedPageCopies;
        copied.slots() = gRetainedPage.copiedSlots;
        CopyRetainedPage(visible, under, false);
        if (!TbxEmptyRect(&under)) {
            BeginPortOffscreenDrawingPaintedOver(&under);
            CopyRetainedPage(under, Rect{0, 0, 0, 0}, true);
            drawAreas(AreaParts::Lines);
            EndOffscreenDrawing();
        }
    } else {
        if (paintedOver)
            BeginPortOffscreenDrawingPaintedOver(&visible);
        else
            BeginPortOffscreenDrawing(&visible);
        Handle clip = TbxNewRgn();
        TbxRectRgn(clip, &visible);
        TbxDiffRgn(clip, controls, clip);
        ClipAndPort save;
        SaveClipAndPort(&save, &visible);
        TbxSetClip(clip);
        BeginPortOffscreenDrawing(&visible);
        if (form->queryMode)
            DrawFormObjectList(form->tableDefinition, form->queryCriteria, form->pageObjects, true);
        else
            DrawFormObjectsClipped(form->tableDefinition, form->record, form->pageObjects, true, false, form, false);
        EndOffscreenDrawing();
        RestoreClipAndPort(&save);
        TbxDisposeRgn(clip);
        TbxDisposeRgn(controls);
        // A kept page holds the areas' bands too: they are drawn before any
        // line.
        if (retainable) drawAreas(AreaParts::Static);
        RetainedPage& kept = gRetainedPage;
        if (retainable && kept.drawn && kept.lastDrawn == key) RetainPage(visible, key);
        else kept.valid = false;
        kept.drawn = retainable;
        kept.lastDrawn.Swap(key);
        drawAreas(retainable ? AreaParts::Lines : AreaParts::All);
        EndOffscreenDrawing();
    }
    // The area was drawn over its marker: it shows again, and stays noted.
    if (form->currentSubformArea && form->subformMarkerDrawn) {
        ToggleSubformMarker(context);
        form->subformMarkerDrawn = 1;
    }
}

void DrawSubformArea(int16_t entryIndex, bool erase, FormEventContext* context) {
    DrawSubformAreaParts(entryIndex, erase, context, AreaParts::All);
}

namespace {

void DrawSubformAreaParts(int16_t entryIndex, bool erase, FormEventContext* context, AreaParts parts) {
    const bool withStatic = parts != AreaParts::Lines, withLines = parts != AreaParts::Static;
    FormState* form = context->form;
    SubformEntry* entry = FormSubformEntry(form, entryIndex);
    if (!entry || !entry->areaObject) return;
    DrawingStateKeeper keeper;
    const uint8_t active = form->formActive;
    form->formActive = 0;
    if (form->displaySuspended) form->redrawAfterMethod = 1;
    // The cache replays its lines while the area shows what it showed when
    // the cache was filled; anything else starts a new one.
    RecordListState& lists = *CurrentRecordListState();
    const Handle savedCache = lists.CurrentCache;
    const int16_t lineCount = withLines ? LineCountOf(form, *entry) : 0;
    bool replay = false, useCache = false;
    if (withLines) {
        replay = entry->lineCache && !IsLineValueCacheFilling(entry->lineCache) && entry->lastLineCount == lineCount &&
                 entry->savedLineRecord == Handle(uint32_t(entry->firstVisibleLine) + 1);
        if (form->displaySuspended || TableTriggerRunning()) {
            if (entry->lineCache) ClearLineValueCache(entry->lineCache);
            replay = false;
        } else if (!replay) {
            if (entry->lineCache) DisposeLineValueCaches(entry->lineCache);
            entry->lineCache = NewLineValueCache();
        }
        if (replay) RewindLineValueCache(entry->lineCache);
        useCache = entry->lineCache && !form->displaySuspended && !TableTriggerRunning();
        lists.CurrentCache = useCache ? entry->lineCache : 0;
    }

    const Rect area = AreaRect(form, *entry);
    const Rect lines = LinesRect(form, *entry);
    if (erase && withStatic) TbxEraseRect(&area);
    const int16_t related = RelatedTableOf(*entry);
    if (withStatic && !AreaTableBusy(*entry)) {
        // Header and footer bands (the line form's coordinates: header from 0).
        Rect header{area.top, area.left, int16_t(area.top + entry->headerHeight), area.right};
        DrawBand(entry->tableDefinition, 0, entry->objects, header, 0, false, form);
        Rect footer{int16_t(area.bottom - entry->footerHeight), area.left, area.bottom, area.right};
        DrawBand(entry->tableDefinition, 0, entry->objects, footer, int16_t(entry->headerHeight + entry->lineHeight),
                 false, form);
    }
    // Every slot first shows the empty line: drawn once, copied when the
    // first slot is entirely visible.
    if (entry->lineHeight > 0 && lines.bottom > lines.top) {
        const bool whole = withStatic && FirstSlotWhole(*entry, lines);
        // One offscreen bracket for the slots and the lines: the copies and
        // the lines land on the empty line before the window sees them.
        BeginPortOffscreenDrawing(&lines);
        Rect copied{0, 0, 0, 0};
        if (withStatic) {
            copied = DrawEmptySlots(*entry, lines, whole, form);
            if (parts == AreaParts::Static && !TbxEmptyRect(&copied)) NoteCopiedSlots(entryIndex, *entry, lines, copied);
        } else {
            copied = CopiedPart(entryIndex, *entry, lines);
        }
        // The template is read from the first slot, which must be a whole
        // part of the copies; a drawing recorded gets every call instead.
        const bool copies = Inside(FirstSlot(*entry, lines), copied) && OnlyPixelsDrawn();
        if (withLines) {
            // Over slots that copy the empty line, a value need not erase
            // what the copy painted; the port's clip, which each value sets
            // to its own rectangle, comes back once after the lines.
            const LineTemplateColors noted = copies ? NoteAreaTemplate(*entry, lines) : LineTemplateColors{};
            LinePass pass;
            pass.noted = copies ? &noted : nullptr;
            pass.copied = copied;
            // A picture or drawing log being recorded gets every clip the
            // lines set, as they set it.
            if (OnlyPixelsDrawn()) {
                pass.clip = TbxNewRgn();
                if (pass.clip) TbxGetClip(pass.clip);
            }
            // The lines with their records, from the first visible one.
            entry->lastLineCount = lineCount;
            if (useCache && !replay) {
                NewLineValueTable(entry->lineCache);
            } else if (replay) {
                NextLineValueTableRound(entry->lineCache);
            }
            for (int16_t line = int16_t(entry->firstVisibleLine + 1); line <= lineCount; ++line) {
                const Rect r = LineRect(lines, *entry, line);
                if (r.top >= lines.bottom) break;
                DrawSubformLineIn(entryIndex, line, context, &pass);
                entry = FormSubformEntry(form, entryIndex);
                if (!entry) break;
            }
            pass.PutClipBack();
            if (pass.clip) TbxDisposeRgn(pass.clip);
            if (entry && useCache && !replay) {
                // The cache now holds the lines shown: the next drawing of the
                // same lines replays it.
                entry->savedLineRecord = Handle(uint32_t(entry->firstVisibleLine) + 1);
                RewindLineValueCache(entry->lineCache);
            }
            if (entry && !related && SubtableFieldOf(*entry) && !replay) entry->lineRecord = 0;
        }
        EndOffscreenDrawing();
    }
    lists.CurrentCache = savedCache;
    form->formActive = active;
}

} // namespace

void DrawSubformLine(int16_t entryIndex, int16_t line, FormEventContext* context) {
    LinePass pass;
    DrawSubformLineIn(entryIndex, line, context, &pass);
}

namespace {

void DrawSubformLineIn(int16_t entryIndex, int16_t line, FormEventContext* context, LinePass* pass) {
    FormState* form = context->form;
    SubformEntry* entry = FormSubformEntry(form, entryIndex);
    if (!entry || entry->lineHeight <= 0) return;
    const Rect lines = LinesRect(form, *entry);
    const Rect r = LineRect(lines, *entry, line);
    if (!Meets(r, form->formArea) || r.bottom <= r.top) return;
    const Handle cache = entry->lineCache && CurrentRecordListState()->CurrentCache == entry->lineCache
                             ? entry->lineCache
                             : Handle(0);
    const bool replaying = cache && !IsLineValueCacheFilling(cache);
    const int16_t related = RelatedTableOf(*entry);
    Handle definition = entry->tableDefinition;
    Handle record = 0;
    if (!replaying) {
        // Loading the record and running the methods see the port as the
        // line's caller left it.
        pass->PutClipBack();
        // The line's record becomes current.
        ++gFormWindow.lineLoads;
        if (related) {
            TableContext* table = GetTableContext(related);
            if (table && line - 1 < table->count) {
                table->position = line - 1;
                LoadCurrentRecord(GetSelectedRecordNumber(line - 1, related), related, 1, 0);
                table = GetTableContext(related);
                record = table && table->recordNumber >= 0 ? table->recordBuffer : 0;
            }
        } else if (int16_t field = SubtableFieldOf(*entry)) {
            record = form->record ? GetNthSubrecord(form->tableDefinition, form->record, field, int16_t(line - 1)) : 0;
        }
        if (record) {
            ClearRelatedFieldFlags(definition, record, context);
            entry = FormSubformEntry(form, entryIndex);
            entry->lineRecord = record;
            if (related)
                if (const TableContext* table = GetTableContext(related)) entry->editedRecord = table->recordNumber;
            if (entry->tableMethod || entry->formMethod) {
                ++gFormWindow.lineMethodRuns;
                const uint8_t savedMethodFlag = form->subformLineMethod;
                form->subformLineMethod = 1;
                PrepareFormForMethod(false, context);
                ++gLineMethodDepth;
                CallFormObjectMethod(definition, record, 0, entryIndex, line, 0, 8, context);
                --gLineMethodDepth;
                form->subformLineMethod = savedMethodFlag;
                // The window is being drawn: the refresh notes, it does not redraw.
                const uint8_t redraw = form->redrawAfterMethod;
                form->redrawAfterMethod = 0;
                RefreshFormAfterMethod(false, context);
                form->redrawAfterMethod = redraw;
                entry = FormSubformEntry(form, entryIndex);
                if (!entry) return;
            }
        }
    }
    ++gFormWindow.linesDrawn;
    // The line's values (from the cache, or recorded into it), offscreen.
    RecordListState& lists = *CurrentRecordListState();
    const Rect savedBand = lists.Band;
    lists.Band = r;
    const int16_t savedScroll[2] = {FormScroll[0], FormScroll[1]};
    FormScroll[0] = int16_t(entry->headerHeight - r.top);
    FormScroll[1] = int16_t(-r.left);
    SetDrawingRect(r);
    BeginPortOffscreenDrawing(&r);
    // The line draws each value clipped to the value's rectangle within the
    // band (the line's rectangle) and gives the port its clip back after:
    // no clip of the line's own is needed around it.
    if (cache && !replaying) NewLineValueTable(cache);
    if (replaying || record) {
        const LineTemplateColors* noted = pass->noted && Inside(r, pass->copied) ? pass->noted : nullptr;
        if (noted) ++gFormWindow.linesOverCopies;
        DrawRecordLine(definition, record, entry->objects, cache, noted, pass->clip != 0);
        pass->clipMoved = pass->clip != 0;
    }
    if (replaying) NextLineValueTableRound(cache);
    EndOffscreenDrawing();
    FormScroll[0] = savedScroll[0];
    FormScroll[1] = savedScroll[1];
    lists.Band = savedBand;
    const auto* area = FormObjectAs<SubformObjectRecord>(entry->areaObject);
    if (line == entry->selectedLine && (area->option & 16)) {
        pass->PutClipBack();
        TbxInvertRect(&r);
    }
    if (related && !replaying && record) {
        entry->editedRecord = -1;
        entry->lineRecord = 0;
    }
}

} // namespace

void ToggleSubformMarker(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->currentSubformArea) return;
    Rect area = FormObjectOf(form->currentSubformArea)->rect;
    TbxOffsetRect(&area, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    const Rect square{area.top, int16_t(area.left - 16), int16_t(area.top + 32), int16_t(area.left + 16)};
    if (!Meets(square, form->formArea)) return;
    Handle icon = TbxGetResource(MakeFourCharCode("ICON"), kSubformMarkerIcon);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!icon || !port || TbxGetHandleSize(icon) < 128) return;
    uint8_t state = TbxHGetState(icon);
    TbxLockHandle(icon);
    BitMap bits{reinterpret_cast<Ptr>(TbxDeref(icon)), 4, Rect{0, 0, 32, 32}};
    const Rect source{0, 0, 32, 32};
    TbxCopyBits(&bits, &port->portBits, &source, &square, kSrcXor, 0);
    TbxHSetState(icon, state);
    form->subformMarkerDrawn = form->subformMarkerDrawn ? 0 : 1;
}

void DrawEntryFocus(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->focusDrawn || !form->entryObject) return;
    const FormObjectRecord* header = FormObjectOf(form->entryObject);
    if (header->type == kActiveObjectType) {
        switch (FormObjectAs<ActiveObjectRecord>(form->entryObject)->kind) {
        case kButtonKind:
        case kDefaultButtonKind:
        case kCheckBoxKind:
        case kRadioButtonKind:
        case 21:
        case 26:
        case 29:
            return;
        default:
            break;
        }
    }
    if (header->type == kActiveObjectType &&
        FormObjectAs<ActiveObjectRecord>(form->entryObject)->kind == kHierarchicalListKind) {
        // A list with the focus is framed in gray, exclusive-or, while its
        // window is the active one: drawing it again takes it away.
        if (!form->listHasFocus || !reinterpret_cast<const WindowRecord*>(form->window)->hilited) return;
        Rect frame = header->rect;
        TbxOffsetRect(&frame, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
        TbxInsetRect(&frame, -3, -3);
        static const Pattern kGray{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
        TbxPenNormal();
        TbxPenSize(2, 2);
        TbxPenMode(kPatXor);
        TbxPenPat(&kGray);
        TbxFrameRect(&frame);
        TbxPenNormal();
        return;
    }
    if (form->entryText) {
        // The entry text is drawn again over its erased rectangle.
        TERec* te = TbxDerefAs<TERec>(form->entryText);
        Rect view = te->viewRect;
        TbxEraseRect(&view);
        TbxTEUpdate(&view, form->entryText);
        return;
    }
    if (form->parkedEntryText) return;
    if (header->type == kFieldObjectType && form->tableDefinition) {
        const int16_t field = FormObjectAs<FieldObjectRecord>(form->entryObject)->field;
        if (field >= 1 && field <= FieldCountOf(form->tableDefinition) &&
            FieldDescriptorOf(form->tableDefinition, field)[kFieldType] == kFieldBoolean)
            return;
    }
    Rect r = header->rect;
    TbxOffsetRect(&r, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
    TbxInvertRect(&r);
}

void DrawFormControls(FormEventContext* context) {
    FormState* form = context->form;
    auto draw = [](Handle control) {
        if (control && TbxIsControl(control) && TbxDerefAs<ControlRecord>(control)->contrlVis) TbxDraw1Control(control);
    };
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        if (FormObjectOf(object)->hidden) continue;
        if (FormObjectOf(object)->type == kFieldObjectType)
            draw(Handle(uint32_t(FormObjectAs<FieldObjectRecord>(object)->scrollBar)));
        else if (FormObjectOf(object)->type == kActiveObjectType &&
                 (FormObjectAs<ActiveObjectRecord>(object)->kind == kEnterableVariableKind ||
                  FormObjectAs<ActiveObjectRecord>(object)->kind == kVariableKind))
            draw(Handle(uint32_t(FormObjectAs<ActiveObjectRecord>(object)->longs[0])));
    }
    for (int16_t i = 1; i <= form->subformCount; ++i)
        if (SubformEntry* entry = FormSubformEntry(form, i)) draw(entry->scrollBar);
    RedrawPageControls(form, form->currentPage);
    draw(form->verticalScrollBar);
    draw(form->horizontalScrollBar);
}

void DrawInfoBand(FormEventContext* context) {
    FormState* form = context->form;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!form->infoBand || !port) return;
    const Rect whole = port->portRect;
    const Rect band{whole.top, whole.left, int16_t(whole.top + kInfoBandHeight), whole.right};
    TbxClipRect(&band);
    TbxEraseRect(&band);
    TbxPenNormal();
    TbxMoveTo(band.left, int16_t(band.bottom - 1));
    TbxLineTo(int16_t(band.right - (form->scrollBars ? 16 : 1)), int16_t(band.bottom - 1));
    const Rect frame{int16_t(band.top + 5), int16_t(band.left + 5), int16_t(band.top + 37), int16_t(band.left + 37)};
    if (Handle picture = GetLibraryPictureHandle(-kInfoBandPicture, nullptr)) {
        TbxDrawPicture(picture, &frame);
        ReleaseLibraryPictureHandle(-kInfoBandPicture, picture);
    }
    const int16_t savedFile = CurrentResourceFile();
    TbxTextFont(1);
    TbxTextSize(9);
    auto line = [&](int16_t y, int16_t label, const uint8_t* bold) {
        uint8_t text[256];
        GetIndexedString(text, kInfoBandLabels, label);
        TbxTextFace(0);
        TbxMoveTo(int16_t(band.left + 45), int16_t(band.top + y));
        TbxDrawString(text);
        if (bold && bold[0]) {
            TbxTextFace(1);
            TbxDrawString(bold);
        }
    };
    // A 'vers' resource: five bytes of numbers, a region code, then the
    // short version text.
    auto shortVersion = [](Handle vers, uint8_t* out) {
        out[0] = 0;
        if (!vers || TbxGetHandleSize(vers) < 7) return;
        const uint8_t* bytes = TbxDeref(vers);
        const uint8_t n = std::min<uint8_t>(bytes[6], uint8_t(TbxGetHandleSize(vers) - 7));
        out[0] = n;
        std::memcpy(out + 1, bytes + 7, n);
    };
    uint8_t text[256];
    shortVersion(TbxGet1Resource(MakeFourCharCode("vers"), 2), text);
    line(10, 1, text);
    text[0] = 0;
    Handle version = GetResource(MakeFourCharCode("XXQZ"), 256, 0);
    if (!version) version = TbxGetResource(MakeFourCharCode("XXQZ"), 256);
    if (version) {
        const uint8_t* bytes = TbxDeref(version);
        const int32_t size = TbxGetHandleSize(version);
        if (size > 0) {
            text[0] = uint8_t(std::min<int32_t>(bytes[0], size - 1));
            std::memcpy(text + 1, bytes + 1, text[0]);
        }
    }
    line(26, 2, text);
    UseResourceFile(0);
    shortVersion(TbxGetResource(MakeFourCharCode("vers"), 1), text);
    UseResourceFile(savedFile);
    if (text[0]) line(42, 4, text);
    line(58, 3, nullptr);
    TbxTextFace(0);
    TbxTextSize(12);
    TbxClipRect(&whole);
}

namespace {

// The form in use a window of the running process shows: a window of its
// language window levels, or its default window.
FormState* FormOfProcessWindow(WindowPtr window) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || !window) return nullptr;
    if (const int16_t level = FindProcessWindowLevel(window))
        return static_cast<FormState*>(TbxDerefAs<WindowLevelEntry>(process->windowLevels)[level - 1].formState);
    if (window == process->mainWindow) return static_cast<FormState*>(process->defaultFormContext);
    return nullptr;
}

// An update for a window other than the form's: the clipboard window draws
// itself, a form of the process draws its own window (or notes the update
// until it is active), any other window gets an empty update.
void UpdateOtherWindow(WindowPtr other, FormState* form, ToolboxEvent* event) {
    if (!other) return;
    if (other == ClipboardWindow) {
        DrawClipboardWindow();
        return;
    }
    FormState* owner = FormOfProcessWindow(other);
    if (owner && owner != form && owner->window == other) {
        if (owner->formActive) {
            ToolboxEvent copy = *event;
            DispatchFormEvent(owner, &copy);
        } else {
            owner->updatePending = 1;
        }
        return;
    }
    TbxBeginUpdate(other);
    TbxEndUpdate(other);
}

// The strip below a list form's lines, where no palette takes it: erased,
// so nothing of a form shown before in the window stays there, with the
// form's objects past its detail band (the detail marker at the strip's
// top).
void DrawAreaBelowList(FormState* form) {
    if (form->buttonPalette) return;
    Rect area = form->listBodyArea;
    const Rect clip = ClipBounds();
    if (!TbxSectRect(&area, &clip, &area)) return;
    TbxEraseRect(&area);
    if (!form->pageObjects) return;
    ClipAndPort save;
    SaveClipAndPort(&save, &area);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    const int16_t h = port->portRect.left, v = port->portRect.top;
    const int16_t shift = int16_t(form->listDetailMarker - form->listBodyArea.top);
    TbxSetOrigin(h, int16_t(v + shift));
    Rect shifted = area;
    TbxOffsetRect(&shifted, 0, shift);
    TbxClipRect(&shifted);
    BeginPortOffscreenDrawing(&shifted);
    DrawFormObjectsClipped(form->tableDefinition, form->record, form->pageObjects, true, false, form, false);
    EndOffscreenDrawing();
    TbxSetOrigin(h, v);
    RestoreClipAndPort(&save);
}

} // namespace

bool CurrentProcessOwnsFrontWindow() {
    const int16_t front = gScheduler.frontProcess;
    return (front < 0 ? int16_t(-front) : front) == CurrentProcessNumber;
}

void ReleasePageHierLists(Handle objects) {
    for (Handle object = objects; object; object = FormObjectOf(object)->next) {
        if (FormObjectOf(object)->type != kActiveObjectType) continue;
        const uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
        if (kind != kTabControlKind && kind != kHierarchicalListKind && kind != kHierarchicalListKind + 1) continue;
        if (HierList* list = SyncObjectVariable(object)) DetachHierListIfLive(list);
    }
}

void UpdateFormWindow(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("UpdateFormWindow", form);
    WindowPtr window = form->window;
    if (!window) return;
    const uint32_t named = context->event ? uint32_t(context->event->message) : 0;
    if (named && named != TbxWindowReference(window)) {
        UpdateOtherWindow(TbxWindowFromReference(named), form, context->event);
        return;
    }
    // A minimised window shows its icon, drawn in an update of its own.
    if (DrawWindowIcon(window, form->windowIcon)) return;
    DrawingStateKeeper keeper;
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    TbxSetPort(window);
    const uint8_t active = form->formActive;
    form->formActive = 0;
    TbxBeginUpdate(window);
    TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
    TbxClipRect(&form->windowRect);
    SetDrawingRect(form->formArea);
    FormScroll[0] = form->verticalOffset;
    FormScroll[1] = form->horizontalOffset;
    SyncFormRecordBuffer(form);
    if (form->listForm) {
        RecordListState& lists = *CurrentRecordListState();
        const Handle savedCache = lists.CurrentCache;
        if (form->displaySuspended || TableTriggerRunning()) {
            if (form->listLineCache) ClearLineValueCache(form->listLineCache);
        } else if (!form->listLineCache) {
            form->listLineCache = NewLineValueCache();
        }
        lists.CurrentCache = form->listLineCache;
        RedrawRecordList(int16_t(form->tableNumber), &form->formArea, true, false);
        if (form->listLineCache && IsLineValueCacheFilling(form->listLineCache))
            RewindLineValueCache(form->listLineCache);
        lists.CurrentCache = savedCache;
        DrawAreaBelowList(form);
    } else {
        if (Meets(form->formArea, TbxRegionBounds(window->visRgn))) DrawSubformAreas(context);
        TbxClipRect(&form->formArea);
        DrawEntryFocus(context);
        TbxClipRect(&form->windowRect);
        if (!form->scrollBars && form->windowRect.bottom > form->formArea.bottom) {
            Rect strip{form->formArea.bottom, form->windowRect.left, form->windowRect.bottom, form->windowRect.right};
            TbxEraseRect(&strip);
        }
    }
    DrawFormControls(context);
    DrawInfoBand(context);
    TbxClipRect(&window->portRect);
    if (form->scrollBars) DrawGrowIcon();
    TbxEndUpdate(window);
    form->updatePending = 0;
    form->formActive = active;
    TbxSetPort(savedPort);
}

void RedrawFormWindow(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->window) return;
    MoveNativeControls(context);
    UpdateFormScrollPosition(form);
    DrawingStateKeeper keeper;
    TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
    TbxClipRect(&form->windowRect);
    SetDrawingRect(form->formArea);
    FormScroll[0] = form->verticalOffset;
    FormScroll[1] = form->horizontalOffset;
    if (form->listForm) {
        RedrawRecordList(int16_t(form->tableNumber), &form->formArea, true, false);
        DrawAreaBelowList(form);
    } else {
        DrawSubformAreas(context);
        TbxClipRect(&form->formArea);
        DrawEntryFocus(context);
        TbxClipRect(&form->windowRect);
    }
    DrawFormControls(context);
    DrawInfoBand(context);
}

void CopyVisibleRegion(GrafPtr port, Handle region) {
    if (!port || !region) return;
    if (port->visRgn) TbxCopyRgn(port->visRgn, region);
    else TbxRectRgn(region, &port->portRect);
}

void ClipToSubformEntry(int16_t entryIndex, FormEventContext* context) {
    FormState* form = context->form;
    if (entryIndex == 0) {
        FormScroll[0] = form->verticalOffset;
        FormScroll[1] = form->horizontalOffset;
        if (!form->listForm) TbxClipRect(&form->formArea);
        return;
    }
    SubformEntry* entry = FormSubformEntry(form, entryIndex);
    if (!entry || !entry->areaObject || entry->selectedLine < 1) return;
    const Rect line = LineRect(LinesRect(form, *entry), *entry, entry->selectedLine);
    FormScroll[0] = int16_t(entry->headerHeight - line.top);
    FormScroll[1] = int16_t(-line.left);
    Rect clip;
    if (!TbxSectRect(&line, &form->formArea, &clip)) clip = Rect{0, 0, 0, 0};
    TbxClipRect(&clip);
}

namespace {
Handle gSavedSubformClip = 0;
} // namespace

void SaveClipToSubformArea(FormEventContext* context) {
    FormState* form = context->form;
    if (!gSavedSubformClip) gSavedSubformClip = TbxNewRgn();
    TbxGetClip(gSavedSubformClip);
    Rect clip = form->formArea;
    if (form->currentSubformArea) {
        Rect area = FormObjectOf(form->currentSubformArea)->rect;
        TbxOffsetRect(&area, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
        if (!TbxSectRect(&area, &form->formArea, &clip)) clip = Rect{0, 0, 0, 0};
    }
    TbxClipRect(&clip);
}

void RestoreSavedClip(FormEventContext*) {
    if (!gSavedSubformClip) return;
    TbxSetClip(gSavedSubformClip);
    TbxDisposeRgn(gSavedSubformClip);
    gSavedSubformClip = 0;
}

void SendEventToForm(ToolboxEvent* event, FormState* form) {
    if (!event || !form) return;
    if (event->kind == kFormUpdate && !form->formActive) {
        // The whole window is drawn once the form is active again. The
        // window's update is taken now: left standing, the scheduler would
        // hand it back to the process at every slice of a long form method
        // (its first display, say), and the method would never go on.
        form->updatePending = 1;
        if (form->window && event->message == TbxWindowReference(form->window)) {
            // Validated, not drawn: the window is not yet what its picture
            // should show.
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            TbxSetPort(form->window);
            TbxValidRect(&form->window->portRect);
            TbxSetPort(saved);
        }
        return;
    }
    DialogContextSave save{};
    if (form->dialogContext) EnterDialogContext(form->dialogContext, &save);
    DispatchFormEvent(form, event);
    if (form->dialogContext) LeaveDialogContext(form->dialogContext, &save);
}

void SendUpdateToForm(WindowPtr window, FormState* form) {
    ToolboxEvent event{};
    event.kind = kFormUpdate;
    event.message = window ? TbxWindowReference(window) : 0;
    SendEventToForm(&event, form);
}

void ReleasePrintJobUnlessPrinting(FormState* form) {
    if (form && !form->printJobKept) EndPrintJobIfOwner();
}
