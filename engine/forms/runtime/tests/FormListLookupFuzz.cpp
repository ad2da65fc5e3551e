// Fuzz target for the look-ups over a table's stored form list ('TFQZ': a
// count, the default forms, 270-byte entries). Built into the unit tests and,
// with QZ_FUZZ and clang, as a libFuzzer program of its own.
//
// Beyond not crashing or reading past the list: a look-up changes nothing in
// the list (bytes and lock state) and allocates nothing; every index found
// lies within the entries the list holds whole and names a form whose name
// matches; an absent name gives 0 (or the default); the same question gives
// the same answer.
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/util/Runtime.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

int FormListLookupFuzzInput(const uint8_t* data, size_t size);
int FormListTableFuzzInput(const uint8_t* data, size_t size);

namespace {

void CheckFound(Handle list, const uint8_t* name, int16_t found) {
    int16_t count = FormListCount(list);
    FuzzCheck(found >= 0 && found <= count, "an index found lies within the whole entries");
    if (found == 0) return;
    uint8_t stored[32];
    FormListEntryName(list, found, stored);
    uint8_t cut[32];
    cut[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(cut + 1, name + 1, cut[0]);
    FuzzCheck(CompareVariableNames(stored, cut) == 0, "the form found has the name asked for");
}

} // namespace

int FormListLookupFuzzInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    Handle list = input.handle;
    Handle definition = TbxNewHandleClear(kDefinitionTFQZHandle + 4);
    if (!definition) {
        DisposeFuzzInput(&input);
        return 0;
    }
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    std::vector<uint8_t> before(data, data + size);
    uint8_t state = TbxHGetState(list);
    int32_t live = TbxLiveHandleCount();

    int16_t count = FormListCount(list);
    FuzzCheck(count == 0 || (count > 0 && int64_t(kFormListHeaderSize) + int64_t(count) * kFormListEntrySize <=
                                              int64_t(size)),
              "the count is bounded by the entries the list holds");
    // Names to look for: those of the first and last entries, one made of
    // the input's last bytes (its length byte as it comes), and none.
    std::vector<std::vector<uint8_t>> names;
    for (int16_t entry : {int16_t(1), count}) {
        if (entry < 1) continue;
        uint8_t name[32];
        FormListEntryName(list, entry, name);
        names.emplace_back(name, name + 32);
    }
    std::vector<uint8_t> tail(256, 0);
    if (size) {
        size_t from = size > 40 ? size - 40 : 0;
        tail[0] = data[from];
        std::memcpy(tail.data() + 1, data + from + 1, std::min<size_t>(size - from - 1, 39));
    }
    names.push_back(tail);
    names.push_back(std::vector<uint8_t>(256, 0));
    for (const std::vector<uint8_t>& name : names) {
        int16_t found = FindFormIndexByName(definition, name.data());
        CheckFound(list, name.data(), found);
        FuzzCheck(FindFormIndexByName(definition, name.data()) == found, "the same question, the same answer");
        int16_t sub = FindSubformFormIndex(name.data(), 7, list);
        FuzzCheck(sub == (found ? found : 7), "a subform's form is found the same way, or the default");
        if (name[0] == 0) FuzzCheck(found == 0, "an empty name finds nothing");
    }
    for (int16_t entry : {int16_t(-1), int16_t(0), int16_t(1), count, int16_t(count + 1), int16_t(32767)}) {
        FormListEntryInfo info;
        bool inside = ReadFormListEntry(list, entry, &info);
        FuzzCheck(inside == (entry >= 1 && entry <= count), "an entry is read only within the list");
        if (!inside) FuzzCheck(info.formNumber == 0 && info.group == 0, "outside the list everything is 0");
    }
    int16_t defaultInput = FormListDefaultForm(list, false);
    FuzzCheck(defaultInput >= 0 && defaultInput <= count, "the default form names an entry or none");

    FuzzCheck(TbxHGetState(list) == state, "the list's lock state is as before");
    FuzzCheck(TbxLiveHandleCount() == live, "a look-up allocates nothing");
    FuzzCheck(size == 0 || std::memcmp(TbxDeref(list), before.data(), size) == 0, "a look-up changes nothing");
    TbxDisposeHandle(definition);
    DisposeFuzzInput(&input);
    return count > 0 ? 1 : 0;
}

// The same damaged list as table 1's form list of an open database: the
// table's input form and a page's subform area over the table read it.
// Whatever the list, the answer names one of its whole entries (its group
// with it) or none, an area gets an entry only for a form the list holds,
// with its line markers clamped to the area, and once the page lets its
// entries go nothing the look-ups made is left. Accepted lists answer 2 when
// the area found its form, 1 otherwise.
int FormListTableFuzzInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20) || GetTableCount() < 1) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    Handle list = input.handle;
    Handle definition = GetTableDefinition(1);
    Handle stored = 0;
    std::memcpy(&stored, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    std::vector<uint8_t> before(data, data + size);
    const uint8_t state = TbxHGetState(list);
    const int32_t live = TbxLiveHandleCount();
    const int16_t count = FormListCount(list);

    int16_t group = -1;
    const int16_t input1 = TableInputFormNumber(1, &group);
    FuzzCheck(input1 >= 0 && input1 <= count, "the input form is an entry of the list or none");
    FuzzCheck(group == (input1 ? FormListEntryWord(list, input1, kFormListGroupOffset) : 0),
              "the group is the input form's own, 0 without one");
    int16_t again = -1;
    FuzzCheck(TableInputFormNumber(1, &again) == input1 && again == group, "the same question, the same answer");

    // A page holding one area over the table, asking for a form by the
    // name the input's last bytes make.
    int16_t entries = 0;
    const auto areaPass = [&]() {
        Handle pages = NewFormRecord();
        if (!pages) return;
        SetFormLastPage(pages, 1);
        Handle area = NewFormObjectOfType(kSubformObjectType);
        if (area) {
            FormObjectOf(area)->rect = Rect{10, 10, 110, 210};
            auto* subform = FormObjectAs<SubformObjectRecord>(area);
            subform->tableReference = -1;
            if (size) {
                const size_t from = size > 32 ? size - 32 : 0;
                subform->listFormName[0] = uint8_t(std::min<size_t>(data[from], std::min<size_t>(size - from - 1, 31)));
                std::memcpy(subform->listFormName + 1, data + from + 1, subform->listFormName[0]);
            }
            AppendFormObject(pages, 1, area);
        }
        FormState form{};
        form.tableNumber = 1;
        form.tableDefinition = definition;
        form.pageContainer = pages;
        form.currentPage = 1;
        form.pageObjects = GetPageObjectList(pages, 1);
        FormEventContext context{};
        context.form = &form;
        BuildSubformEntries(&context);
        FuzzCheck(form.subformCount == 0 || form.subformCount == 1, "one area, at most one entry");
        if (form.subformCount == 1) {
            const SubformEntry* entry = FormSubformEntry(&form, 1);
            FuzzCheck(entry->formIndex >= 1 && entry->formIndex <= count, "the area's form is an entry of the list");
            FuzzCheck(entry->formNumber == FormListEntryWord(list, entry->formIndex, kFormListIdOffset),
                      "the area loads the form that entry names");
            FuzzCheck(entry->objects != 0, "an entry holds the form it loaded");
            FuzzCheck(entry->headerHeight >= 0 && entry->footerHeight >= 0 && entry->lineHeight >= 1 &&
                          entry->headerHeight + entry->lineHeight + entry->footerHeight <= 100,
                      "the line markers lie within the area");
        }
        if (count == 0) FuzzCheck(form.subformCount == 0, "a refused list gives the area no entry");
        entries = form.subformCount;
        ReleaseSubformEntries(&form);
        DisposeFormObject(pages);
    };
    // A form read the first time may stay in the resource cache; the second
    // pass must leave nothing at all.
    areaPass();
    const int32_t warm = TbxLiveHandleCount();
    areaPass();
    FuzzCheck(TbxLiveHandleCount() == warm, "a page's entries leave nothing held");
    if (count == 0) FuzzCheck(warm == live, "a refused list owns nothing");

    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &stored, 4);
    FuzzCheck(TbxHGetState(list) == state, "the list's lock state is as before");
    FuzzCheck(size == 0 || std::memcmp(TbxDeref(list), before.data(), size) == 0, "reading changes nothing");
    DisposeFuzzInput(&input);
    // Accepted: 2 when the area found its form, 1 when it found none.
    return count > 0 ? 1 + (entries > 0) : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FormListLookupFuzzInput(data, size);
    return 0;
}
#endif
