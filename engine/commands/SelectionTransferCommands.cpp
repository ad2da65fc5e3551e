// Bulk moves between a table's selection and arrays: fields of the selected
// records into arrays and back, record numbers or booleans into a selection
// or a set, a set into a boolean array, a named selection into a long array
// of its record numbers, and a set into the highlighted lines of the list
// form in use. The transfers themselves belong to the database layer; the
// commands build the pairs and choose the range.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/AddressTables.h"
#include "engine/db/NamedSets.h"
#include "engine/db/SelectionArrays.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kMaximumSetName = 80;
const uint8_t kUserSet[] = "\x07UserSet";
constexpr uint8_t kSubtableFieldType = 7;
constexpr int32_t kWholeSelection = 2000000000;
constexpr int16_t kRecordListText = 86;
constexpr int16_t kRecordNumbersText = 87;
constexpr int16_t kInvalidRecordNumberErr = -10503;

// Names are length-prefixed strings, so the cut to 80 changes only the length byte and leaves the
// characters behind it in place. The fallback copies 9 bytes: the length 7, the seven letters and
// the closing zero.
void SetNameParameter(CommandCall* call, int16_t n, uint8_t* name) {
    if (!GetOptionalStringParameter(call, n, name)) std::memcpy(name, kUserSet, sizeof kUserSet);
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
}

uint8_t* Bytes(TypedValue* v) { return reinterpret_cast<uint8_t*>(v); }
Handle StorageOf(TypedValue* v) { return ReadValueField<Handle>(Bytes(v), kArrayHandleOffset); }

// Adds the pair of the field item and the array item to the list; false
// when the walk must end (error 2 raised for a field in or of a subtable).
bool AddPair(CommandCall* call, FieldArrayList* list, int16_t fieldItem, int16_t arrayItem) {
    int16_t table = 0, field = 0, levels = 0;
    if (!FieldReferenceParameter(call, fieldItem, &table, &field, &levels, nullptr)) {
        RaiseCommandError(2, call);
        return false;
    }
    // A field reference may come without a table, and the command's default table then stands in.
    // The result can still be 0, which is why the next step checks the table against 1 and the
    // table count before asking for its definition.
    if (table == 0) table = DefaultTableOf(call);
    Handle definition = table >= 1 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
    // Field 0 passes this check. The subtable test below looks up a descriptor only for field > 0,
    // so FieldDescriptorOf is asked only about numbers from 1 to the field count.
    if (!definition || field < 0 || field > FieldCountOf(definition)) {
        RaiseCommandError(2, call);
        return false;
    }
    if (levels > 0 || (field > 0 && FieldDescriptorOf(definition, field)[kFieldType] == kSubtableFieldType)) {
        RaiseCommandError(2, call);
        return false;
    }
    VariableRef reference;
    if (!VariableParameterRef(call, arrayItem, &reference)) return false;
    AddVariableArrayPair(list, reference, table, field);
    // AddVariableArrayPair gives nothing back that is looked at here, so LastError decides whether
    // BuildPairs goes on to the next pair.
    return LastError == 0;
}

// Walks the pairs from item first: (field, array), or (array, field) with
// arraysFirst; true when every pair was added.
bool BuildPairs(CommandCall* call, FieldArrayList* list, int16_t first, bool arraysFirst) {
    // Only complete pairs are taken. With first = 3 and five parameters, items 3 and 4 form a pair
    // and item 5 is ignored. With no complete pair the loop does not run and the result is still
    // true, with an empty list.
    for (int16_t n = first; n + 1 <= call->parameterCount; n += 2) {
        bool added = arraysFirst ? AddPair(call, list, int16_t(n + 1), n) : AddPair(call, list, n, int16_t(n + 1));
        if (!added) return false;
    }
    return true;
}

// The positions from and to count from 0 and both ends belong to the range. The whole list is
// built before anything moves, so one bad pair means no array is filled, yet FinishTableCommand
// runs either way.
void TransferToArrays(CommandCall* call, int16_t first, int32_t from, int32_t to) {
    FieldArrayList list;
    list.defaultTable = DefaultTableOf(call);
    if (BuildPairs(call, &list, first, false)) SelectionToArrays(&list, from, to, 0);
    FinishTableCommand(call);
}

// Record numbers of a real or long array (elements 1..n) into a list;
// false with error 54 raised for any other array.
bool RecordNumbersOfArray(CommandCall* call, TypedValue* array, std::vector<int32_t>* records) {
    int32_t size = ArraySize(array);
    if (array->type == kRealArrayType || array->type == kLongArrayType) {
        for (int32_t i = 1; i <= size; ++i) {
            double x = array->type == kRealArrayType ? GetNumberElementAsReal(array, i)
                                                     : double(GetNumberElementAsLong(array, i));
            // NaN becomes -1. Other values are held within 2,000,000,000 either way before the
            // cast, because converting a double outside the int32_t range is undefined: 1e12 gives
            // 2000000000. Fractions drop toward zero, so 3.9 gives 3 and -0.5 gives 0.
            records->push_back(std::isnan(x) ? -1 : int32_t(std::trunc(std::clamp(x, -2.0e9, 2.0e9))));
        }
        return true;
    }
    if (array->type == kBooleanArrayType) {
        Handle storage = StorageOf(array);
        int32_t bytes = storage ? TbxGetHandleSize(storage) : 0;
        // Element 0 counts here, unlike in the number arrays above, because it stands for record
        // 0. A size of 9 means ten elements, 0 to 9, and the storage size caps the walk so that no
        // bit is read past the block. Element 9 is bit 1 of byte 1.
        int32_t limit = std::min(size + 1, bytes * 8);
        records->reserve(size_t(std::max(limit, 0)));
        for (int32_t r = 0; r < limit; ++r)
            if ((TbxDeref(storage)[r >> 3] >> (r & 7)) & 1) records->push_back(r);
        return true;
    }
    RaiseCommandError(54, call);
    return false;
}

// Both ArrayToSelection and ArrayToSet end up here. The array is first turned into a plain list of
// record numbers, the list is checked against the table, and only then is it stored as the
// selection, a named selection or a set.
void ArrayToRecordList(CommandCall* call, bool toSet) {
    int16_t table = TableReferenceParameter(call, 1);
    // The table is optional, and leaving it out moves the array and the name one parameter
    // forward.
    int16_t arrayItem = table ? 2 : 1;
    if (!table) table = DefaultTableOf(call);
    if (!table) {
        RaiseCommandError(5, call);
        return;
    }
    uint8_t name[256];
    if (toSet) {
        // A missing name means different things: a set falls back to UserSet, while a selection
        // keeps an empty name, which later chooses kind 0.
        SetNameParameter(call, int16_t(arrayItem + 1), name);
    } else if (!GetOptionalStringParameter(call, int16_t(arrayItem + 1), name)) {
        name[0] = 0;
    }
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
    VariableRef reference;
    if (!VariableParameterRef(call, arrayItem, &reference)) return;
    TypedValue array{};
    LocateVariable(&reference, &array);
    std::vector<int32_t> records;
    bool boolean = array.type == kBooleanArrayType;
    // The outcome is kept rather than acted on at once, so that the located value is cleared on
    // the failing path too. The record numbers are already copied into the vector by then.
    bool read = RecordNumbersOfArray(call, &array, &records);
    ClearVariableRefValue(&reference, &array);
    if (!read) return;
    if (boolean) {
        // Element r stands for record r: only records of the table count.
        int32_t count = TableRecordCount(table);
        records.erase(std::remove_if(records.begin(), records.end(), [count](int32_t r) { return r >= count; }),
                      records.end());
        if (toSet) DeleteNamedSet(name);
    } else {
        // Number arrays are all or nothing. The first number that is no record of the table is
        // reported and the command ends before StoreRecordList, whereas the boolean form above
        // simply drops such elements.
        for (int32_t r : records) {
            if (!IsRecordOfTable(table, r)) {
                ReportDatabaseError(kRecordListText, kInvalidRecordNumberErr, table, r);
                return;
            }
        }
    }
    // Kind 2 stores a set, 1 a selection under a name and 0 a selection without one.
    int16_t kind = toSet ? 2 : (name[0] ? 1 : 0);
    // Both error cells are cleared so that a nonzero LastToolboxError after the call comes from
    // storing the list and not from earlier work.
    gUtil.LastToolboxError = noErr;
    LastError = 0;
    StoreRecordList(table, name, kind, int32_t(records.size()), records.data());
    if (gUtil.LastToolboxError != noErr) ReportError(kRecordListText, gUtil.LastToolboxError);
    FinishTableCommand(call);
}

} // namespace

void CopySelectionToArrays(CommandCall* call) { TransferToArrays(call, 1, 0, kWholeSelection); }

// The parameters count from 1 and the transfer from 0, so 3 to 5 becomes positions 2 to 4. A
// reversed pair such as 5 to 3 becomes from 4 to 3, an end just below its start.
void CopySelectionRangeToArrays(CommandCall* call) {
    int32_t first = GetLongParameter(call, 1);
    int32_t last = GetLongParameter(call, 2);
    // A last position before the first hands the transfer an empty range.
    int32_t to = last < first ? first - 2 : last - 1;
    TransferToArrays(call, 3, first - 1, to);
}

void CopyArraysToSelection(CommandCall* call) {
    FieldArrayList list;
    list.defaultTable = DefaultTableOf(call);
    // With fewer than two parameters the transfer still runs, with an empty pair list. A pair that
    // fails skips the transfer, so no record is changed from a partly built list.
    if (call->parameterCount < 2 || BuildPairs(call, &list, 1, true)) ArraysToSelection(&list, 0, 0);
    FinishTableCommand(call);
}

void ArrayToSelection(CommandCall* call) { ArrayToRecordList(call, false); }
void ArrayToSet(CommandCall* call) { ArrayToRecordList(call, true); }

// The set's bitmap and the boolean array use the same bit order, so the bits are copied as whole
// bytes. When the set does not exist the variable still becomes an empty boolean array, and error
// 39 follows once it is stored.
void SetToBooleanArray(CommandCall* call) {
    VariableRef reference;
    if (!VariableParameterRef(call, 1, &reference)) return;
    uint8_t name[256];
    SetNameParameter(call, 2, name);
    Handle set = FindNamedSet(name);
    TypedValue value{};
    LocateVariable(&reference, &value);
    int32_t bits = set ? NamedSetBitCount(set) : 0;
    // The declared size leaves out element 0, so a set of 100 bits needs size 99, giving elements
    // 0 to 99. A set of no bits also gets size 0 rather than -1.
    if (DeclareArray(&value, kBooleanArrayType, bits > 0 ? bits - 1 : 0, false, 0) && set) {
        Handle storage = StorageOf(&value);
        int32_t available = TbxGetHandleSize(set) - kNamedSetHeader;
        // The two blocks may differ in length, so the shorter one limits the copy. A set block
        // smaller than its header counts as holding nothing.
        int32_t bytes = storage ? std::min(TbxGetHandleSize(storage), std::max(available, 0)) : 0;
        if (bytes > 0) std::memcpy(TbxDeref(storage), TbxDeref(set) + kNamedSetHeader, size_t(bytes));
    }
    StoreVariableRef(&reference, &value);
    if (!set) RaiseCommandError(39, call);
}

void NamedSelectionToLongArray(CommandCall* call) {
    int16_t table = 0, field = -1, levels = 0;
    int16_t arrayItem = 1;
    // Only a reference with field 0 is taken as the table. The field starts at -1, so a first
    // parameter that is no reference at all cannot be mistaken for one and is read as the array
    // instead.
    if (FieldReferenceParameter(call, 1, &table, &field, &levels, nullptr) && field == 0) {
        arrayItem = 2;
        if (table == 0) table = DefaultTableOf(call);
    } else {
        table = DefaultTableOf(call);
    }
    uint8_t name[256];
    if (!GetOptionalStringParameter(call, int16_t(arrayItem + 1), name)) name[0] = 0;
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
    // A table is required only for an empty name; with a name given, the lookup goes ahead even
    // for table 0.
    if (name[0] == 0 && table == 0) {
        RaiseCommandError(5, call);
        return;
    }
    VariableRef reference;
    if (!VariableParameterRef(call, arrayItem, &reference)) return;
    gUtil.LastToolboxError = noErr;
    Handle numbers = GetRecordNumbersOfNamedSelection(table, name);
    if (!numbers) {
        ReportError(kRecordNumbersText, gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(memFullErr));
        return;
    }
    int32_t count = TbxGetHandleSize(numbers) / 4;
    // The array needs element 0 in front of the record numbers. For three records the block grows
    // from 12 to 16 bytes, the numbers move to offsets 4, 8 and 12, and element 0 becomes -1.
    TbxSetHandleSize(numbers, (count + 1) * 4);
    if (TbxMemError() != noErr) {
        ReportError(kRecordNumbersText, memFullErr);
        TbxDisposeHandle(numbers);
        return;
    }
    // The pointer is taken only after the resize, which may have moved the block.
    uint8_t* p = TbxDeref(numbers);
    std::memmove(p + 4, p, size_t(count) * 4);
    int32_t none = -1;
    std::memcpy(p, &none, 4);
    TypedValue value{};
    LocateVariable(&reference, &value);
    if (!DeclareArray(&value, kLongArrayType, 0, false, 0)) {
        TbxDisposeHandle(numbers);
        ClearVariableRefValue(&reference, &value);
        return;
    }
    // The array is declared with size 0 just to set up the value. Its own storage is then replaced
    // by the block of numbers, which from here on belongs to the value and must not be disposed of
    // separately.
    TbxDisposeHandle(StorageOf(&value));
    WriteValueField(Bytes(&value), kArrayHandleOffset, numbers);
    WriteValueField(Bytes(&value), kArrayCountOffset, count);
    StoreVariableRef(&reference, &value);
}

void HighlightSetInListForm(CommandCall* call) {
    uint8_t name[256];
    SetNameParameter(call, 1, name);
    int16_t table = ListFormTableInUse(call->methodContext);
    if (!table) return;
    // The bitmaps are created and sized before the context is read, so the copying below works on
    // blocks of the present size.
    EnsureHighlightBitmaps(table);
    ResizeTableBitmaps(table, 0);
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->changed = 1;
    Handle set = FindNamedSet(name);
    if (!set || !context->highlightBitmap) {
        RaiseCommandError(39, call);
        return;
    }
    // Bits are record numbers of one table, so a set of another table would highlight unrelated
    // lines; it raises error 35 instead.
    if (NamedSetTable(set) != table) {
        RaiseCommandError(35, call);
        return;
    }
    auto copyInto = [](Handle source, Handle bitmap) {
        if (!bitmap) return;
        // Clearing the whole bitmap first matters when the set is shorter: the lines beyond its
        // last byte lose any earlier highlight.
        std::memset(TbxDeref(bitmap), 0, size_t(TbxGetHandleSize(bitmap)));
        if (!source) return;
        int32_t bytes = std::min(TbxGetHandleSize(bitmap), TbxGetHandleSize(source) - kNamedSetHeader);
        if (bytes > 0) std::memcpy(TbxDeref(bitmap), TbxDeref(source) + kNamedSetHeader, size_t(bytes));
    };
    copyInto(set, context->highlightBitmap);
    // Inside a transaction the second bitmap follows the transaction's copy of the set, and is
    // merely cleared when there is no such copy. Outside one it is cleared too, so no old
    // highlight stays in it.
    if (InTransaction()) copyInto(FindTransactionSetCopy(name), context->transactionHighlightBitmap);
    else if (context->transactionHighlightBitmap)
        std::memset(TbxDeref(context->transactionHighlightBitmap), 0,
                    size_t(TbxGetHandleSize(context->transactionHighlightBitmap)));
    context->highlightRedraw = 1;
}
