// The form dialog's array variables and hierarchical table lists by name.
#include "framework/foundation/StringObject.h"
#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/Clipboard.h"
#include "framework/views/FormDialog.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/FormDialogValues.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Asks the engine for tables and fields in their display order.
constexpr int32_t kDisplayOrderCode = 911;

// Callers store the result in long4 for both settings of the flag: 911 when it is true, 0 when it
// is false.
int32_t DisplayOrder(bool flag) { return flag ? kDisplayOrderCode : 0; }

} // namespace

// --- Making and filling arrays ---

void FormDialog::NewStringArray(StringObject* name) {
    // The true argument makes NamedRequest call BeginUpdate before the request, as in the other
    // calls here that change an array.
    NamedCall(kSelNewStringArray, name, true);
}

void FormDialog::NewTextArray(StringObject* name) {
    NamedCall(kSelNewTextArray, name, true);
}

void FormDialog::NewLongArray(StringObject* name) {
    NamedCall(kSelNewLongArray, name, true);
}

void FormDialog::NewRealArray(StringObject* name) {
    NamedCall(kSelNewRealArray, name, true);
}

void FormDialog::NewPictureArray(StringObject* name) {
    NamedCall(kSelNewPictureArray, name, true);
}

// The kind travels in the word "276" and the id in "280", the two words NamedCall offers; the
// 16-bit id is widened to 32 bits on the way.
void FormDialog::FillArrayFromList(StringObject* name, int32_t kind, int16_t id) {
    NamedCall(kSelArrayFromList, name, true, kind, id);
}

// The order code goes in long4, which NamedCall does not fill, so the method builds its own block
// and calls NamedRequest directly.
void FormDialog::FillArrayWithTableNames(StringObject* name, bool flag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long4 = DisplayOrder(flag);
    NamedRequest(kSelArrayTableNames, name, &block, true);
}

void FormDialog::FillArrayWithFieldNames(StringObject* name, int16_t table, int32_t kind, bool flag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.long2.Set(kind);
    block.long4 = DisplayOrder(flag);
    NamedRequest(kSelArrayFieldNames, name, &block, true);
}

// The text handle is lent to the request: this method neither copies nor disposes it, and it must
// stay valid until the call returns.
void FormDialog::FillArrayFromText(StringObject* name, Handle text, int32_t separatorKind) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(text);
    block.long2.Set(separatorKind);
    NamedRequest(kSelArrayFromText, name, &block, true);
}

void FormDialog::ResizeArray(StringObject* name, int16_t position, int16_t count) {
    NamedCall(kSelArrayResize, name, true, position, count);
}

void FormDialog::ApplyPictureList(StringObject* name, int16_t n, Handle elements) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    // As with the text of FillArrayFromText, the handle is passed on without a copy and is not
    // disposed here.
    block.handle.SetHandle(elements);
    NamedRequest(kSelArrayPictureList, name, &block, true);
}

// --- Elements ---

void FormDialog::SetArrayText(StringObject* name, int32_t n, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    PutRequestText(block.text, text, kRequestTextMax);
    NamedRequest(kSelArraySetText, name, &block, true);
}

// Sends the same request as SetArrayText, but the bytes are already length-prefixed and are copied
// as they stand, without conversion.
void FormDialog::SetArrayPString(StringObject* name, int32_t n, const uint8_t* text) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    // Byte 0 is the length, so one more byte than the length is copied: "abc" takes 4 bytes, the
    // longest text 256. Null leaves the text area as NewRequestBlock made it.
    if (text) std::memcpy(block.text, text, size_t(text[0]) + 1);
    NamedRequest(kSelArraySetText, name, &block, true);
}

void FormDialog::GetArrayText(StringObject* name, int32_t n, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    // Reading an element changes nothing in the form, so no update is begun; the text is then
    // taken from the same block.
    NamedRequest(kSelArrayGetText, name, &block, false);
    GetRequestText(text, block.text, kRequestTextMax);
}

// The text travels in a temporary handle instead of the block's text area, so kRequestTextMax does
// not limit it.
void FormDialog::SetArrayLongText(StringObject* name, int32_t n, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    Handle handle = NewTextHandleFromString(text);
    block.handle.SetHandle(handle);
    NamedRequest(kSelArraySetLongText, name, &block, true);
    // The handle stays this method's own. It is disposed after the call because the engine reads
    // the text during the request.
    if (handle) TbxDisposeHandle(handle);
}

void FormDialog::GetArrayLongText(StringObject* name, int32_t n, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    // An empty handle is enough, since the engine grows it to fit the element's text.
    Handle handle = TbxNewHandle(0);
    block.handle.SetHandle(handle);
    NamedRequest(kSelArrayGetLongText, name, &block, true);
    // The caller's string is reset before the handle is checked, so it does not keep its old text
    // when the allocation failed.
    text->SetState(0, -1);
    text->SetEmpty(false);
    // The engine resizes the handle it was given; another handle it answers
    // in its place is the caller's too and is given back unread.
    Handle answered = block.handle.GetHandle();
    // The comparison with handle prevents a double disposal: the method's own handle is still read
    // and then disposed below.
    if (answered && answered != handle && TbxIsValidHandle(answered)) TbxDisposeHandle(answered);
    if (!handle) return;
    text->SetFromHandle(handle, kMacKind);
    TbxDisposeHandle(handle);
}

void FormDialog::SetArrayLong(StringObject* name, int32_t n, int32_t value) {
    NamedCall(kSelArraySetLong, name, true, n, value);
}

// The index goes out in long2 and the value comes back in long3.
int32_t FormDialog::GetArrayLong(StringObject* name, int32_t n) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    NamedRequest(kSelArrayGetLong, name, &block, false);
    return block.long3.Get();
}

void FormDialog::SetArrayReal(StringObject* name, int32_t n, double value) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    block.realValue = value;
    NamedRequest(kSelArraySetReal, name, &block, true);
}

double FormDialog::GetArrayReal(StringObject* name, int32_t n) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    NamedRequest(kSelArrayGetReal, name, &block, false);
    return block.realValue;
}

void FormDialog::SetArrayPicture(StringObject* name, int32_t n, ResourceFile* file, int16_t id) {
    // Stays 0 when there is no file, no such resource or no memory; the request is then still
    // sent, with a null handle.
    Handle copy = 0;
    if (file) {
        uint8_t isRecord = 0;
        Handle resource = file->GetResource(kClipboardPicture, id, &isRecord);
        if (resource) {
            int32_t size = file->GetResourceSize(resource);
            // The 6 extra bytes are the picture's trailer, left zero by the clearing allocation. A
            // 100-byte resource gives a 106-byte handle whose last 6 bytes are zero.
            copy = TbxNewHandleClear(size + 6);
            if (copy) std::memcpy(TbxDeref(copy), TbxDeref(resource), size_t(size));
            // The copy is independent of the resource, which can therefore be released before the
            // request is sent.
            file->ReleaseResource(resource);
        }
    }
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(n);
    block.handle.SetHandle(copy);
    NamedRequest(kSelArraySetPicture, name, &block, true);
    // A handle the engine did not take is still the caller's.
    Handle left = block.handle.GetHandle();
    if (left && TbxIsValidHandle(left)) TbxDisposeHandle(left);
}

int32_t FormDialog::GetArraySize(StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelArraySize, name, &block, false);
    return block.long2.Get();
}

int32_t FormDialog::FindArrayText(StringObject* name, StringObject* text, int32_t start) {
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, text, kRequestTextMax);
    // The same word carries the start out and the answer back: with start 1 and a match at element
    // 4, long2 holds 4 after the call, or -1 without a match.
    block.long2.Set(start);
    NamedRequest(kSelArrayFindText, name, &block, false);
    return block.long2.Get();
}

int32_t FormDialog::FindLongInArray(StringObject* name, int32_t value, int32_t start) {
    EngineCallbackBlock block = NewRequestBlock();
    block.longValue.Set(value);
    block.long2.Set(start);
    NamedRequest(kSelArrayFindLong, name, &block, false);
    return block.long2.Get();
}

int32_t FormDialog::FindRealInArray(StringObject* name, double value, int32_t start) {
    EngineCallbackBlock block = NewRequestBlock();
    block.realValue = value;
    block.long2.Set(start);
    NamedRequest(kSelArrayFindReal, name, &block, false);
    return block.long2.Get();
}

int32_t FormDialog::GetHierListLineCount(StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelHierListLineCount, name, &block, true);
    return block.long2.Get();
}

// --- Whole arrays from framework lists ---

void FormDialog::SetLongArrayFromList(StringObject* name, DynamicArray* list) {
    // The array is made first, so a null or empty list still replaces it with a new one. Elements
    // count from 1 in both the list and the array.
    NewLongArray(name);
    for (int32_t i = 1; list && i <= list->GetCount(); ++i)
        SetArrayLong(name, i, list->GetLong(i));
}

void FormDialog::SetRealArrayFromList(StringObject* name, DynamicArray* list) {
    NewRealArray(name);
    // One block serves the whole loop. The index and the value are set again on every pass because
    // a request can write its answer into the block.
    EngineCallbackBlock block = NewRequestBlock();
    for (int32_t i = 1; list && i <= list->GetCount(); ++i) {
        block.long2.Set(i);
        block.realValue = list->GetReal(i);
        NamedRequest(kSelArraySetReal, name, &block, true);
    }
}

void FormDialog::SetStringArrayFromList(StringObject* name, DynamicArray* list) {
    NewStringArray(name);
    UnicodeString255 element;
    for (int32_t i = 1; list && i <= list->GetCount(); ++i) {
        // The one string is reused for all elements, so it is emptied first and cannot carry over
        // the previous text.
        element.SetEmpty(false);
        list->GetText(&element, nullptr, i);
        SetArrayText(name, i, &element);
    }
}

void FormDialog::SetTextArrayFromList(StringObject* name, DynamicArray* list) {
    NewTextArray(name);
    for (int32_t i = 1; list && i <= list->GetCount(); ++i) {
        // A new string on each pass starts without text; its contents go through SetArrayLongText,
        // so long elements are not held to the block's text area.
        UnicodeHandleString element;
        list->GetText(&element, nullptr, i);
        SetArrayLongText(name, i, &element);
    }
}

// --- Hierarchical table lists ---

void FormDialog::FillTableList(StringObject* name, int16_t table, const uint8_t* fieldKinds, uint8_t optionA,
                               bool withFields, uint8_t optionB, bool collapsed, bool displayOrder) {
    // The name belongs to the caller, so the dialog's list gets its own copy, which is added after
    // the fill.
    auto* kept = new UnicodeString255();
    kept->CopyFrom(name);
    // Looks for an earlier table list under the same name. Since a fill removes the old entry
    // before adding its own, one match is enough, and the loop must stop there because the cell
    // has just been removed.
    for (LinkedList::Cell* cell = tableListNames->FirstCell(); cell; cell = cell->next) {
        auto* old = reinterpret_cast<StringObject*>(cell->item);
        if (!old || old->CompareString(kept, 1) != 0) continue;
        EngineCallbackBlock dispose;
        // Prepared without a name, because the kept name is written into the name area by hand
        // below, with its terminating zero at index n.
        PrepareRequest(&dispose, nullptr);
        int32_t n = old->CopyCharacters(dispose.NameArea(), 80, kMacKind);
        dispose.NameArea()[n] = 0;
        // The old list must go before the fill: the request finds it by name, so a later disposal
        // would hit the new list.
        HostBridge::Call(kSelTableListDispose, &dispose);
        tableListNames->Remove(&cell->item, false);
        break;
    }
    EngineCallbackBlock block = NewRequestBlock();
    // BeginUpdate is called here, which is why NamedRequest below gets false for batch.
    BeginUpdate();
    block.tableNumber = table;
    // The address itself is sent, so the kind bytes must stay valid until the call returns.
    block.long2.SetPointer(fieldKinds);
    block.flagA = optionA;
    // In this request the field number is a switch, 1 to include fields and 0 to leave them out.
    block.fieldNumber = withFields ? 1 : 0;
    block.flagB = optionB;
    block.long3.Set(collapsed ? 1 : 0);
    block.long4 = DisplayOrder(displayOrder);
    NamedRequest(kSelTableListFill, name, &block, false);
    tableListNames->AddLastValue(reinterpret_cast<intptr_t>(kept));
}

void FormDialog::SelectTableListItem(StringObject* name, int16_t table, int16_t field, int32_t reference,
                                     bool displayOrder) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.fieldNumber = field;
    // The handle word carries a plain 32-bit reference here, so there is nothing to dispose
    // afterwards.
    block.handle.Set(reference);
    block.long4 = DisplayOrder(displayOrder);
    NamedRequest(kSelTableListSelect, name, &block, true);
}

void FormDialog::GetSelectedTableListItem(StringObject* name, int16_t* table, int16_t* field, int32_t* reference,
                                          bool displayOrder) {
    // The three results are written without a check, so the pointers must not be null.
    EngineCallbackBlock block = NewRequestBlock();
    block.long4 = DisplayOrder(displayOrder);
    NamedRequest(kSelTableListSelected, name, &block, true);
    *table = block.tableNumber;
    *field = block.fieldNumber;
    *reference = block.handle.Get();
}

// Counts names, not fills: filling "A", "B" and then "A" again gives 2.
int32_t FormDialog::CountTableLists() { return tableListNames->GetCount(); }
