// After a pass of methods the form shows exactly what changed at that entry
// level: fields whose record or value changed and variables marked since the
// level opened are redrawn, the rest is left alone. Also the area objects'
// events with a redraw after them, the values handed on after an event, the
// native controls of pages, and the list drawing state of a form.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

// Redraws what changed on a page by comparing its objects with the marks kept for one entry level.
// RunObjectListMethods opens the level, notes the shown record and reads the page's variables;
// RefreshChangedObjects walks the same chain, asks FieldChanged or RefreshVariable about its
// fields and variables, and leaves the level, so the two belong in pairs. RunThenRedrawForm opens
// a level itself when an area's event has set AreaRedrawRequested, which it then zeroes. Results
// used later are kept in the FormState: look object values in deferredValues, controls in
// pageControls. InitFormObjectVariables gives the variables their starting values.
uint8_t AreaRedrawRequested = 0;

namespace {

// Set while an area object is being sent its event.
uint8_t gInsideAreaCall = 0;

// One entry of a form's page controls: the control, its page, whether the
// page hid it.
#pragma pack(push, 1)
struct PageControlEntry {
    Handle control;
    // Page 0 stands for every page: ShowPageControls does not hide such an entry, and
    // RedrawPageControls draws it whatever page is asked for.
    int16_t page;
    // Set only by ShowPageControls, so a control that was already invisible for another reason is
    // not brought up by a page change.
    uint8_t hiddenByPage;
    uint8_t spare;
};
// At most one entry per object: AddDeferredObjectValue takes the older one out before it appends.
struct DeferredValueEntry {
    Handle object;
    int32_t value;
};
#pragma pack(pop)
// The lists are counted, grown and shifted in steps of a literal 8, so an entry of another size
// would corrupt them.
static_assert(sizeof(PageControlEntry) == 8 && sizeof(DeferredValueEntry) == 8);

// The number of entries is not stored in the list but follows from its size: 24 bytes are 3
// entries, and a null list has 0.
int32_t EntryCount(Handle list) { return list ? TbxGetHandleSize(list) / 8 : 0; }
template <typename T>
T* Entries(Handle list) {
    // The pointer leads into a relocatable block; take it again after a call that may resize or
    // move the list.
    return reinterpret_cast<T*>(TbxDeref(list));
}

// Gives 0 without a process, so code that indexes levelRecords tests the process as well as the
// level.
int16_t CurrentLevel() {
    const ProcessRecord* process = CurrentProcessRecord();
    return process ? process->entryLevel : 0;
}

// Turns the object's form coordinates into window coordinates: a left edge of 100 with a
// horizontal offset of 30 comes out at 70. Without a form the rectangle is returned unshifted.
Rect ScrolledRect(const FormState* form, Handle object) {
    Rect r = FormObjectOf(object)->rect;
    if (form) TbxOffsetRect(&r, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
    return r;
}

// A negative inset widens the rectangle, so 8 adds 8 on each side. Nothing is drawn here; the area
// is marked in the current port, which must therefore be the form's window by then.
void InvalidateGrown(const FormState* form, Handle object, int16_t by) {
    Rect r = ScrolledRect(form, object);
    TbxInsetRect(&r, int16_t(-by), int16_t(-by));
    InvalidateCurrentPortRect(&r);
}

// Compares with the bounding box of the clip region only. A false is certain for a port with a
// clip, but a true may also come from a rectangle lying in a gap of an irregular region. Without a
// port or clip the answer is false and the caller does not draw.
bool MeetsUpdateArea(const Rect& r) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port || !port->clipRgn) return false;
    Rect clip = TbxRegionBounds(port->clipRgn), meet;
    return TbxSectRect(&r, &clip, &meet);
}

// What every field of one refresh pass compares against: the pass's table,
// its field count and the change count saved for it at this level. None of
// them moves while the pass draws (a nested area event works one level up),
// so they are read once instead of once per field. The table's context and
// the record's modified flags are looked up at the first field that needs
// them and again after each redraw, which may allocate and so move the
// record in the cache area.
struct FieldChangeBasis {
    Handle tableDefinition;
    Handle record;
    int16_t level;
    // 0 without a definition; a field that names a table then counts as one of another table.
    int16_t own;
    int16_t fieldCount;
    int32_t savedOwnCounter;
    // The record noted when the level was opened is not the one shown now, which makes the fields
    // of the pass's own table count as changed without looking at their bits.
    bool recordReplaced;

    FieldChangeBasis(Handle definition, Handle shownRecord, int16_t entryLevel)
        : tableDefinition(definition), record(shownRecord), level(entryLevel) {
        own = definition ? TableNumberOf(definition) : 0;
        fieldCount = definition ? FieldCountOf(definition) : 0;
        savedOwnCounter = own ? SavedTableCounter(level, own) : 0;
        const ProcessRecord* process = CurrentProcessRecord();
        // levelRecords is indexed only for levels 0 to 32; outside them the record counts as not
        // replaced.
        recordReplaced = process && level >= 0 && level < 33 && process->levelRecords[level] != record;
    }
    // A flag of its own marks the lookup as done, so a table without a context is not looked up
    // again for each field.
    const TableContext* OwnTable() {
        if (!ownTableRead) {
            ownTable = own ? GetTableContext(own) : nullptr;
            ownTableRead = true;
        }
        return ownTable;
    }
    // The pointer leads into the record buffer itself and holds only until something moves the
    // buffer; Forget has to be called after such work.
    const uint8_t* ModifiedFields() {
        if (!modifiedRead) {
            modified = record ? TbxDerefAs<RecordBuffer>(record)->modifiedFields : nullptr;
            modifiedRead = true;
        }
        return modified;
    }
    // After a redraw: both are looked up again.
    void Forget() { ownTableRead = modifiedRead = false; }

private:
    const TableContext* ownTable = nullptr;
    const uint8_t* modified = nullptr;
    // Forget clears only these flags. The old pointers stay behind but are not used, because both
    // accessors look at the flag first.
    bool ownTableRead = false, modifiedRead = false;
};

// Whether a field object's value changed at this level.
bool FieldChanged(const FieldObjectRecord* field, FieldChangeBasis& basis) {
    // The mark on the object itself decides before any table is looked up, so it works for objects
    // without a valid table or record too.
    if (field->header.changed) return true;
    // A field of another table is judged by that table's change count alone; the modified bits
    // belong to the shown record and say nothing about it.
    if (field->table && field->table != basis.own) {
        const TableContext* table = GetTableContext(field->table);
        return table && table->currentRecordChangeCount != SavedTableCounter(basis.level, field->table);
    }
    if (basis.recordReplaced) return true;
    const TableContext* table = basis.OwnTable();
    if (table && table->currentRecordChangeCount != basis.savedOwnCounter) return true;
    const int16_t number = field->field;
    // Field numbers start at 1. The test comes before the number is used as a bit index and as a
    // descriptor index.
    if (!basis.record || !basis.tableDefinition || number < 1 || number > basis.fieldCount) return false;
    // An unmodified field needs no look at its type.
    const uint8_t* modified = basis.ModifiedFields();
    // One bit per field: field 10 is looked up in byte 1 (10 >> 3) at bit 2 (10 & 7).
    if (!modified || !((modified[number >> 3] >> (number & 7)) & 1)) return false;
    // A modified bit on a subtable field does not count as a change of the object.
    return FieldDescriptorOf(basis.tableDefinition, number)[kFieldType] != kFieldSubtable;
}

// The scroll bar is a control of its own and does not follow the object's hidden flag, so the flag
// is carried over to it here.
void ShowObjectControl(Handle object) {
    if (FormObjectOf(object)->type != kFieldObjectType) return;
    Handle bar = Handle(uint32_t(FormObjectAs<FieldObjectRecord>(object)->scrollBar));
    if (!bar || !TbxIsControl(bar)) return;
    if (FormObjectOf(object)->hidden) TbxHideControl(bar);
    else TbxShowControl(bar);
}

// The entered object shows its new value in its entry text.
void ReenterEntryText(FormState* form, Handle object, Handle definition, Handle record) {
    const bool field = FormObjectOf(object)->type == kFieldObjectType;
    NoteFormStep(field ? "SetEntryTextFromField" : "SetEntryTextFromVariable", form);
    // The entered handle of the caller is not enough: the form must still have an entry text, and
    // it must belong to this object.
    if (!form || !form->entryText || form->entryObject != object) return;
    if (field) SetEntryTextFromField(definition, record, object, true, form->entryText, form->entryFormat);
    else SetEntryTextFromVariable(object, true, form->entryText, form->entryFormat);
    InvalidateGrown(form, object, 0);
}

// A text field's scroll bar ranges over the lines of its new text.
void ResetTextScrollBar(Handle object, Handle definition, Handle record) {
    const auto* field = FormObjectAs<FieldObjectRecord>(object);
    Handle bar = Handle(uint32_t(field->scrollBar));
    if (!bar || !TbxIsControl(bar) || !definition || !record) return;
    TypedValue value{};
    GetFieldValue(definition, record, field->field, &value);
    int16_t length = 0;
    Handle text = 0;
    // The payload of a text holds a 2-byte length followed by its 4-byte handle. Copying bytewise
    // avoids reading the handle from the uneven offset 2 directly.
    std::memcpy(&length, value.payload, 2);
    std::memcpy(&text, value.payload + 2, 4);
    int16_t lines = 0;
    if (text && length > 0) {
        // The text must not move while its lines are counted through a plain pointer. Its former
        // state is put back instead of unlocking it, so a lock held by someone else survives.
        const uint8_t state = TbxHGetState(text);
        TbxLockHandle(text);
        lines = TextLineCount(TbxDeref(text), length, &field->header.rect, field->font, field->size, field->face);
        TbxHSetState(text, state);
    }
    // An empty or missing text leaves lines at 0, which gives the bar no range.
    TbxSetControlMaximum(bar, lines);
    TbxSetControlValue(bar, 0);
}

// A hierarchical list or list area takes up what its variable names again
// in the object's place; the update draws it.
void RebuildObjectHierList(FormState* form, Handle object) {
    // If the variable yields no list, nothing is rebuilt and the object's place is only marked for
    // the update.
    if (HierList* list = SyncObjectVariable(object)) {
        Rect bounds{};
        GetObjectWindowBounds(FormObjectVisitor{object, form}, &bounds);
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        // The present layout may be kept only if the list was laid out, its rectangle is still the
        // same to the byte, and its scroll bar is a real control and not the kHierListLaidOutBar
        // marker.
        const bool shownHere = list->laidOut && std::memcmp(&bounds, &list->objectRect, sizeof bounds) == 0 &&
                               list->scrollBar != kHierListLaidOutBar && TbxIsControl(list->scrollBar);
        // Stored only after the comparison above; stored earlier, the two rectangles would match
        // each time and a moved list would keep its old layout.
        list->objectRect = bounds;
        if (active->kind == kHierarchicalListKind && form && form->window && shownHere) {
            // The list shown before: only its lines are made again.
            RefreshHierListLines(list);
            // Follows the refresh because the range depends on the lines just made.
            SetHierListScrollRange(list);
        } else if (active->kind == kHierarchicalListKind && form && form->window) {
            // A scrolling list: its lines measured in the object's font, its
            // scroll bar made in the window on first use and kept with the
            // page's controls.
            if (active->font) list->fontNumber = active->font;
            // A font or size of 0 in the object leaves the list's own setting in place.
            if (active->size) list->fontSize = active->size;
            // An existing control is handed on for reuse; 0 tells the drawing that there is none
            // yet.
            Handle bar = list->scrollBar != kHierListLaidOutBar && TbxIsControl(list->scrollBar) ? list->scrollBar : 0;
            GrafPtr port = nullptr;
            TbxGetPort(&port);
            // The list must be laid out in the form's window, so the port is switched for this
            // call and put back after it.
            TbxSetPort(form->window);
            DrawHierListInWindow(list, 0, bar, nullptr, 0, nullptr);
            if (port) TbxSetPort(port);
            // Tested again because the drawing may have stored a new bar. AddPageControl ignores a
            // control it already holds, so repeated rebuilds add no second entry.
            if (list->scrollBar && list->scrollBar != kHierListLaidOutBar)
                AddPageControl(form, list->scrollBar, form->currentPage);
        } else {
            // Reached by the other list kind, and by a form without a window, where there is
            // nothing to measure or draw in.
            ResetHierListLayout(list);
        }
    }
    InvalidateGrown(form, object, 0);
}

// A variable's text scroll bar ranges over the lines of its new value (0
// for a value that is no text) and goes back to the top.
void ResetVariableScrollBar(Handle object) {
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    if (active->kind != kEnterableVariableKind && active->kind != kVariableKind) return;
    // For the two kinds let through above, the first of the longs holds the scroll bar's handle.
    Handle bar = Handle(uint32_t(active->longs[0]));
    if (!bar || !TbxIsControl(bar)) return;
    // Clamped before it is narrowed: 40000 lines would turn negative as a 16-bit number, so the
    // range ends at 32767.
    TbxSetControlMaximum(bar, int16_t(std::clamp<int32_t>(VariableTextScrollMaximum(object), 0, 32767)));
    TbxSetControlValue(bar, 0);
}

// Out of line: a pass asks every field whether it changed and most have
// not, so the loop that asks stays small.
[[gnu::noinline]] void RefreshField(Handle object, Handle chain, const FieldChangeBasis& basis, Handle entered,
                                    FormState* form) {
    const Handle tableDefinition = basis.tableDefinition, record = basis.record;
    FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
    // Read now because the mark is cleared further down, while both halves of the method depend on
    // it.
    const bool byCommand = field->header.changed != 0;
    Handle definition = tableDefinition;
    // The definition handed in serves only its own table; for another table, or with no definition
    // handed in, the field's table supplies it.
    if (field->table && (!tableDefinition || basis.own != field->table)) definition = GetTableDefinition(field->table);
    const int16_t fieldCount = definition == tableDefinition ? basis.fieldCount : definition ? FieldCountOf(definition) : 0;
    const uint8_t type = definition && field->field >= 1 && field->field <= fieldCount
                             ? FieldDescriptorOf(definition, field->field)[kFieldType]
                             : 0;
    // A field of another table shows that table's current record.
    Handle shown = record;
    if (definition != tableDefinition) {
        const TableContext* t = GetTableContext(field->table);
        // If the other table has no record loaded, the field is treated as having no record.
        shown = t && t->loaded ? t->recordBuffer : 0;
    }
    // Pictures in display mode 3 are left to the update instead of being drawn at once, whether or
    // not a command marked them.
    if (type == kFieldPicture && PictureDisplayMode(field->format) == 3) {
        InvalidateGrown(form, object, 0);
    } else if (!byCommand) {
        // The entered object shows its text through the form's entry text, so that text is set
        // again instead of drawing the field over it.
        if (object == entered) ReenterEntryText(form, object, definition, shown);
        else if (MeetsUpdateArea(ScrolledRect(form, object)))
            DrawFormObjectGroup(tableDefinition, record, chain, object, form);
        // Asked after the drawing, with the record worked out above, so that the bar's range fits
        // the new text.
        if (type == kFieldText) ResetTextScrollBar(object, definition, shown);
    }
    if (byCommand) {
        // Comes first: when the entry moves away from this object, entered is cleared and the
        // entry text is not filled from it below.
        if (MoveEntryFromLostObject(form, object)) entered = 0;
        ShowObjectControl(object);
        // Cleared so that the next pass does not redraw the object again. The record is reached
        // through its handle anew, since the calls above may have moved it.
        FormObjectAs<FieldObjectRecord>(object)->header.changed = 0;
        // A hidden object's rectangle is parked away: its old place shows.
        InvalidateGrown(form, object, 8);
        if (object == entered) ReenterEntryText(form, object, definition, shown);
    }
}

[[gnu::noinline]] void RefreshVariable(Handle object, Handle chain, Handle tableDefinition, Handle record,
                                       Handle entered, FormState* form) {
    ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
    const uint8_t kind = active->kind;
    // A plug-in area answers only to the mark on the object; its variable is not read, and a new
    // value alone redraws nothing here.
    if (kind == kPluginAreaKind) {
        if (active->header.changed) {
            active->header.changed = 0;
            InvalidateGrown(form, object, 8);
        }
        return;
    }
    // Chart areas take no part in the pass, and their changed mark is left as it is.
    if (kind == kChartAreaKind) return;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    // The modified result says whether the variable was marked since the level opened;
    // RunObjectListMethods makes the same call when it opens one.
    FetchObjectVariableValue(object, &value, &disabled, &modified, true);
    bool changed = modified || active->header.changed;
    // A pop-up menu whose title is exactly one character, code 33 (an exclamation mark), ignores a
    // changed variable and is redrawn only by command.
    if (kind == kPopUpMenuKind && active->title[0] == 1 && active->title[1] == 33) changed = active->header.changed;
    if (!changed) return;
    const Rect r = ScrolledRect(form, object);
    const bool byCommand = active->header.changed != 0;
    // Kinds named here are handled even when out of sight, because their list or deferred value
    // has to follow the variable anyway. The test guards only this block; the drawing further down
    // runs without it.
    if (MeetsUpdateArea(r) || kind == kScrollableAreaKind || kind == kHierarchicalListKind || kind == 24 ||
        kind == kLookObjectKind || byCommand) {
        if (kind == kTabControlKind) {
            DisplayHierListObject(object);
            InvalidateGrown(form, object, 0);
        } else if (kind == kHierarchicalListKind || kind == kHierarchicalListKind + 1) {
            RebuildObjectHierList(form, object);
        } else if (kind == kLookObjectKind && form) {
            // The value is kept as a whole number for FlushDeferredObjectValues: a real 2.9
            // becomes 2, and a value of another type becomes 0. Even a 0 is added, since it
            // replaces an earlier entry of the same object.
            int32_t n = 0;
            if (value.type == kLongValue) std::memcpy(&n, value.payload, 4);
            else if (value.type == kRealValue) {
                double real;
                std::memcpy(&real, value.payload, 8);
                n = int32_t(real);
            }
            AddDeferredObjectValue(form, object, n);
        }
    }
    // Done before the entry text is touched, so that an object that lost the entry is not entered
    // again below.
    if (byCommand && object == entered && MoveEntryFromLostObject(form, object)) entered = 0;
    if (byCommand) {
        active->header.changed = 0;
        InvalidateGrown(form, object, 8);
        if (kind == kScrollableAreaKind) ScrollArrayListToElement(object);
        if (object == entered) ReenterEntryText(form, object, tableDefinition, record);
        ResetVariableScrollBar(object);
        // The enlarged area marked above brings the object back at the update, so the drawing by
        // kind is left out.
        return;
    }
    // These kinds are only marked for the update. The others are brought up to date at once, each
    // in the way that suits its state: entered, scrolling list, or plain drawing.
    switch (kind) {
    case 7:
    case 8:
    case 9:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        InvalidateGrown(form, object, 0);
        break;
    default:
        if (object == entered) ReenterEntryText(form, object, tableDefinition, record);
        else if (kind == kScrollableAreaKind) ScrollArrayListToElement(object);
        else DrawFormObjectGroup(tableDefinition, record, chain, object, form);
        break;
    }
    ResetVariableScrollBar(object);
}

} // namespace

// Calls no methods itself: it opens the level and sets the state that the later refresh compares
// with. After a true result the level stays open until RefreshChangedObjects leaves it; false
// means no level was opened.
bool RunObjectListMethods(Handle objects, Handle, Handle record, Handle) {
    if (!EnterEntryLevel()) return false;
    ProcessRecord* process = CurrentProcessRecord();
    const int16_t level = CurrentLevel();
    // FieldChangeBasis compares this record with the one shown at refresh time to find out whether
    // it was replaced meanwhile.
    if (process && level >= 0 && level < 33) process->levelRecords[level] = record;
    // The variables the page shows start unmarked at this level.
    for (Handle object = objects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* r = FormObjectOf(object);
        // Skips over objects that are not active ones. Reaching the end of the chain here still
        // counts as success, as the level is open.
        while (r->type != kActiveObjectType) {
            if (!(object = r->next)) return true;
            r = FormObjectOf(object);
        }
        // The object stays locked while its variable is fetched, then gets its former state back
        // instead of a plain unlock.
        uint8_t state = TbxHGetState(object);
        TbxLockHandle(object);
        TypedValue value{};
        uint8_t disabled = 0, modified = 0;
        FetchObjectVariableValue(object, &value, &disabled, &modified, true);
        TbxHSetState(object, state);
    }
    return true;
}

void RunObjectListMethods(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RunObjectListMethods", form);
    RunObjectListMethods(form->pageObjects, form->tableDefinition, form->record, form->entryObject);
}

void (*FormRefreshObserver)(Handle object) = nullptr;

bool RefreshChangedObjects(Handle objects, Handle tableDefinition, Handle record, Handle enteredObject,
                           FormState* form) {
    // Has to be set up before the level is left, since it reads the change counts saved for the
    // current level.
    FieldChangeBasis basis(tableDefinition, record, CurrentLevel());
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    Handle savedClip = 0;
    const bool ownTable = form && tableDefinition == form->tableDefinition;
    // The clip is saved only for objects of another table than the form's, drawn in the form's own
    // window.
    if (port && form && form->window && port == form->window && !ownTable) {
        // Within the window less what is already waiting for an update.
        savedClip = TbxNewRgn();
        TbxGetClip(savedClip);
    }
    for (Handle object = objects; object;) {
        const FormObjectRecord* r = FormObjectOf(object);
        // Taken before any drawing, which may move the object's record and leave r pointing to its
        // old place.
        const Handle next = r->next;
        switch (r->type) {
        case kFieldObjectType:
            if (FieldChanged(reinterpret_cast<const FieldObjectRecord*>(r), basis)) {
                RefreshField(object, objects, basis, enteredObject, form);
                // Needed only after a redraw; an unchanged field leaves the looked-up pointers
                // valid for the next one.
                basis.Forget();
            }
            break;
        case kActiveObjectType:
            RefreshVariable(object, objects, tableDefinition, record, enteredObject, form);
            // Forgotten without asking whether anything was drawn, because RefreshVariable does
            // not report it and already fetches a value.
            basis.Forget();
            break;
        default:
            break;
        }
        object = next;
    }
    // Closes the level opened before the pass. It must follow the walk, whose comparisons use the
    // marks of that level.
    LeaveEntryLevel();
    if (savedClip) {
        TbxSetClip(savedClip);
        // The region was made in this method and is disposed of here once its shape is back in the
        // port.
        TbxDisposeRgn(savedClip);
    }
    return true;
}

void RefreshChangedObjects(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RefreshChangedObjects", form);
    // The objects are drawn in the form's window (or the offscreen world
    // standing for it), whatever port a method, or the process switch of a
    // yield in one, left current: another window must not receive them.
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // Web forms, and forms whose window is missing or no longer valid, keep the current port. An
    // offscreen port that maps to the form's window counts as being there already, so drawing
    // stays offscreen.
    const bool elsewhere = form->window && !form->webForm && TbxIsWindow(form->window) &&
                           MapOffscreenToWindowPort(saved) != form->window;
    if (elsewhere) TbxSetPort(form->window);
    RefreshChangedObjects(form->pageObjects, form->tableDefinition, form->record, form->entryObject, form);
    // Subform entries are numbered from 1, so the loop includes subformCount itself.
    for (int16_t i = 1; i <= form->subformCount; ++i) {
        // Lines of a subform area show values that may have changed too.
        if (SubformEntry* entry = FormSubformEntry(form, i))
            if (entry->lineCache) ClearLineValueCache(entry->lineCache);
    }
    // The earlier port comes back only if it was replaced above.
    if (elsewhere) TbxSetPort(saved);
    UpdateWindowActivatable(context);
}

void RunThenRedrawForm(Handle object, int16_t mode, FormState* form) {
    ProcessRecord* process = CurrentProcessRecord();
    // The former value is put back at the end, so a call nested in another leaves the flag set
    // until the outer one returns.
    const uint8_t inside = gInsideAreaCall;
    gInsideAreaCall = 1;
    // The area gets the prepared event with the entry level.
    CurrentFormEvent.secondValue = CurrentLevel();
    // The event runs in here and may set AreaRedrawRequested, which is why the request is looked
    // at only afterwards.
    RedrawFormObject(object, mode);
    if (AreaRedrawRequested && form) {
        const Rect savedRect = process ? process->drawingRect : Rect{};
        if (process) process->drawingRect = form->formArea;
        // The refresh may change the clip, so a copy is set back and disposed of once the pass is
        // over.
        Handle clip = TbxNewRgn();
        TbxGetClip(clip);
        // The event may have changed the table's current record, so the table's buffer takes the
        // place of the form's record. A form for a subtable keeps its own.
        Handle record = form->record;
        if (const TableContext* table = GetTableContext(int16_t(form->tableNumber)))
            if (!form->subtableForm) record = table->recordBuffer;
        // A level of its own, its marks left as the area's event set them.
        EnterEntryLevel();
        const int16_t level = CurrentLevel();
        // Noting the very record that is about to be shown keeps recordReplaced false, so fields
        // are not redrawn merely because this level is new.
        if (process && level >= 0 && level < 33) process->levelRecords[level] = record;
        // Also leaves the level entered above, so no separate call follows.
        RefreshChangedObjects(form->pageObjects, form->tableDefinition, record, form->entryObject, form);
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
        if (process) process->drawingRect = savedRect;
    } else if (form) {
        SyncFormRecordBuffer(form);
    }
    // Cleared on both paths; a request left standing would set off a pass after the next area's
    // event.
    AreaRedrawRequested = 0;
    gInsideAreaCall = inside;
}

void SaveFormDrawingState(FormState* form) {
    if (!form) return;
    const RecordListState& lists = *CurrentRecordListState();
    // The values must stand in the order of FormDrawingState's fields. FormScroll keeps the
    // vertical offset in element 0 and the horizontal one in element 1, so element 1 comes first.
    form->savedDrawing = FormDrawingState{FormScroll[1],      FormScroll[0],     lists.HeaderHeight, lists.LineHeight,
                                          lists.FooterHeight, lists.ScrollTop,   lists.TotalHeight,  lists.ContentWidth,
                                          lists.ScrollLeft,   lists.ListForm};
    form->drawingSaved = 1;
}

void RestoreFormDrawingState(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RestoreFormDrawingState", form);
    // Without a saved state the present values stay. The mark is not cleared, so the same state
    // can be restored again.
    if (!form->drawingSaved) return;
    const FormDrawingState& saved = form->savedDrawing;
    RecordListState& lists = *CurrentRecordListState();
    FormScroll[1] = saved.horizontalOffset;
    FormScroll[0] = saved.verticalOffset;
    lists.HeaderHeight = saved.headerHeight;
    lists.LineHeight = saved.lineHeight;
    lists.FooterHeight = saved.footerHeight;
    lists.ScrollTop = saved.scrollTop;
    lists.TotalHeight = saved.totalHeight;
    lists.ContentWidth = saved.contentWidth;
    lists.ScrollLeft = saved.scrollLeft;
    lists.ListForm = saved.listForm;
}

// A new value for an object already in the list replaces the old one and moves to the end: after
// A, B and then A again, the list holds B, A.
void AddDeferredObjectValue(FormState* form, Handle object, int32_t value) {
    if (!form) return;
    // The list is made on first use; if that fails, the value is dropped.
    if (!form->deferredValues && !(form->deferredValues = TbxNewHandle(0))) return;
    Handle list = form->deferredValues;
    const int32_t count = EntryCount(list);
    for (int32_t i = 0; i < count; ++i) {
        if (Entries<DeferredValueEntry>(list)[i].object != object) continue;
        // Closes the gap over the old entry: with 3 entries and a match at 0, the last 2 move down
        // by 16 bytes. The areas overlap, hence memmove.
        std::memmove(Entries<DeferredValueEntry>(list) + i, Entries<DeferredValueEntry>(list) + i + 1,
                     size_t(count - i - 1) * 8);
        TbxSetHandleSize(list, (count - 1) * 8);
        break;
    }
    // Counted anew, since an old entry may just have been removed.
    const int32_t now = EntryCount(list);
    TbxSetHandleSize(list, (now + 1) * 8);
    // A size that did not change means the list could not grow; writing the entry would then go
    // past its end.
    if (TbxGetHandleSize(list) != (now + 1) * 8) return;
    Entries<DeferredValueEntry>(list)[now] = DeferredValueEntry{object, value};
}

void FlushDeferredObjectValues(FormState* form, int32_t argument) {
    if (!form || !form->deferredValues) return;
    Handle list = form->deferredValues;
    // Runs from the last entry to the first, so that cutting the end off after each one leaves
    // those still to come untouched.
    for (int32_t i = EntryCount(list) - 1; i >= 0; --i) {
        // Copied out, because the call below may move the list.
        const DeferredValueEntry entry = Entries<DeferredValueEntry>(list)[i];
        // The value only decides whether the object is updated; it is not passed on, and an entry
        // with 0 is just removed.
        if (entry.value) UpdateFormScrollBars(entry.object, form, argument);
        TbxSetHandleSize(list, i * 8);
    }
    TbxDisposeHandle(list);
    // Cleared so that the next AddDeferredObjectValue starts a new list instead of using the
    // disposed one.
    form->deferredValues = 0;
}

void FlushDeferredObjectValues(FormEventContext* context) {
    NoteFormStep("FlushDeferredObjectValues", context->form);
    FlushDeferredObjectValues(context->form, 0);
}

void AddPageControl(FormState* form, Handle control, int16_t page) {
    // A control is entered once and stays with the page it was first added for, even if it is
    // added again for another page.
    if (!form || !control || HasPageControl(form, control)) return;
    if (!form->pageControls && !(form->pageControls = TbxNewHandle(0))) return;
    const int32_t count = EntryCount(form->pageControls);
    TbxSetHandleSize(form->pageControls, (count + 1) * 8);
    // If the list could not grow, neither the entry nor the count is written, so the two still
    // agree.
    if (TbxGetHandleSize(form->pageControls) != (count + 1) * 8) return;
    Entries<PageControlEntry>(form->pageControls)[count] = PageControlEntry{control, page, 0, 0};
    form->pageControlCount = int16_t(count + 1);
}

// Compares handles only; an entry whose control no longer exists is still found.
bool HasPageControl(const FormState* form, Handle control) {
    if (!form || !form->pageControls) return false;
    const int32_t count = EntryCount(form->pageControls);
    for (int32_t i = 0; i < count; ++i)
        if (Entries<PageControlEntry>(form->pageControls)[i].control == control) return true;
    return false;
}

// Hides the visible controls of other pages and shows again those it hid for this page. A control
// of page 2 is hidden and flagged when page 3 comes up, and returns with page 2.
void ShowPageControls(FormState* form, int16_t page) {
    if (!form || !form->pageControls) return;
    for (int32_t i = EntryCount(form->pageControls) - 1; i >= 0; --i) {
        PageControlEntry& entry = Entries<PageControlEntry>(form->pageControls)[i];
        // An entry may outlive its control, so it is tested before its record is read.
        if (!TbxIsControl(entry.control)) continue;
        const bool visible = TbxDerefAs<ControlRecord>(entry.control)->contrlVis != 0;
        if (entry.page != page && entry.page != 0 && visible && !entry.hiddenByPage) {
            entry.hiddenByPage = 1;
            // A highlight value of 255 makes a control inactive, so it takes no clicks; 0 makes it
            // active again when its page returns.
            TbxSetControlHilite(entry.control, 255);
            TbxHideControl(entry.control);
        } else if (entry.page == page && entry.hiddenByPage) {
            entry.hiddenByPage = 0;
            TbxSetControlHilite(entry.control, 0);
            TbxShowControl(entry.control);
        }
    }
}

void RedrawPageControls(FormState* form, int16_t page) {
    if (!form || !form->pageControls || !form->window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // Controls are drawn with the form's window as the port; the caller's port is put back at the
    // end.
    TbxSetPort(form->window);
    const int32_t count = EntryCount(form->pageControls);
    for (int32_t i = 0; i < count; ++i) {
        // A copy, as drawing a control may move the list.
        const PageControlEntry entry = Entries<PageControlEntry>(form->pageControls)[i];
        if ((entry.page == page || entry.page == 0) && !entry.hiddenByPage && TbxIsControl(entry.control))
            TbxDraw1Control(entry.control);
    }
    TbxSetPort(saved);
}

void DisposePageControls(FormState* form) {
    if (!form || !form->pageControls) return;
    // Gives up the list only; the controls in it are not disposed of here.
    TbxDisposeHandle(form->pageControls);
    form->pageControls = 0;
    form->pageControlCount = 0;
}

namespace {

// The record of a process variable by name, 0 when there is none.
Handle ProcessVariableRecord(const uint8_t* name) {
    const int16_t position = FindVariableInProcessTable(name);
    Handle* table = nullptr;
    int16_t* count = nullptr;
    GetProcessVariableTable(&table, &count);
    // Positions count from 1; anything lower means the name was not found, and the result is then
    // 0.
    return position > 0 && table && count ? VariableRecordAt(*table, *count, position) : 0;
}

// The kinds whose variable InitFormObjectVariables sets to a numeric zero; the others keep what
// they have at that step.
bool StartsAtZero(uint8_t kind) {
    switch (kind) {
    case kButtonKind:
    case kRadioButtonKind:
    case kCheckBoxKind:
    case kInvisibleButtonKind:
    case kHighlightButtonKind:
    case kValueHighlightButtonKind:
    case kThermometerKind:
    case kRulerKind:
    case kDialKind:
    case 18:
    case 19:
    case 20:
    case kPictureButtonKind:
    case kDefaultButtonKind:
    case kLookObjectKind:
        return true;
    default:
        return false;
    }
}

} // namespace

void LoadChoiceListIntoArray(Handle object, bool web) {
    if (!object || FormObjectOf(object)->type != kActiveObjectType) return;
    Handle items = FormObjectAs<ActiveObjectRecord>(object)->defaultValues;
    const int32_t size = items ? TbxGetHandleSize(items) : 0;
    // The block begins with a 4-byte tag and a 2-byte count, so anything under 6 bytes cannot be a
    // list.
    if (size < 6 || std::memcmp(TbxDeref(items), "STR#", 4) != 0) return;
    const uint8_t* bytes = TbxDeref(items);
    // The count is stored high byte first: the bytes 1 and 4 give 260.
    const int32_t count = (bytes[4] << 8) | bytes[5];
    if (count < 1) return;
    TypedValue old{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &old, &disabled, &modified, false);
    // On a web form a variable that already has a value keeps it; elsewhere the array is replaced
    // by the list's items.
    if (web && old.type != kUndefinedValue) return;
    TypedValue array{};
    NewTextArray(&array);
    // The items, each a length-prefixed text, as far as the handle holds them.
    int32_t at = 6;
    for (int32_t n = 0; n < count && at < size; ++n) {
        uint8_t text[256];
        // The length is cut to the bytes that remain: a length of 20 with 5 bytes left copies 5. A
        // length byte reaches at most 255, which fits the buffer.
        text[0] = uint8_t(std::min<int32_t>(TbxDeref(items)[at], size - at - 1));
        // The handle is dereferenced anew for each item, because appending an element may allocate
        // and move the block.
        std::memcpy(text + 1, TbxDeref(items) + at + 1, text[0]);
        AppendTextElement(&array, text);
        // Steps on by the stored length, not the cut one, so a shortened item puts the position
        // past the end and the loop stops.
        at += 1 + TbxDeref(items)[at];
    }
    int16_t current = 1;
    // A former text array hands on its selected element, limited to the new size: element 7 of a
    // list that now has 4 items becomes 4. Otherwise the first item is selected.
    if (old.type == kTextArrayType) {
        std::memcpy(&current, old.payload + 8, 2);
        current = int16_t(std::clamp<int32_t>(current, 0, ArraySize(&array)));
    }
    // An array value keeps the number of its current element in payload bytes 8 and 9.
    std::memcpy(array.payload + 8, &current, 2);
    SetObjectVariableValue(object, &array);
}

void LoadObjectHierList(Handle object, bool web) {
    if (!object || FormObjectOf(object)->type != kActiveObjectType) return;
    Handle filter = FormObjectAs<ActiveObjectRecord>(object)->entryFilter;
    // The record must reach at least up to its filter part, so that the list number read next lies
    // inside the handle.
    if (!filter || TbxGetHandleSize(filter) < int32_t(offsetof(EntryFilterRecord, filter))) return;
    const int16_t choiceList = TbxDerefAs<EntryFilterRecord>(filter)->list1;
    // Both 0 and -1 mean that no choice list is set for the object.
    if (choiceList == 0 || choiceList == -1) return;
    TypedValue old{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &old, &disabled, &modified, false);
    if (web && old.type != kUndefinedValue) return;
    // A list the variable already refers to is kept as it is; the choice list is loaded only when
    // there is none.
    HierList* list = SyncObjectVariable(object);
    if (!list) {
        list = new HierList{};
        InitHierList(list, 0, 255);
        LoadChoiceList(choiceList, list, false);
        AttachHierListToObject(list, uint32_t(object));
    }
    // Done for a found list as well as for a new one, so the variable refers to the list in both
    // cases.
    StoreHierListRef(FormObjectVisitor{object, nullptr}, list);
}

void InitFormObjectVariables(FormState* form) {
    if (!form || !form->pageContainer || FormObjectOf(form->pageContainer)->type != kFormRecordType) return;
    const int16_t lastPage = FormObjectAs<FormRecord>(form->pageContainer)->lastPage;
    // lastPage is itself a valid index, and page 0 is included.
    for (int16_t page = 0; page <= lastPage; ++page) {
        const FormPageEntry entry = FormObjectAs<FormRecord>(form->pageContainer)->pages[page];
        for (Handle object = entry.first; object; object = FormObjectOf(object)->next) {
            const FormObjectRecord* r = FormObjectOf(object);
            const uint8_t type = r->type;
            if (type == kFieldObjectType) {
                Handle bar = Handle(uint32_t(reinterpret_cast<const FieldObjectRecord*>(r)->scrollBar));
                if (bar && TbxIsControl(bar)) TbxSetControlValue(bar, 0);
            }
            if (type == kActiveObjectType) {
                ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(object);
                uint8_t name[32];
                // Copied out of the record because the name is still needed after calls that may
                // move it. The length is then held to 31, so reading it stays within the 32 bytes.
                std::memcpy(name, active->variableName, 32);
                name[0] = std::min<uint8_t>(name[0], 31);
                if (name[0] && StartsAtZero(active->kind)) {
                    TypedValue value{};
                    uint8_t disabled = 0, modified = 0;
                    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
                    const bool numeric = value.type == kLongValue || value.type == kEightByteValue ||
                                         value.type == kRealValue || value.type == kIntegerValue;
                    // A web form keeps a number its variable already holds; any other value is
                    // replaced by zero.
                    if (!(form->webForm && numeric)) {
                        TypedValue zero{};
                        // Long and eight-byte variables keep their type; the rest, 2-byte integers
                        // included, become a real zero.
                        zero.type = value.type == kLongValue || value.type == kEightByteValue ? value.type : uint8_t(kRealValue);
                        StoreVariable(name, &zero);
                        // Buttons start enabled; the event-1 methods may disable them again.
                        if (Handle record = ProcessVariableRecord(name)) {
                            uint16_t flags;
                            std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
                            // Clears the top bit alone and keeps the other flags: 0x8001 becomes
                            // 0x0001.
                            flags = uint16_t(flags & 0x7FFF);
                            std::memcpy(TbxDeref(record) + kVariableFlags, &flags, 2);
                        }
                    }
                }
                switch (active->kind) {
                case kPopUpMenuKind:
                case kScrollableAreaKind:
                case kTabControlKind:
                case kDropDownListKind:
                case kDropDownListKind + 4:
                case kArrayPopUpKind:
                    // Comes before the scrollable area's step below, which looks at the variable's
                    // type and so has to see the array loaded here.
                    if (name[0]) LoadChoiceListIntoArray(object, form->webForm);
                    break;
                default: break;
                }
                if (name[0] && (active->kind == kTabControlKind || active->kind == kHierarchicalListKind ||
                                active->kind == kHierarchicalListKind + 1))
                    LoadObjectHierList(object, form->webForm);
                if (name[0] && active->kind == kScrollableAreaKind) {
                    TypedValue value{};
                    uint8_t disabled = 0, modified = 0;
                    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
                    // If the variable is still no array after the loading above, it gets a real
                    // zero.
                    if (!IsArrayType(value.type)) {
                        TypedValue zero{};
                        zero.type = kRealValue;
                        StoreVariable(name, &zero);
                    } else if (!form->webForm) {
                        // The array's own storage: its current element goes to 0.
                        if (Handle record = ProcessVariableRecord(name)) {
                            const int16_t none = 0;
                            // Written straight into the variable's record, at the same offset 8 in
                            // the payload where LoadChoiceListIntoArray puts the current element.
                            // The 1 stored there by default becomes 0, so the area opens with
                            // nothing selected.
                            std::memcpy(TbxDeref(record) + kVariableValue + 2 + 8, &none, 2);
                        }
                    }
                }
            }
        }
    }
}
