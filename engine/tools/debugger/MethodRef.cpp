/*
 * Points at methods by number, looks their names up in the current structure, and moves the
 * references to and from a byte stream. GetDisplayName of the base runs Resolve and the module
 * check in BeginDisplayName, then lets the kind build its text in GetOwnDisplayName; kinds 5, 6
 * and 8 replace that path with a fixed text. WriteMethodRef puts a kind word before WriteData, and
 * ReadMethodRef picks the class by that word before ReadData fills it. ReadData and WriteData of a
 * kind must keep the same field order. A value may be out of date until Resolve has run, so
 * comparing and displaying start there.
 */
#include "engine/tools/debugger/MethodRef.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/ByteStream.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <new>

namespace {

constexpr FourCharCode kMethodCode = MakeFourCharCode("CCQZ");
constexpr int16_t kNamesList = 852;
constexpr int16_t kSeparatorItem = 3;
constexpr int16_t kPluginCodeItem = 50;
constexpr int16_t kTriggerItem = 52;
constexpr int16_t kModuleList = 444;
constexpr int16_t kUnloadedModuleItem = 1;
constexpr int16_t kDatabaseMethodNames = 405;
constexpr int16_t kDatabaseMethodCount = 8;
// A Pascal string, the length byte 2 and then the characters, copied in where a method or form has
// no entry.
const uint8_t kNoName[] = {2, '?', '?'};

// The table's display name, as the field lists give it for field 0.
void TableDisplayName(int16_t table, uint8_t* out) {
    // The name starts empty, so a table without a definition yields an empty string instead of
    // leftover bytes.
    out[0] = 0;
    if (Handle definition = GetTableDefinition(table)) GetFieldFullName(definition, 0, out);
}

// A form entry of the table by its index in the list (1-based), or by its
// form number (index 0 then): its number, name and method id.
bool FindFormEntry(int16_t table, int16_t index, int16_t number, int16_t* foundNumber, uint8_t* name,
                   int16_t* methodId) {
    Handle list = TableFormList(GetTableDefinition(table));
    const int16_t count = FormListCount(list);
    for (int16_t entry = 1; entry <= count; ++entry) {
        // A nonzero index matches by position, so the form number is then ignored: index 3 passes
        // entries 1 and 2 and stops at 3. Index 0 compares form numbers instead. An index beyond
        // the count matches nothing.
        if (index ? entry != index : FormListEntryId(list, entry) != number) continue;
        *foundNumber = FormListEntryId(list, entry);
        FormListEntryName(list, entry, name);
        *methodId = FormListEntryWord(list, entry, kFormListMethodOffset);
        return true;
    }
    // Without a match the three outputs keep what the caller put there, which is why callers set
    // their own defaults.
    return false;
}

// The table is set even when the read fails, to 0 if no definition came back, so callers must go
// by the status. The field number of the reference is dropped.
int32_t ReadTable(ByteStream& stream, int16_t* table) {
    Handle definition = 0;
    int16_t field = 0;
    int32_t status = ReadFieldReference(&stream, &definition, &field);
    *table = definition ? FindTableOfHandle(definition) : 0;
    return status;
}

// The counterpart of ReadTable: the table number goes out as a reference to its field 0, so the
// two must change together.
int32_t WriteTable(ByteStream& stream, int16_t table) { return WriteFieldReference(&stream, table, 0, 0, nullptr); }

// A method-table entry (from 0) read without marking the directory changed,
// as every push of a method call reads one.
const MethodTableEntry* MethodEntry(int16_t index) {
    // The pointer leads into the directory's handle, so it is good only while that block stays
    // put. Callers here take the id or copy the name at once and do not keep it.
    if (index < 0 || index >= MethodTableCount()) return nullptr;
    return reinterpret_cast<const MethodTableEntry*>(TbxDeref(gStructure.methodDirectory)) + index;
}

} // namespace

// The slots are 16-bit ids packed from number 1. Number 3 needs a resource of at least 6 bytes and
// reads the two at offset 4. A number outside 1 to 8, a missing resource or one too short gives
// -1.
int16_t DatabaseMethodId(int16_t number) {
    if (number < 1 || number > kDatabaseMethodCount) return -1;
    Handle slots = GetResource(MakeFourCharCode("DBPR"), 0, 0);
    if (!slots || TbxGetHandleSize(slots) < 2 * number) return -1;
    int16_t id;
    std::memcpy(&id, TbxDeref(slots) + 2 * (number - 1), 2);
    return id;
}

// --- The base ---

int32_t MethodRef::ReadData(ByteStream& stream, int32_t) {
    int16_t storedKind = 0;
    int32_t status = stream.ReadShort(&value);
    if (status == 0) status = stream.ReadShort(&storedKind);
    // The kind goes through a 16-bit local and replaces the member only after a good read.
    // ReadMethodRef then compares it with the leading kind word.
    if (status == 0) kind = storedKind;
    return status;
}

int32_t MethodRef::WriteData(ByteStream& stream) {
    const int16_t storedKind = int16_t(kind);
    int32_t status = stream.WriteShort(&value);
    return status ? status : stream.WriteShort(&storedKind);
}

int32_t MethodRef::GetIconId() {
    switch (kind) {
    case 2: return 869;
    case 3: return 870;
    case 6:
    case 8: return 693;
    default: return kDefaultMethodIcon;
    }
}

bool MethodRef::Resolve() { return true; }

bool MethodRef::Equals(MethodRef& other) {
    // Both references are resolved before the comparison because Resolve can change the value: a
    // project method made by index has value 0 until it settles. The results do not matter, so
    // unresolved references are compared too.
    const bool mine = Resolve(), theirs = other.Resolve();
    (void)mine;
    (void)theirs;
    return kind == other.kind && value == other.value;
}

bool MethodRef::BeginDisplayName(uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (!Resolve()) return false;
    // With no module list the check is skipped and the reference counts as loaded. A false result
    // after this point leaves finished text in out, so the caller must not build the name over it.
    if (gResourceModules && !FindModuleEntry(gResourceModules, kMethodCode, value)) {
        uint8_t text[256];
        GetIndexedString(text, kModuleList, kUnloadedModuleItem);
        // The size passed counts the length byte: a maximum of 31 characters needs 32 bytes in
        // out.
        BuildPString(out, int16_t(maximum + 1), {text});
        return false;
    }
    return true;
}

void MethodRef::GetDisplayName(uint8_t* out, int16_t maximum) {
    if (BeginDisplayName(out, maximum)) GetOwnDisplayName(out, maximum);
}

// --- Kind 1 ---

ProjectMethodRef::ProjectMethodRef(int16_t index, bool asId) : MethodRef(1) { Reset(index, asId); }

void ProjectMethodRef::Reset(int16_t index, bool asId) {
    value = 0;
    codeTimeStamp = 0;
    nameFound = 0;
    name[0] = 0;
    pendingIndex_ = 0;
    if (asId) {
        value = index;
    } else if (index < 1) {
        CopyPString(kNoName, name, sizeof name);
        nameFound = 1;
    } else {
        pendingIndex_ = index;
    }
}

void ProjectMethodRef::Settle() {
    if (!pendingIndex_) return;
    const MethodTableEntry* entry = MethodEntry(int16_t(pendingIndex_ - 1));
    // Cleared before the outcome is known, so later calls return at once and do not read the table
    // again.
    pendingIndex_ = 0;
    if (!entry) {
        CopyPString(kNoName, name, sizeof name);
        nameFound = 1;
    } else if (!value) {
        // The name is found by the code id when it is first asked for.
        value = entry->resourceId;
    }
}

bool ProjectMethodRef::Resolve() {
    // Settling comes first, as the search below goes by value, which is still 0 while an index is
    // pending.
    Settle();
    if (nameFound) return true;
    const int16_t count = MethodTableCount();
    for (int16_t i = 0; i < count; ++i) {
        const MethodTableEntry* entry = MethodEntry(i);
        // The first entry with the id gives the name, which then stays until Reset. When none
        // matches, nameFound stays 0 and the next call searches again.
        if (entry && entry->resourceId == value) {
            CopyPString(entry->name, name, sizeof name);
            nameFound = 1;
            break;
        }
    }
    return nameFound != 0;
}

MethodRef* ProjectMethodRef::Clone() {
    // The copy receives the code id alone, so a pending index must become an id first. The copy
    // finds its name by its own Resolve.
    Settle();
    return new ProjectMethodRef(value, true);
}

int32_t ProjectMethodRef::WriteData(ByteStream& stream) {
    // Without this a reference still waiting on its index would be stored with value 0.
    Settle();
    return MethodRef::WriteData(stream);
}

void ProjectMethodRef::GetOwnDisplayName(uint8_t* out, int16_t maximum) {
    BuildPString(out, int16_t(maximum + 1), {name});
}

// --- Kind 2 ---

MethodRefKind2* MethodRefKind2::ForFormIndex(int16_t table, int16_t formIndex, Handle formObject) {
    auto* r = new MethodRefKind2();
    if (!r) return nullptr;
    r->table = table;
    r->namesFound = 1;
    int16_t methodId = 0;
    // The form's number and name go straight into the reference. The method id found is not used:
    // the value of this kind comes from the form object.
    if (formIndex < 1 || !table || !FindFormEntry(table, formIndex, 0, &r->formNumber, r->formName, &methodId)) {
        r->formNumber = 0;
        CopyPString(kNoName, r->formName, sizeof r->formName);
    }
    r->value = formObject ? GetObjectLinkedNumber(formObject) : 0;
    if (formObject) GetObjectSourceName(GetTableDefinition(table), formObject, r->objectName, sizeof r->objectName);
    return r;
}

MethodRefKind2* MethodRefKind2::ForCode(int16_t table, Handle code, Handle formObject) {
    auto* r = new MethodRefKind2();
    if (!r) return nullptr;
    r->table = table;
    DebuggerState* state = GetDebuggerState();
    // Without debugger state or code the number is 0. Resolve then does not search and reports
    // failure, so the display name stays empty. Otherwise namesFound is still 0 and Resolve finds
    // the form by its number.
    r->formNumber = state && code ? state->FormNumberOfCode(code) : 0;
    r->value = formObject ? GetObjectLinkedNumber(formObject) : 0;
    if (formObject) GetObjectSourceName(GetTableDefinition(table), formObject, r->objectName, sizeof r->objectName);
    return r;
}

int32_t MethodRefKind2::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = MethodRef::ReadData(stream, context);
    if (status == 0) status = ReadTable(stream, &table);
    if (status == 0) status = stream.ReadShort(&formNumber);
    // objectName has 64 bytes, the length byte and 63 characters. The form name is not in the
    // stream, so Resolve must look it up after reading.
    if (status == 0) status = stream.ReadPString(objectName, 63);
    return status;
}

int32_t MethodRefKind2::WriteData(ByteStream& stream) {
    int32_t status = MethodRef::WriteData(stream);
    if (status == 0) status = WriteTable(stream, table);
    if (status == 0) status = stream.WriteShort(&formNumber);
    if (status == 0) status = stream.WritePString(objectName);
    return status;
}

bool MethodRefKind2::Resolve() {
    if (!namesFound && formNumber != 0) {
        uint8_t name[32] = {0};
        int16_t number = 0, methodId = 0;
        // Index 0 makes the lookup go by form number, which still finds the form after the list's
        // order has changed.
        if (FindFormEntry(table, 0, formNumber, &number, name, &methodId)) {
            // The object method's reference shows the form name cut to 30.
            CopyPString(name, formName, 31);
            namesFound = 1;
        }
    }
    return namesFound != 0;
}

MethodRef* MethodRefKind2::Clone() {
    auto* copy = new MethodRefKind2();
    if (!copy) return nullptr;
    copy->value = value;
    copy->table = table;
    copy->formNumber = formNumber;
    std::memcpy(copy->formName, formName, sizeof formName);
    std::memcpy(copy->objectName, objectName, sizeof objectName);
    // Copied with the names, so a resolved original gives a copy that needs no further lookup.
    copy->namesFound = namesFound;
    return copy;
}

void MethodRefKind2::GetOwnDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t tableName[256], separator[256];
    TableDisplayName(table, tableName);
    GetIndexedString(separator, kNamesList, kSeparatorItem);
    // A table without a definition contributes an empty name, but both separators still appear.
    BuildPString(out, int16_t(maximum + 1), {tableName, separator, formName, separator, objectName});
}

// --- Kind 3 ---

MethodRefKind3* MethodRefKind3::ForFormIndex(int16_t table, int16_t formIndex) {
    auto* r = new MethodRefKind3();
    if (!r) return nullptr;
    r->table = table;
    r->namesFound = 1;
    int16_t methodId = 0;
    if (formIndex >= 1 && table && FindFormEntry(table, formIndex, 0, &r->formNumber, r->formName, &methodId)) {
        r->value = methodId;
    } else {
        r->formNumber = 0;
        CopyPString(kNoName, r->formName, sizeof r->formName);
    }
    return r;
}

MethodRefKind3* MethodRefKind3::ForCode(int16_t table, Handle code) {
    auto* r = new MethodRefKind3();
    if (!r) return nullptr;
    r->table = table;
    DebuggerState* state = GetDebuggerState();
    // Value and form name stay unset here; the first Resolve takes both from the form list by this
    // number.
    r->formNumber = state && code ? state->FormNumberOfCode(code) : 0;
    return r;
}

int32_t MethodRefKind3::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = MethodRef::ReadData(stream, context);
    if (status == 0) status = ReadTable(stream, &table);
    if (status == 0) status = stream.ReadShort(&formNumber);
    return status;
}

int32_t MethodRefKind3::WriteData(ByteStream& stream) {
    int32_t status = MethodRef::WriteData(stream);
    if (status == 0) status = WriteTable(stream, table);
    if (status == 0) status = stream.WriteShort(&formNumber);
    return status;
}

bool MethodRefKind3::Resolve() {
    if (!namesFound && formNumber != 0) {
        int16_t number = 0, methodId = 0;
        if (FindFormEntry(table, 0, formNumber, &number, formName, &methodId)) {
            // The id from the current form list replaces the stored one. If the form is not found,
            // the value read from the stream remains.
            value = methodId;
            namesFound = 1;
        }
    }
    return namesFound != 0;
}

MethodRef* MethodRefKind3::Clone() {
    auto* copy = new MethodRefKind3();
    if (!copy) return nullptr;
    copy->value = value;
    copy->table = table;
    copy->formNumber = formNumber;
    std::memcpy(copy->formName, formName, sizeof formName);
    copy->namesFound = namesFound;
    return copy;
}

void MethodRefKind3::GetOwnDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t tableName[256], separator[256];
    TableDisplayName(table, tableName);
    GetIndexedString(separator, kNamesList, kSeparatorItem);
    BuildPString(out, int16_t(maximum + 1), {tableName, separator, formName});
}

// --- Kinds 4 and 7 ---

namespace {
int16_t TableMethodId(int16_t table) {
    Handle definition = GetTableDefinition(table);
    // The id takes two bytes at its offset, so a shorter definition gives 0 instead of a read past
    // its end.
    if (!definition || TbxGetHandleSize(definition) < kDefinitionTriggerMethod + 2) return 0;
    int16_t id;
    std::memcpy(&id, TbxDeref(definition) + kDefinitionTriggerMethod, 2);
    return id;
}
} // namespace

TableMethodRef::TableMethodRef(int32_t kind, int16_t table) : MethodRef(kind), table(table) {
    // Looked up at once. For a reference read from a stream the table is still 0 here, and
    // ReadData replaces both value and table.
    value = TableMethodId(table);
}

int32_t TableMethodRef::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = MethodRef::ReadData(stream, context);
    return status ? status : ReadTable(stream, &table);
}

int32_t TableMethodRef::WriteData(ByteStream& stream) {
    int32_t status = MethodRef::WriteData(stream);
    return status ? status : WriteTable(stream, table);
}

bool TableMethodRef::Resolve() {
    // Kind 7 follows the table's current method at each call, while kind 4 keeps the id it was
    // made or read with.
    if (kind == 7) value = TableMethodId(table);
    return true;
}

MethodRef* TableMethodRef::Clone() {
    auto* copy = new TableMethodRef(kind, table);
    // The constructor has just looked the id up anew; the original's value goes over it so that
    // the copy matches.
    if (copy) copy->value = value;
    return copy;
}

void TableMethodRef::GetOwnDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t tableName[256];
    TableDisplayName(table, tableName);
    if (kind == 7) {
        uint8_t prefix[256];
        GetIndexedString(prefix, kNamesList, kTriggerItem);
        BuildPString(out, int16_t(maximum + 1), {prefix, tableName});
    } else {
        BuildPString(out, int16_t(maximum + 1), {tableName});
    }
}

// --- Kind 5 ---

int32_t MethodRefKind5::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = MethodRef::ReadData(stream, context);
    return status ? status : stream.ReadShort(&number);
}

int32_t MethodRefKind5::WriteData(ByteStream& stream) {
    int32_t status = MethodRef::WriteData(stream);
    return status ? status : stream.WriteShort(&number);
}

bool MethodRefKind5::Resolve() {
    // A number outside 1 to 8 gives 0, not the -1 of DatabaseMethodId. Number 3 with a resource of
    // 4 bytes does give -1, as its slot is missing.
    value = number >= 1 && number <= kDatabaseMethodCount ? DatabaseMethodId(number) : 0;
    return true;
}

void MethodRefKind5::GetDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t text[256];
    // The list's item is one above the number, so method 1 takes item 2. Neither Resolve nor the
    // module check runs for this name.
    GetIndexedString(text, kDatabaseMethodNames, int16_t(number + 1));
    BuildPString(out, int16_t(maximum + 1), {text});
}

MethodRef* MethodRefKind5::Clone() {
    auto* copy = new MethodRefKind5(number);
    if (copy) copy->value = value;
    return copy;
}

// --- Kinds 6 and 8 ---

int32_t CallChainMethodRef::ReadData(ByteStream&, int32_t) { return 0; }
// The base is not called, so the stream holds just the leading kind word. ReadMethodRef stops
// after that word for kinds 6 and 8, which keeps reader and writer in step.
int32_t CallChainMethodRef::WriteData(ByteStream&) { return 0; }

void CallChainMethodRef::GetDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t text[256];
    GetIndexedString(text, kNamesList, kPluginCodeItem);
    BuildPString(out, int16_t(maximum + 1), {text});
}

MethodRef* CallChainMethodRef::Clone() {
    // Original and copy share the one code handle; the class does not free it, so whoever holds
    // the code must outlast both.
    auto* copy = new CallChainMethodRef(kind, code);
    if (copy) copy->value = value;
    return copy;
}

// --- The stored form ---

int32_t WriteMethodRef(ByteStream& stream, MethodRef* reference) {
    const int16_t kind = reference ? int16_t(reference->kind) : 0;
    int32_t status = stream.WriteShort(&kind);
    if (status == 0 && reference) status = reference->WriteData(stream);
    return status;
}

int32_t ReadMethodRef(ByteStream& stream, MethodRef** out) {
    *out = nullptr;
    int16_t kind = 0;
    int32_t status = stream.ReadShort(&kind);
    if (status != 0) return status;
    MethodRef* made = nullptr;
    switch (kind) {
    // Made by id, so no index is pending and a later Settle cannot touch the value that ReadData
    // brings in.
    case 1: made = new ProjectMethodRef(0, true); break;
    case 2: made = new MethodRefKind2(); break;
    case 3: made = new MethodRefKind3(); break;
    case 4:
    case 7: made = new TableMethodRef(kind, 0); break;
    case 5: made = new MethodRefKind5(0); break;
    default: return 0;
    }
    if (!made) return -108;
    status = made->ReadData(stream, 0);
    // The kind is stored twice and both words must agree. A leading 4 with a 7 inside ends with
    // -1; otherwise the object would act as a kind it was not made for.
    if (status == 0 && made->kind != kind) status = -1;
    if (status != 0) {
        // The partly filled object is freed here, and out still holds the null set at the start.
        delete made;
        return status;
    }
    *out = made;
    return 0;
}
