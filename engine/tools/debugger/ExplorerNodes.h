// The explorer's node classes: the branches and data nodes (variables,
// parameters, constants, tables, fields, expressions, processes, sets,
// selections, semaphores) and the helpers the node files share. The
// statistics nodes of the system and memory branches live in
// ExplorerStatistics.cpp and are made through CreateStatisticsNode.
#pragma once

#include "engine/tools/debugger/Explorer.h"
#include "engine/core/Values.h"

#include <functional>

// --- Shared helpers ---
// Marker n of the engine's short strings (a PString): 2 and 3 enclose a
// table name, 7 and 8 a process number, 9 and 10 an element index; 12 leads
// local variables and parameters, 37 separates a process number from its
// name.
const uint8_t* ExplorerMarker(int16_t n);
// The marker that leads interprocess variables (as the language shows them).
constexpr int16_t kInterprocessMarker = 39;
// out (size bytes) := item n of the engine's string list.
void ExplorerStringItem(int16_t list, int16_t item, uint8_t* out, int16_t size);
// out (size bytes) := the number's decimal text.
void ExplorerNumberText(int64_t number, uint8_t* out, int16_t size);
// A table's name (32-byte PString buffer); empty outside the tables.
void ExplorerTableName(int16_t table, uint8_t* out);
// Whether the nodes may read or write the chosen process's data: false
// while the pane's process context could not be entered (the process
// ended), when values are undefined and nothing is stored.
bool ExplorerContextAvailable();
// The display flags of value texts mapped to TypedValueToText's.
int16_t ExplorerTextFlags(uint32_t flags);
// Inserts the node's line after `after` under `parent` (the pane's own
// operation when a pane is given); the new line or -1.
int32_t InsertNodeLine(ExplorerListPane* pane, int32_t parent, int32_t after, ExplorerNode* node);
// Deletes the children of a line of the pane.
void DeleteNodeChildren(ExplorerListPane* pane, int32_t line);
// Writes a line's record back when its has-children flag differs from
// `expandable`.
void UpdateExpansionFlag(ExplorerListPane* pane, int32_t line, ExplorerNodeLine* record, bool expandable);
// The pane's call context (null without a pane).
ExecutionFrame* PaneContext(ExplorerListPane* pane);

// The names of a "QZK#" constant list (a 16-bit count, then the strings),
// each cut at its first ":" and to 31 characters.
void ForEachConstantName(Handle list, const std::function<void(const uint8_t*)>& visit);

// The statistics node of a type (13-17, 22, 23, 26-28, 45-50; none for
// another).
ExplorerNode* CreateStatisticsNode(int32_t type);
// The branch of a kind (1 to 13); none for another.
ExplorerBranchNode* CreateDataBranch(int32_t kind);
// The memory branch (kind 14): the cache area's use, with its categories
// (kinds 15 to 24) below it.
ExplorerBranchNode* CreateMemoryBranch();

// --- Variables ---
// Type 2 interprocess, type 3 process: by name until resolved, then on the
// variable record (the name handle is replaced by the record's).
class ExplorerVariableNode : public ExplorerValueNode {
public:
    // A node by name (none: empty) or on a resolved record.
    ExplorerVariableNode(int32_t type, const uint8_t* name);
    ExplorerVariableNode(int32_t type, Handle record, int32_t first, int32_t second);
    ~ExplorerVariableNode() override;
    ExplorerNode* Clone() override;
    bool Equals(ExplorerNode* other) override;
    void GetValue(TypedValue* value) override;
    bool SetValue(const TypedValue* value) override;
    bool SetValueFromText(const uint8_t* text, ExecutionFrame* context) override;
    intptr_t MakeLineReference() override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetValueInContext(TypedValue* out, ExecutionFrame* context) override;
    void GetBaseName(uint8_t* out, int16_t maximum) override;

    // The record (or none when the name is not found).
    Handle Resolve();
    // The variable's name (a PString of at most 31 characters).
    void GetVariableName(uint8_t* out);

    Handle variable = 0;
    uint8_t resolved = 0;
};

class ExplorerLocalVariableNode : public ExplorerValueNode {
public:
    explicit ExplorerLocalVariableNode(const uint8_t* localName);
    ExplorerNode* Clone() override;
    bool Equals(ExplorerNode* other) override;
    void GetValue(TypedValue* value) override;
    bool SetValue(const TypedValue* value) override;
    bool SetValueFromText(const uint8_t* text, ExecutionFrame* context) override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetValueInContext(TypedValue* out, ExecutionFrame* context) override;
    void GetBaseName(uint8_t* out, int16_t maximum) override;

    uint8_t name[32] = {0};
};

class ExplorerParameterNode : public ExplorerValueNode {
public:
    explicit ExplorerParameterNode(int16_t parameter) : ExplorerValueNode(5), number(parameter) {}
    ExplorerNode* Clone() override;
    bool Equals(ExplorerNode* other) override;
    bool SetValueFromText(const uint8_t* text, ExecutionFrame* context) override;
    intptr_t MakeLineReference() override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetValueInContext(TypedValue* out, ExecutionFrame* context) override;
    void GetBaseName(uint8_t* out, int16_t maximum) override;

    int16_t number;
};

class ExplorerCallStateNode : public ExplorerValueNode {
public:
    ExplorerCallStateNode() : ExplorerValueNode(18) {}
    ExplorerNode* Clone() override;
    void GetValueInContext(TypedValue* out, ExecutionFrame* context) override;
    void GetBaseName(uint8_t* out, int16_t maximum) override;

    int32_t state = 0;
    // The pointer record the value designates while it is shown.
    Handle pointer = 0;
    ~ExplorerCallStateNode() override;
};

class ExplorerProcessContextNode : public ExplorerValueNode {
public:
    ExplorerProcessContextNode() : ExplorerValueNode(21) {}
    ~ExplorerProcessContextNode() override;
    ExplorerNode* Clone() override;
    void GetValueInContext(TypedValue* out, ExecutionFrame* context) override;
    void GetBaseName(uint8_t* out, int16_t maximum) override;
    int16_t GetIconId() override { return 877; }

    PointerRecord record{};
    Handle pointer = 0;
};

class ExplorerConstantNode : public ExplorerValueNode {
public:
    explicit ExplorerConstantNode(const uint8_t* constantName);
    ExplorerNode* Clone() override;
    bool Equals(ExplorerNode* other) override;
    bool IsEditable(ExecutionFrame*) override { return false; }
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetValueInContext(TypedValue* out, ExecutionFrame* context) override;
    void GetBaseName(uint8_t* out, int16_t maximum) override;
    int16_t GetIconId() override { return 664; }

    uint8_t name[32] = {0};
};

class ExplorerConstantGroupNode : public ExplorerNode {
public:
    ExplorerConstantGroupNode(int16_t id, const uint8_t* groupName);
    ExplorerNode* Clone() override;
    bool HasChildren() override { return true; }
    bool Equals(ExplorerNode* other) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override;
    void OnCollapse(ExplorerListPane* pane, int32_t line) override;
    void OnExpand(ExplorerListPane* pane, int32_t line) override;
    bool Refresh(ExplorerListPane*, int32_t, uint8_t, ExplorerNodeLine*) override { return false; }
    int16_t GetIconId() override { return 664; }
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    int16_t resourceId;
    uint8_t name[32] = {0};
};

// --- Tables and fields ---
class ExplorerTableNode : public ExplorerNode {
public:
    explicit ExplorerTableNode(int16_t table) : ExplorerNode(8), number(table) {}
    ExplorerNode* Clone() override;
    bool HasChildren() override { return true; }
    bool CanWatch() override { return true; }
    bool Equals(ExplorerNode* other) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override;
    void OnCollapse(ExplorerListPane* pane, int32_t line) override;
    void OnExpand(ExplorerListPane* pane, int32_t line) override;
    intptr_t MakeLineReference() override;
    int16_t GetIconId() override { return 864; }
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    int16_t number;
};

class ExplorerFieldNode : public ExplorerNode {
public:
    // A field of a table's definition (by numbers), or of any definition.
    ExplorerFieldNode(int16_t table, int16_t field);
    ExplorerFieldNode(Handle definition, int16_t field) : ExplorerNode(9), table(definition), fieldNumber(field) {}
    ExplorerNode* Clone() override;
    bool CanWatch() override { return true; }
    bool Equals(ExplorerNode* other) override;
    bool IsEditable(ExecutionFrame* context) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValue(TypedValue* value) override;
    bool SetValue(const TypedValue* value) override;
    uint8_t GetValueType(ExecutionFrame* context, int16_t* count) override;
    bool SetValueFromText(const uint8_t* text, ExecutionFrame* context) override;
    intptr_t MakeLineReference() override;
    int16_t GetIconId() override { return 865; }
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    // The table number of the definition when it is a table's (0 for a
    // subtable's or none).
    int16_t TableNumber() const;
    // Whether the current user may write the field's table.
    bool MayWrite() const;

    Handle table;
    int16_t fieldNumber;
};

// --- Expressions ---
class ExplorerExpressionNode : public ExplorerNode {
public:
    // Takes the tokens over (none: an empty expression).
    ExplorerExpressionNode(Handle contextTable, Handle tokenList);
    ~ExplorerExpressionNode() override;
    ExplorerNode* Clone() override;
    bool CanWatch() override { return true; }
    bool Equals(ExplorerNode* other) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValue(TypedValue* value) override;
    int16_t GetIconId() override { return 875; }
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    Handle contextTable;
    Handle tokens = 0;
    Handle text = 0;
    int16_t textLength = 0;

private:
    void MakeText();
    // Evaluates in the current process; the language error.
    int16_t Evaluate(TypedValue* result, ExecutionFrame* context);
};

// --- Named things ---
// Sets (6), semaphores (7) and selections (12): a name and a value text.
class ExplorerNamedNode : public ExplorerNode {
public:
    ExplorerNamedNode(int32_t type, const uint8_t* itemName);
    ExplorerNode* Clone() override;
    bool Equals(ExplorerNode* other) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    int16_t GetIconId() override;
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    // 80 bytes for sets and selections, 32 for semaphores.
    uint8_t name[80] = {0};
};

class ExplorerProcessNode : public ExplorerNode {
public:
    explicit ExplorerProcessNode(int16_t process) : ExplorerNode(11), number(process) {}
    ExplorerNode* Clone() override;
    bool Equals(ExplorerNode* other) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    int16_t GetIconId() override { return 874; }
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;

    int16_t number;
};

class ExplorerLockCountNode : public ExplorerNode {
public:
    explicit ExplorerLockCountNode(int16_t tableNumber) : ExplorerNode(29), table(tableNumber) {}
    ExplorerNode* Clone() override { return new ExplorerLockCountNode(table); }
    bool Equals(ExplorerNode* other) override;
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;

    int16_t table;
};

// String lists of the explorer.
constexpr int16_t kBranchNamesList = 851;
constexpr int16_t kExplorerTextsList = 852;
constexpr int16_t kContextKindsList = 855;
constexpr int16_t kProcessFiguresList = 856;
constexpr int16_t kMemoryPressureList = 871;
constexpr int16_t kWebFiguresList = 401;
constexpr int16_t kMemoryNamesList = 541;
constexpr int16_t kYesNoList = 50;
constexpr int16_t kProcessStatesList = 205;
constexpr int16_t kProcessNamesList = 169;
