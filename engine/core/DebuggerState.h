// The debugger's state: one object from engine start to quit. It keeps the
// user's breakpoints and catches, stores them per user in the structure
// ('brkp' and 'atbl', id = the current user, 1 for none), binds breakpoints
// to the method code loaded at the moment, counts the processes that have a
// call chain, tells the list panes that show its lists of every change
// (message 4242), and counts memory shortages per minute for the runtime
// explorer.
//
// Breakpoints are bound to statements through markers: for every statement
// list of a loaded method the state keeps one 16-bit marker per statement in
// a table of its own (0 none, a breakpoint's id, -3 and -4 for the code
// list's own uses); code handles are shared and never written. The
// interpreter's line loop asks the debugger (DebuggerWindows.h) before each
// line only while a breakpoint, a step or a return mark is armed; catches
// are held, shown, edited and stored.
//
// Stored forms (in the archive stream's order, without its header):
// 'brkp': int32 -2 (the version, negated), int32 count, then per stored
// breakpoint: int16 reserved, int16 disabled, int16 skip count, int32 length
// and the condition's token bytes (0: none), int16 statement, int16 kind, and
// the method reference's stored form (MethodRef.h).
// 'atbl': int32 -3, int32 count, then per catch: its int32 tag ('Comm',
// 'Meth', 'Vari', 'Expr'), the common part as above (reserved to
// condition), and its own part: 'Comm' int16 command number; 'Meth' int16
// length and the name; 'Vari' a flag byte (interprocess) then int16 length
// and the name; 'Expr' int32 length and the tokens.
// Reading refuses other versions (-1, empty list) and unknown tags (-108).
#pragma once

#include "engine/util/memory/HandleArray.h"
#include "engine/util/memory/NumberArrays.h"
#include "engine/util/memory/PointerArray.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

class ByteStream;
class DialogItem;
class EventResponder;
class MethodRef;

constexpr int32_t kDebuggerChangedMessage = 4242;
constexpr int16_t kBreakpointIcon = 851;
constexpr int16_t kDisabledEntryIcon = 878;
constexpr int16_t kTemporaryBreakpointIcon = 879;
constexpr int16_t kCodeListMarkA = -3;
constexpr int16_t kCodeListMarkB = -4;
constexpr FourCharCode kBreakpointResource = MakeFourCharCode("brkp");
constexpr FourCharCode kCatchResource = MakeFourCharCode("atbl");
constexpr int16_t kSkipCountLimit = 1000;

// The part breakpoints and catches share.
class ExplorerListItem : public PersistentObject {
public:
    ExplorerListItem();
    ~ExplorerListItem() override;
    // Reserved word, disabled, skip count, condition.
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    // 878 when disabled, else 851.
    virtual int16_t GetIconId();
    // The condition as text (empty without one), cut to maximum.
    virtual void GetConditionText(uint8_t* out, int16_t maximum);
    virtual void GetDisplayName(uint8_t* out, int16_t maximum) = 0;
    virtual void GetTitle(uint8_t* out, int16_t maximum) = 0;
    // Replaces the condition by the text tokenized and gives back, in the
    // text, what the tokens read back as (cut to maximum); an empty or
    // untokenizable text leaves no condition and a length of 0. False when
    // memory failed.
    bool SetCondition(uint8_t* text, int32_t* length, int32_t maximum);
    // Both skip counts (0 to 1000).
    void SetSkipCount(int16_t count);

    int32_t id = 0;
    Handle condition = 0;
    int16_t reserved = -1;
    int16_t skipCount = 0;
    int16_t runningSkipCount = 0;
    uint8_t disabled = 0;
};

// A breakpoint on a statement (1-based) of a method; stored ones are saved
// with the structure, temporary ones live until their method's code goes.
class BreakpointEntry : public ExplorerListItem {
public:
    BreakpointEntry() = default;
    ~BreakpointEntry() override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    void GetTitle(uint8_t* out, int16_t maximum) override;

    int16_t kind = 1;
    MethodRef* method = nullptr;
    int16_t statement = 0;
    uint8_t stored = 0;
};

// A catch: something to watch, by its tag.
class ExplorerListEntry : public ExplorerListItem {
public:
    virtual FourCharCode GetTag() { return 0; }
};
class CommandCatch : public ExplorerListEntry {
public:
    explicit CommandCatch(int16_t command = 0) : command(command) {}
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    void GetTitle(uint8_t* out, int16_t maximum) override;
    FourCharCode GetTag() override { return MakeFourCharCode("Comm"); }
    int16_t command;
};
class MethodCatch : public ExplorerListEntry {
public:
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    void GetTitle(uint8_t* out, int16_t maximum) override;
    FourCharCode GetTag() override { return MakeFourCharCode("Meth"); }
    uint8_t name[32] = {0};
};
class VariableCatch : public ExplorerListEntry {
public:
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    void GetTitle(uint8_t* out, int16_t maximum) override;
    FourCharCode GetTag() override { return MakeFourCharCode("Vari"); }
    uint8_t name[32] = {0};
    uint8_t interprocess = 0;
};
class ExpressionCatch : public ExplorerListEntry {
public:
    ~ExpressionCatch() override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    void GetTitle(uint8_t* out, int16_t maximum) override;
    FourCharCode GetTag() override { return MakeFourCharCode("Expr"); }
    // Keeps the tokens (now the catch's) and makes the text from them.
    void SetTokens(Handle tokens);
    Handle tokens = 0;
    Handle text = 0;
    int16_t textLength = 0;
};

// The stored lists.
class BreakpointList : public PointerArray {
public:
    BreakpointList() : PointerArray(4, 1, 0) {}
    // Only the stored breakpoints are written.
    int32_t WriteData(ByteStream& stream) override;
    PersistentObject* CreateItem(int32_t classId) override;
    bool GetArchiveVersion(int32_t* version) override;
    BreakpointEntry* At(int32_t index) { return static_cast<BreakpointEntry*>(*ItemAt(index)); }
};
class CatchList : public PointerArray {
public:
    CatchList() : PointerArray(4, 1, 1) {}
    PersistentObject* CreateItem(int32_t classId) override;
    int32_t ItemClassId(PersistentObject* object) override;
    bool GetArchiveVersion(int32_t* version) override;
    ExplorerListEntry* At(int32_t index) { return static_cast<ExplorerListEntry*>(*ItemAt(index)); }
};

// Sorted pairs (handle token, 16-bit number), compared on the handle unsigned.
class CodeNoteArray : public HandleArray {
public:
    CodeNoteArray() : HandleArray(8, 5, kHandleArraySorted) {}
    int32_t CompareElements(const void* a, const void* b) override;
    // Adds the pair unless the handle is there.
    void Note(Handle code, int16_t number);
    // The handle's number (0 when not noted); removing answers it too.
    int16_t Find(Handle code);
    int16_t Remove(Handle code);
};

class DebuggerState : public RootObject {
public:
    DebuggerState();
    ~DebuggerState() override;

    // Empties the breakpoints, the code notes and the notify list; the id
    // counter and the process count restart at 0. The catches stay.
    void Clear();
    // From the structure (nothing read, the list emptied, when it is read
    // only or has none); breakpoints whose method is gone are dropped.
    void LoadBreakpoints();
    void LoadCatchList();
    // Into the structure (nothing when it is read only).
    void SaveBreakpoints();
    void SaveCatchList();
    // The lists' stored forms into a new handle and back (0 or the error;
    // reading always empties the list first).
    int32_t WriteBreakpoints(Handle* out);
    int32_t ReadBreakpoints(Handle stored);
    int32_t WriteCatches(Handle* out);
    int32_t ReadCatches(Handle stored);

    // --- Code notes ---
    void NoteFormLoaded(int16_t formNumber, Handle code);
    int16_t FindCodeEntry(Handle oldCode, Handle newCode);
    void NoteCodeDisposed(Handle code);
    int16_t FormNumberOfCode(Handle code);
    void NoteStatementsLoaded(int16_t codeId, Handle lines, int16_t count);
    void NoteStatementsDisposed(Handle lines);
    // The marker of statement n (1-based) of a noted list; 0 outside.
    int16_t StatementMarker(Handle lines, int16_t statement);
    void SetStatementMarker(Handle lines, int16_t statement, int16_t marker);

    // --- Breakpoints ---
    // The new id, or 0 when the method does not resolve, the breakpoint
    // exists already or memory failed.
    int32_t AddBreakpoint(MethodRef* reference, int16_t statement, bool stored);
    void RemoveBreakpoint(MethodRef* reference, int16_t statement);
    void RemoveBreakpointById(int32_t id);
    void ToggleBreakpoint(int32_t id);
    void ClearBreakpoints();
    bool SetBreakpointCondition(int32_t id, uint8_t* text, int32_t* length, int32_t maximum);
    BreakpointEntry* FindBreakpoint(int32_t id);
    // Whether a statement of a loaded list holds the return mark (-3).
    bool HasReturnMarks();
    // The icon of a statement's marker (0 for none and for the code list's
    // own marks).
    int16_t MarkerIcon(int16_t marker);
    void RefreshBreakpoints() { Notify(); }

    // --- Catches ---
    ExplorerListEntry* AddCommandCatch(int16_t command);
    // A catch from typed text (null when the text makes none): several tokens
    // an expression; one command, method name or variable its own kind.
    ExplorerListEntry* MakeCatchFromText(const uint8_t* text, int32_t length);
    bool AddCatch(ExplorerListEntry* entry);
    void ReplaceCatch(int32_t id, ExplorerListEntry* entry);
    void ToggleCatch(int32_t id);
    void DeleteCatch(int32_t id);
    void ClearCatches();
    bool SetCatchCondition(int32_t id, uint8_t* text, int32_t* length, int32_t maximum);
    ExplorerListEntry* FindCatch(int32_t id);

    // --- Notification ---
    // Panes and windows that show the lists (told with message 4242).
    void AddToNotifyList(EventResponder* pane);
    void RemoveFromNotifyList(EventResponder* pane);
    void Notify();

    // --- Memory ---
    // One shortage more this minute; the count moves to the last minute's
    // when more than 3600 ticks passed. Frees nothing: 0.
    int32_t ReleaseMemory();

    CodeNoteArray codeNotes;
    BreakpointList breakpoints;
    ShortHandleArray breakpointCodes;
    CatchList catches;
    std::vector<EventResponder*> notifyList;
    int32_t idCounter = 0;
    int32_t processCount = 0;
    int32_t shortagesLastMinute = 0;
    int32_t shortagesThisMinute = 0;
    uint32_t minuteStart = 0;

private:
    struct StatementList {
        Handle lines;
        int16_t codeId;
        std::vector<int16_t> markers;
    };
    std::vector<StatementList> statementLists_;
    StatementList* FindStatements(Handle lines);
    // Writes the marker of a statement in every loaded list of the code id.
    void MarkStatement(int16_t codeId, int16_t statement, int16_t marker, bool onlyBreakpoints);
    void RebuildBreakpointCodes();
};

// The engine's one debugger state (null before CreateDebuggerObject).
DebuggerState* GetDebuggerState();
// The same, for the checks inlined into the interpreter's hot paths (the
// stack check notes the least stack space while it counts processes).
extern DebuggerState* gDebuggerStateNow;
void CreateDebuggerObject();
// Tests and quit: the object destroyed.
void DestroyDebuggerObject();

// --- The engine's calls into the debugger ---
void DebuggerOpenDatabase();
// With save: the breakpoints and catches saved (the quit's start); without:
// cleared (its end).
void DebuggerQuit(int16_t save);
void DebuggerNoteFormLoaded(int16_t formNumber, Handle code);
int16_t DebuggerQueryCode(Handle oldCode, Handle newCode);
void DebuggerNoteCodeDisposed(Handle code);
// A method's statement list was loaded (its code id) or is disposed.
void DebuggerNoteFormResourceLoaded(int16_t codeId, Handle lines, int16_t count);
void DebuggerNoteHandleListDisposed(Handle lines);
// Called when memory runs short: counts the shortage; frees nothing.
int32_t DebuggerReleaseMemory();
// After a method or a form event ran: parks or closes the current process's
// debugger window (only while a database is open).
void ShowPendingDebugWindow(void* window);
// The last debugger window's place (screen coordinates).
extern Rect LastDebuggerWindowRect;
// Set while the structure is read only: breakpoints and catches are neither
// loaded nor saved, and the process menu offers no debugging.
bool BreakpointStorageLocked();
// The trace requests of the process menu and of the runtime error dialog,
// and the command that drops a pending debugger request: empty here.
void TraceStub(int16_t kind, int16_t process);
void DebuggerTraceHook();
void CancelDebuggerRequest();
