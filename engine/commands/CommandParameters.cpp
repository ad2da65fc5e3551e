// How a command reads its parameters, writes back by-reference targets, sets
// its result and raises its errors. Parameter items are read with memcpy:
// their payloads are not aligned.
#include "engine/lang/CompiledCode.h"
#include "engine/lang/Commands.h"
#include "engine/commands/ParameterItems.h"

#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Memory.h"

#include <cmath>
#include <cstring>

namespace {

using unaligned::Read;
using unaligned::Write;

using namespace items;

// Releases the fetched value (the store replaced it) unless it is an array
// that an element access left with the variable.
void ReleaseFetched(ProcessRecord* p) {
    TypedValue* f = Fetched(p);
    // Both tests matter: an element access that fetched an array leaves that array owned by the
    // variable, while a whole variable's old array, with the element index at -1, has been
    // replaced by now and must be freed here.
    bool keep = p->elementIndex != -1 && f->type >= kTwoDimensionalArray && f->type <= kBooleanArray;
    if (!keep) DisposeValue(f);
    f->type = kUndefinedValue;
    f->kind = 0;
}

// A string value's payload starts with its 16-bit width; the length byte follows at payload + 2
// and the characters at payload + 3.
int16_t StringWidth(const TypedValue* v) { return Read<int16_t>(v, kValuePayload); }

// Stores a text into the target the fetched value came from: a string
// variable keeps its width and takes the bytes cut to it; any other
// variable takes a text of all the bytes.
void StoreTextInFetched(CommandCall* call, int16_t n, const uint8_t* bytes, int32_t length) {
    // The fetch comes first because the type of the current value decides the form of the new one.
    // When it fails, nothing is stored.
    void* item = FetchVariableParameter(call, n);
    if (!item) return;
    ProcessRecord* p = CurrentProcessRecord();
    TypedValue* store = Store(p);
    if (Fetched(p)->type == kStringValue) {
        int16_t width = StringWidth(Fetched(p));
        uint8_t text[256];
        // A Pascal string counts its characters in one byte, so the bytes are cut to 255 before
        // the width is applied: 300 bytes for a variable of width 20 become 255, then 20.
        int32_t take = length < 255 ? length : 255;
        text[0] = uint8_t(take);
        if (take > 0) std::memcpy(text + 1, bytes, size_t(take));
        TruncatePString(text, width);
        store->type = kStringValue;
        store->kind = 0;
        Write<int16_t>(store, kValuePayload, width);
        std::memcpy(store->payload + 2, text, size_t(text[0]) + 1);
    } else {
        // The length is stored in 16 bits; 40000 would be written as -25536.
        if (length > 32767) length = 32767;
        // An empty text has no handle. A failed allocation ends the same way, with length 0, so
        // the stored length never promises bytes that are not there.
        Handle h = length > 0 ? TbxNewHandle(length) : 0;
        if (h) std::memcpy(TbxDeref(h), bytes, size_t(length));
        store->type = kTextValue;
        store->kind = 0;
        Write<int16_t>(store, kValuePayload, int16_t(h ? length : 0));
        Write<Handle>(store, kValueTextHandle, h);
    }
    StoreVariableParameter(item);
}

} // namespace

// Gives null for a missing parameter and for one passed by reference, which is why the getters
// below fall back to zero or empty. The pointer leads into the item itself, so the caller must not
// dispose of the value.
TypedValue* ValueParameter(CommandCall* call, int16_t n) {
    void* item = Item(call, n);
    if (!item || IsReference(item)) return nullptr;
    return static_cast<TypedValue*>(item);
}

// The scratch is storage inside the process record, so each process has its own. Without a current
// process, callers share one static instance.
CommandScratch& ProcessCommandScratch() {
    static CommandScratch none;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return none;
    return *reinterpret_cast<CommandScratch*>(p->commandFetched);
}

// --- Value parameters ---

int32_t GetLongParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    if (!v) return 0;
    if (v->type == kLongValue || v->type == kTimeValue) return Read<int32_t>(v, kValuePayload);
    // Other types go through the real getter and are rounded, unlike the setters for long targets,
    // which truncate.
    double x = GetRealParameter(call, n);
    return RoundRealToLong(&x);
}

double GetRealParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    if (!v) return 0;
    if (v->type == kLongValue || v->type == kTimeValue) return Read<int32_t>(v, kValuePayload);
    if (v->type == kEightByteValue) {
        int64_t x = GetEightByteValue(v);
        return Int64ToReal(&x);
    }
    // The remaining payload is read as a real without a look at its type, so the command must
    // expect a number here.
    return Read<double>(v, kValuePayload);
}

uint8_t GetBooleanParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    return v ? v->payload[0] : 0;
}

// The output is emptied first, so a missing or by-reference parameter still leaves a valid string.
// The buffer needs room for a full Pascal string, 256 bytes.
void GetStringParameter(CommandCall* call, int16_t n, uint8_t* out) {
    out[0] = 0;
    TypedValue* v = ValueParameter(call, n);
    if (!v) return;
    CopyValueToPString(v, out);
}

// Returns a new handle that the caller must dispose of. Null means that the parameter is no text
// or string value, or that memory ran out; an empty text still asks for a handle of zero bytes.
Handle GetTextParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    if (!v || (v->type != kTextValue && v->type != kStringValue)) return 0;
    const uint8_t* bytes;
    int32_t length;
    if (v->type == kStringValue) {
        bytes = v->payload + 3;
        length = v->payload[2];
        int16_t width = StringWidth(v);
        // The length byte is not believed beyond the width: 30 characters in a string of width 20
        // give 20, and a negative width gives none.
        if (length > width) length = width < 0 ? 0 : width;
    } else {
        length = Read<int16_t>(v, kValuePayload);
        Handle text = Read<Handle>(v, kValueTextHandle);
        int32_t size = text ? TbxGetHandleSize(text) : 0;
        // A negative length, or one larger than the block, is replaced by the block's size, so the
        // copy below stays inside it: length 100 with a 40-byte handle copies 40.
        if (length < 0 || length > size) length = size;
        bytes = text ? TbxDeref(text) : nullptr;
    }
    Handle h = TbxNewHandle(length);
    // The code is recorded on success as well, so it describes this allocation and not an earlier
    // one.
    gUtil.LastToolboxError = TbxMemError();
    if (!h) return 0;
    if (length > 0) std::memcpy(TbxDeref(h), bytes, size_t(length));
    return h;
}

void GetDateParameter(CommandCall* call, int16_t n, DateTimeRecord* out) {
    TypedValue* v = ValueParameter(call, n);
    // With no date value the record is left as it was, so the caller must fill it beforehand. The
    // time fields are not touched in either case.
    if (!v || v->type != kDateValue) return;
    out->day = Read<int16_t>(v, 2);
    out->month = Read<int16_t>(v, 4);
    out->year = Read<int16_t>(v, 6);
}

void GetTimeParameter(CommandCall* call, int16_t n, DateTimeRecord* out) {
    TypedValue* v = ValueParameter(call, n);
    if (!v || v->type != kTimeValue) return;
    int32_t seconds = Read<int32_t>(v, kValuePayload);
    // For example, 3725 seconds give hour 1, minute 2 (125 / 60) and second 5.
    out->hour = int16_t(seconds / 3600);
    out->minute = int16_t(seconds % 3600 / 60);
    out->second = int16_t(seconds % 60);
}

bool GetOptionalLongParameter(CommandCall* call, int16_t n, int32_t* out) {
    // Only the parameter count decides the answer. On false the output is untouched, so a caller
    // can set its default before the call.
    if (!call || call->parameterCount < n) return false;
    *out = GetLongParameter(call, n);
    return true;
}

bool GetOptionalStringParameter(CommandCall* call, int16_t n, uint8_t* out) {
    if (!call || call->parameterCount < n) return false;
    GetStringParameter(call, n, out);
    return true;
}

// True means only that the parameter was passed: if its value is not a date, the record keeps what
// it held.
bool GetOptionalDateParameter(CommandCall* call, int16_t n, DateTimeRecord* out) {
    if (!call || call->parameterCount < n) return false;
    GetDateParameter(call, n, out);
    return true;
}

bool GetOptionalTimeParameter(CommandCall* call, int16_t n, DateTimeRecord* out) {
    if (!call || call->parameterCount < n) return false;
    GetTimeParameter(call, n, out);
    return true;
}

bool GetOptionalBooleanParameter(CommandCall* call, int16_t n, uint8_t* out) {
    if (!call || call->parameterCount < n) return false;
    *out = GetBooleanParameter(call, n);
    return true;
}

bool IsStarParameter(CommandCall* call, int16_t n) {
    const uint8_t* item = static_cast<const uint8_t*>(Item(call, n));
    // An operator item: kind 0, marked as a reference, operator code 3.
    return item && item[0] == 0 && item[1] == 1 && item[2] == 3;
}

// --- By reference ---

void* FetchVariableParameter(CommandCall* call, int16_t n) {
    // Starts every write to a variable: it leaves the current value in the process's fetched slot,
    // which the caller must then release, normally through StoreVariableParameter. A missing item
    // returns null silently, while an item that is not a variable raises error 30.
    void* item = Item(call, n);
    if (!item) return nullptr;
    ProcessRecord* p = CurrentProcessRecord();
    bool variable = IsVariableReference(item);
    if (!variable || !p) {
        RaiseCommandError(30, call);
        return nullptr;
    }
    TakeItemReference(p, item);
    Fetched(p)->type = kUndefinedValue;
    GetVariableValue(Designator(item), Fetched(p));
    return item;
}

// Second half of the pair: the caller has fetched the item and filled the store slot. The old
// value is released last, after the new one has taken its place.
void StoreVariableParameter(void* item) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!item || !p) return;
    // This answer settles who owns the store slot's handles after the store: if the target copies,
    // they are freed here; otherwise they now belong to the variable and must be left alone.
    bool copies = StoreCopiesValue(p, item);
    SetVariableValue(Designator(item), Store(p));
    // An element took a copy (or nothing): the store slot is still ours.
    if (copies) DisposeValue(Store(p));
    ReleaseFetched(p);
}

bool GetLongFromVariableParameter(CommandCall* call, int16_t n, int32_t* out) {
    if (!call || call->parameterCount < n) return false;
    if (!FetchVariableParameter(call, n)) return false;
    ProcessRecord* p = CurrentProcessRecord();
    TypedValue* f = Fetched(p);
    bool ok = true;
    if (f->type == kRealValue) {
        // The range is tested before the cast because converting a double that does not fit is
        // undefined in C++. So 2.9 gives 2, 3e9 gives INT32_MAX and NaN gives 0.
        double x = Read<double>(f, kValuePayload);
        *out = std::isnan(x) ? 0 : (x >= 2147483647.0 ? INT32_MAX : (x <= -2147483648.0 ? INT32_MIN : int32_t(x)));
    } else if (f->type == kLongValue || f->type == kTimeValue) {
        *out = Read<int32_t>(f, kValuePayload);
    } else {
        // Another type leaves the output unchanged, but the function does not return yet, since
        // the fetched value must still be cleaned up.
        ok = false;
    }
    // Nothing was stored: the variable keeps its handles. Only an element's
    // copy is the command's to free.
    TypedValue* f2 = Fetched(p);
    if (p->elementIndex != -1 && !(f2->type >= kTwoDimensionalArray && f2->type <= kBooleanArray)) DisposeValue(f2);
    f2->type = kUndefinedValue;
    return ok;
}

void SetLongVariableParameter(CommandCall* call, int16_t n, int32_t value) {
    void* item = FetchVariableParameter(call, n);
    if (!item) return;
    ProcessRecord* p = CurrentProcessRecord();
    TypedValue* store = Store(p);
    store->kind = 0;
    // Only a variable that already holds a long stays one; a variable of any other type becomes a
    // real.
    if (Fetched(p)->type == kLongValue) {
        store->type = kLongValue;
        Write<int32_t>(store, kValuePayload, value);
    } else {
        store->type = kRealValue;
        Write<double>(store, kValuePayload, double(value));
    }
    StoreVariableParameter(item);
}

void SetRealVariableParameter(CommandCall* call, int16_t n, double value) {
    void* item = FetchVariableParameter(call, n);
    if (!item) return;
    ProcessRecord* p = CurrentProcessRecord();
    TypedValue* store = Store(p);
    store->kind = 0;
    if (Fetched(p)->type == kLongValue) {
        store->type = kLongValue;
        // The fraction is dropped toward zero, so -2.7 is stored as -2; values out of range stop
        // at the nearest limit and NaN becomes 0.
        double t = std::trunc(value);
        int32_t x = std::isnan(t) ? 0 : (t >= 2147483647.0 ? INT32_MAX : (t <= -2147483648.0 ? INT32_MIN : int32_t(t)));
        Write<int32_t>(store, kValuePayload, x);
    } else {
        store->type = kRealValue;
        Write<double>(store, kValuePayload, value);
    }
    StoreVariableParameter(item);
}

void SetBooleanVariableParameter(CommandCall* call, int16_t n, uint8_t value) {
    // The new type does not depend on the old value, but the fetch is still needed: it takes the
    // reference and supplies the old value that the store releases.
    void* item = FetchVariableParameter(call, n);
    if (!item) return;
    TypedValue* store = Store(CurrentProcessRecord());
    store->type = kBooleanValue;
    store->kind = 0;
    store->payload[0] = value ? 1 : 0;
    StoreVariableParameter(item);
}

void SetTimeVariableParameter(CommandCall* call, int16_t n, const DateTimeRecord* record) {
    void* item = FetchVariableParameter(call, n);
    if (!item) return;
    TypedValue* store = Store(CurrentProcessRecord());
    store->type = kTimeValue;
    store->kind = 0;
    // The reverse of GetTimeParameter: 1:02:05 becomes 3725. The fields are not checked, so 90
    // minutes simply count as 5400 seconds.
    Write<int32_t>(store, kValuePayload, record->hour * 3600 + record->minute * 60 + record->second);
    StoreVariableParameter(item);
}

void SetDateVariableParameter(CommandCall* call, int16_t n, const DateTimeRecord* record) {
    void* item = FetchVariableParameter(call, n);
    if (!item) return;
    TypedValue* store = Store(CurrentProcessRecord());
    store->type = kDateValue;
    store->kind = 0;
    Write<int16_t>(store, 2, record->day);
    Write<int16_t>(store, 4, record->month);
    Write<int16_t>(store, 6, record->year);
    StoreVariableParameter(item);
}

void SetStringVariableParameter(CommandCall* call, int16_t n, const uint8_t* string) {
    StoreTextInFetched(call, n, string + 1, string[0]);
}

void SetTextVariableParameterFromHandle(CommandCall* call, int16_t n, Handle handle) {
    if (!handle) return;
    int32_t size = TbxGetHandleSize(handle);
    // The lock keeps the block in place while its address is in use, because storing a text
    // allocates memory. The handle stays the caller's and is unlocked on return, whatever its
    // state was before.
    TbxLockHandle(handle);
    StoreTextInFetched(call, n, TbxDeref(handle), size);
    TbxUnlockHandle(handle);
}

void SetTextVariableParameterFromBytes(CommandCall* call, int16_t n, const uint8_t* bytes, int32_t length) {
    // A null pointer leaves the variable unchanged; to store an empty text, pass a valid pointer
    // with length 0.
    if (!bytes) return;
    StoreTextInFetched(call, n, bytes, length);
}

// Bypasses the fetched and store slots: the value is stored with the type it has, not fitted to
// the type the variable held.
void SetVariableParameter(void* item, TypedValue* value) {
    if (!item) return;
    VariableRef reference;
    ItemVariableRef(item, &reference);
    StoreVariableRef(&reference, value);
}

// --- Results ---

void SetBooleanResult(CommandCall* call, int32_t value) {
    // A call may carry no result slot, as when the dispatcher runs a command numbered 2048 or
    // above; the result is then dropped.
    TypedValue* r = call ? call->result : nullptr;
    if (!r) return;
    r->type = kBooleanValue;
    r->kind = 0;
    r->payload[0] = value != 0 ? 1 : 0;
}

void SetLongResult(CommandCall* call, int32_t value) {
    TypedValue* r = call ? call->result : nullptr;
    if (!r) return;
    // The type found in the slot on entry is the one wanted: a long slot stays long, and any other
    // is turned into a real.
    if (r->type == kLongValue) {
        Write<int32_t>(r, kValuePayload, value);
        return;
    }
    r->type = kRealValue;
    r->kind = 0;
    Write<double>(r, kValuePayload, double(value));
}

void SetRealResult(CommandCall* call, double value) {
    TypedValue* r = call ? call->result : nullptr;
    if (!r) return;
    if (r->type == kLongValue) {
        double t = std::trunc(value);
        int32_t x = std::isnan(t) ? 0 : (t >= 2147483647.0 ? INT32_MAX : (t <= -2147483648.0 ? INT32_MIN : int32_t(t)));
        Write<int32_t>(r, kValuePayload, x);
        return;
    }
    r->type = kRealValue;
    r->kind = 0;
    Write<double>(r, kValuePayload, value);
}

void SetStringResult(CommandCall* call, const uint8_t* string) {
    TypedValue* r = call ? call->result : nullptr;
    if (!r) return;
    if (r->type == kStringValue) {
        uint8_t text[256];
        // Truncation works in place, so it is done on a copy; the width already in the slot is
        // kept.
        std::memcpy(text, string, size_t(string[0]) + 1);
        TruncatePString(text, StringWidth(r));
        std::memcpy(r->payload + 2, text, size_t(text[0]) + 1);
        return;
    }
    SetValueFromPString(string, r);
}

void SetTextResultFromHandle(CommandCall* call, Handle handle) {
    TypedValue* r = call ? call->result : nullptr;
    if (!r) return;
    int32_t size = handle ? TbxGetHandleSize(handle) : 0;
    if (r->type == kStringValue) {
        uint8_t text[256];
        // A string slot takes at most 80 bytes from a handle, even if it is wider: 200 bytes for
        // width 100 give 80 characters.
        int32_t take = size < 80 ? size : 80;
        text[0] = uint8_t(take);
        if (take > 0) std::memcpy(text + 1, TbxDeref(handle), size_t(take));
        TruncatePString(text, StringWidth(r));
        std::memcpy(r->payload + 2, text, size_t(text[0]) + 1);
        return;
    }
    // The length is 16-bit: a larger handle is cut at the text limit rather
    // than left to wrap.
    if (size > 32767) size = 32767;
    // The slot gets its own copy, so the caller still disposes of the handle it passed, as
    // GetTextFromClipboard does.
    Handle copy = size > 0 ? TbxNewHandle(size) : 0;
    if (copy) std::memcpy(TbxDeref(copy), TbxDeref(handle), size_t(size));
    r->type = kTextValue;
    r->kind = 0;
    Write<int16_t>(r, kValuePayload, int16_t(copy ? size : 0));
    Write<Handle>(r, kValueTextHandle, copy);
}

// --- Errors and system variables ---

void RaiseCommandError(int16_t code, CommandCall* call) {
    // Compiled mode reports the error without any running code. Otherwise the dialog needs the
    // method context for it, and without a context nothing is shown.
    if (CompiledModeWord != 0) {
        ShowRuntimeErrorDialog(code, 0, 0, -1, nullptr, 0);
        return;
    }
    ExecutionFrame* context = call ? call->methodContext : nullptr;
    if (!context) return;
    ShowRuntimeErrorDialog(code, 0, context->runningCode, -1, nullptr, 0);
}

void SetOKVariableLong(int32_t value) {
    // The name is a Pascal string, so its first byte is the length, 2.
    static const uint8_t kOK[] = {2, 'O', 'K'};
    TypedValue v{};
    v.type = kLongValue;
    Write<int32_t>(&v, kValuePayload, value);
    StoreVariableByName(kOK, &v);
}
