// Event masks of forms and objects, the area-object test, and the look-up
// of a table's forms by name.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"

#include <string>

namespace {

// Makes objects with a chosen event mask and asks which events they hear, then looks up forms by
// name and number in a form list built by hand. NewObject writes the mask into the record that
// belongs to the type; a text object has no place for one, so its mask is dropped, and the kind
// counts for active objects alone. The look-up tests swap their list into the definition of table
// 1 and put the old one back afterwards.
Handle NewObject(uint8_t type, int32_t mask, uint8_t kind = 0) {
    Handle object = type == kFormRecordType ? NewFormRecord() : NewFormObjectOfType(type);
    switch (type) {
    case kFieldObjectType: FormObjectAs<FieldObjectRecord>(object)->eventMask = mask; break;
    case kActiveObjectType:
        FormObjectAs<ActiveObjectRecord>(object)->eventMask = mask;
        FormObjectAs<ActiveObjectRecord>(object)->kind = kind;
        break;
    case kFormRecordType: FormObjectAs<FormRecord>(object)->eventMask = mask; break;
    default: break;
    }
    return object;
}

TEST(EventMasks, EachTestReadsTheOwnersMaskAsTheTableSays) {
    struct Case {
        const char* what;
        uint8_t type;
        int32_t mask;
        uint8_t event;
        // Enabled and inMask can differ: a field with an empty mask is enabled for event 7
        // although its bit is not set. The third result, runAs, is the event code the method is to
        // be run with.
        bool enabled;
        bool inMask;
        uint8_t runAs;
    };
    const int32_t bit4 = 1 << 4, bit13 = 1 << 13;
    // The bit tested is the event's remainder by 32, so event 70 reads bit 6 and event 99 reads
    // bit 3. Event 13 keeps its own code when bit 13 is set; otherwise it is tested and reported
    // as 4, even when bit 4 is missing too.
    const Case cases[] = {
        {"field, mask empty, event 7", kFieldObjectType, 0, 7, true, false, 7},
        {"field, own bit", kFieldObjectType, 1 << 7, 7, true, true, 7},
        {"field, event 0", kFieldObjectType, 0, 0, true, true, 0},
        {"active, event 2", kActiveObjectType, 0, 2, true, true, 2},
        {"text object, event 4", kTextObjectType, 0, 4, true, false, 4},
        {"text object, event 0", kTextObjectType, 0, 0, true, true, 0},
        {"form without the bit", kFormRecordType, bit4, 5, false, false, 5},
        {"form with the bit", kFormRecordType, 1 << 5, 5, true, true, 5},
        {"form, 13 heard as 4", kFormRecordType, bit4, 13, true, true, 4},
        {"form, 13 itself", kFormRecordType, bit13 | bit4, 13, true, true, 13},
        {"form, 13 without 4", kFormRecordType, 1 << 1, 13, false, false, 4},
        {"active, 13 heard as 4", kActiveObjectType, bit4, 13, true, true, 4},
        {"form, event 33 tests bit 1", kFormRecordType, 1 << 1, 33, true, true, 33},
        {"form, event 70 tests bit 6", kFormRecordType, 1 << 6, 70, true, true, 70},
        {"form, event 99 tests bit 3", kFormRecordType, 1 << 6, 99, false, false, 99},
        {"active, bit 31", kActiveObjectType, int32_t(0x80000000u), 31, true, true, 31},
    };
    for (const Case& c : cases) {
        Handle object = NewObject(c.type, c.mask);
        // A value no case expects, so a call that leaves runAs unwritten fails the comparison
        // below.
        uint8_t runAs = 0xEE;
        EXPECT_EQ(IsObjectEventEnabled(object, c.event), c.enabled) << c.what;
        EXPECT_EQ(IsObjectEventInMask(object, c.event, &runAs), c.inMask) << c.what;
        EXPECT_EQ(runAs, c.runAs) << c.what;
        // The caller may pass no place for the event to run as; the answer must stay the same.
        EXPECT_EQ(IsObjectEventInMask(object, c.event, nullptr), c.inMask) << c.what;
        DisposeFormObject(object);
    }
    // No object: only events 0 and 2 pass.
    for (uint8_t event : {0, 2}) {
        EXPECT_TRUE(IsObjectEventEnabled(0, event));
        EXPECT_TRUE(IsObjectEventInMask(0, event, nullptr));
    }
    EXPECT_FALSE(IsObjectEventEnabled(0, 4));
    EXPECT_FALSE(IsObjectEventInMask(0, 4, nullptr));
}

// Over every method event code: a field object is enabled whatever its
// mask, and a text object is in its mask for events 0 and 2 only.
TEST(EventMasks, FieldsAreAlwaysEnabledAndTextsHearOnlyTheFirstEvents) {
    // No bits and then every bit. For the field the two runs differ in the stored mask, while the
    // text object is the same in both.
    for (int32_t mask : {0, -1}) {
        Handle field = NewObject(kFieldObjectType, mask);
        Handle text = NewObject(kTextObjectType, mask);
        for (int event = 0; event < 100; ++event) {
            EXPECT_TRUE(IsObjectEventEnabled(field, uint8_t(event))) << event << " mask " << mask;
            EXPECT_EQ(IsObjectEventInMask(text, uint8_t(event), nullptr), event == 0 || event == 2) << event;
        }
        DisposeFormObject(field);
        DisposeFormObject(text);
    }
}

TEST(EventMasks, OnlyActiveObjectsOfTheTwoAreaKindsAreAreas) {
    // The kinds are tried one after another, so that a kind taken for an area by mistake shows up
    // with its number.
    for (uint8_t kind = 0; kind < 30; ++kind) {
        Handle active = NewObject(kActiveObjectType, 0, kind);
        EXPECT_EQ(IsAreaObject(active), kind == kChartAreaKind || kind == kPluginAreaKind) << int(kind);
        DisposeFormObject(active);
    }
    // A field whose bytes at the kind's place hold an area kind is no area.
    Handle field = NewObject(kFieldObjectType, 0);
    // Sets the byte at the offset where an active object keeps its kind. The type has to be tested
    // before the kind, or this field would pass for a plug-in area.
    std::memset(TbxDeref(field) + offsetof(ActiveObjectRecord, kind), kPluginAreaKind, 1);
    EXPECT_FALSE(IsAreaObject(field));
    DisposeFormObject(field);
    EXPECT_FALSE(IsAreaObject(0));
}

class FormLookup : public FormRuntimeTest {
protected:
    Handle list = 0;
    Handle saved = 0;
    // Gives table 1 a form list of the names, with groups and markers.
    void SetForms(const std::vector<std::string>& names, int16_t input = 0) {
        // The list is a header, with the count at 0 and the default input form at 2, followed by
        // entries of fixed size. Entry i gets the form number 100 + i and the group i * 10, so the
        // third has 102 and 20. Call this once in a test: a second call would save the first list
        // as the definition's own.
        list = TbxNewHandleClear(kFormListHeaderSize + int32_t(names.size()) * kFormListEntrySize);
        uint8_t* bytes = TbxDeref(list);
        int16_t count = int16_t(names.size());
        std::memcpy(bytes, &count, 2);
        std::memcpy(bytes + 2, &input, 2);
        for (size_t i = 0; i < names.size(); ++i) {
            uint8_t* entry = bytes + kFormListHeaderSize + i * kFormListEntrySize;
            // Names are cut to 31 characters, and the copy below uses the cut length, so a long
            // name cannot run into the fields after it.
            entry[kFormListNameOffset] = uint8_t(std::min<size_t>(names[i].size(), 31));
            std::memcpy(entry + kFormListNameOffset + 1, names[i].data(), entry[kFormListNameOffset]);
            int16_t id = int16_t(100 + i), group = int16_t(i * 10);
            std::memcpy(entry + kFormListIdOffset, &id, 2);
            std::memcpy(entry + kFormListGroupOffset, &group, 2);
        }
        Handle definition = GetTableDefinition(1);
        std::memcpy(&saved, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    }
    void TearDown() override {
        // The definition gets its old handle back before the list is freed, so the base fixture
        // does not meet a freed one. A test that set no forms leaves the definition alone.
        if (list) {
            std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &saved, 4);
            TbxDisposeHandle(list);
        }
        FormRuntimeTest::TearDown();
    }
};

TEST_F(FormLookup, NamesCompareByTheirFirstThirtyOneCharactersAsVariableNames) {
    std::string longName(31, 'L');
    SetForms({"Input", "List", longName, "Entry"});
    Handle definition = GetTableDefinition(1);
    struct Case {
        std::string name;
        int16_t found;
    };
    // Case does not matter, and an @ at the end stands for the rest of the name: "Li@" finds
    // "List", while "Entr" without it does not find "Entry". The 34 characters of the longest name
    // count by their first 31.
    const Case cases[] = {
        {"Input", 1}, {"list", 2}, {"Li@", 2}, {longName, 3}, {longName + "xyz", 3},
        {"", 0},      {"Inputs", 0}, {"Entr", 0}, {"entry", 4},
    };
    for (const Case& c : cases) {
        uint8_t name[256] = {uint8_t(c.name.size())};
        std::memcpy(name + 1, c.name.data(), c.name.size());
        EXPECT_EQ(FindFormIndexByName(definition, name), c.found) << c.name;
        // The 7 is the caller's fallback, handed back where the plain look-up gives 0.
        EXPECT_EQ(FindSubformFormIndex(name, 7, TableFormList(definition)), c.found ? c.found : 7) << c.name;
    }
    EXPECT_EQ(FindFormIndexByName(0, reinterpret_cast<const uint8_t*>("\x05Input")), 0);
    // The list's lock state is as before.
    EXPECT_EQ(TbxHGetState(list) & 0x80, 0);

    FormListEntryInfo info;
    ASSERT_TRUE(ReadFormListEntry(list, 3, &info));
    EXPECT_EQ(info.formNumber, 102);
    EXPECT_EQ(info.group, 20);
    // Entry 5 lies past the four in the list: the read fails and also clears the form number left
    // from entry 3.
    EXPECT_FALSE(ReadFormListEntry(list, 5, &info));
    EXPECT_EQ(info.formNumber, 0);
}

TEST_F(FormLookup, TheInputFormIsTheProcessesChoiceElseTheStructuresDefault) {
    SetForms({"A", "B", "C"}, 2);
    int16_t group = -1;
    // The result is the place in the list, from 1, and not the stored form number, which would be
    // 101 here.
    EXPECT_EQ(TableInputFormNumber(1, &group), 2);
    EXPECT_EQ(group, 10);
    GetTableContext(1)->inputFormNumber = 3;
    EXPECT_EQ(TableInputFormNumber(1, &group), 3);
    EXPECT_EQ(group, 20);
    // A choice outside the list, or a table without forms, gives none.
    GetTableContext(1)->inputFormNumber = 9;
    // A choice of 9 does not fall back to the default form 2, and the group is cleared as well.
    EXPECT_EQ(TableInputFormNumber(1, &group), 0);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(TableInputFormNumber(2, &group), 0);
}

} // namespace
