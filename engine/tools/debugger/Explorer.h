// The runtime explorer's node model: every line of the explorer's and the
// debugger's outlines is an explorer node that knows its name, its value
// text, its icon, whether it has children and how to make them, how it is
// stored, and (for values) how to read and set its value in a chosen
// process's context. The outline pane (ExplorerListPane) keeps one node per
// line and asks it for everything; branches build their children when they
// are expanded. The web server resolves the names of tags and posted items
// through the same nodes.
//
// Node types: 1 every branch (its branch kind 1 to 24 says which); 2 and 3
// interprocess and process variables; 4 local variables; 5 parameters; 6
// sets; 7 semaphores; 8 tables; 9 fields; 10 expressions; 11 processes; 12
// named selections; 13-17, 22-28 process figures; 18 the call state; 19
// constants; 20 constant groups; 21 the process's debugging context; 29 a
// table's lock count; 30-41 memory counts; 45 network call timings; 46
// scheduler timings; 47-50 web server figures.
//
// The context every operation takes is the pane's call record (the
// ExecutionFrame of the method the pane shows), or null.
#pragma once

#include "engine/forms/lists/ListObjects.h"
#include "engine/util/memory/PersistentObject.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

class ByteStream;
class ExplorerListPane;
struct ExecutionFrame;
struct TypedValue;

// The explorer's timing switch: off at start; while it is on the scheduler
// and the network component calls measure their time, and the system
// branch shows the timing lines and the memory branch its costly figures.
extern uint8_t ExplorerTimingOn;

// The record a node fills for its line: the list object's item record.
// text (a buffer of at least 256 bytes the pane gives) receives the line's
// stored text, or is set to none when the list asks the pane for the texts
// at each drawing; text2 and text2Length are the word FillLine clears;
// itemFlags the line's attributes (kLineHasChildren, kLineIsBranch, the
// list's expanded and sublist bits); data the line reference; image and
// selectedImage the icon id, twice.
using ExplorerNodeLine = ListItemData;
enum : uint32_t {
    kLineExpanded = 0x02,
    kLineHasSublist = 0x04,
    kLineIsBranch = 0x08,
    kLineHasChildren = 0x20,
};

// Display flags the pane passes to GetName and GetValueText: numbers beside
// names (and the detailed memory figures), value types, and three text forms
// of the value.
enum : uint32_t {
    kShowNumbers = 0x02,
    kShowTypes = 0x04,
    kTextFormHex = 0x20,
    kTextFormQuoted = 0x40,
    kTextFormCurrentElement = 0x80,
};

class ExplorerNode : public PersistentObject {
public:
    explicit ExplorerNode(int32_t type) : nodeType(type) {}
    ~ExplorerNode() override = default;

    // The node type (see above).
    int32_t GetKind() const { return nodeType; }

    virtual bool HasChildren();
    virtual bool IsEditable(ExecutionFrame* context);
    // Whether the node can stand as one of the watch list's own lines.
    virtual bool CanWatch();
    // Whether the line gets an expansion triangle.
    virtual bool IsExpandable(ExecutionFrame* context);
    virtual void SetIndex1(int32_t index);
    virtual void SetIndex2(int32_t index);
    // Whether both nodes stand for the same thing (the base: same type).
    virtual bool Equals(ExplorerNode* other);
    // A new node of the same class and fields, reference count 0; none when
    // it cannot be made.
    virtual ExplorerNode* Clone() = 0;
    // out: a PString of at most `maximum` characters.
    virtual void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags);
    virtual void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags);
    // value := a copy the caller disposes (undefined in the base).
    virtual void GetValue(TypedValue* value);
    // Stores a copy of the value; true when stored.
    virtual bool SetValue(const TypedValue* value);
    // The type code of the value and, in *count, its length or element count.
    virtual uint8_t GetValueType(ExecutionFrame* context, int16_t* count);
    // What the pane keeps as the line's data (see the line references below).
    virtual intptr_t MakeLineReference();
    virtual void FillLine(ExplorerNodeLine* line, ExecutionFrame* context);
    virtual void OnCollapse(ExplorerListPane* pane, int32_t line);
    virtual void OnExpand(ExplorerListPane* pane, int32_t line);
    // text: a PString. True when stored.
    virtual bool SetValueFromText(const uint8_t* text, ExecutionFrame* context);
    // Brings the line and its children up to date.
    virtual bool Refresh(ExplorerListPane* pane, int32_t line, uint8_t force, ExplorerNodeLine* record);
    virtual int16_t GetIconId();

    int32_t nodeType;
    int32_t referenceCount = 0;
};

// Reference counting of nodes kept by lines and holders. ReleaseExplorerNode
// answers the new count; DropExplorerNode releases and deletes the node when
// the count fell below 1. Nodes built on the stack are never retained.
void RetainExplorerNode(ExplorerNode* node);
int32_t ReleaseExplorerNode(ExplorerNode* node);
void DropExplorerNode(ExplorerNode* node);

// A branch: type 1 with its kind (1 to 24).
class ExplorerBranchNode : public ExplorerNode {
public:
    explicit ExplorerBranchNode(int32_t kind) : ExplorerNode(1), branchKind(kind) {}
    bool HasChildren() override;
    bool Equals(ExplorerNode* other) override;
    // Item `kind` of string list 851 for kinds 1 to 13, else "??".
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    // The name stored in the line, its icon and the branch flags.
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override;
    void OnCollapse(ExplorerListPane* pane, int32_t line) override;
    void OnExpand(ExplorerListPane* pane, int32_t line) override;
    bool Refresh(ExplorerListPane* pane, int32_t line, uint8_t force, ExplorerNodeLine* record) override;
    // Fills the children right after the branch was inserted at the top.
    virtual void PopulateNow(ExplorerListPane* pane, int32_t line);
    // Fills the children when the line is expanded.
    virtual void Populate(ExplorerListPane* pane, int32_t line);

    int32_t branchKind;
};

// A node that shows a typed value, with up to two element indexes: index 1
// -1 for no element, -2 for the array's size, 0 or more an element; index 2
// -1 or the column of a two-dimensional array's row.
class ExplorerValueNode : public ExplorerNode {
public:
    explicit ExplorerValueNode(int32_t type) : ExplorerNode(type) {}
    bool IsEditable(ExecutionFrame* context) override;
    bool CanWatch() override;
    bool IsExpandable(ExecutionFrame* context) override;
    void SetIndex1(int32_t index) override;
    void SetIndex2(int32_t index) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    uint8_t GetValueType(ExecutionFrame* context, int16_t* count) override;
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override;
    void OnCollapse(ExplorerListPane* pane, int32_t line) override;
    void OnExpand(ExplorerListPane* pane, int32_t line) override;
    bool Refresh(ExplorerListPane* pane, int32_t line, uint8_t force, ExplorerNodeLine* record) override;
    int16_t GetIconId() override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    virtual int32_t GetIndex1();
    virtual int32_t GetIndex2();
    // The element lines of an expanded value line.
    virtual void PopulateElements(ExplorerListPane* pane, int32_t line);
    // out := a shallow copy of the value (its handles stay the owner's);
    // undefined in this class.
    virtual void GetValueInContext(TypedValue* out, ExecutionFrame* context);
    // The name before the element suffix.
    virtual void GetBaseName(uint8_t* out, int16_t maximum);

    int32_t index1 = -1;
    int32_t index2 = -1;
};

// A memory statistic line (a table, index, segment or category number).
class ExplorerCountNode : public ExplorerNode {
public:
    ExplorerCountNode(int32_t type, int16_t countNumber) : ExplorerNode(type), number(countNumber) {}
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override;
    int16_t number;
};

// --- Line references ---
// The pane keeps one pointer-sized reference per line: below 32 nothing;
// 32 to 255 the parameter node of number value - 32; tag 1 (bits 0-1) a
// table (bits 18-31) and field (bits 2-17; 0 a table node); tags 2 and 3 a
// process or interprocess variable record (its handle shifted left by 2,
// with bit 34 set so that a handle of a small number never reads as a
// parameter's reference); tag 0 above 255 the address of a node holding one reference for the line.
constexpr intptr_t kVariableLineMark = intptr_t(1) << 34;
ExplorerNode* MakeExplorerNodeFromLineReference(intptr_t reference);
// A holder slot: takes the node for the reference, releasing what it held.
void HoldExplorerNode(ExplorerNode** slot, intptr_t reference);
// Releases the node a line reference keeps alive (small references: none).
void ReleaseLineReference(intptr_t reference);

// --- The factory and the stored form ---
// A new node for a node type and, for type 1, a branch kind; none for a
// pair the factory does not make.
ExplorerNode* CreateExplorerNode(int32_t type, int32_t kind);
// The node type (32-bit), for a branch its kind (32-bit), then the node's
// data; the first error.
int32_t WriteExplorerNode(ExplorerNode* node, ByteStream* stream);
// What WriteExplorerNode wrote; none for an unknown type, a read error or
// data that does not read.
ExplorerNode* ReadExplorerNode(ByteStream* stream);

// --- Nodes from tokens ---
// The node of one token: a field (or table) reference, a process,
// interprocess or local variable, a parameter, a constant; none otherwise.
struct CodeToken;
ExplorerNode* MakeExplorerNodeFromToken(Handle contextTable, const CodeToken* token);
// Takes the tokens over (and disposes them): a variable with one or two
// literal element indexes, or a single reference token, gives its node;
// anything else an expression node of the whole list. None without tokens.
ExplorerNode* MakeExplorerNodeFromTokens(Handle contextTable, Handle tokens);
// The strict form for names that come from outside (web requests): takes
// the tokens over too; only a process or interprocess variable (with at
// most two literal element indexes), a field or a table gives a node;
// anything else (an expression, a method or command call) gives none and
// runs nothing.
ExplorerNode* MakeReferenceNodeFromTokens(Handle contextTable, Handle tokens);
// The node of the token at a 1-based position of the list (which stays the
// caller's); when a group opens after it, the node of the whole group
// through its closing token. *count: the tokens the node took.
ExplorerNode* MakeExplorerNodesFromTokens(Handle contextTable, Handle tokens, int32_t position, int32_t* count);
// For a field node with a field, its table and field numbers; else 0 and 0.
void GetExplorerNodeField(ExplorerNode* node, int16_t* table, int16_t* field);

// --- The system branch ---
// Inserts the system branch's lines under the parent line.
void BuildExplorerNodeList(ExplorerListPane* pane, int32_t parent);

// --- The outline pane ---
// An outline of explorer nodes (a tree list item): the watch list, the
// explorer's pages and the process list. The nodes' operations run inside
// the context of the pane's process.
class ExplorerListPane;
// Resets the explorer's globals (tests).
void ResetExplorerState();
