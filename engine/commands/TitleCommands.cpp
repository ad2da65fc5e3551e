// Custom titles of tables and fields: the application names its tables and
// fields as it wants them shown, and the order its tables are listed in.
// The title registry is shared by every process; each command holds it while
// it writes.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/TitleCommands.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/core/Errors.h"
#include "engine/core/text/ValueLayout.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kWrongArrayError = 52;
constexpr int16_t kBadTableError = 53;
constexpr int16_t kNotASubtableError = 6;
constexpr int16_t kTitleMemoryMessage = 102;

Handle gOrder = 0;

// Holds the registry for the command's work and lets it go on every way out.
struct HeldRegistry {
    HeldRegistry() { LockTitleRegistry(); }
    ~HeldRegistry() { UnlockTitleRegistry(); }
    HeldRegistry(const HeldRegistry&) = delete;
    HeldRegistry& operator=(const HeldRegistry&) = delete;
};

// The numbers (elements 1 to the end) of number array n and the titles of
// text array t, or false (error 52 raised) when either is of another kind.
bool ReadTitleArrays(CommandCall* call, int16_t t, int16_t n, std::vector<std::vector<uint8_t>>* titles,
                     std::vector<int32_t>* numbers) {
    if (!GetNumberArrayParameter(call, n, numbers)) {
        RaiseCommandError(kWrongArrayError, call);
        return false;
    }
    const int32_t count = GetArrayParameterSize(call, t);
    if (count < 0) {
        RaiseCommandError(kWrongArrayError, call);
        return false;
    }
    titles->clear();
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t title[256];
        GetTextArrayElement(i, title);
        // Cut to the registry's length.
        if (title[0] > kTitleMaxLength) title[0] = kTitleMaxLength;
        titles->emplace_back(title, title + 1 + title[0]);
    }
    return true;
}

// The subtable's definition of a subtable field, 0 for another field.
Handle SubtableOf(Handle definition, int16_t field) {
    if (field < 1 || field > FieldCountOf(definition)) return 0;
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    if (descriptor[kFieldType] != kFieldSubtableType) return 0;
    return ReadValueField<Handle>(descriptor, kFieldSubtable);
}

} // namespace

Handle TableTitleOrder() { return gOrder; }

void DisposeTableTitleOrder() {
    if (gOrder) TbxDisposeHandle(gOrder);
    gOrder = 0;
}

void SetTableTitles(CommandCall* call) {
    HeldRegistry held;
    std::vector<std::vector<uint8_t>> titles;
    std::vector<int32_t> numbers;
    if (!ReadTitleArrays(call, 1, 2, &titles, &numbers)) return;
    const int16_t tables = GetTableCount();
    auto tableOf = [&](size_t i) { return i < numbers.size() ? numbers[i] : 0; };
    // Every number is checked before anything changes.
    for (size_t i = 0; i < titles.size(); ++i) {
        if (tableOf(i) < 1 || tableOf(i) > tables) {
            RaiseCommandError(kBadTableError, call);
            return;
        }
    }
    std::vector<Handle> definitions;
    for (size_t i = 0; i < titles.size(); ++i) {
        Handle definition = GetTableDefinition(int16_t(tableOf(i)));
        Handle entry = GetOrCreateCustomTitles(definition);
        if (!entry) continue;
        SetCustomTableTitle(entry, titles[i].data());
        definitions.push_back(definition);
    }
    // Entries left without any title go.
    for (int16_t i = 0; Handle entry = CustomTitlesAt(i); ++i) {
        uint8_t title[256];
        CustomTableTitle(entry, title);
        if (title[0] > 0 || CustomFieldTitleCount(entry) >= 0) MarkCustomTitlesKept(CustomTitlesDefinition(entry));
    }
    CompactTitleRegistry();
    // The new order replaces the old one.
    Handle order = TbxNewHandleClear(0);
    for (Handle definition : definitions) {
        Handle entry = FindCustomTitles(definition);
        if (!entry || !order) continue;
        const int32_t at = TbxGetHandleSize(order);
        TbxSetHandleSize(order, at + 4);
        if (TbxMemError() != noErr) break;
        std::memcpy(TbxDeref(order) + at, &entry, 4);
    }
    if (gOrder) TbxDisposeHandle(gOrder);
    gOrder = order;
}

void SetFieldTitles(CommandCall* call) {
    HeldRegistry held;
    // A table names its own definition; a subtable field (reached through
    // the subtable fields of its path) its subtable's.
    int16_t table = 0, field = 0, levels = 0, path[5] = {};
    Handle definition = 0;
    if (FieldReferenceParameter(call, 1, &table, &field, &levels, path)) {
        definition = GetTableDefinition(table);
        for (int16_t i = 0; i < levels && i < 5 && definition; ++i) definition = SubtableOf(definition, path[i]);
        if (definition && field > 0) definition = SubtableOf(definition, field);
    }
    if (!definition) {
        RaiseCommandError(kNotASubtableError, call);
        return;
    }
    Handle entry = GetOrCreateCustomTitles(definition);
    std::vector<std::vector<uint8_t>> titles;
    std::vector<int32_t> numbers;
    if (!ReadTitleArrays(call, 2, 3, &titles, &numbers)) return;
    if (!entry) {
        ReportError(kTitleMemoryMessage, memFullErr);
        return;
    }
    // Only the numbers of fields the table has, in the order given.
    const int16_t fields = FieldCountOf(definition);
    std::vector<const uint8_t*> kept;
    std::vector<int16_t> keptFields;
    for (size_t i = 0; i < titles.size() && i < numbers.size(); ++i) {
        if (numbers[i] < 1 || numbers[i] > fields) continue;
        kept.push_back(titles[i].data());
        keptFields.push_back(int16_t(numbers[i]));
    }
    if (!SetCustomFieldTitles(entry, kept.data(), keptFields.data(), int16_t(kept.size()))) {
        OSErr err = TbxMemError();
        ReportError(kTitleMemoryMessage, err != noErr ? err : OSErr(memFullErr));
    }
}
