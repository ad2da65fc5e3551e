/*
 * Keeps what an element shows as either a table and field pair or an owned token handle, and turns
 * it into display text, a formatted value or an archived record. When both numbers are positive
 * the field wins over the tokens, in the text as in the value. The constructors rebuild the text
 * themselves; after the setters or ReadArchive the caller must do it with Resolve or UpdateText.
 * The request holders below follow one pattern: Add collects entries, Run packs them into a
 * callback block for the engine, and the result code or handle comes back through that block.
 */
#include "framework/foundation/FieldReference.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int32_t kMarker5 = int32_t(MakeFourCharCode("5OBJ"));
constexpr int32_t kMarker4 = int32_t(MakeFourCharCode("4OBJ"));

// What a string's stream reader answers for an empty stored string.
constexpr int32_t kEmptyFormat = -3;

// Swaps all four bytes: 0x01020304 becomes 0x04030201.
int32_t Reversed(int32_t v) {
    return int32_t(__builtin_bswap32(uint32_t(v)));
}

// The format name lists of the application resource file.
constexpr int16_t kDateFormatNames = 73;
constexpr int16_t kTimeFormatNames = 148;

} // namespace

// --- Construction ---

FieldReference::FieldReference(StringObject* text) {
    text_.CopyFrom(text);
    Handle handle = text->NewTextHandle(kMacKind, false);
    if (handle) {
        EngineCallbackBlock block = NewRequestBlock();
        block.handle.SetHandle(handle);
        if (HostBridge::Call(kSelTokenize, &block) == 0) tokens_ = block.long1.GetHandle();
        GetHandleManager()->DisposeHandle(handle);
    }
    // Replaces the given text with the engine's own rendering of the tokens; if tokenizing failed,
    // the text ends up empty.
    UpdateText();
}

FieldReference::FieldReference(int16_t table, int16_t field, bool alternate)
    : table_(table), field_(field) {
    HostBridge* bridge = GetHostBridge();
    // Rewrites both members in place, so it has to come before the text is built from them.
    if (alternate && bridge) bridge->MapTableNumber(&table_, &field_);
    UpdateText();
}

FieldReference::FieldReference(Handle tokens) {
    Handle copy = tokens;
    // TbxHandToHand replaces the handle in copy with a new duplicate, so the caller keeps its own.
    // On failure the reference holds no tokens.
    if (copy && TbxHandToHand(&copy) == noErr) tokens_ = copy;
    UpdateText();
}

// A refused record is not reported here: the reference is simply empty, with empty text.
FieldReference::FieldReference(const void* address, int32_t size) {
    ReadArchive(address, size);
    UpdateText();
}

FieldReference::~FieldReference() {
    if (tokens_) TbxDisposeHandle(tokens_);
}

void FieldReference::Empty() {
    table_ = field_ = 0;
    timeFormat_ = dateFormat_ = 0;
    format_.Clear();
    text_.Clear();
    if (tokens_) TbxDisposeHandle(tokens_);
    tokens_ = 0;
}

// --- The archived record ---

bool FieldReference::ReadArchive(const void* address, int32_t size) {
    // Whatever was held before is gone even when the new record is refused.
    Empty();
    if (!address || size < 4) return false;
    MemoryStream stream(address, size);
    stream.OpenForReading();
    int32_t marker = stream.ReadLong();
    bool swapped = false;
    // A reversed marker means that the numbers after it are reversed too, so the stream's byte
    // order is switched before anything else is read.
    if (marker == Reversed(kMarker5) || marker == Reversed(kMarker4)) {
        marker = Reversed(marker);
        stream.SetByteOrder(kMsbFirst, -3);
        swapped = true;
    }
    if (marker != kMarker5 && marker != kMarker4) {
        stream.Close();
        return false;
    }
    // The numbers stay in locals until the whole record is accepted; only format_ is read straight
    // into its member.
    int16_t table = stream.ReadShort();
    int16_t field = stream.ReadShort();
    int32_t dateFormat = 0, timeFormat = 0;
    if (marker == kMarker4) {
        // Code 103 gives date format 3 and code 205 time format 5; 199 falls between the ranges
        // and sets neither.
        int16_t code = stream.ReadShort();
        if (code >= 100 && code <= 198)
            dateFormat = code - 100;
        else if (code >= 200 && code <= 298)
            timeFormat = code - 200;
    } else {
        dateFormat = stream.ReadByte();
        timeFormat = stream.ReadByte();
    }
    // The format string; a stored length of 0 or less is an empty string,
    // any other refusal of the string a damaged record.
    bool damaged = false;
    if (stream.GetError() == 0) {
        // Peeks at the stored length, then goes back, because ReadObject reads that length itself.
        // The length tells an empty string from a damaged one when the answer is kEmptyFormat:
        // with length 0 it is accepted, with length 5 refused.
        int32_t at = stream.GetPosition();
        int32_t length = stream.ReadLong();
        stream.SetPosition(at);
        int32_t read = stream.ReadObject(&format_);
        damaged = read != 0 && !(read == kEmptyFormat && length < 1);
    }
    int32_t count = stream.ReadLong();
    // A damaged count never sizes a handle beyond the bytes there are.
    Handle tokens = 0;
    if (!damaged && stream.GetError() == 0 && count != 0 && stream.HasBytesLeft(count)) {
        tokens = TbxNewHandle(count);
        // ReadBytes takes the wanted count in n and leaves there the count it got, so a short read
        // shows as a difference.
        int32_t n = count;
        if (tokens) stream.ReadBytes(TbxDeref(tokens), &n);
        damaged = !tokens || n != count;
    }
    // A count of 0 is a valid record without tokens. A count larger than the bytes left skips the
    // read above, leaves tokens null and is refused here.
    bool accepted = !damaged && stream.GetError() == 0 && (count == 0 || tokens);
    stream.Close();
    // The new handle is not yet in tokens_, so Empty would miss it and it is freed separately.
    // Empty then clears the format string already read.
    if (!accepted) {
        if (tokens) TbxDisposeHandle(tokens);
        Empty();
        return false;
    }
    table_ = table;
    field_ = field;
    dateFormat_ = dateFormat;
    timeFormat_ = timeFormat;
    tokens_ = tokens;
    // The stream's byte order covers only numbers read one by one. The tokens were copied as raw
    // bytes, so the engine must convert them.
    if (swapped && tokens_) {
        EngineCallbackBlock block = NewRequestBlock();
        block.handle.SetHandle(tokens_);
        HostBridge::Call(kSelConvertTokens, &block);
    }
    return true;
}

Handle FieldReference::ToHandle() {
    Handle handle = 0;
    HandleStream stream(&handle);
    stream.OpenForWriting();
    stream.WriteLong(kMarker5);
    stream.WriteShort(table_);
    stream.WriteShort(field_);
    // Each format number is stored in 8 bits, so only 0 to 255 come back unchanged.
    stream.WriteByte(uint8_t(dateFormat_));
    stream.WriteByte(uint8_t(timeFormat_));
    stream.WriteObject(&format_, false);
    int32_t count = tokens_ ? TbxGetHandleSize(tokens_) : 0;
    stream.WriteLong(count);
    if (count > 0) {
        // Writing can allocate memory, which may move an unlocked block while its bytes are being
        // copied.
        TbxLockHandle(tokens_);
        stream.WriteBytes(TbxDeref(tokens_), count);
        TbxUnlockHandle(tokens_);
    }
    // On failure the partly built handle is freed here, so the caller gets either a complete
    // record or null.
    if (stream.CloseAfterWriting(true) != 0) {
        GetHandleManager()->DisposeHandle(handle);
        return 0;
    }
    return handle;
}

// Clearing tokens_ keeps the destructor from freeing the same list again. The shown text stays as
// it was until UpdateText runs.
void FieldReference::DisposeTokens() {
    if (!tokens_) return;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(tokens_);
    block.long1.Set(0);
    HostBridge::Call(kSelDisposeTokens, &block);
    // The engine disposed of the list: the reference no longer holds it.
    tokens_ = 0;
}

// Takes ownership. Passing the handle already held is allowed: the comparison keeps it from being
// freed and then stored.
void FieldReference::SetTokens(Handle tokens) {
    if (tokens_ && tokens_ != tokens) TbxDisposeHandle(tokens_);
    tokens_ = tokens;
}

// --- Text ---

void FieldReference::UpdateText() {
    text_.Clear();
    HostBridge* bridge = GetHostBridge();
    if (table_ > 0 && field_ > 0) {
        // The mapping works on copies, so table_ and field_ keep the numbers that ToHandle
        // archives.
        int16_t table = table_, field = field_;
        if (bridge && bridge->MapTableField(&table, &field))
            bridge->GetFieldReferenceName(&text_, table, field, true);
        return;
    }
    if (!tokens_) return;
    EngineCallbackBlock block = NewRequestBlock();
    // The block's slots are the reverse of kSelTokenize: tokens go in through long1 and the text
    // comes back in handle.
    block.long1.SetHandle(tokens_);
    if (HostBridge::Call(kSelDetokenize, &block) != 0) return;
    Handle text = block.handle.GetHandle();
    if (!text) return;
    text_.SetFromHandle(text, kMacKind);
    // The text handle belongs to this method once the engine has answered, and its characters are
    // in text_ by now.
    TbxDisposeHandle(text);
}

namespace {

void GetFormatName(StringObject* name, int16_t list, int32_t number) {
    name->Clear();
    ToolboxResourceFile* file = GetAppResourceFile();
    if (number != 0 && file) file->GetIndexedString(name, list, int16_t(number));
}

} // namespace

void FieldReference::GetDateFormatName(StringObject* name) {
    GetFormatName(name, kDateFormatNames, dateFormat_);
}

void FieldReference::GetTimeFormatName(StringObject* name) {
    GetFormatName(name, kTimeFormatNames, timeFormat_);
}

// --- The value ---

DataObject* FieldReference::GetValue() {
    HostBridge* bridge = GetHostBridge();
    if (!bridge) return nullptr;
    DataObject* value = nullptr;
    if (table_ > 0 && field_ > 0) {
        value = bridge->CreateValueForField(table_, field_, false);
    } else if (tokens_) {
        // The engine writes its result into this local record. It is disposed of only after a
        // successful evaluation, and only once the value has been made from it.
        EngineValueRecord record;
        std::memset(&record, 0, sizeof record);
        EngineCallbackBlock block = NewRequestBlock();
        block.SetFormulaTokens(tokens_);
        block.SetFormulaResult(&record);
        if (HostBridge::Call(kSelEvaluateTokens, &block) == 0) {
            value = bridge->CreateValueForDescriptor(&record);
            EngineCallbackBlock dispose = NewRequestBlock();
            dispose.long1.SetPointer(&record);
            HostBridge::Call(kSelDisposeValue, &dispose);
        }
    }
    // Null and values whose IsValue is false, such as a BlobValue, go back without formatting.
    if (!value || !value->IsValue()) return value;
    bool hasFormat = format_.GetLength() > 0;
    switch (value->GetTypeCode()) {
    case kBooleanType: {
        // The flag is read before the value is deleted; from here on the caller receives a new
        // text object instead.
        bool flag = value->GetBoolean(-1);
        delete value;
        StringObject* text;
        if (!hasFormat) {
            text = new UnicodeString15;
            if (SystemEnvironment* environment = GetSystemEnvironment())
                environment->GetBooleanText(text, flag);
            return text;
        }
        // "true;false": without ";" true shows the whole format, false nothing.
        text = new UnicodeString255;
        // Positions count from 1. In "Yes;No" the split is 4: true takes 3 characters from 1,
        // "Yes", and false takes 6 - 4 = 2 characters from 5, "No".
        int32_t split = format_.FindChar(u';', 1, false);
        text->CopyFrom(&format_);
        if (split > 0) {
            if (flag)
                text->Substring(1, split - 1);
            else
                text->Substring(split + 1, format_.GetLength() - split);
        } else if (!flag) {
            text->Clear();
        }
        return text;
    }
    case kTimeType: {
        StringObject* text = new UnicodeString80;
        // Times and dates use their numbered formats; format_ plays no part in them.
        text->SetFromTimeValue(value, timeFormat_);
        delete value;
        return text;
    }
    case kDateType: {
        StringObject* text = new UnicodeString80;
        text->SetFromDateValue(value, dateFormat_);
        delete value;
        return text;
    }
    case kStringType:
        // Formats the string in place, so unlike the other formatted cases the same object is
        // returned.
        if (hasFormat) static_cast<StringObject*>(value)->ApplyTextFormat(&format_);
        return value;
    default: {
        // Without a format the typed value itself is returned, so callers cannot count on getting
        // a string.
        if (!hasFormat) return value;
        StringObject* text = new UnicodeString80;
        text->SetFromValue(value, -1);
        text->ApplyNumberFormat(&format_);
        delete value;
        return text;
    }
    }
}

// --- Selection to arrays ---

SelectionArraysRequest::SelectionArraysRequest(int16_t table) : table_(table) {}

SelectionArraysRequest::~SelectionArraysRequest() {
    if (request_) TbxDisposeHandle(request_);
}

int32_t SelectionArraysRequest::Count() const {
    if (!request_) return 0;
    return reinterpret_cast<const SelectionArraysHeader*>(TbxDeref(request_))->pairCount;
}

void SelectionArraysRequest::Add(int16_t table, int16_t field) {
    int32_t count = Count();
    // Each pair takes 4 bytes after the header, so the third Add asks for the header plus 12.
    int32_t size = int32_t(kSelectionArraysPairs) + 4 * (count + 1);
    if (!request_) {
        request_ = TbxNewHandleClear(size);
        if (!request_) return;
        // The cleared handle starts with a pair count of 0; the table is written only here, when
        // the first pair is added.
        reinterpret_cast<SelectionArraysHeader*>(TbxDeref(request_))->table = table_;
    } else {
        TbxSetHandleSize(request_, size);
        // A failed resize drops the new pair and leaves the earlier pairs and their count as they
        // were.
        if (TbxMemError() != noErr) return;
    }
    // Fetched only after the resize, which may have moved the block.
    uint8_t* bytes = TbxDeref(request_);
    int16_t pair[2] = {table, field};
    std::memcpy(bytes + kSelectionArraysPairs + 4 * count, pair, 4);
    reinterpret_cast<SelectionArraysHeader*>(bytes)->pairCount = int16_t(count + 1);
}

Handle SelectionArraysRequest::Run(void* address, int32_t value) {
    if (!request_) return 0;
    // The block carries the header's plain address, so the handle must stay locked until the
    // engine returns.
    TbxLockHandle(request_);
    auto* header = reinterpret_cast<SelectionArraysHeader*>(TbxDeref(request_));
    header->address.SetPointer(address);
    header->value = value;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetPointer(header);
    bool done = HostBridge::Call(kSelSelectionToArrays, &block) == 0;
    TbxUnlockHandle(request_);
    // The slot that carried the request in now holds the answer's handle.
    Handle answer = done ? block.handle.GetHandle() : Handle(0);
    return answer ? GetHandleManager()->FromToolboxHandle(answer, 1) : Handle(0);
}

namespace {

// Entry index (1-based) of an answer: type, handle, count.
bool ReadAnswerEntry(Handle answer, int32_t index, int16_t* type, Handle* handle, int32_t* count) {
    if (!answer || TbxGetHandleSize(answer) < 2) return false;
    const uint8_t* bytes = TbxDeref(answer);
    int16_t entries;
    std::memcpy(&entries, bytes, 2);
    // Entries start after the 16-bit count: entry 1 at byte 2, entry 3 two entry sizes later. The
    // sum is 64-bit so that a large index cannot wrap before the check.
    int64_t at = 2 + int64_t(index - 1) * kSelectionAnswerEntrySize;
    // The index must fit both the stored count and the handle's real size, so a count that is too
    // high cannot lead past the end.
    if (index < 1 || index > entries || at + kSelectionAnswerEntrySize > TbxGetHandleSize(answer))
        return false;
    // The engine's export block: the type byte, a reserved byte, the count
    // and the array's handle, as plug-ins read it too.
    FieldArrayListExportItem item;
    std::memcpy(&item, bytes + at, sizeof item);
    *type = item.arrayType;
    *handle = item.array;
    *count = item.count;
    return true;
}

} // namespace

// The record only borrows the array's handle, which still belongs to the answer and goes with
// DisposeAnswer.
bool SelectionArraysRequest::GetArray(Handle answer, int32_t index, int16_t* type,
                                      EngineValueRecord* record) {
    Handle handle;
    int32_t count;
    if (!ReadAnswerEntry(answer, index, type, &handle, &count)) return false;
    std::memset(record, 0, sizeof *record);
    record->type = uint8_t(*type);
    record->Write<int32_t>(kValuePayload, count);
    record->Write<Handle>(kValueDataHandle, handle);
    return true;
}

void SelectionArraysRequest::DisposeAnswer(Handle answer) {
    if (!answer) return;
    int16_t type;
    Handle handle;
    int32_t count;
    // Ends at the first index ReadAnswerEntry refuses, which is one past the last entry.
    for (int32_t i = 1; ReadAnswerEntry(answer, i, &type, &handle, &count); ++i) {
        if (!handle) continue;
        // The texts of a text array and the pictures of a picture array go
        // with it: elements 0..count, as far as the handle holds them.
        int32_t size = type == kEngineTextArray ? 6 : type == kEnginePictureArray ? 4 : 0;
        // A text array with count 2 has elements 0, 1 and 2 at bytes 0, 6 and 12, and so needs 18
        // bytes; a shorter handle ends the loop early.
        for (int32_t e = 0;
             size > 0 && e <= count && (e + 1) * int64_t(size) <= TbxGetHandleSize(handle); ++e) {
            Handle element;
            // A 6-byte text element has its handle after 2 leading bytes; a 4-byte picture element
            // is the handle itself.
            std::memcpy(&element, TbxDeref(handle) + e * size + (size == 6 ? 2 : 0), 4);
            if (element) TbxDisposeHandle(element);
        }
        TbxDisposeHandle(handle);
    }
    TbxDisposeHandle(answer);
}

// --- Sorting ---

void SortRequest::Add(int16_t table, int16_t field, bool ascending) {
    int16_t entry[3] = {table, field, int16_t(ascending ? 1 : 0)};
    fields_.AddLast(entry);
}

namespace {

// A zeroed block carrying n lines (never shorter than a plain block).
EngineCallbackBlock* NewLinesBlock(int32_t n) {
    // The lines run on past the fixed block, so the size grows with n; the minimum keeps every
    // plain field inside the allocation.
    size_t size = EngineBlockSizeForLines(n);
    if (size < sizeof(EngineCallbackBlock)) size = sizeof(EngineCallbackBlock);
    auto* block =
        static_cast<EngineCallbackBlock*>(GetHandleManager()->NewPointerClear(int32_t(size)));
    return block;
}

EngineSortLine* LineAt(EngineCallbackBlock* block, int32_t i) {
    return reinterpret_cast<EngineSortLine*>(block->lines + size_t(i) * sizeof(EngineSortLine));
}

} // namespace

int16_t SortRequest::Run() {
    int32_t n = fields_.GetCount();
    EngineCallbackBlock* block = NewLinesBlock(n);
    // An allocation failure answers -1 without calling the engine.
    if (!block) return -1;
    block->tableNumber = table_;
    block->lineCount = int16_t(n);
    for (int32_t i = 0; i < n; ++i) {
        int16_t entry[3];
        // The list counts from 1, the block's lines from 0.
        std::memcpy(entry, fields_.GetAt(i + 1), sizeof entry);
        // One field from a table other than the sorted one is enough to set the flag for the whole
        // request.
        if (entry[0] != table_) block->flagA = 1;
        EngineSortLine* line = LineAt(block, i);
        line->number = entry[1];
        line->table = entry[0];
        line->order = entry[2] ? kSortAscending : kSortDescending;
    }
    int16_t result = HostBridge::Call(kSelOrderBy, block);
    GetHandleManager()->DisposePointer(block);
    return result;
}

void ArraySortRequest::Add(StringObject* name, int32_t kind, int32_t order) {
    Entry entry;
    std::memset(&entry, 0, sizeof entry);
    uint8_t bare[32];
    entry.scope = int16_t(SplitVariableName(bare, name, kind));
    std::memcpy(entry.name, bare, size_t(bare[0]) + 1);
    // Only the sign is kept: 7 becomes 1, -3 becomes -1.
    entry.order = int16_t(order > 0 ? 1 : order < 0 ? -1 : 0);
    entries_.push_back(entry);
}

int16_t ArraySortRequest::Run() {
    int32_t n = Count();
    EngineCallbackBlock* block = NewLinesBlock(n);
    if (!block) return -1;
    block->lineCount = int16_t(n);
    for (int32_t i = 0; i < n; ++i) {
        const Entry& entry = entries_[size_t(i)];
        EngineSortLine* line = LineAt(block, i);
        // Here number carries the variable's scope instead of a field number, and the array is
        // identified by its name, with table 0.
        line->number = entry.scope;
        line->table = 0;
        // An order of 0 is passed on as 0, neither ascending nor descending.
        line->order = entry.order == -1 ? kSortDescending : entry.order == 1 ? kSortAscending : 0;
        std::memcpy(line->name, entry.name, size_t(entry.name[0]) + 1);
    }
    int16_t result = HostBridge::Call(kSelSortArrays, block);
    GetHandleManager()->DisposePointer(block);
    return result;
}

// --- The report editor ---

bool ReportRequest::Run() {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table_;
    block.handle.SetHandle(document_);
    // On failure document_ keeps the old handle, which the destructor still disposes of. On
    // success the returned handle replaces it, and a null one answers false.
    if (HostBridge::Call(kSelReportEditor, &block) != 0) return false;
    document_ = block.handle.GetHandle();
    return document_ != 0;
}

// The document given to the constructor is owned as well, so it is disposed of even if Run was
// never called.
ReportRequest::~ReportRequest() {
    if (!document_) return;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(document_);
    HostBridge::Call(kSelDisposeReport, &block);
}
