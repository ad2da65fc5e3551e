/*
 * Keeps the debugger's breakpoints and catches, saves them per user as resources of the structure,
 * and ties breakpoints to loaded code. The engine reaches one shared DebuggerState through free
 * functions, many of which do nothing until CreateDebuggerObject has run. DebuggerOpenDatabase
 * empties the state and loads both lists; DebuggerQuit writes them back or clears the state.
 * Between the two, breakpoint edits update three things that must agree: the breakpoint list, the
 * sorted code numbers in breakpointCodes and the markers of the loaded statement lists. A positive
 * marker is the id of a breakpoint, and registered panes hear of changes through Notify.
 */
#include "engine/core/DebuggerState.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Scheduler.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// Refreshed by ShowPendingDebugWindow, in global coordinates, before it closes or hides a window.
Rect LastDebuggerWindowRect{};

namespace {

// Written negated at the head of the stored breakpoint list (-2). GetArchiveVersion accepts
// exactly this number, so a new layout needs a new value here.
constexpr int32_t kBreakpointVersion = 2;
constexpr int32_t kCatchVersion = 3;
// These four tags select the class in CatchList::CreateItem when a stored list is read back.
// Changing one makes entries stored under the old tag unreadable.
constexpr FourCharCode kCommandTag = MakeFourCharCode("Comm");
constexpr FourCharCode kMethodTag = MakeFourCharCode("Meth");
constexpr FourCharCode kVariableTag = MakeFourCharCode("Vari");
constexpr FourCharCode kExpressionTag = MakeFourCharCode("Expr");
constexpr int16_t kNamesList = 852;
constexpr int16_t kStatementItem = 15;
constexpr int16_t kTitlesList = 870;
constexpr int16_t kBreakpointTitleItem = 4;
constexpr int16_t kCatchTitleItem = 5;
constexpr int16_t kCommandNames = 8;
constexpr int16_t kSymbolsList = 104;
constexpr int16_t kInterprocessItem = 39;
// Ticks come at 60 per second, so 60 seconds make 3600.
constexpr uint32_t kMinuteTicks = 3600;

// Sole owner of the state. gDebuggerStateNow mirrors its pointer, so the two are set and cleared
// together.
std::unique_ptr<DebuggerState> gState;

// The id the next entry takes (the state's counter; 0 before the state exists).
int32_t NextId() { return gState ? ++gState->idCounter : 0; }

// A handle's bytes as an int32 length and the bytes (0: none).
int32_t WriteHandleBytes(ByteStream& stream, Handle h) {
    const int32_t length = h ? TbxGetHandleSize(h) : 0;
    int32_t status = stream.WriteLong(&length);
    // An empty or null handle leaves just the zero length in the stream, which ReadHandleBytes
    // turns back into a null handle.
    if (status == 0 && length > 0) status = stream.WriteBytes(TbxDeref(h), length);
    return status;
}

// The stored length is checked against what the stream holds before any
// memory is taken.
int32_t ReadHandleBytes(ByteStream& stream, Handle* out) {
    *out = 0;
    int32_t length = 0;
    int32_t status = stream.ReadLong(&length);
    if (status != 0) return status;
    // With a stored length of 40 and 12 bytes left, this returns paramErr before a handle is made.
    if (length < 0 || length > stream.BytesLeft()) return paramErr;
    // Zero bytes is a valid value, not an error: the caller gets success and a null handle.
    if (length == 0) return 0;
    Handle h = TbxNewHandle(length);
    if (!h) return memFullErr;
    status = stream.ReadBytes(TbxDeref(h), length);
    // A short read must not leak the new handle. *out is still 0 here, so the caller has nothing
    // to dispose of.
    if (status != 0) {
        TbxDisposeHandle(h);
        return status;
    }
    *out = h;
    return 0;
}

// The catch titles and the common text parts.
void Item(uint8_t* out, int16_t list, int16_t item) { GetIndexedString(out, list, item); }

// Names are limited to 31 characters when read.
int32_t ReadName(ByteStream& stream, uint8_t* name) { return stream.ReadPString(name, 31); }

// The handle of a stored resource of the current user ('brkp' or 'atbl').
int16_t UserResourceId() { return CurrentUser == 0 ? 1 : CurrentUser; }

} // namespace

// --- Entries ---

ExplorerListItem::ExplorerListItem() : id(NextId()) {}

// The entry owns its condition tokens, so a condition handle may not be shared between entries.
ExplorerListItem::~ExplorerListItem() {
    if (condition) TbxDisposeHandle(condition);
}

// Reads the fields in the order WriteData puts them: reserved, disabled as a word, skip count,
// condition. The derived classes call this first and then read their own fields, so a change of
// order here has to be made in both methods. The id is not part of the stored data; the
// constructor gives a fresh one.
int32_t ExplorerListItem::ReadData(ByteStream& stream, int32_t) {
    int16_t disabledWord = 0;
    int32_t status = stream.ReadShort(&reserved);
    if (status == 0) status = stream.ReadShort(&disabledWord);
    if (status == 0) status = stream.ReadShort(&skipCount);
    if (status != 0) return status;
    // Values the lists never write are refused, so that what reads back
    // writes back the same.
    if ((disabledWord != 0 && disabledWord != 1) || skipCount < 0 || skipCount > kSkipCountLimit) return paramErr;
    disabled = uint8_t(disabledWord);
    // The running count is not stored, so a loaded entry starts again with its full skip count.
    runningSkipCount = skipCount;
    // ReadHandleBytes zeroes the handle before it reads, so the old tokens have to be disposed of
    // first or they would be lost.
    if (condition) TbxDisposeHandle(condition);
    return ReadHandleBytes(stream, &condition);
}

int32_t ExplorerListItem::WriteData(ByteStream& stream) {
    const int16_t disabledWord = disabled ? 1 : 0;
    int32_t status = stream.WriteShort(&reserved);
    if (status == 0) status = stream.WriteShort(&disabledWord);
    if (status == 0) status = stream.WriteShort(&skipCount);
    if (status == 0) status = WriteHandleBytes(stream, condition);
    return status;
}

int16_t ExplorerListItem::GetIconId() { return disabled ? kDisabledEntryIcon : kBreakpointIcon; }

// Turns the tokens back into text each time it is called; no text is cached here, unlike in
// ExpressionCatch. No condition, or tokens that give no text, leaves an empty string.
void ExplorerListItem::GetConditionText(uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (!condition) return;
    Handle text = 0;
    int32_t length = 0;
    FormulaTokensToText(0, condition, &text, &length);
    if (!text) return;
    // The length byte of a Pascal string holds at most 255. A text of 300 characters with a
    // maximum of 80 is cut to 80, and with a maximum of 400 to 255.
    out[0] = uint8_t(std::clamp<int32_t>(std::min<int32_t>(length, maximum), 0, 255));
    std::memcpy(out + 1, TbxDeref(text), out[0]);
    TbxDisposeHandle(text);
}

// Replaces the condition with the tokens made from text, then writes the text those tokens give
// back into the same buffer, so the caller shows what was really understood. Both text and length
// are input and output. The old condition is dropped before the new text is tokenized, so a false
// result with a valid length pointer leaves the entry without a condition.
bool ExplorerListItem::SetCondition(uint8_t* text, int32_t* length, int32_t maximum) {
    if (!length) return false;
    if (condition) TbxDisposeHandle(condition);
    condition = 0;
    // The given length is kept before *length is zeroed, so that the early returns below report an
    // empty text. A negative length counts as 0 and just removes the condition.
    const int32_t given = std::max<int32_t>(*length, 0);
    *length = 0;
    if (given == 0 || !text) return true;
    Handle tokens = 0;
    TokenizeFormulaText(0, text, given, &tokens);
    if (!tokens) return false;
    Handle back = 0;
    int32_t backLength = 0;
    // The round trip through text is the test for usable tokens: if nothing comes back, the tokens
    // are dropped and the result is still true.
    FormulaTokensToText(0, tokens, &back, &backLength);
    if (!back || backLength == 0) {
        // Nothing usable: no condition.
        TbxDisposeHandle(tokens);
        if (back) TbxDisposeHandle(back);
        return true;
    }
    condition = tokens;
    // Only the echoed text is cut, not the condition. With a maximum of 100 and a text of 140
    // characters, 100 are copied and *length becomes 100, while the tokens stay whole.
    const int32_t n = std::clamp<int32_t>(backLength, 0, std::max<int32_t>(maximum, 0));
    std::memcpy(text, TbxDeref(back), size_t(n));
    TbxDisposeHandle(back);
    *length = n;
    return true;
}

// Sets the limit and the running count together, so a new count starts from its full value. Out of
// range values are pulled in: -5 becomes 0.
void ExplorerListItem::SetSkipCount(int16_t count) {
    skipCount = runningSkipCount = std::clamp<int16_t>(count, 0, kSkipCountLimit);
}

// The entry owns its method reference, which is why AddBreakpoint hands it a clone.
BreakpointEntry::~BreakpointEntry() { delete method; }

int32_t BreakpointEntry::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = ExplorerListItem::ReadData(stream, context);
    if (status == 0) status = stream.ReadShort(&statement);
    if (status == 0) status = stream.ReadShort(&kind);
    // A kind other than 1 is refused before the method reference is read.
    if (status == 0 && kind != 1) status = paramErr;
    if (status == 0) {
        // The pointer is nulled before the read so that a failing ReadMethodRef cannot leave the
        // destructor a deleted object.
        delete method;
        method = nullptr;
        status = ReadMethodRef(stream, &method);
    }
    // The stored flag is not in the stream: BreakpointList::WriteData leaves out temporary
    // entries, so whatever is read back was a stored one.
    stored = 1;
    return status;
}

int32_t BreakpointEntry::WriteData(ByteStream& stream) {
    int32_t status = ExplorerListItem::WriteData(stream);
    if (status == 0) status = stream.WriteShort(&statement);
    if (status == 0) status = stream.WriteShort(&kind);
    if (status == 0) status = WriteMethodRef(stream, method);
    return status;
}

// Joins the method's name, a separator from the string list and the statement number. Without a
// method the name part stays empty.
void BreakpointEntry::GetDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t name[256] = {0}, separator[256], number[16];
    if (method) method->GetDisplayName(name, 255);
    Item(separator, kNamesList, kStatementItem);
    // The count returned by snprintf becomes the length byte: statement 12 gives a length of 2
    // followed by the two digits. A 16-bit number needs at most 6 characters, so the 15 available
    // are enough.
    number[0] = uint8_t(std::snprintf(reinterpret_cast<char*>(number + 1), sizeof number - 1, "%d", statement));
    // The size passed on is one more than the maximum, to make room for the length byte: a maximum
    // of 255 fits a 256-byte buffer.
    BuildPString(out, int16_t(maximum + 1), {name, separator, number});
}

void BreakpointEntry::GetTitle(uint8_t* out, int16_t maximum) {
    uint8_t title[256];
    Item(title, kTitlesList, kBreakpointTitleItem);
    BuildPString(out, int16_t(maximum + 1), {title});
}

int32_t CommandCatch::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = ExplorerListEntry::ReadData(stream, context);
    return status ? status : stream.ReadShort(&command);
}

int32_t CommandCatch::WriteData(ByteStream& stream) {
    int32_t status = ExplorerListEntry::WriteData(stream);
    return status ? status : stream.WriteShort(&command);
}

void CommandCatch::GetDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t name[256] = {0};
    // String list items count from 1, so a command of 0 or less gives an empty name instead of a
    // lookup.
    if (command > 0) Item(name, kCommandNames, command);
    BuildPString(out, int16_t(maximum + 1), {name});
}

void CommandCatch::GetTitle(uint8_t* out, int16_t maximum) {
    uint8_t title[256], name[256];
    Item(title, kTitlesList, kCatchTitleItem);
    GetDisplayName(name, 255);
    BuildPString(out, int16_t(maximum + 1), {title, name});
}

int32_t MethodCatch::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = ExplorerListEntry::ReadData(stream, context);
    return status ? status : ReadName(stream, name);
}

int32_t MethodCatch::WriteData(ByteStream& stream) {
    int32_t status = ExplorerListEntry::WriteData(stream);
    return status ? status : stream.WritePString(name);
}

void MethodCatch::GetDisplayName(uint8_t* out, int16_t maximum) { BuildPString(out, int16_t(maximum + 1), {name}); }

void MethodCatch::GetTitle(uint8_t* out, int16_t maximum) {
    uint8_t title[256];
    Item(title, kTitlesList, kCatchTitleItem);
    BuildPString(out, int16_t(maximum + 1), {title, name});
}

int32_t VariableCatch::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = ExplorerListEntry::ReadData(stream, context);
    if (status == 0) status = stream.ReadBytes(&interprocess, 1);
    // The flag is one byte and only 0 and 1 are accepted, in the same spirit as the disabled word
    // of the base entry.
    if (status == 0 && interprocess > 1) status = paramErr;
    return status ? status : ReadName(stream, name);
}

int32_t VariableCatch::WriteData(ByteStream& stream) {
    int32_t status = ExplorerListEntry::WriteData(stream);
    if (status == 0) status = stream.WriteBytes(&interprocess, 1);
    return status ? status : stream.WritePString(name);
}

void VariableCatch::GetDisplayName(uint8_t* out, int16_t maximum) {
    uint8_t prefix[256] = {0};
    // The prefix exists only in the displayed text; the name field holds the bare name and the
    // flag says which kind of variable it is.
    if (interprocess) Item(prefix, kSymbolsList, kInterprocessItem);
    BuildPString(out, int16_t(maximum + 1), {prefix, name});
}

void VariableCatch::GetTitle(uint8_t* out, int16_t maximum) {
    uint8_t title[256], shown[256];
    Item(title, kTitlesList, kCatchTitleItem);
    GetDisplayName(shown, 255);
    BuildPString(out, int16_t(maximum + 1), {title, shown});
}

ExpressionCatch::~ExpressionCatch() {
    if (tokens) TbxDisposeHandle(tokens);
    if (text) TbxDisposeHandle(text);
}

// Takes ownership of the handle and caches its text, so that drawing a list need not detokenize
// each time. The old handles are disposed of first, so the argument must not be the handle already
// held. Passing 0 leaves the entry with neither tokens nor text.
void ExpressionCatch::SetTokens(Handle made) {
    if (tokens) TbxDisposeHandle(tokens);
    if (text) TbxDisposeHandle(text);
    tokens = made;
    text = 0;
    textLength = 0;
    int32_t length = 0;
    if (tokens) FormulaTokensToText(0, tokens, &text, &length);
    // The length field has 16 bits: a text of 40000 characters is recorded as 32767.
    textLength = int16_t(std::clamp<int32_t>(length, 0, INT16_MAX));
}

int32_t ExpressionCatch::ReadData(ByteStream& stream, int32_t context) {
    int32_t status = ExplorerListEntry::ReadData(stream, context);
    if (status != 0) return status;
    Handle read = 0;
    status = ReadHandleBytes(stream, &read);
    // The tokens are exchanged only after a full read, so a failed one leaves the earlier
    // expression in place.
    if (status == 0) SetTokens(read);
    return status;
}

int32_t ExpressionCatch::WriteData(ByteStream& stream) {
    int32_t status = ExplorerListEntry::WriteData(stream);
    return status ? status : WriteHandleBytes(stream, tokens);
}

void ExpressionCatch::GetDisplayName(uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (!text || maximum < 1) return;
    out[0] = uint8_t(std::clamp<int32_t>(std::min<int32_t>(textLength, maximum - 1), 0, 255));
    std::memcpy(out + 1, TbxDeref(text), out[0]);
}

// Shows the title alone, without the expression, whereas the command, method and variable catches
// add their name to it.
void ExpressionCatch::GetTitle(uint8_t* out, int16_t maximum) {
    uint8_t title[256];
    Item(title, kTitlesList, kCatchTitleItem);
    BuildPString(out, int16_t(maximum + 1), {title});
}

// --- The lists ---

int32_t BreakpointList::WriteData(ByteStream& stream) {
    // The list starts with the negated version and then the number of entries that follow.
    int32_t marker = -kBreakpointVersion, stored = 0;
    // Counts just the stored entries, since the loop below writes no others. With 5 breakpoints of
    // which 2 are temporary, the count is 3.
    for (int32_t i = 0; i < GetCount(); ++i) stored += At(i)->stored ? 1 : 0;
    int32_t status = stream.WriteLong(&marker);
    if (status == 0) status = stream.WriteLong(&stored);
    for (int32_t i = 0; i < GetCount() && status == 0; ++i)
        if (At(i)->stored) status = At(i)->WriteData(stream);
    return status;
}

// Breakpoints have a single class, so the class id is ignored here.
PersistentObject* BreakpointList::CreateItem(int32_t) { return new BreakpointEntry(); }

// Answers whether the version found in the stream is the current one, and replaces it with the
// current one in either case.
bool BreakpointList::GetArchiveVersion(int32_t* version) {
    const bool known = *version == kBreakpointVersion;
    *version = kBreakpointVersion;
    return known;
}

PersistentObject* CatchList::CreateItem(int32_t classId) {
    // The class id is the entry's four-character tag, the same value ItemClassId gives. An unknown
    // tag yields null instead of an entry.
    switch (classId) {
    case kCommandTag: return new CommandCatch();
    case kMethodTag: return new MethodCatch();
    case kVariableTag: return new VariableCatch();
    case kExpressionTag: return new ExpressionCatch();
    default: return nullptr;
    }
}

int32_t CatchList::ItemClassId(PersistentObject* object) { return int32_t(static_cast<ExplorerListEntry*>(object)->GetTag()); }

bool CatchList::GetArchiveVersion(int32_t* version) {
    const bool known = *version == kCatchVersion;
    *version = kCatchVersion;
    return known;
}

// Orders the 8-byte elements by their first 4 bytes, the handle taken as an unsigned number. The
// form number behind it takes no part, which lets Find and Remove search with a key that holds
// only the handle.
int32_t CodeNoteArray::CompareElements(const void* a, const void* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Each element is the handle in bytes 0 to 3, the number in bytes 4 and 5, and two zero bytes. A
// handle already noted keeps its first number, so a stale note must be removed before the handle
// value is used again.
void CodeNoteArray::Note(Handle code, int16_t number) {
    uint8_t pair[8] = {0};
    std::memcpy(pair, &code, 4);
    std::memcpy(pair + 4, &number, 2);
    int32_t at;
    if (!BinarySearch(pair, &at)) Add(pair);
}

// Returns 0 when the handle has no note, so 0 cannot serve as a form number.
int16_t CodeNoteArray::Find(Handle code) {
    uint8_t key[8] = {0};
    std::memcpy(key, &code, 4);
    int32_t at;
    if (!BinarySearch(key, &at)) return 0;
    int16_t number;
    // The number sits 4 bytes into its element: for index 2 it is read from offset 8 * 2 + 4 = 20.
    // It is copied out with memcpy so that alignment does not matter.
    std::memcpy(&number, GetElements() + 8 * at + 4, 2);
    return number;
}

int16_t CodeNoteArray::Remove(Handle code) {
    uint8_t key[8] = {0};
    std::memcpy(key, &code, 4);
    int32_t at;
    if (!BinarySearch(key, &at)) return 0;
    int16_t number;
    // The number has to be read before DeleteAt, which takes the element out of the array.
    std::memcpy(&number, GetElements() + 8 * at + 4, 2);
    DeleteAt(at);
    return number;
}

// --- The state ---

DebuggerState::DebuggerState() : breakpointCodes(1, kHandleArraySorted), minuteStart(TbxTickCount()) {}

DebuggerState::~DebuggerState() = default;

// Does not touch the catches; ReadCatches empties that list itself when a database is opened.
void DebuggerState::Clear() {
    breakpoints.Clear();
    breakpointCodes.Clear();
    statementLists_.clear();
    codeNotes.Clear();
    notifyList.clear();
    // The next entry gets id 1 again. No breakpoint or marker with an old id is left, because both
    // were dropped above.
    idCounter = 0;
    processCount = 0;
}

namespace {

template <typename List>
auto FindById(List& list, int32_t id) -> decltype(list.At(0)) {
    // A plain search in list order; callers get null for an unknown id and have to test for it.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.At(i)->id == id) return list.At(i);
    return nullptr;
}

template <typename List>
int32_t WriteStoredList(List& list, Handle* out) {
    BufferByteStream stream;
    int32_t status = list.WriteData(stream);
    stream.TakeBuffer(out);
    return status;
}

// Reads a stored list from a copy: the stored handle stays its owner's.
template <typename List>
int32_t ReadStoredList(List& list, Handle stored) {
    // No stored resource is a normal case and counts as an empty list, not as a failure.
    if (!stored) return 0;
    Handle copy = stored;
    if (TbxHandToHand(&copy) != noErr) return memFullErr;
    BufferByteStream stream;
    stream.AttachBuffer(copy);
    return list.ReadData(stream, 0);
}

} // namespace

int32_t DebuggerState::WriteBreakpoints(Handle* out) { return WriteStoredList(breakpoints, out); }

// Replaces the whole list. After a good read each method reference is resolved again, because
// RebuildBreakpointCodes and the markers work with its value.
int32_t DebuggerState::ReadBreakpoints(Handle stored) {
    breakpoints.Clear();
    breakpointCodes.Clear();
    int32_t status = ReadStoredList(breakpoints, stored);
    if (stored && status == 0) {
        // A breakpoint whose method is gone from the structure is dropped.
        for (int32_t i = breakpoints.GetCount() - 1; i >= 0; --i) {
            BreakpointEntry* b = breakpoints.At(i);
            if (!b->method || !b->method->Resolve()) breakpoints.DeleteAt(i);
        }
    }
    RebuildBreakpointCodes();
    // Line checks are armed only when a breakpoint was really loaded, so a database without any
    // does not pay for them.
    if (breakpoints.GetCount() > 0) ArmDebuggerLineChecks();
    return status;
}

int32_t DebuggerState::WriteCatches(Handle* out) { return WriteStoredList(catches, out); }

int32_t DebuggerState::ReadCatches(Handle stored) {
    catches.Clear();
    return ReadStoredList(catches, stored);
}

namespace {

void LoadList(FourCharCode type, DebuggerState& state, int32_t (DebuggerState::*read)(Handle)) {
    // With locked storage or no structure file the read method still runs, with no handle, because
    // that is what empties the list of earlier entries.
    if (BreakpointStorageLocked() || !StructureResourceRef) {
        (state.*read)(0);
        return;
    }
    Handle stored = GetResource(type, UserResourceId(), 0);
    (state.*read)(stored);
    // The read method worked on a copy, so the resource can be let go here.
    if (stored) ReleaseResource(stored);
}

// Writes a list where it differs from the stored one, so that a run that
// changed nothing leaves the structure as it was (an empty list with none
// stored adds nothing).
void SaveList(FourCharCode type, DebuggerState& state, int32_t (DebuggerState::*write)(Handle*), bool empty) {
    if (BreakpointStorageLocked() || !StructureResourceRef) return;
    Handle made = 0;
    (state.*write)(&made);
    if (!made) return;
    const int16_t id = UserResourceId();
    const int32_t size = TbxGetHandleSize(made);
    // An existing resource is rewritten even when the list is now empty; otherwise entries deleted
    // in this run would come back at the next load.
    if (Handle existing = GetResource(type, id, 0)) {
        // Sizes are compared first, so that memcmp stays within both handles.
        const bool same = TbxGetHandleSize(existing) == size &&
                          std::memcmp(TbxDeref(existing), TbxDeref(made), size_t(size)) == 0;
        if (!same) {
            TbxSetHandleSize(existing, size);
            // Resizing can fail for lack of memory. The copy is then skipped, since it would run
            // past the end of a handle that did not grow.
            if (TbxMemError() == noErr) {
                std::memcpy(TbxDeref(existing), TbxDeref(made), size_t(size));
                MarkResourceChanged(existing);
                UpdateResourceFile(StructureResourceRef);
            }
        }
        TbxDisposeHandle(made);
        ReleaseResource(existing);
        return;
    }
    if (empty) {
        TbxDisposeHandle(made);
        return;
    }
    // From here on the handle belongs to the resource file and is let go with ReleaseResource. If
    // adding fails it is still an ordinary handle and has to be disposed of as one.
    AddResource(made, type, id);
    if (ResourceManagerError() != noErr) {
        TbxDisposeHandle(made);
        return;
    }
    ReleaseResource(made);
}

} // namespace

void DebuggerState::LoadBreakpoints() { LoadList(kBreakpointResource, *this, &DebuggerState::ReadBreakpoints); }
void DebuggerState::LoadCatchList() { LoadList(kCatchResource, *this, &DebuggerState::ReadCatches); }
void DebuggerState::SaveBreakpoints() {
    SaveList(kBreakpointResource, *this, &DebuggerState::WriteBreakpoints, breakpoints.GetCount() == 0);
}
void DebuggerState::SaveCatchList() {
    SaveList(kCatchResource, *this, &DebuggerState::WriteCatches, catches.GetCount() == 0);
}

// --- Code notes ---

void DebuggerState::NoteFormLoaded(int16_t formNumber, Handle code) {
    if (code) codeNotes.Note(code, formNumber);
}

// Carries the form number over from one code handle to another and returns it, or 0 if the old
// handle has no note. The old note stays until NoteCodeDisposed is called for it.
int16_t DebuggerState::FindCodeEntry(Handle oldCode, Handle newCode) {
    if (!oldCode || !newCode) return 0;
    const int16_t number = codeNotes.Find(oldCode);
    if (number) codeNotes.Note(newCode, number);
    return number;
}

// Has to be called when code goes away: Note never overwrites, so a leftover entry would give its
// old number to new code that lands on the same handle value.
void DebuggerState::NoteCodeDisposed(Handle code) { codeNotes.Remove(code); }

int16_t DebuggerState::FormNumberOfCode(Handle code) { return codeNotes.Find(code); }

// Returns a pointer into statementLists_, to be used before a list is added or removed.
DebuggerState::StatementList* DebuggerState::FindStatements(Handle lines) {
    for (StatementList& list : statementLists_)
        if (list.lines == lines) return &list;
    return nullptr;
}

void DebuggerState::NoteStatementsLoaded(int16_t codeId, Handle lines, int16_t count) {
    if (!lines) return;
    StatementList* list = FindStatements(lines);
    // Lines that are already known reuse their list; its code number and markers are then set
    // afresh.
    if (!list) {
        statementLists_.push_back(StatementList{lines, codeId, {}});
        list = &statementLists_.back();
    }
    list->codeId = codeId;
    // One marker per statement and the end marker after them.
    list->markers.assign(size_t(std::max<int16_t>(count, 0)) + 1, 0);
    for (int32_t i = 0; i < breakpoints.GetCount(); ++i) {
        BreakpointEntry* b = breakpoints.At(i);
        // Statements count from 1 and slots from 0. With a count of 3 there are 4 slots: a
        // breakpoint on statement 3 goes to slot 2, and slot 3 is the end marker, which no
        // breakpoint takes here.
        if (b->stored && b->method && b->method->value == codeId && b->statement >= 1 && b->statement <= count)
            list->markers[size_t(b->statement - 1)] = int16_t(b->id);
    }
}

// Drops the list for these lines and, with it, the temporary breakpoints of that code. Stored
// breakpoints stay, and NoteStatementsLoaded marks them again when the code is next loaded.
void DebuggerState::NoteStatementsDisposed(Handle lines) {
    auto found = std::find_if(statementLists_.begin(), statementLists_.end(),
                              [&](const StatementList& l) { return l.lines == lines; });
    if (found == statementLists_.end()) return;
    const int16_t codeId = found->codeId;
    statementLists_.erase(found);
    int32_t at;
    // Most disposals concern code without breakpoints; the sorted numbers tell this without a walk
    // through the list.
    if (!breakpointCodes.BinarySearch(&codeId, &at)) return;
    for (int32_t i = breakpoints.GetCount() - 1; i >= 0; --i) {
        BreakpointEntry* b = breakpoints.At(i);
        if (!b->stored && b->method && b->method->value == codeId) breakpoints.DeleteAt(i);
    }
    // The code may have lost its last breakpoint, so its number must not linger in
    // breakpointCodes.
    RebuildBreakpointCodes();
}

int16_t DebuggerState::StatementMarker(Handle lines, int16_t statement) {
    StatementList* list = FindStatements(lines);
    // The end marker can be read too: for 3 statements, statement 4 is valid and statement 5 gives
    // 0.
    if (!list || statement < 1 || size_t(statement) > list->markers.size()) return 0;
    return list->markers[size_t(statement - 1)];
}

bool DebuggerState::HasReturnMarks() {
    for (const StatementList& list : statementLists_)
        if (std::find(list.markers.begin(), list.markers.end(), int16_t(-3)) != list.markers.end()) return true;
    return false;
}

void DebuggerState::SetStatementMarker(Handle lines, int16_t statement, int16_t marker) {
    StatementList* list = FindStatements(lines);
    if (list && statement >= 1 && size_t(statement) <= list->markers.size())
        list->markers[size_t(statement - 1)] = marker;
}

// Marks the statement in each loaded list of this code, as the same code number may belong to
// several line handles. The end marker is out of reach here, unlike in SetStatementMarker: with 3
// statements, 3 is the last one accepted.
void DebuggerState::MarkStatement(int16_t codeId, int16_t statement, int16_t marker, bool onlyBreakpoints) {
    for (StatementList& list : statementLists_) {
        if (list.codeId != codeId || statement < 1 || size_t(statement) >= list.markers.size()) continue;
        int16_t& slot = list.markers[size_t(statement - 1)];
        // With onlyBreakpoints set, just positive slots, which hold breakpoint ids, are
        // overwritten; zero and negative markers survive.
        if (!onlyBreakpoints || slot > 0) slot = marker;
    }
}

// Collects each code number once, from temporary breakpoints as well as stored ones. Breakpoints
// in codes 7, 3 and 7 leave the two numbers 3 and 7.
void DebuggerState::RebuildBreakpointCodes() {
    breakpointCodes.Clear();
    for (int32_t i = 0; i < breakpoints.GetCount(); ++i)
        if (BreakpointEntry* b = breakpoints.At(i); b->method) {
            const int16_t codeId = b->method->value;
            int32_t at;
            if (!breakpointCodes.BinarySearch(&codeId, &at)) breakpointCodes.Add(&codeId);
        }
}

// --- Breakpoints ---

int32_t DebuggerState::AddBreakpoint(MethodRef* reference, int16_t statement, bool stored) {
    if (!reference) return 0;
    // Works on a clone, so the caller keeps its reference and remains responsible for it.
    MethodRef* method = reference->Clone();
    if (!method) return 0;
    // Resolving comes before the comparison and before value is read as the code number. A method
    // that cannot be found gets no breakpoint.
    if (!method->Resolve()) {
        delete method;
        return 0;
    }
    for (int32_t i = 0; i < breakpoints.GetCount(); ++i) {
        BreakpointEntry* b = breakpoints.At(i);
        // One breakpoint per statement: a second one is refused with 0, even if the existing one
        // is disabled or differs in being temporary.
        if (b->statement == statement && b->method && b->method->Equals(*method)) {
            delete method;
            return 0;
        }
    }
    auto* entry = new BreakpointEntry();
    if (!entry) {
        delete method;
        return 0;
    }
    entry->method = method;
    entry->statement = statement;
    entry->stored = stored ? 1 : 0;
    ArmDebuggerLineChecks();
    PersistentObject* object = entry;
    if (breakpoints.Add(&object) < 0) {
        // Deleting the entry also deletes the clone it owns by now, so method must not be deleted
        // separately.
        delete entry;
        return 0;
    }
    const int16_t codeId = method->value;
    int32_t at;
    if (!breakpointCodes.BinarySearch(&codeId, &at)) breakpointCodes.Add(&codeId);
    // A temporary breakpoint gets neither a marker nor a notification, so panes do not learn of it
    // here.
    if (stored) {
        MarkStatement(codeId, statement, int16_t(entry->id), false);
        Notify();
    }
    return entry->id;
}

// Removes what matches method and statement, temporary or stored. Panes are notified even when
// nothing matched.
void DebuggerState::RemoveBreakpoint(MethodRef* reference, int16_t statement) {
    if (!reference) return;
    reference->Resolve();
    int16_t codeId = reference->value;
    for (int32_t i = breakpoints.GetCount() - 1; i >= 0; --i) {
        BreakpointEntry* b = breakpoints.At(i);
        if (b->statement == statement && b->method && b->method->Equals(*reference)) {
            // The removed entry's own code number is used for the marker, and it has to be read
            // before the entry is deleted. Without a match, the number from the caller's reference
            // stands.
            codeId = b->method->value;
            breakpoints.DeleteAt(i);
        }
    }
    MarkStatement(codeId, statement, 0, true);
    RebuildBreakpointCodes();
    Notify();
}

void DebuggerState::RemoveBreakpointById(int32_t id) {
    for (int32_t i = 0; i < breakpoints.GetCount(); ++i) {
        BreakpointEntry* b = breakpoints.At(i);
        if (b->id != id) continue;
        // The marker is cleared first because it needs the method and statement of the entry
        // deleted next.
        if (b->method) MarkStatement(b->method->value, b->statement, 0, true);
        breakpoints.DeleteAt(i);
        RebuildBreakpointCodes();
        Notify();
        return;
    }
}

// The statement markers need no change: they hold the id, and MarkerIcon looks up the disabled
// flag when asked.
void DebuggerState::ToggleBreakpoint(int32_t id) {
    if (BreakpointEntry* b = FindBreakpoint(id)) {
        b->disabled = b->disabled ? 0 : 1;
        Notify();
    }
}

void DebuggerState::ClearBreakpoints() {
    breakpoints.Clear();
    breakpointCodes.Clear();
    // Only positive markers are breakpoint ids; the negative ones have other uses and stay.
    for (StatementList& list : statementLists_)
        for (int16_t& marker : list.markers)
            if (marker > 0) marker = 0;
    Notify();
}

// An unknown id gives false and leaves text and length as they were.
bool DebuggerState::SetBreakpointCondition(int32_t id, uint8_t* text, int32_t* length, int32_t maximum) {
    BreakpointEntry* b = FindBreakpoint(id);
    return b && b->SetCondition(text, length, maximum);
}

BreakpointEntry* DebuggerState::FindBreakpoint(int32_t id) { return FindById(breakpoints, id); }

// Treats a positive marker as a breakpoint id. Being disabled counts before being temporary, so a
// disabled temporary breakpoint shows the disabled icon.
int16_t DebuggerState::MarkerIcon(int16_t marker) {
    if (marker <= 0) return 0;
    BreakpointEntry* b = FindBreakpoint(marker);
    if (!b) return 0;
    if (b->disabled) return kDisabledEntryIcon;
    return b->stored ? kBreakpointIcon : kTemporaryBreakpointIcon;
}

// --- Catches ---

ExplorerListEntry* DebuggerState::AddCommandCatch(int16_t command) {
    auto* entry = new CommandCatch(command);
    // AddCatch has already deleted the entry when it fails, so the pointer must not be returned.
    if (entry && !AddCatch(entry)) return nullptr;
    return entry;
}

// Takes over the entry whatever happens: the list holds it on success and it is deleted on
// failure. Like the other calls that change catches, it does not run Notify.
bool DebuggerState::AddCatch(ExplorerListEntry* entry) {
    PersistentObject* object = entry;
    if (catches.Add(&object) >= 0) return true;
    delete entry;
    return false;
}

// Chooses the kind of catch from the number of tokens. More than one makes an expression; a single
// one makes a command, method or variable catch by its kind; none, or a single token of another
// kind, gives null. The result is in no list yet, so the caller has to pass it to AddCatch or
// ReplaceCatch, or delete it.
ExplorerListEntry* DebuggerState::MakeCatchFromText(const uint8_t* text, int32_t length) {
    Handle tokens = 0;
    TokenizeFormulaText(0, text, length, &tokens);
    if (!tokens) return nullptr;
    CodeToken first{};
    int32_t position = 0, count = 0;
    // The end token is not counted, and the first token is kept because it decides the class when
    // it is the only one.
    for (CodeToken token{}; ReadToken(tokens, &token, &position) != kEndToken; ++count)
        if (count == 0) first = token;
    ExplorerListEntry* made = nullptr;
    if (count > 1) {
        auto* expression = new ExpressionCatch();
        if (expression) {
            expression->SetTokens(tokens);
            // Returns at once because the expression now owns the tokens; the disposal at the end
            // is for the kinds that copy what they need.
            return expression;
        }
    } else if (count == 1) {
        if (first.kind == kCommandToken) {
            made = new CommandCatch(first.number);
        } else if (first.kind == kMethodToken) {
            auto* method = new MethodCatch();
            if (method) CopyPString(first.name, method->name, sizeof method->name);
            made = method;
        } else if (first.kind == kVariableToken || first.kind == kInterprocessToken) {
            auto* variable = new VariableCatch();
            if (variable) {
                CopyPString(first.name, variable->name, sizeof variable->name);
                variable->interprocess = first.kind == kInterprocessToken;
            }
            made = variable;
        }
    }
    TbxDisposeHandle(tokens);
    return made;
}

// Takes over the new entry and gives it the id of the one it replaces, so ids held by callers stay
// valid, as does the position in the list. If the id is unknown, the new entry is deleted, so the
// caller may not use it afterwards without checking.
void DebuggerState::ReplaceCatch(int32_t id, ExplorerListEntry* entry) {
    for (int32_t i = 0; i < catches.GetCount(); ++i) {
        if (catches.At(i)->id != id) continue;
        entry->id = id;
        delete catches.At(i);
        PersistentObject* object = entry;
        catches.SetAt(i, &object);
        return;
    }
    delete entry;
}

void DebuggerState::ToggleCatch(int32_t id) {
    if (ExplorerListEntry* entry = FindCatch(id)) entry->disabled = entry->disabled ? 0 : 1;
}

void DebuggerState::DeleteCatch(int32_t id) {
    for (int32_t i = 0; i < catches.GetCount(); ++i)
        if (catches.At(i)->id == id) {
            catches.DeleteAt(i);
            return;
        }
}

void DebuggerState::ClearCatches() { catches.Clear(); }

bool DebuggerState::SetCatchCondition(int32_t id, uint8_t* text, int32_t* length, int32_t maximum) {
    ExplorerListEntry* entry = FindCatch(id);
    return entry && entry->SetCondition(text, length, maximum);
}

ExplorerListEntry* DebuggerState::FindCatch(int32_t id) { return FindById(catches, id); }

// --- Notification ---

void DebuggerState::AddToNotifyList(EventResponder* pane) {
    // Null and repeated panes are ignored, so a pane is told once per change however often it
    // registers.
    if (pane && std::find(notifyList.begin(), notifyList.end(), pane) == notifyList.end()) notifyList.push_back(pane);
}

void DebuggerState::RemoveFromNotifyList(EventResponder* pane) {
    notifyList.erase(std::remove(notifyList.begin(), notifyList.end(), pane), notifyList.end());
}

void DebuggerState::Notify() {
    // From the last registered; a pane may leave the list while it is told.
    std::vector<EventResponder*> panes = notifyList;
    // The loop walks the copy, so a pane added during the round is first told at the next change.
    for (auto it = panes.rbegin(); it != panes.rend(); ++it)
        if (std::find(notifyList.begin(), notifyList.end(), *it) != notifyList.end())
            (*it)->HandleMessage(kDebuggerChangedMessage, 0, 0, 0);
}

// --- Memory ---

int32_t DebuggerState::ReleaseMemory() {
    // Frees nothing and returns 0; it only counts how often memory ran short.
    ++shortagesThisMinute;
    const uint32_t now = TbxTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 100 it
    // gives 356. The period closes at the first call after the minute is over, so it can be longer
    // than a minute, and that call is still counted in it.
    if (now - minuteStart > kMinuteTicks) {
        shortagesLastMinute = shortagesThisMinute;
        shortagesThisMinute = 0;
        minuteStart = now;
    }
    return 0;
}

// --- The engine's calls ---

DebuggerState* GetDebuggerState() { return gState.get(); }

// Does not own the state; null means that none exists.
DebuggerState* gDebuggerStateNow = nullptr;

// Calling it again keeps the existing state with its lists.
void CreateDebuggerObject() {
    if (!gState) gState.reset(new DebuggerState());
    gDebuggerStateNow = gState.get();
}

void DestroyDebuggerObject() {
    gState.reset();
    gDebuggerStateNow = nullptr;
    ResetDebuggerLineChecks();
}

void DebuggerOpenDatabase() {
    if (!gState) return;
    // Must come before loading: ReadBreakpoints arms the line checks when it finds breakpoints,
    // and a later reset would switch them off again.
    ResetDebuggerLineChecks();
    gState->Clear();
    gState->LoadBreakpoints();
    gState->LoadCatchList();
}

// A nonzero argument writes both lists and leaves them in memory; zero clears the state without
// writing anything.
void DebuggerQuit(int16_t save) {
    if (!gState) return;
    if (save) {
        gState->SaveBreakpoints();
        gState->SaveCatchList();
    } else {
        gState->Clear();
    }
}

void DebuggerNoteFormLoaded(int16_t formNumber, Handle code) {
    if (gState) gState->NoteFormLoaded(formNumber, code);
}

int16_t DebuggerQueryCode(Handle oldCode, Handle newCode) {
    return gState ? gState->FindCodeEntry(oldCode, newCode) : 0;
}

void DebuggerNoteCodeDisposed(Handle code) {
    if (gState) gState->NoteCodeDisposed(code);
}

void DebuggerNoteFormResourceLoaded(int16_t codeId, Handle lines, int16_t count) {
    if (gState && lines) gState->NoteStatementsLoaded(codeId, lines, count);
}

void DebuggerNoteHandleListDisposed(Handle lines) {
    if (gState && lines) gState->NoteStatementsDisposed(lines);
}

int32_t DebuggerReleaseMemory() { return gState ? gState->ReleaseMemory() : 0; }

void NoteStackUseInCallChain(int32_t space) {
    // Called at every method call: the common answer (no chain, or no new
    // low) is found first.
    ProcessRecord* p = gScheduler.currentRecord;
    auto* chain = p ? static_cast<CallChain*>(p->callChain) : nullptr;
    // A negative lowestStack means nothing is recorded yet. From -1, a space of 9000 is taken,
    // 9500 then returns here, and 8000 becomes the new low.
    if (!chain || space < 0 || (chain->lowestStack >= 0 && space >= chain->lowestStack)) return;
    if (gState && gState->processCount >= 1) chain->lowestStack = space;
}

bool BreakpointStorageLocked() { return StructureReadOnly != 0; }

// Settles the window the current process still holds. A process that is released or no longer in
// use has it closed; one with no debugger present or running has it hidden and parked; otherwise
// the window stays as it is.
void ShowPendingDebugWindow(void*) {
    if (!gDatabase.databaseOpened) return;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || !p->debuggerWindow) return;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    auto* window = static_cast<WindowPtr>(p->debuggerWindow);
    GetWindowRectGlobal(window, &LastDebuggerWindowRect);
    if (p->released || !p->inUse) {
        CloseDebuggerWindow(window);
        p->debuggerWindow = nullptr;
        // The same window may also be the parked one, and that pointer would outlive the closed
        // window.
        if (p->parkedDebuggerWindow == window) p->parkedDebuggerWindow = nullptr;
    } else if (!p->debugger && !p->debuggerRunning) {
        // The window moves from one field to the other, so a later call does not find it as the
        // active one again.
        p->parkedDebuggerWindow = window;
        p->debuggerWindow = nullptr;
        TbxHideWindow(window);
        SetWindowHiddenMark(window, true);
    }
    // Restores the caller's port, except when it was this window, which may have been closed
    // above.
    if (port && port != window) TbxSetPort(port);
}

void TraceStub(int16_t, int16_t) {}
void DebuggerTraceHook() {}

// Acts only while the process has no debugger. Clearing debuggerRunning is also what lets
// ShowPendingDebugWindow park a window that is left over.
void CancelDebuggerRequest() {
    ProcessRecord* p = CurrentProcessRecord();
    if (p && !p->debugger) p->debuggerRequest = p->debuggerRunning = 0;
}
