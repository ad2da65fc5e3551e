#include "engine/tools/debugger/Placeholders.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Values.h"
#include "engine/lang/Variables.h"
#include "engine/tools/admin/Users.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {
bool gDialogAccepts = false;
} // namespace

// Placeholder until the runtime explorer exists: timing off.
uint8_t ExplorerTimingOn = 0;

// Placeholder until the runtime explorer exists: nothing opens.
void OpenRuntimeExplorer() {}
// Placeholder until the runtime explorer exists: it keeps no window.
void ResetRuntimeExplorer() {}

// Placeholder until the breakpoint dialog exists: answers the scripted choice once.
bool EditBreakpoint(int32_t) {
    bool accepted = gDialogAccepts;
    gDialogAccepts = false;
    return accepted;
}

// Placeholder until the breakpoint dialog exists.
void ScriptBreakpointDialog(bool accept) { gDialogAccepts = accept; }

// --- Reference nodes ---

namespace {

class VariableReferenceNode : public ExplorerNode {
public:
    explicit VariableReferenceNode(const VariableRef& reference) : reference_(reference) {}
    int32_t GetKind() const override { return reference_.scope == 2 ? 2 : 3; }
    void GetValue(TypedValue* value) override {
        TypedValue found{};
        found.type = kUndefinedValue;
        LocateVariable(&reference_, &found);
        DuplicateValue(&found, value);
        ClearVariableRefValue(&reference_, &found);
    }
    bool SetValue(const TypedValue* value) override {
        // A variable without a value takes the value's type.
        TypedValue current{};
        current.type = kUndefinedValue;
        LocateVariable(&reference_, &current);
        const bool undefined = current.type == kUndefinedValue;
        ClearVariableRefValue(&reference_, &current);
        return AssignVariableRef(&reference_, value, !undefined);
    }

private:
    VariableRef reference_;
};

class FieldReferenceNode : public ExplorerNode {
public:
    FieldReferenceNode(int16_t table, int16_t field) : table_(table), field_(field) {}
    int32_t GetKind() const override { return 9; }
    void GetValue(TypedValue* value) override {
        std::memset(value, 0, sizeof *value);
        value->type = kUndefinedValue;
        const TableContext* context = GetTableContext(table_);
        if (!context || !context->recordBuffer) return;
        TypedValue stored{};
        GetFieldValue(GetTableDefinition(table_), context->recordBuffer, field_, &stored);
        DuplicateValue(&stored, value);
    }
    bool SetValue(const TypedValue* value) override {
        // A field is written only for a user of the table's save group.
        if (!IsCurrentUserInGroup(TableAccessGroup(table_, kSaveAccessGroup))) return false;
        TableContext* context = GetTableContext(table_);
        if (!context || !context->recordBuffer) return false;
        SetFieldValue(GetTableDefinition(table_), context->recordBuffer, field_, value);
        return true;
    }

private:
    int16_t table_, field_;
};

// A literal element index: "{", a real constant, "}" from token `at`.
bool ReadLiteralIndex(Handle tokens, int32_t* at, int32_t* index) {
    CodeToken open{}, number{}, close{};
    int32_t position = *at;
    ReadToken(tokens, &open, &position);
    ReadToken(tokens, &number, &position);
    ReadToken(tokens, &close, &position);
    if (open.kind != kOpenBraceToken || number.kind != kConstantToken ||
        number.constant.subtype != kRealConstant || close.kind != kCloseBraceToken)
        return false;
    double real;
    std::memcpy(&real, &number.constant.real, sizeof real);
    if (!(real >= 0 && real <= 2147483647.0)) return false;
    *index = int32_t(real);
    *at = position;
    return true;
}

}  // namespace

// Placeholder until the explorer's node factory exists: the strict rule
// itself, with plain variable and field nodes.
ExplorerNode* MakeReferenceNodeFromTokens(Handle contextTable, Handle tokens) {
    if (!tokens) return nullptr;
    ExplorerNode* node = nullptr;
    int32_t at = 0;
    CodeToken first{};
    ReadToken(tokens, &first, &at);
    if (first.kind == kVariableToken || first.kind == kInterprocessToken) {
        VariableRef reference{};
        const uint8_t length = first.name[0] < 31 ? first.name[0] : 31;
        reference.designator[0] = length;
        std::memcpy(reference.designator + 1, first.name + 1, length);
        reference.element = -1;
        reference.column = -1;
        reference.scope = first.kind == kInterprocessToken ? 2 : 1;
        bool ok = length > 0;
        if (ok && ReadLiteralIndex(tokens, &at, &reference.element))
            ReadLiteralIndex(tokens, &at, &reference.column);
        CodeToken last{};
        ReadToken(tokens, &last, &at);
        if (ok && last.kind == kEndToken) node = new VariableReferenceNode(reference);
    } else if (first.kind == kFieldToken && first.field.levels == 0 && first.field.field > 0) {
        const int16_t table = first.field.table ? first.field.table : TableNumberOf(contextTable);
        CodeToken last{};
        ReadToken(tokens, &last, &at);
        if (last.kind == kEndToken && table >= 1 && table <= GetTableCount() &&
            first.field.field <= TableFieldCount(table))
            node = new FieldReferenceNode(table, first.field.field);
    }
    TbxDisposeHandle(tokens);
    return node;
}
