// The subform entries of the page a form shows: one per subform area whose
// table reference names a subtable field of the form's table or a related
// table the user may read, with the line form's markers clamped to the area
// so that a damaged stored form never gives a line of no height or a header
// taller than the area.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/Bits.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bits of a subform area's option word.
constexpr int16_t kAreaHidesFocus = 0x400;
constexpr int16_t kAreaLinesEnterable = 0x800;
// The two 16s are unrelated: this one is a width in pixels, the next is the Toolbox's scroll bar
// control type.
constexpr int16_t kAreaScrollBarWidth = 16;
constexpr int16_t kAreaScrollBarProc = 16;

// Adds one 4-byte handle to the end of the list. Success is judged by reading the size back, and
// on false nothing was added, so the caller must not raise its count.
bool AppendHandle(Handle list, Handle item) {
    int32_t size = TbxGetHandleSize(list);
    TbxSetHandleSize(list, size + 4);
    if (TbxGetHandleSize(list) != size + 4) return false;
    std::memcpy(TbxDeref(list) + size, &item, 4);
    return true;
}

// Subform areas do not nest: the line form's own areas show nothing.
void ClearInnerSubforms(Handle form) {
    // A form that is a plain chain of objects, without a form record at its head, is left as it
    // is.
    if (!form || FormObjectOf(form)->type != kFormRecordType) return;
    const FormRecord* record = FormObjectAs<FormRecord>(form);
    // Page 0 and lastPage both count as pages. A table reference of 0 is what makes
    // BuildSubformEntries pass over an area.
    for (int16_t page = 0; page <= record->lastPage; ++page)
        for (Handle object = FormObjectAs<FormRecord>(form)->pages[page].first; object;
             object = FormObjectOf(object)->next)
            if (FormObjectOf(object)->type == kSubformObjectType)
                FormObjectAs<SubformObjectRecord>(object)->tableReference = 0;
}

// The area's line markers, clamped to the area's height.
void ClampMarkers(SubformEntry* entry, const FormListEntryInfo& info, int16_t areaHeight) {
    // The markers are offsets from the top of the form, so heights are their differences: markers
    // 20, 35 and 45 give a header of 20, a line of 15 and a footer of 10.
    int32_t header = std::max<int32_t>(info.headerMarker, 0);
    int32_t line = std::max<int32_t>(int32_t(info.detailMarker) - info.headerMarker, 1);
    int32_t footer = std::max<int32_t>(int32_t(info.breakMarker) - info.detailMarker, 0);
    header = std::max<int32_t>(std::min<int32_t>(header, int32_t(areaHeight) - 5), 0);
    footer = std::max<int32_t>(std::min<int32_t>(footer, int32_t(areaHeight) - header - 5), 0);
    line = std::max<int32_t>(std::min<int32_t>(line, int32_t(areaHeight) - header - footer), 1);
    entry->headerHeight = int16_t(header);
    entry->lineHeight = int16_t(line);
    entry->footerHeight = int16_t(footer);
}

} // namespace

namespace {

// The first subrecord of the field's chain (null none).
Handle FirstSubrecord(Handle definition, Handle record, int16_t field) {
    // The field has to be a subtable field before its value may be read as a handle.
    if (!definition || !record || !SubtableOfField(definition, field)) return 0;
    TypedValue value{};
    GetFieldValue(definition, record, field, &value);
    return ReadValueField<Handle>(reinterpret_cast<uint8_t*>(&value), 2);
}

Handle NextSubrecord(Handle sub) { return TbxDerefAs<RecordBuffer>(sub)->nextSubrecord; }

} // namespace

// Sets the bar's maximum to the number of lines that do not fit. An area 100 high with header 10,
// footer 10 and lines of 16 shows 5 lines, so 20 lines give a maximum of 15; when the lines fit,
// it is 0.
void SetSubformScrollMaximum(SubformEntry* entry, int32_t count) {
    if (!entry || !entry->scrollBar) return;
    int32_t visible = 0;
    // With no area or no line height nothing counts as visible and the division is skipped.
    if (entry->areaObject && entry->lineHeight > 0) {
        const Rect& r = FormObjectOf(entry->areaObject)->rect;
        visible = std::max(0, (r.bottom - r.top - entry->headerHeight - entry->footerHeight) / entry->lineHeight);
    }
    TbxSetControlMaximum(entry->scrollBar, int16_t(std::clamp<int32_t>(count - visible, 0, 32767)));
}

// Walks the field's whole chain on every call. It stops at 32767 so that the 16-bit count cannot
// overflow.
int16_t CountSubrecords(Handle definition, Handle record, int16_t field) {
    int16_t count = 0;
    for (Handle sub = FirstSubrecord(definition, record, field); sub && count < 32767; sub = NextSubrecord(sub))
        ++count;
    return count;
}

// Counts n from 0 and gives null for a negative n or one past the end of the chain.
Handle GetNthSubrecord(Handle definition, Handle record, int16_t field, int16_t n) {
    if (n < 0) return 0;
    Handle sub = FirstSubrecord(definition, record, field);
    for (int16_t i = 0; sub && i < n; ++i) sub = NextSubrecord(sub);
    return sub;
}

// Gives the subrecord's position from 0, compared by handle. A subrecord that is not found gives
// the length of the chain, not -1, and ContainsSubrecord builds on that.
int16_t FindSubrecordIndex(Handle definition, Handle record, int16_t field, Handle subrecord) {
    int16_t index = 0;
    for (Handle sub = FirstSubrecord(definition, record, field); sub && index < 32767; sub = NextSubrecord(sub)) {
        if (sub == subrecord) return index;
        ++index;
    }
    return index;
}

bool ContainsSubrecord(Handle definition, Handle record, int16_t field, Handle subrecord) {
    if (!subrecord) return false;
    // In a chain of 3, the last subrecord gives 2 < 3, while a missing one gives 3 < 3 and so
    // false.
    return FindSubrecordIndex(definition, record, field, subrecord) < CountSubrecords(definition, record, field);
}

// Entries are numbered from 1, and index 0 gives null, which lets callers pass the result of
// FindFormObjectEntryIndex straight in. The pointer leads into the handle's block, so fetch it
// again after a call that may resize the entries or run a method.
SubformEntry* FormSubformEntry(FormState* form, int16_t index) {
    if (!form || index < 1 || index > form->subformCount || !form->subformEntries) return nullptr;
    // The count alone is not relied on: the block must really reach to the end of this entry.
    if (TbxGetHandleSize(form->subformEntries) < int32_t(index * sizeof(SubformEntry))) return nullptr;
    return TbxDerefAs<SubformEntry>(form->subformEntries) + (index - 1);
}

// Gives the entry's number from 1, or 0 when the object is not a subform area with an entry on
// this page.
int16_t FindFormObjectEntryIndex(Handle object, FormState* form) {
    for (int16_t index = 1; form && index <= form->subformCount; ++index) {
        const SubformEntry* entry = FormSubformEntry(form, index);
        if (!entry) break;
        if (entry->areaObject == object) return index;
    }
    return 0;
}

// Works from the general to the particular: first the form's own table and record, then the
// related table of the subform entry, then the field object's own table. Definition and record
// stay as the caller passed them unless the last step applies. The form must not be null.
void GetObjectTableContext(Handle definition, Handle record, Handle object, Handle* outDefinition, Handle* outRecord,
                           int16_t entryIndex, int32_t* outRecordNumber, int16_t* outTable, FormState* form) {
    *outDefinition = definition;
    *outRecord = record;
    *outTable = int16_t(form->tableNumber);
    *outRecordNumber = form->recordNumber;
    if (const SubformEntry* entry = FormSubformEntry(form, entryIndex)) {
        // A negative reference is a related table, so -4 means table 4. A positive one is a
        // subtable field, whose lines belong to the form's own record, so the form's table and
        // record number stand.
        int16_t reference = FormObjectAs<SubformObjectRecord>(entry->areaObject)->tableReference;
        if (reference < 0) {
            *outTable = int16_t(-reference);
            const TableContext* related = GetTableContext(*outTable);
            *outRecordNumber = related ? related->recordNumber : -1;
        }
    }
    if (!object || FormObjectOf(object)->type != kFieldObjectType) return;
    int16_t other = FormObjectAs<FieldObjectRecord>(object)->table;
    // A field with table 0 belongs to the table already worked out above.
    if (other == 0) return;
    // A table without a context gives record number -1 and a null record, so callers have to be
    // ready for a definition without a record.
    const TableContext* context = GetTableContext(other);
    *outTable = other;
    *outRecordNumber = context ? context->recordNumber : -1;
    *outDefinition = GetTableDefinition(other);
    *outRecord = context && context->loaded ? context->recordBuffer : 0;
}

namespace {

// A field object whose entry attributes ask for a vertical scroll bar
// beside it (byte 7 of the attributes, set by the form editor's scroll bar
// flag); only text fields show one.
bool AttributesAskForScrollBar(Handle attributes) {
    // The size is tested first because an attribute block may be shorter than 8 bytes.
    return attributes && TbxGetHandleSize(attributes) >= 8 && TbxDeref(attributes)[7] != 0;
}

// The lines of a text laid out in the rectangle, font, size and style that
// do not fit in it (0 for an empty text).
int16_t TextLinesBeyond(const Rect& rect, int16_t font, int16_t size, int16_t face, Handle text) {
    const int32_t length = text ? TbxGetHandleSize(text) : 0;
    if (length <= 0) return 0;
    // A temporary text edit record does the line breaking. It exists just for this measurement and
    // is disposed before returning.
    TEHandle te = TbxTENew(&rect, &rect);
    if (!te) return 0;
    TERec* r = TbxDerefAs<TERec>(te);
    // The font, size and style go in before the text, since they decide where the lines break.
    r->txFont = font;
    r->txSize = size;
    r->txFace = face;
    // The text is copied out of its handle, so the call works on bytes that stay put, and is cut
    // at kTEMaxLength.
    std::vector<uint8_t> bytes(size_t(std::min<int32_t>(length, kTEMaxLength)));
    std::memcpy(bytes.data(), TbxDeref(text), bytes.size());
    TbxTESetText(bytes.data(), int32_t(bytes.size()), te);
    // Dereferenced again, because setting the text may have moved the record.
    const TERec* laid = TbxDerefAs<TERec>(te);
    const int32_t lineHeight = std::max<int32_t>(laid->lineHeight, 1);
    // Whole lines are counted: a rectangle 50 high with lines of 12 fits 4, so a text of 7 lines
    // has 3 beyond it.
    const int32_t fitting = (rect.bottom - rect.top) / lineHeight;
    const int16_t beyond = int16_t(std::clamp<int32_t>(laid->nLines - fitting, 0, 32767));
    TbxTEDispose(te);
    return beyond;
}

} // namespace

// The result carries two answers: -1 means the object gets no scroll bar, while 0 or more means it
// gets one with that maximum. BuildSubformEntries creates the bar on this distinction.
int32_t VariableTextScrollMaximum(Handle object) {
    const ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object);
    if (a->kind != kEnterableVariableKind && a->kind != kVariableKind) return -1;
    if (!AttributesAskForScrollBar(a->entryFilter)) return -1;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    // A variable without a value yet still gets its bar, with nothing to scroll.
    if (!FetchObjectVariableValue(object, &value, &disabled, &modified, false) || value.type == kUndefinedValue)
        return 0;
    if (value.type != kTextValue) return -1;
    // A shallow copy: the text stays the variable's.
    const Handle text = ReadValueField<Handle>(reinterpret_cast<uint8_t*>(&value), kValueTextHandle);
    return TextLinesBeyond(FormObjectOf(object)->rect, a->font, a->size, a->face, text);
}

namespace {

// The table definition and record the field object reads (its own table's
// current record, or the form's), null when the field is not a text field.
bool TextFieldSource(Handle object, FormState* form, Handle* definition, Handle* record) {
    const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
    *definition = form->tableDefinition;
    *record = form->record;
    // Table 0 and the form's own table both read the form's record. Another table is read through
    // its current record, which is null when none is loaded.
    if (field->table && field->table != form->tableNumber) {
        *definition = GetTableDefinition(field->table);
        const TableContext* context = GetTableContext(field->table);
        *record = context && context->loaded ? context->recordBuffer : 0;
    }
    // The field number is checked against the table's field count before its descriptor is read.
    return *definition && field->field >= 1 && field->field <= FieldCountOf(*definition) &&
           FieldDescriptorOf(*definition, field->field)[kFieldType] == kFieldText;
}

} // namespace

// Gives 0 when the object is not a text field or has no record to read. Unlike
// VariableTextScrollMaximum it does not say whether a bar is wanted, so the caller tests the
// attributes itself.
int16_t FieldTextScrollMaximum(Handle object, FormState* form) {
    if (!object || FormObjectOf(object)->type != kFieldObjectType) return 0;
    Handle definition = 0, record = 0;
    if (!TextFieldSource(object, form, &definition, &record) || !record) return 0;
    const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
    // The value borrows the record's text handle; the lines below the last
    // one that fits the object's rectangle are what the bar scrolls through.
    TypedValue value{};
    GetFieldValue(definition, record, field->field, &value);
    const Handle text = ReadValueField<Handle>(reinterpret_cast<uint8_t*>(&value), 4);
    return TextLinesBeyond(FormObjectOf(object)->rect, field->font, field->size, field->face, text);
}

// Rebuilds the page's entries from nothing, along with the scroll bars of its texts and the list
// of its chart and plug-in areas. Entries still in the handle are dropped without disposing their
// controls and forms, so ReleaseSubformEntries has to run before this when there are any.
void BuildSubformEntries(FormEventContext* context) {
    FormState* form = context->form;
    std::memset(form->relatedTables, 0, sizeof form->relatedTables);
    form->subformCount = 0;
    if (form->subformEntries) TbxSetHandleSize(form->subformEntries, 0);
    else form->subformEntries = TbxNewHandle(0);
    // List forms and query mode stop here with an empty block, a count of 0 and no related tables.
    if (!form->subformEntries || form->listForm || form->queryMode) return;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (header->type == kFieldObjectType) {
            const auto* field = reinterpret_cast<const FieldObjectRecord*>(header);
            uint8_t table = field->table;
            if (table) IncludeInBitSet(form->relatedTables, table, int16_t(sizeof form->relatedTables));
            Handle definition = 0, record = 0;
            // A bar already held by the field is kept, so building twice for the same objects does
            // not create a second one.
            if (form->window && !field->scrollBar && AttributesAskForScrollBar(field->entryFilter) &&
                TextFieldSource(object, form, &definition, &record)) {
                const Rect& r = header->rect;
                // The bar stands just outside the text's right edge and one pixel taller at both
                // ends: for a text with top 10, bottom 60 and right 120 it runs from 9 to 61 and
                // from 121 to 137.
                const Rect bar{int16_t(r.top - 1), int16_t(r.right + 1), int16_t(r.bottom + 1),
                               int16_t(r.right + 1 + kAreaScrollBarWidth)};
                const Handle control =
                    TbxNewControl(form->window, &bar, reinterpret_cast<const uint8_t*>("\0"), !header->hidden, 0, 0,
                                  FieldTextScrollMaximum(object, form), kAreaScrollBarProc, intptr_t(object));
                // The object is dereferenced again rather than written through the pointer taken
                // before the control was created.
                FormObjectAs<FieldObjectRecord>(object)->scrollBar = int32_t(uint32_t(control));
            }
            continue;
        }
        if (header->type == kActiveObjectType) {
            auto* active = FormObjectAs<ActiveObjectRecord>(object);
            // The variable's bar is kept in longs[0]. Zero there means that no bar has been made
            // yet.
            if (form->window && !active->longs[0]) {
                const int32_t maximum = VariableTextScrollMaximum(object);
                if (maximum >= 0) {
                    const Rect& r = header->rect;
                    const Rect bar{int16_t(r.top - 1), int16_t(r.right + 1), int16_t(r.bottom + 1),
                                   int16_t(r.right + 1 + kAreaScrollBarWidth)};
                    const Handle control =
                        TbxNewControl(form->window, &bar, reinterpret_cast<const uint8_t*>("\0"), !header->hidden, 0, 0,
                                      int16_t(maximum), kAreaScrollBarProc, intptr_t(object));
                    FormObjectAs<ActiveObjectRecord>(object)->longs[0] = int32_t(uint32_t(control));
                }
            }
            uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
            // Chart and plug-in areas are gathered in areaObjects. The count goes up after a
            // successful append, so it matches the handles stored.
            if (kind != kChartAreaKind && kind != kPluginAreaKind) continue;
            if (!form->areaObjects) form->areaObjects = TbxNewHandle(0);
            if (form->areaObjects && AppendHandle(form->areaObjects, object)) ++form->areaObjectCount;
            continue;
        }
        if (header->type != kSubformObjectType) continue;
        auto* area = FormObjectAs<SubformObjectRecord>(object);
        int16_t reference = area->tableReference;
        if (reference == 0) continue;
        // Lines that can be entered override the hidden focus, so an option of 0xC00 becomes
        // 0x800. The change is made in the loaded form object itself.
        if (area->option & kAreaLinesEnterable) area->option = int16_t(area->option & ~kAreaHidesFocus);
        Handle definition = 0;
        int16_t lineCount = 0;
        // The sign of the reference picks the source: 2 is the subtable in field 2 of the form's
        // table, -3 is related table 3.
        if (reference > 0) {
            definition = SubtableOfField(form->tableDefinition, reference);
            lineCount = CountSubrecords(form->tableDefinition, form->record, reference);
        } else {
            int16_t related = int16_t(-reference);
            // A table number beyond the structure, a table the user may not load, or one being
            // entered leaves the definition null, and the area then gets no entry.
            if (related <= GetTableCount() && IsUserInTableGroup(related, kLoadAccessGroup) &&
                !IsTableBeingEntered(related)) {
                definition = GetTableDefinition(related);
                // Either right, to save or to create, is enough to keep the lines enterable.
                if (!IsUserInTableGroup(related, kSaveAccessGroup) && !IsUserInTableGroup(related, kCreateAccessGroup))
                    area->option = int16_t(area->option & ~kAreaLinesEnterable);
                const TableContext* selection = GetTableContext(related);
                // Line counts are 16-bit, so a selection of 40000 records shows as 32767 lines.
                lineCount = selection ? int16_t(std::clamp<int32_t>(selection->count, 0, 32767)) : 0;
            }
        }
        if (!definition) continue;
        Handle list = TableFormList(definition);
        int16_t index = FindSubformFormIndex(area->listFormName, FormListDefaultForm(list, true), list);
        FormListEntryInfo info;
        // Group 0 means the form is open to everyone. An area whose line form cannot be read or is
        // barred to the user is skipped.
        if (!ReadFormListEntry(list, index, &info) || (info.group && !IsCurrentUserInGroup(info.group))) continue;
        SubformEntry entry{};
        entry.areaObject = object;
        entry.tableDefinition = definition;
        entry.formIndex = index;
        entry.formNumber = info.formNumber;
        entry.formMethodNumber = info.methodNumber;
        // Lines count from 0 here, so -1 stands for no line.
        entry.editedRecord = -1;
        entry.lineCount = lineCount;
        ClampMarkers(&entry, info, int16_t(header->rect.bottom - header->rect.top));
        // LoadFormByNumber hands its result over in gForms.currentForm. Clearing it first makes a
        // failed load recognisable, and clearing it again afterwards leaves the entry as the
        // form's holder.
        gForms.currentForm = 0;
        LoadFormByNumber(info.formNumber, nullptr, true);
        if (!gForms.currentForm) continue;
        entry.objects = gForms.currentForm;
        gForms.currentForm = 0;
        ClearInnerSubforms(entry.objects);
        if (form->window) {
            Rect bar = header->rect;
            // This bar lies inside the area, unlike those of texts: with a right edge at 200 it
            // starts at 184.
            bar.left = int16_t(bar.right - kAreaScrollBarWidth);
            if (!(area->option & 4)) {
                bar.top = int16_t(bar.top - 1);
                bar.bottom = int16_t(bar.bottom + 1);
            }
            entry.scrollBar = TbxNewControl(form->window, &bar, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0,
                                            lineCount, kAreaScrollBarProc, intptr_t(object));
            // The control was created with the full line count as its maximum, which is now
            // reduced by the lines in view.
            SetSubformScrollMaximum(&entry, lineCount);
        }
        int32_t size = TbxGetHandleSize(form->subformEntries);
        TbxSetHandleSize(form->subformEntries, size + int32_t(sizeof entry));
        // This entry is not in the list yet, so ReleaseSubformEntries would not find its bar and
        // form. They are disposed here, and the areas that follow are given up too.
        if (TbxGetHandleSize(form->subformEntries) != size + int32_t(sizeof entry)) {
            if (entry.scrollBar) TbxDisposeControl(entry.scrollBar);
            DisposeFormObject(entry.objects);
            break;
        }
        std::memcpy(TbxDeref(form->subformEntries) + size, &entry, sizeof entry);
        // Counted after the copy, so the count does not reach a slot that is still unfilled.
        ++form->subformCount;
    }
}

// Undoes BuildSubformEntries. It has to run while pageObjects still leads to the old page, since
// the text scroll bars are found through its objects. Handles are zeroed as they are released, so
// a second call finds nothing to free.
void ReleaseSubformEntries(FormState* form) {
    // The page's text scroll bars go with its entries.
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        Handle bar = 0;
        FormObjectRecord* r = FormObjectOf(object);
        if (r->type == kFieldObjectType) {
            auto* field = reinterpret_cast<FieldObjectRecord*>(r);
            bar = Handle(uint32_t(field->scrollBar));
            field->scrollBar = 0;
        } else if (r->type == kActiveObjectType) {
            auto* active = reinterpret_cast<ActiveObjectRecord*>(r);
            // Other kinds of active object do not keep a scroll bar in longs[0], so their value
            // must stay untouched.
            if (active->kind != kEnterableVariableKind && active->kind != kVariableKind) continue;
            bar = Handle(uint32_t(active->longs[0]));
            active->longs[0] = 0;
        }
        // A stored handle that is no longer a control is passed over instead of being disposed
        // again.
        if (bar && TbxIsControl(bar)) TbxDisposeControl(bar);
    }
    for (int16_t i = 0; form->subformEntries && i < form->subformCount; ++i) {
        SubformEntry* entry = TbxDerefAs<SubformEntry>(form->subformEntries) + i;
        if (entry->scrollBar) TbxDisposeControl(entry->scrollBar);
        if (entry->lineCache) DisposeLineValueCaches(entry->lineCache);
        entry->lineCache = 0;
        // The entry is emptied before its form is disposed, so it holds no handle to something
        // being freed.
        Handle objects = entry->objects;
        entry->objects = 0;
        entry->scrollBar = 0;
        if (objects) DisposeFormObject(objects);
    }
    if (form->subformEntries) TbxDisposeHandle(form->subformEntries);
    form->subformEntries = 0;
    form->subformCount = 0;
    // Just the list is freed: the objects it names belong to the page.
    if (form->areaObjects) TbxDisposeHandle(form->areaObjects);
    form->areaObjects = 0;
    form->areaObjectCount = 0;
}
