// A form in use for the entry and button tests: the window fixture's form
// over a table of every field type ("People") and "Cities", related through
// People's City to Cities' Name; every field enterable and modifiable, the
// record a new one.
#pragma once

#include "engine/forms/runtime/tests/FormWindowFixture.h"

#include "engine/services/Alerts.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/ProcessWindows.h"

#include <string>

// Builds the database side of an entry test on top of the window that FormWindowTest opens, then
// offers helpers to place objects and read results. SetUp swaps in its own tables and hangs one
// record buffer on both the form and table 1's context, so code reaching the record either way
// sees the same data. A test then adds objects with Field or Variable, drives the form, and checks
// it through EntryText and Long. TearDown clears the entry state and per-process marks before the
// base class takes down the rest.
class FormEntryTest : public FormWindowTest {
protected:
    // Field numbers count from 1 in the order SetUp declares the People fields, so kCity is 3 and
    // kLines 13. Change both lists together, or tests will address the wrong field.
    enum PeopleField : int16_t {
        kName = 1, kAge, kCity, kBorn, kSalary, kNotes, kPhoto, kActive, kCount, kStart, kBig, kData, kLines
    };
    static constexpr uint16_t kEnterable = 0x400, kModifiable = 0x800, kMandatory = 0x2000;
    Handle lines = 0; // the subtable's definition

    void SetUp() override {
        FormWindowTest::SetUp();
        // The base fixture's buffer must go while its definition is still at hand, since both
        // members are replaced below.
        FreeRecordBuffer(definition, record);
        SetTestTables({{"People",
                        {{"Name", kFieldAlpha, 0, 0}, {"Age", kFieldLong, 0, 0}, {"City", kFieldAlpha, 2, 0},
                         {"Born", kFieldDate, 0, 0}, {"Salary", kFieldReal, 0, 0}, {"Notes", kFieldText, 0, 0},
                         {"Photo", kFieldPicture, 0, 0}, {"Active", kFieldBoolean, 0, 0},
                         {"Count", kFieldInteger, 0, 0}, {"Start", kFieldTime, 0, 0},
                         {"Big", kFieldEightByte, 0, 0}, {"Data", kFieldBlob, 0, 0},
                         {"Lines", kFieldSubtableType, 0, 0}}},
                       {"Cities", {{"Name", kFieldAlpha, 0, 0}, {"Size", kFieldLong, 0, 0}}}});
        definition = GetTableDefinition(1);
        lines = NewTestDefinition({{"Item", kFieldAlpha, 0, 0}, {"Qty", kFieldLong, 0, 0}});
        LayOutTestDefinition(lines);
        LinkTestSubtable(definition, kLines, lines);
        LayOutTestDefinition(definition);
        LayOutTestDefinition(GetTableDefinition(2));
        const int16_t relatedField = 1;
        // Completes the relation: the table list gives City its related table, 2, and this adds
        // field 1 of that table, Name.
        std::memcpy(FieldDescriptorOf(definition, kCity) + kFieldRelatedField, &relatedField, 2);
        for (int16_t f = 1; f <= FieldCountOf(definition); ++f) SetFlags(f, kEnterable | kModifiable);
        for (int16_t f = 1; f <= 2; ++f) SetFlags(f, kEnterable | kModifiable, 2);
        NewRecordBuffer(definition, &record, 0);
        form.tableDefinition = definition;
        form.record = record;
        form.recordNumber = -3;
        form.modificationAllowed = 1;
        GetTableContext(1)->recordBuffer = record;
        FormPendingResult = 0;
    }
    void TearDown() override {
        DisposeEntryText(&form);
        DisposeSavedEntryText(&form);
        if (form.queryCriteria) {
            // The criteria handle holds an array of handles, so its byte size gives the count: 24
            // bytes with 8-byte handles is three entries. Each non-null entry is freed before the
            // array that lists it.
            const int32_t n = TbxGetHandleSize(form.queryCriteria) / int32_t(sizeof(Handle));
            for (int32_t i = 0; i < n; ++i) {
                Handle h;
                std::memcpy(&h, TbxDeref(form.queryCriteria) + i * int32_t(sizeof(Handle)), sizeof h);
                if (h) TbxDisposeHandle(h);
            }
            TbxDisposeHandle(form.queryCriteria);
        }
        std::memset(CurrentProcessRecord()->busyTables, 0, 32);
        GetTableContext(1)->readOnly = 0;
        ReleasePendingUpdateRegion(window);
        FormWindowTest::TearDown();
    }
    // The access group of a table's properties entry (kLoadAccessGroup ...).
    static void SetTableGroup(int16_t table, int offset, int16_t group) {
        // Tables count from 1: table 1's entry directly follows the header and table 2's starts
        // one entry size later. If the properties are absent or too short, the group is not
        // written.
        const int32_t at = kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1) + offset;
        if (gStructure.properties && TbxGetHandleSize(gStructure.properties) >= at + 2)
            std::memcpy(TbxDeref(gStructure.properties) + at, &group, 2);
    }
    // Replaces the whole flags word instead of adding to it. To make a field mandatory yet still
    // enterable and modifiable, pass all three flags, 0x2C00.
    static void SetFlags(int16_t field, uint16_t flags, int16_t table = 1) {
        std::memcpy(FieldDescriptorOf(GetTableDefinition(table), field) + kFieldFlags, &flags, 2);
    }
    // A field object with both focus flags set, its table 0 (the form's) or another.
    Handle Field(int16_t field, uint8_t table = 0, int16_t page = 1) {
        Handle h = NewFieldObjectRecord();
        auto* f = FormObjectAs<FieldObjectRecord>(h);
        f->field = field;
        f->table = table;
        f->size = 12;
        f->focusFrame = f->focusFlag2 = 1;
        // Stacks fields by number, 20 high with a gap of 5: field 3 spans 85 to 105.
        AddObject(h, Rect{int16_t(10 + 25 * field), 10, int16_t(30 + 25 * field), 200}, page);
        return h;
    }
    Handle Variable(uint8_t kind, const char* name, uint8_t action = 0) {
        // Every variable gets this same rectangle, right of the fields, so two on one page
        // overlap.
        Handle h = AddVariable(kind, name, Rect{5, 220, 25, 300});
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        a->entry = 1;
        a->focusFrame = a->focusFlag2 = 1;
        a->optionBytes[0] = action;
        return h;
    }
    static int32_t Long(const char* name) {
        // A length byte precedes the characters, leaving room for names of up to 31.
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, std::strlen(name));
        TypedValue v{};
        FetchVariable(designator, &v);
        int32_t n = 0;
        // A value of another type reads as 0, just like a long holding 0.
        if (v.type == kLongValue) std::memcpy(&n, v.payload, 4);
        return n;
    }
    std::string EntryText() const {
        if (!form.entryText) return "<none>";
        const TERec* r = TbxDerefAs<TERec>(form.entryText);
        return r->hText ? std::string(reinterpret_cast<const char*>(TbxDeref(r->hText)), size_t(r->teLength)) : "";
    }
    // Types into the entry text as the key handler would: the text replaced
    // and the object marked edited.
    void Type(const std::string& text) {
        // An entry must already be open, with both its text and its object set.
        TbxTESetText(text.data(), int32_t(text.size()), form.entryText);
        SetObjectEdited(form.entryObject, true);
    }
};
