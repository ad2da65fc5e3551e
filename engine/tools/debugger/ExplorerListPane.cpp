// The explorer's outline pane and the line operations of the node builders.
#include "engine/tools/debugger/ExplorerListPane.h"

#include "engine/db/Structure.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Variables.h"
#include "engine/core/CallChain.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/util/memory/NumberArrays.h"
#include "engine/util/memory/PStrings.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {
// Set while a pane's process context could not be entered.
uint8_t gContextUnavailable = 0;
// The list's resource flags of the pane: editable, click selects, two
// columns, deletions told, icons.
constexpr int32_t kPaneListFlags = 107;

ExplorerListPane* PaneOf(HierarchicalList* list) {
    return static_cast<ExplorerListPane*>(ListObjectGetContext(list));
}
} // namespace

bool ExplorerContextAvailable() { return gContextUnavailable == 0; }

// Scopes can nest: each keeps the flag it found and sets its own, so an inner pane whose process
// has ended does not mark the outer one as unavailable once it closes. Without a pane, neither the
// process nor the flag changes.
ExplorerPaneScope::ExplorerPaneScope(ExplorerListPane* pane) {
    savedUnavailable_ = gContextUnavailable;
    if (!pane) return;
    auto* scope = new ProcessContextScope(pane->processNumber);
    scope_ = scope;
    gContextUnavailable = scope->IsActive() ? 0 : 1;
}

ExplorerPaneScope::~ExplorerPaneScope() {
    delete static_cast<ProcessContextScope*>(scope_);
    gContextUnavailable = savedUnavailable_;
}

ExecutionFrame* PaneContext(ExplorerListPane* pane) { return pane ? pane->context : nullptr; }

namespace {
// The running process; on the main stack, process 1, whose state it has.
int16_t RunningProcess() { return CurrentProcessNumber > 0 ? CurrentProcessNumber : 1; }
} // namespace

int32_t InsertNodeLine(ExplorerListPane* pane, int32_t parent, int32_t after, ExplorerNode* node) {
    return InsertExplorerLine(pane, parent, after, node);
}

void DeleteNodeChildren(ExplorerListPane* pane, int32_t line) {
    if (pane && pane->listObject) ListObjectDeleteChildren(pane->listObject, line);
}

// The list is told only when the flag really changes, so a refresh that finds nothing new does not
// touch the line. The caller's record is updated along with the list.
void UpdateExpansionFlag(ExplorerListPane* pane, int32_t line, ExplorerNodeLine* record, bool expandable) {
    if (!pane || !record) return;
    const bool shown = (record->itemFlags & kLineHasChildren) != 0;
    if (shown == expandable) return;
    if (expandable) record->itemFlags |= kLineHasChildren;
    else record->itemFlags &= ~uint32_t(kLineHasChildren);
    ListObjectSetItemAttributes(pane->listObject, line, record);
}

// --- The pane ---

ExplorerListPane::ExplorerListPane(uint8_t flags)
    : TreeListItem(ExplorerListPaneCallback, 2, kPaneListFlags, true), displayFlags(flags),
      processNumber(RunningProcess()) {}

ExplorerListPane::~ExplorerListPane() {
    // The lines release their nodes as the list deletes them.
    if (listObject) {
        // This must come before the list is disposed of, while the deletion notices can still
        // reach the callback that releases each line's reference.
        ListObjectDeleteItem(listObject, -1);
        DisposeListObject(listObject);
        listObject = nullptr;
    }
    // The pane's own hold on its top-level nodes ends last, after the lines have given up theirs.
    for (ExplorerNode* node : rootNodes) DropExplorerNode(node);
}

// A reference above 255 with its two low bits clear is the address of a node the line keeps; other
// values describe a node that is built for the call. So 0x2000 leaves *made false, while 12 or
// 0x2002 sets it and the caller must delete the node.
ExplorerNode* ExplorerListPane::NodeOfLine(int32_t line, bool* made) {
    *made = false;
    ListItemData data{};
    if (!listObject || !ListObjectGetItemData(listObject, line, &data)) return nullptr;
    ExplorerNode* node = MakeExplorerNodeFromLineReference(data.data);
    *made = node && (data.data <= 255 || (data.data & 3) != 0);
    return node;
}

void ExplorerListPane::RefreshLines(bool force) {
    if (!listObject) return;
    // One scope covers the whole walk, so the recursion below does not enter the process again for
    // each line.
    ExplorerPaneScope scope(this);
    RefreshChildren(-1, force);
    // Stamped after the walk, so the time the refresh itself took does not count towards the next
    // interval.
    lastRefresh = TbxTickCount();
}

void ExplorerListPane::RefreshChildren(int32_t parent, bool force) {
    // The first child of -1 is the first top-level line.
    int32_t line = ListObjectGetRelatedItem(listObject, parent, kRelFirstChild);
    while (line != -1) {
        // Fetched before the node refreshes, so the walk does not depend on the state of this line
        // afterwards.
        const int32_t next = ListObjectGetRelatedItem(listObject, line, kRelNextSibling);
        ListItemData record{};
        bool made = false;
        ExplorerNode* node = NodeOfLine(line, &made);
        bool descend = false;
        if (node && ListObjectGetItemData(listObject, line, &record))
            descend = node->Refresh(this, line, force ? 1 : 0, &record);
        if (made) delete node;
        // Children are visited only when the node asks for it, and after a temporary node is gone,
        // so deep outlines do not pile up such nodes.
        if (descend) RefreshChildren(line, force);
        line = next;
    }
}

// Answers the list's notices by turning the line's reference back into a node, calling it inside
// the pane's process and deleting it again if it was built just for this notice. A notice without
// a pane or a node is answered with 0.
uint8_t ExplorerListPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice) {
    ExplorerListPane* pane = PaneOf(list);
    if (!pane || !notice) return 0;
    // Deletion needs only the reference, so it is handled before a node is made and without
    // entering the process, which may have ended.
    if (message == kListDeleting) {
        ReleaseLineReference(notice->data.data);
        return 1;
    }
    ExplorerNode* node = MakeExplorerNodeFromLineReference(notice->data.data);
    if (!node) return 0;
    const bool made = notice->data.data <= 255 || (notice->data.data & 3) != 0;
    uint8_t answer = 0;
    {
        ExplorerPaneScope scope(pane);
        switch (message) {
        case kListNeedTexts: {
            uint8_t text[256];
            // Each text gets only the display flags that concern it: types matter to names and hex
            // to values, and values are quoted whatever the pane's own flag says.
            const uint32_t nameFlags = pane->displayFlags & (kShowTypes | kShowNumbers);
            node->GetName(text, 255, pane->context, nameFlags);
            if (notice->data.text) {
                // The first byte of the buffer is the length, so the characters start at text + 1
                // and no terminator is copied. The name has to be copied out here because the
                // value reuses the same buffer.
                std::memcpy(notice->data.text, text + 1, text[0]);
                notice->data.textLength = text[0];
            }
            const uint32_t valueFlags = (pane->displayFlags & (kTextFormHex | kShowNumbers)) | kTextFormQuoted;
            node->GetValueText(text, 255, pane->context, valueFlags);
            if (notice->data.text2) {
                std::memcpy(notice->data.text2, text + 1, text[0]);
                notice->data.text2Length = text[0];
            }
            answer = 1;
            break;
        }
        case kListWillExpand: node->OnExpand(pane, notice->item); break;
        case kListCollapsed: node->OnCollapse(pane, notice->item); break;
        // A non-zero answer refuses the edit.
        case kListWillEdit: answer = 1; break;
        // The sense is turned round: an editable node answers 0, which lets the edit begin.
        case kListWillEditSecond: answer = node->IsEditable(pane->context) ? 0 : 1; break;
        case kListEdited: {
            if (!notice->data.text2) break;
            uint8_t text[256];
            // The length must fit the single length byte and the 256-byte buffer: 300 becomes 255,
            // and a negative length becomes an empty text.
            const int16_t length = std::clamp<int16_t>(notice->data.text2Length, 0, 255);
            text[0] = uint8_t(length);
            std::memcpy(text + 1, notice->data.text2, size_t(length));
            answer = node->SetValueFromText(text, pane->context) ? 1 : 0;
            break;
        }
        default: break;
        }
    }
    if (made) delete node;
    return answer;
}

// --- Line operations ---

int32_t InsertExplorerLine(ExplorerListPane* pane, int32_t parent, int32_t after, ExplorerNode* node) {
    if (!pane || !node || !pane->listObject) return -1;
    uint8_t text[256] = {0};
    ExplorerNodeLine line{};
    line.text = text;
    line.textLength = 255;
    // From here the reference belongs to this function until a line takes it over; 0 means the
    // node has none and no line is made.
    line.data = node->MakeLineReference();
    if (line.data == 0) return -1;
    node->FillLine(&line, pane->context);
    // Every line shows its node's picture, one of the engine's own, which
    // the list names negated.
    if (line.image == 0) line.image = line.selectedImage = node->GetIconId();
    // A picture already negative is left alone: 130 becomes -130, and -130 stays.
    if (line.image > 0) line.image = -line.image;
    if (line.selectedImage > 0) line.selectedImage = -line.selectedImage;
    const int32_t item = ListObjectInsertItem(pane->listObject, parent, after, &line);
    // No line was made, so no deletion notice will ever release this reference.
    if (item < 0) ReleaseLineReference(line.data);
    return item;
}

void SetExplorerProcess(ExplorerListPane* pane, int16_t number) {
    if (!pane) return;
    // Collapsing comes first, so that notices it causes still run with the old process and call
    // context. The context is then cleared because it belongs to the old process's calls.
    if (pane->listObject) ListObjectApplyToItem(pane->listObject, -1, 0);
    pane->processNumber = number ? number : RunningProcess();
    pane->context = nullptr;
}

int32_t InsertVariableLines(ExplorerListPane* pane, int32_t parent, Handle table, int16_t count, int16_t mode) {
    if (!pane || !table || count <= 0) return -1;
    // The table stays locked while lines are inserted, since that can allocate memory and move
    // unlocked blocks. The earlier state is put back at the end, so a caller's own lock survives.
    const uint8_t state = TbxHGetState(table);
    TbxLockHandle(table);
    // The count is held to what the handle contains: a count of 10 with 24 bytes of table gives 6
    // records.
    const int32_t n = std::min<int32_t>(count, TbxGetHandleSize(table) / 4);
    int32_t after = -1;
    for (int32_t i = 0; i < n; ++i) {
        Handle record = 0;
        std::memcpy(&record, TbxDeref(table) + i * 4, 4);
        // Empty slots get no line, and the next line still follows the last one inserted.
        if (!record) continue;
        ExplorerNode* node = nullptr;
        if (mode == 0) {
            uint8_t name[32] = {0};
            const uint8_t* stored = TbxDeref(record) + kVariableName;
            // A stored name over 31 characters is not copied, which keeps the 32-byte buffer from
            // overflowing; the node then gets an empty name.
            if (stored[0] <= 31) CopyPString(stored, name, 32);
            node = new ExplorerLocalVariableNode(name);
        } else {
            node = new ExplorerVariableNode(mode == 2 ? 2 : 3, record, -1, -1);
        }
        const int32_t line = InsertExplorerLine(pane, parent, after, node);
        if (line >= 0) after = line;
        // A count below 1 means no line holds the node, so it is still this function's to delete.
        if (node->referenceCount < 1) delete node;
    }
    TbxHSetState(table, state);
    return after;
}

void InsertParameterLines(ExplorerListPane* pane, int32_t parent) {
    ExecutionFrame* context = PaneContext(pane);
    if (!context || context->parameterCount < 0) return;
    ExplorerParameterNode node(0);
    int32_t after = -1;
    for (int16_t n = 0; n <= context->parameterCount; ++n) {
        node.number = n;
        const int32_t line = InsertExplorerLine(pane, parent, after, &node);
        if (line >= 0) after = line;
    }
}

namespace {
Handle StatementCode(ExecutionFrame* context, int32_t statement) {
    // The line count may be stored negative; only its size matters here, so -12 allows statements
    // 1 to 12.
    const int32_t count = context->methodLineCount < 0 ? -context->methodLineCount : context->methodLineCount;
    if (!context->methodLines || statement < 1 || statement > count) return 0;
    // Statement 3 needs room for three handles and is read at the offset of two, since statements
    // count from 1.
    if (TbxGetHandleSize(context->methodLines) < int32_t(sizeof(Handle)) * statement) return 0;
    Handle code = 0;
    std::memcpy(&code, TbxDeref(context->methodLines) + sizeof(Handle) * size_t(statement - 1), sizeof code);
    return code;
}
} // namespace

void InsertStatementObjectLines(ExplorerListPane* pane, int32_t parent) {
    ExecutionFrame* context = PaneContext(pane);
    if (!context || !context->runningLine) return;
    const int32_t current = *context->runningLine;
    std::vector<ExplorerNode*> collected;
    // When the first statement is running, this starts at 0, for which StatementCode gives no code
    // and the pass is skipped.
    for (int32_t statement = current - 1; statement <= current; ++statement) {
        Handle code = StatementCode(context, statement);
        if (!code) continue;
        int32_t at = 0;
        for (;;) {
            CodeToken token{};
            const int32_t before = at;
            // The second test ends the loop when a token does not move the position, which would
            // otherwise repeat forever.
            if (ReadToken(code, &token, &at) == kEndToken || at == before) break;
            ExplorerNode* node = MakeExplorerNodeFromToken(context->tableDefinition, &token);
            if (!node) continue;
            bool seen = false;
            // The first occurrence keeps its place. If the earlier statement names A and B and the
            // current one A and C, the collection is A, B, C and the lines come out as C, B, A.
            for (ExplorerNode* other : collected)
                if (node->Equals(other)) {
                    seen = true;
                    break;
                }
            if (seen) delete node;
            else collected.push_back(node);
        }
    }
    int32_t after = -1;
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        const int32_t line = InsertExplorerLine(pane, parent, after, *it);
        if (line >= 0) after = line;
    }
    // Nodes that a line holds have a count of at least 1 and stay; the others are freed only now,
    // because the duplicate check compares against all collected nodes.
    for (ExplorerNode* node : collected)
        if (node->referenceCount < 1) delete node;
}

void InsertTableLines(ExplorerListPane* pane, int32_t parent) {
    if (!pane) return;
    const int16_t count = GetTableCount();
    TableNumberArray order;
    if (pane->displayFlags & kPaneNameOrder) order.SetAllTables();
    // As with the parameters, one stack node is renumbered for each line, so lines must not keep
    // its address.
    ExplorerTableNode node(1);
    int32_t after = -1;
    for (int16_t n = 1; n <= count; ++n) {
        node.number = n;
        if (pane->displayFlags & kPaneNameOrder) {
            // The sorted list may hold fewer tables than the structure's count; stopping here
            // avoids reading past its end.
            if (n > order.GetCount()) break;
            // Elements are two bytes wide, so the third table in name order is read from bytes 4
            // and 5.
            std::memcpy(&node.number, order.GetElements() + (n - 1) * 2, 2);
        }
        const int32_t line = InsertExplorerLine(pane, parent, after, &node);
        if (line >= 0) after = line;
    }
}

// Both outputs are cleared first, so a pane without a call context leaves an empty table and
// count, which InsertVariableLines accepts and answers with -1.
bool GetContextLocals(ExplorerListPane* pane, Handle* table, int16_t* count) {
    *table = 0;
    *count = 0;
    ExecutionFrame* context = PaneContext(pane);
    if (!context) return false;
    return GetCallChainEntryLocals(CurrentCallChain(), context, table, count);
}
