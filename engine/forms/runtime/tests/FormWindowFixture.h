// A form in use in a window of 400 by 300 for the drawing, layout and
// refresh tests: table 1's record, a one-page form whose objects the tests
// add, the two scroll bars, and optionally one subform area over table 2
// whose lines show a rectangle and a variable.
#pragma once

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Runtime.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>
#include <vector>

// Builds a form's runtime state by hand, so that layout and drawing can be called directly without
// running an entry session. SetUp creates the window, the record and an empty page and ties them
// together in one FormState; the Add helpers then append objects to that page. A test adds its
// objects, calls Layout, then Update, and reads the result through Pixels or Snapshot. The
// handlers reach the form and the event through the shared context, which points at members of the
// fixture. TearDown takes everything apart again, including the state kept outside the form.
class FormWindowTest : public FormRuntimeTest {
protected:
    static constexpr int16_t kWidth = 400, kHeight = 300;
    WindowPtr window = nullptr;
    Handle definition = 0, record = 0, pages = 0;
    FormState form{};
    FormEventContext context{};
    ToolboxEvent event{};

    void SetUp() override {
        FormRuntimeTest::SetUp();
        ResetRecordLists();
        gFormWindow = FormWindowCounters{};
        // Rect takes top, left, bottom, right, so the height goes into the third place: 40, 40,
        // 340, 440 for a window 400 wide and 300 high.
        Rect bounds{40, 40, int16_t(40 + kHeight), int16_t(40 + kWidth)};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\4Form"), true, 0, InFrontOfAll(),
                              false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        definition = GetTableDefinition(1);
        LayOutTestDefinition(definition);
        LayOutTestDefinition(GetTableDefinition(2));
        NewRecordBuffer(definition, &record, 0);
        pages = NewFormRecord();
        SetFormLastPage(pages, 1);
        form.window = window;
        form.tableNumber = 1;
        form.tableDefinition = definition;
        form.record = record;
        form.pageContainer = pages;
        form.currentPage = 1;
        form.formLoaded = 1;
        form.scrollBars = 1;
        form.focusDrawn = 1;
        form.pendingSelectionStart = form.pendingSelectionEnd = -1;
        Rect bar{0, 0, 16, 16};
        form.verticalScrollBar = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 0, 16, 0);
        form.horizontalScrollBar = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\0"), true, 0, 0, 0, 16, 0);
        context.form = &form;
        context.event = &event;
        // The form shows the table's current record.
        GetTableContext(1)->recordBuffer = record;
        // The table context and the form hold the same record handle, so a value written through
        // either is seen by both. It has one owner, this fixture.
        GetTableContext(1)->recordNumber = -3;
        GetTableContext(1)->loaded = 1;
    }
    void TearDown() override {
        // The hook is global, so one set by a test would otherwise still be called in the next.
        FormObjectGroupDrawHook = nullptr;
        ReleaseRetainedFormPage();
        // Detaches the shared handle from the table context before FreeRecordBuffer below, which
        // would otherwise leave the context pointing at a freed record.
        GetTableContext(1)->recordBuffer = 0;
        GetTableContext(1)->recordNumber = -1;
        GetTableContext(1)->loaded = 0;
        // The objects of a subform line are not on the form's page, so disposing of the page does
        // not reach them. Entries count from 1, and their block goes last because the loop reads
        // from it.
        if (form.subformEntries) {
            for (int16_t i = 1; i <= form.subformCount; ++i) {
                SubformEntry* entry = FormSubformEntry(&form, i);
                if (entry->lineCache) DisposeLineValueCaches(entry->lineCache);
                if (entry->objects) DisposeFormObject(entry->objects);
            }
            TbxDisposeHandle(form.subformEntries);
        }
        FlushDeferredObjectValues(&form, 0);
        DisposePageControls(&form);
        if (form.listLineCache) DisposeLineValueCaches(form.listLineCache);
        ReleaseCheckIcons();
        DisposeFormObject(pages);
        FreeRecordBuffer(definition, record);
        // Clears the current port first, so that it does not remain set to a disposed window.
        TbxSetPort(nullptr);
        TbxDisposeWindow(window);
        ResetRecordLists();
        FormRuntimeTest::TearDown();
    }

    Handle AddObject(Handle object, Rect rect, int16_t page = 1) {
        FormObjectOf(object)->rect = rect;
        AppendFormObject(pages, page, object);
        // The head of the list is read again after each append, since the first object added to an
        // empty page becomes the head. The form stays on page 1 whichever page received the
        // object.
        form.pageObjects = GetPageObjectList(pages, 1);
        return object;
    }
    Handle AddField(int16_t field, Rect rect, uint8_t table = 0) {
        Handle h = NewFieldObjectRecord();
        FieldObjectRecord* f = FormObjectAs<FieldObjectRecord>(h);
        f->field = field;
        f->table = table;
        f->size = 12;
        f->foreColor = -1;
        f->backColor = -2;
        return AddObject(h, rect);
    }
    // Returns an object that belongs to no page yet; the caller must append or chain it. The name
    // is stored with a length byte and no terminator, so "vLine" becomes 5 followed by its five
    // letters. The length is not checked against the field.
    static Handle NewVariableObject(uint8_t kind, const char* name) {
        Handle h = NewActiveObjectRecord();
        ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(h);
        a->kind = kind;
        a->size = 12;
        a->foreColor = -1;
        a->backColor = -2;
        a->variableName[0] = uint8_t(std::strlen(name));
        std::memcpy(a->variableName + 1, name, std::strlen(name));
        return h;
    }
    Handle AddVariable(uint8_t kind, const char* name, Rect rect) { return AddObject(NewVariableObject(kind, name), rect); }
    static Handle NewBox(Rect rect) {
        Handle h = NewFormObjectOfType(kRectObjectType);
        ShapeObjectRecord* s = FormObjectAs<ShapeObjectRecord>(h);
        s->header.rect = rect;
        s->penWidth = s->penHeight = 1;
        // All bits set make the frame pattern solid, so every pixel of the outline takes the
        // foreground colour.
        std::memset(s->framePattern, 0xFF, 8);
        s->foreColor = -1;
        s->backColor = -2;
        return h;
    }
    static void StoreLong(const char* name, int32_t n) {
        // The first byte is the length, which leaves room for names of up to 31 characters.
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, std::strlen(name));
        TypedValue v = LongValue(kLongValue, n);
        StoreVariable(designator, &v);
    }
    void SetField(int16_t field, const std::string& text) {
        TypedValue v = AlphaValue(text);
        SetFieldValue(definition, record, field, &v);
        DisposeValue(&v);
    }

    // One subform area over table 2 at the rectangle: a header of 20, lines
    // of 20 (a framed box and the variable "vLine" in each), a footer of 10;
    // table 2's selection holds `lines` positions.
    SubformEntry* AddSubformArea(Rect rect, int16_t lines) {
        // Call this once per test: it replaces subformEntries and sets the count to 1, so a second
        // call would lose the first area's entry.
        Handle area = NewFormObjectOfType(kSubformObjectType);
        FormObjectAs<SubformObjectRecord>(area)->tableReference = -2;
        AddObject(area, rect);
        // The line's objects are placed as for the first line, below the header: with a header of
        // 20 and lines of 20 that line spans 20 to 40, and 22 to 38 leaves a margin of 2 above and
        // below.
        Handle chain = NewBox(Rect{22, 4, 38, 60});
        Handle value = NewVariableObject(kVariableKind, "vLine");
        FormObjectOf(value)->rect = Rect{22, 70, 38, 150};
        FormObjectOf(chain)->next = value;
        form.subformEntries = TbxNewHandleClear(int32_t(sizeof(SubformEntry)));
        form.subformCount = 1;
        SubformEntry* entry = FormSubformEntry(&form, 1);
        entry->areaObject = area;
        entry->objects = chain;
        entry->tableDefinition = GetTableDefinition(2);
        entry->headerHeight = 20;
        entry->lineHeight = 20;
        entry->footerHeight = 10;
        // The record numbers given below start at 0, so -1 matches none of the lines.
        entry->editedRecord = -1;
        ResizeSelection(2, lines);
        // Position i gets record number i, so three lines hold 0, 1 and 2. Only the selection is
        // filled here; no records are created for it.
        for (int16_t i = 0; i < lines; ++i) SetSelectedRecordNumber(i, 2, i);
        StoreLong("vLine", 7);
        return entry;
    }

    void Layout() {
        form.pageObjects = GetPageObjectList(pages, 1);
        LayoutFormWindow(&context, false);
    }
    // An update event for the whole window.
    void Update() {
        // Invalidation applies to the current port, which SetUp set to this window; a test that
        // changes the port must restore it before calling Update.
        Rect whole = window->portRect;
        TbxInvalRect(&whole);
        // Starts from a cleared event so that nothing remains from an earlier one; the context
        // already points at this member.
        event = ToolboxEvent{};
        event.kind = kFormUpdate;
        event.message = TbxWindowReference(window);
        UpdateFormWindow(&context);
    }
    const Surface& Pixels() const { return *TbxPortSurface(window); }
    // Returns a copy, unlike Pixels, whose reference follows later drawing. Take one before a
    // change to compare with the pixels after it.
    std::vector<uint32_t> Snapshot() const { return Pixels().pixels; }
};
