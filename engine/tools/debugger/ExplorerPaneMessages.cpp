// The explorer pane's messages, its idle refresh, adding rows of nodes and
// expressions, and the watch-list storage (the 'dbws' resource and the
// 'QZwt' clipboard data).
#include "engine/tools/debugger/ExplorerListPane.h"

#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/services/TextTables.h"
#include "engine/db/Structure.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/forms/resources/ResourceListMenus.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Scheduler.h"
#include "engine/web/WebServer.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessEntry.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The formula editor's kinds for an expression of a table and for one
// without a table.
constexpr int32_t kTableFormulaKind = 3, kExpressionFormulaKind = 4;

constexpr FourCharCode kTextScrapType = MakeFourCharCode("TEXT");
// The default text of a new expression row.
constexpr int16_t kNewExpressionItem = 1;
// The standard branches of message 13; the first three show the running
// method's objects, which compiled code does not keep.
constexpr int32_t kStandardBranches = 13, kMethodBranches = 3;
// This bit belongs to the stored form of a row, kItemExpanded to the live list. WriteExplorerRows
// translates one into the other and ReadExplorerRows tests this one, so a new value here would
// misread lists that are already stored.
constexpr uint32_t kRowExpanded = 0x02;

bool IsWatchList(ExplorerListPane* pane) { return (pane->displayFlags & kPaneWatchList) != 0; }

// The rows under parent (-1: the top level), in order; with all, their
// descendants too, each after its parent.
void CollectRows(HierarchicalList* list, int32_t parent, bool all, std::vector<int32_t>* rows) {
    // The row is pushed before its children are visited, which gives the parent-first order. With
    // A (children B and C) followed by D, the result is A, B, C, D with all, and A, D without it.
    // An empty list adds nothing.
    for (int32_t row = ListObjectGetRelatedItem(list, parent, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(list, row, kRelNextSibling)) {
        rows->push_back(row);
        if (all) CollectRows(list, row, true, rows);
    }
}

// A number without a process entry counts as ended, just like an entry that is no longer in use,
// so callers need no separate check for a bad number.
bool ProcessEnded(int16_t number) {
    ProcessEntry* entry = ProcessEntryAt(number);
    return !entry || !entry->inUse;
}

void SelectRow(ExplorerListPane* pane, int32_t row) {
    // The list scrolls to the row only when SelectPaneRow reports success.
    if (SelectPaneRow(pane, row)) ListObjectRevealItem(pane->listObject, row, false);
}

void DrawPane(ExplorerListPane* pane) {
    if (pane->listObject && pane->GetWindow()) ListObjectDraw(pane->listObject, false);
}

// The selected row's name as plain text.
std::vector<uint8_t> SelectedText(ExplorerListPane* pane) {
    const int32_t row = pane->QueryListItem0();
    if (row == -1) return {};
    uint8_t text[256] = {0};
    ListItemData data{};
    // One byte less than the buffer, which leaves room for a closing zero.
    data.textLength = 255;
    data.text = text;
    if (!ListObjectGetItemData(pane->listObject, row, &data)) return {};
    // The length that comes back is clamped to 0 to 255 before it is used as a range, so an odd
    // value from the list cannot run past the buffer.
    return std::vector<uint8_t>(text, text + std::clamp<int16_t>(data.textLength, 0, 255));
}

// The clipboard gets two forms: the selected row's name as plain text, and the rows of the whole
// pane with their descendants as watch data. PasteRows looks for the watch data first. When
// storing the rows fails, the text form alone remains.
void CopyRows(ExplorerListPane* pane) {
    ClearScrap();
    std::vector<uint8_t> text = SelectedText(pane);
    PutScrapData(int32_t(text.size()), kTextScrapType, text.data());
    if (Handle stored = StoreExplorerRows(pane, true)) {
        PutScrapData(TbxGetHandleSize(stored), kWatchScrapType, TbxDeref(stored));
        // StoreExplorerRows hands over a new handle, so it is disposed here once its bytes have
        // gone to the clipboard.
        TbxDisposeHandle(stored);
    }
}

void PasteRows(ExplorerListPane* pane) {
    Handle data = TbxNewHandle(0);
    if (!data) return;
    // Watch data wins over text because it rebuilds the nodes themselves; the text form has to be
    // tokenized again as one expression.
    if (GetScrapData(data, kWatchScrapType) > 0) {
        LoadExplorerRows(pane, data);
    } else if (const int32_t length = GetScrapData(data, kTextScrapType); length > 0) {
        // The length reported by the clipboard is held to the real size of the handle, so that the
        // tokenizer does not read beyond the block.
        AddExplorerExpression(pane, TbxDeref(data), std::min<int32_t>(length, TbxGetHandleSize(data)));
    }
    TbxDisposeHandle(data);
}

void DeleteSelectedRows(ExplorerListPane* pane) {
    const int32_t row = pane->QueryListItem0();
    if (row != -1) ListObjectDeleteItem(pane->listObject, row);
}

void AddStandardBranches(ExplorerListPane* pane) {
    // Branch kinds run from 1 to 13. With compiled code the loop starts at 4, so ten branches are
    // tried instead of thirteen.
    const int32_t first = CompiledCodeInstalled() ? kMethodBranches + 1 : 1;
    int32_t after = -1;
    for (int32_t kind = first; kind <= kStandardBranches; ++kind) {
        ExplorerNode* branch = CreateExplorerNode(1, kind);
        if (!branch) continue;
        const int32_t row = InsertExplorerLine(pane, -1, after, branch);
        // The position moves on only after a successful insertion. A branch that fails leaves the
        // next one to go after the last row that did get in.
        if (row >= 0) after = row;
        // A count below 1 after the insertion means that nothing has kept the node, so it still
        // belongs to this loop and must be deleted. The same test follows the other insertions of
        // new nodes.
        if (branch->referenceCount < 1) delete branch;
    }
}

void RunProcessAction(ExplorerListPane* pane, int32_t action) {
    const int16_t process = ExplorerSelectedProcess(pane);
    // Without a selected process row the number is -1, which the check refuses, so the switch
    // below runs with a live process other than the current one.
    if (!ExplorerProcessActionAllowed(pane, process, action)) return;
    switch (action) {
    case 27: PauseProcess(process); break;
    case 28: ResumeProcess(process); break;
    case 30: HideProcess(process); break;
    case 31: ShowProcess(process); break;
    case 32: BringProcessToFront(process); break;
    case 33: AbortProcess(process); break;
    default: break; // 29: tracing does nothing here
    }
}

} // namespace

// Decides whether a process command may run; RunProcessAction asks it just before acting. The
// common refusals come first (bad number, unknown action, current or ended process), then the
// switch adds the limits of the single action.
bool ExplorerProcessActionAllowed(ExplorerListPane* pane, int16_t process, int32_t action) {
    if (!pane || process < 1 || action < kFirstProcessAction || action > kLastProcessAction) return false;
    if (process == CurrentProcessNumber || ProcessEnded(process)) return false;
    const int16_t startup = gMainLoop.userProcess;
    const int16_t server = GetWebServerState().serverProcess;
    // The test for a positive number keeps an unset server process from matching anything.
    const bool isServer = server > 0 && process == server;
    switch (action) {
    // Pausing has the longest list of exceptions: processes 1 and 2, the startup process, the one
    // that captures events and the web server.
    case 27:
        return process != 1 && process != startup && process != gScheduler.eventCaptureProcess && process != 2 &&
               !isServer;
    case 30: return process != 1 && process != startup;
    case 33: return process != 1 && process != 2 && process != startup && !isServer;
    // Bringing to the front has no limits beyond the common ones above, so even the startup
    // process qualifies unless it is the current one.
    case 32: return true;
    default: return process != startup; // 28, 29, 31
    }
}

// Gives the process number of the selected row, or -1 when nothing is selected or the row is not a
// process node (type 11). The type test must come before the cast, since other nodes have no
// number of that kind.
int16_t ExplorerSelectedProcess(ExplorerListPane* pane) {
    const int32_t row = pane ? pane->QueryListItem0() : -1;
    if (row == -1) return -1;
    bool made = false;
    ExplorerNode* node = pane->NodeOfLine(row, &made);
    const int16_t process = node && node->nodeType == 11 ? static_cast<ExplorerProcessNode*>(node)->number : -1;
    // NodeOfLine sets made when it built a node just for this call, and the caller then owns it.
    // The number has been read by now, so the node can go.
    if (made) delete node;
    return process;
}

bool ExplorerListPane::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    if (!listObject) return TreeListItem::HandleCommand(command, value, sender);
    ExplorerPaneScope scope(this);
    switch (command) {
    case kPaneDeleteAllRows:
        // Row -1 stands for the whole list here, as it does in the expand and collapse calls
        // below.
        if (IsWatchList(this)) ListObjectDeleteItem(listObject, -1);
        return true;
    case kPaneStandardBranches: AddStandardBranches(this); return true;
    case kPaneNewExpression:
        if (IsWatchList(this)) {
            uint8_t text[256] = {0};
            ExplorerStringItem(kExplorerTextsList, kNewExpressionItem, text, 256);
            // The text is a Pascal string: byte 0 holds its length and the characters start at
            // byte 1.
            AddExplorerExpression(this, text + 1, text[0]);
        }
        return true;
    case kPaneCollapseAll: ListObjectApplyToItem(listObject, -1, 0); return true;
    case kPaneExpandAll: ListObjectApplyToItem(listObject, -1, 1); return true;
    case kPaneToggleTypes:
    case kPaneToggleNumbers:
    case kPaneToggleQuoted:
    case kPaneToggleHex: {
        const uint8_t flag = command == kPaneToggleTypes     ? uint8_t(kShowTypes)
                             : command == kPaneToggleNumbers ? uint8_t(kShowNumbers)
                             : command == kPaneToggleQuoted  ? uint8_t(kPaneQuotedTexts)
                                                             : uint8_t(kTextFormHex);
        // Exclusive-or switches the flag to its other state, so the same command turns an option
        // on and off again. A redraw is enough to show the change.
        displayFlags ^= flag;
        DrawPane(this);
        return true;
    }
    case kPaneToggleNameOrder:
        displayFlags ^= kPaneNameOrder;
        // A new order is followed by a collapse of the whole list, not by a mere redraw, because
        // the rows already open were inserted in the old order.
        ListObjectApplyToItem(listObject, -1, 0);
        return true;
    case kPaneCopy: CopyRows(this); return true;
    case kPaneCut:
        // The copy has to come first: it reads the selected row's text, which is gone after the
        // deletion.
        CopyRows(this);
        DeleteSelectedRows(this);
        return true;
    case kPanePaste: PasteRows(this); return true;
    case kPaneDeleteSelected: DeleteSelectedRows(this); return true;
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
        // Outside a process list these numbers are not process actions, so they pass on to the
        // base class.
        if (!(displayFlags & kPaneProcessList)) return TreeListItem::HandleCommand(command, value, sender);
        RunProcessAction(this, command);
        return true;
    default: return TreeListItem::HandleCommand(command, value, sender);
    }
}

void ExplorerListPane::WillPopUpMenu() {
    // The menu's id is kept in commandMenuId, where ContextClick compares it with the menu that
    // the choice came from.
    if (IsWatchList(this)) commandMenuId = FillCommandNamesMenu(static_cast<MenuBuilder*>(menuBuilder));
}

void ExplorerListPane::ContextClick(Point* point) {
    if (!point || !listObject) return;
    const bool watch = IsWatchList(this);
    // Cleared before the menu opens, so that an id left from an earlier click cannot match this
    // choice. WillPopUpMenu sets it for a watch list.
    commandMenuId = 0;
    const int32_t choice = PopUpMenu(*point, watch ? kWatchPaneMenu : kOtherPaneMenu, nullptr);
    const bool shift = ShiftKeyDown();
    // The lists menu held the command names: it is made again when needed.
    DisposeResourceListMenu();
    // The choice packs the menu id in its high half and the item in its low half: 0x00810005 means
    // item 5 of menu 129.
    const int16_t menu = int16_t(choice >> 16);
    const int16_t entry = int16_t(choice & 0xFFFF);
    if (choice == 0 || entry < 1) return;
    // In the command names menu the item number is also the index into the keyword list, so the
    // name is fetched again by that index and added as an expression.
    if (commandMenuId != 0 && menu == commandMenuId) {
        uint8_t name[256] = {0};
        GetIndexedString(name, GetTextTables().KeywordStringList, entry);
        AddExplorerExpression(this, name + 1, name[0]);
        return;
    }
    // Watch list: 1 a new expression, 4 to 13 the messages below (8 none);
    // other panes: 1, 2, 4 to 8.
    static const int32_t kWatchMessages[] = {0,  0,  0,  kPaneDeleteAllRows, kPaneStandardBranches, kPaneCollapseAll,
                                             kPaneExpandAll, 0, kPaneToggleTypes, kPaneToggleNumbers,
                                             kPaneToggleQuoted, kPaneToggleNameOrder, kPaneToggleHex};
    static const int32_t kOtherMessages[] = {kPaneCollapseAll,   kPaneExpandAll,     0,
                                             kPaneToggleTypes,   kPaneToggleNumbers, kPaneToggleQuoted,
                                             kPaneToggleNameOrder, kPaneToggleHex};
    // Items count from 1 and the tables from 0. In a watch list item 5 reads kWatchMessages[4],
    // the standard branches; item 8 reads a 0 and sends nothing. Items beyond the tables also
    // leave the message at 0.
    int32_t message = 0;
    if (watch && entry == 1) message = kPaneNewExpression;
    else if (watch && entry <= 13) message = kWatchMessages[entry - 1];
    else if (!watch && entry <= 8) message = kOtherMessages[entry - 1];
    // Collapse all with Shift held also switches the timing figures on; BuildExplorerNodeList then
    // adds their rows the next time it fills a branch.
    if (message == kPaneCollapseAll && shift) ExplorerTimingOn = 1;
    if (message != 0) HandleCommand(message, 0, reinterpret_cast<intptr_t>(this));
}

void ExplorerListPane::PrepareDrag(Point* point, DragState* state) {
    state->AddKind(kDragWatchNode);
    TreeListItem::PrepareDrag(point, state);
}

FourCharCode ExplorerListPane::AcceptDrag(Point, DialogItem*, Handle, DragState* state) {
    if (!IsWatchList(this) || !state) return kRejectDrop;
    // The node kind is tested before text, so a drag that offers both is taken as a node and needs
    // no tokenizing.
    if (state->DropRegionAcceptsKind(kDragWatchNode)) return kDragWatchNode;
    if (state->DropRegionAcceptsKind(kDragText)) return kDragText;
    return kRejectDrop;
}

bool ExplorerListPane::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    if (kind == kDragText) {
        std::vector<uint8_t> text = SelectedText(this);
        if (text.empty()) return false;
        Ptr block = TbxNewPtr(int32_t(text.size()));
        if (!block) return false;
        std::memcpy(block, text.data(), text.size());
        *data = block;
        *length = int32_t(text.size());
        return true;
    }
    if (kind != kDragWatchNode) return TreeListItem::GetDragData(kind, data, length);
    const int32_t row = QueryListItem0();
    if (row == -1) return false;
    bool made = false;
    ExplorerNode* node = NodeOfLine(row, &made);
    if (!node || !node->CanWatch()) {
        if (made) delete node;
        return false;
    }
    // The drag needs a node of its own. One made for this call is taken over as it is; one that
    // belongs to the row is cloned, so the row can change or vanish during the drag.
    ExplorerNode* held = made ? node : node->Clone();
    Ptr block = held ? TbxNewPtr(int32_t(sizeof held)) : nullptr;
    if (!block) {
        // Nobody has retained the node yet, so a plain delete is right here; it also copes with a
        // clone that came back null.
        delete held;
        return false;
    }
    // This reference is the drag's own, and DisposeDragData gives it back. Without it the node
    // could be deleted as soon as a row that took it is removed.
    RetainExplorerNode(held);
    // The block carries the pointer, not the node's contents, which is why ReceiveDrop insists on
    // exactly the size of a pointer.
    std::memcpy(block, &held, sizeof held);
    *data = block;
    *length = int32_t(sizeof held);
    return true;
}

void ExplorerListPane::DisposeDragData(FourCharCode kind, void* data) {
    if (kind == kDragWatchNode && data) {
        ExplorerNode* held = nullptr;
        std::memcpy(&held, data, sizeof held);
        // Gives back the reference taken in GetDragData. The node survives if a watch list row
        // holds it as well.
        DropExplorerNode(held);
    }
    TreeListItem::DisposeDragData(kind, data);
}

int32_t ExplorerListPane::ReceiveDrop(DialogItem*, Point, void* data, int32_t length, FourCharCode kind) {
    if (!IsWatchList(this) || !data) return 0;
    if (kind == kDragWatchNode && length == int32_t(sizeof(ExplorerNode*))) {
        ExplorerNode* node = nullptr;
        std::memcpy(&node, data, sizeof node);
        // A node equal to one already shown also counts as a successful drop, because
        // AddExplorerNodeRow then returns the existing row.
        return AddExplorerNodeRow(this, node) >= 0 ? 1 : 0;
    }
    if (kind == kDragText && length > 0)
        return AddExplorerExpression(this, static_cast<const uint8_t*>(data), std::min<int32_t>(length, 255)) >= 0 ? 1 : 0;
    return 0;
}

bool ExplorerListPane::Idle() {
    if (listObject && (displayFlags & kPaneProcessList)) {
        // Processes started since: one row each, after the last one.
        for (int16_t n = int16_t(processesShown + 1); n <= ProcessCount(); ++n) {
            ExplorerProcessNode node(n);
            const int32_t row = InsertExplorerLine(this, -1, lastProcessLine, &node);
            // On failure processesShown keeps its old value, so the next idle call tries the same
            // process again.
            if (row < 0) break;
            lastProcessLine = row;
            processesShown = n;
        }
    }
    if (listObject) {
        if (ProcessEnded(processNumber)) {
            // When the watched process has ended, its branches are closed instead of refreshed.
            ListObjectApplyToItem(listObject, -1, 0);
        } else if (refreshInterval > 0 && TbxTickCount() - lastRefresh > uint32_t(refreshInterval)) {
            // Reached with a positive interval and more ticks than that gone by. With an interval
            // of 60, the 61st tick is the first to refresh; 0 or less turns the timed refresh off.
            RefreshLines(false);
        }
    }
    return TreeListItem::Idle();
}

void ExplorerListPane::SetRefreshInterval(int32_t ticks) {
    refreshInterval = ticks;
    // Counted from 0, the elapsed time is the tick count itself, so the first refresh comes at the
    // next idle call rather than a full interval later.
    lastRefresh = 0;
}

// Adds a node at the top level unless an equal one is already there; in that case the existing row
// is selected and returned. The caller must still check the node's count afterwards, since a
// duplicate is not kept.
int32_t AddExplorerNodeRow(ExplorerListPane* pane, ExplorerNode* node) {
    if (!pane || !node || !pane->listObject) return -1;
    std::vector<int32_t> rows;
    CollectRows(pane->listObject, -1, false, &rows);
    {
        ExplorerPaneScope scope(pane);
        for (int32_t row : rows) {
            bool made = false;
            ExplorerNode* shown = pane->NodeOfLine(row, &made);
            const bool same = shown && shown->Equals(node);
            // The temporary node is deleted before the early return, so both ways out of the loop
            // leave nothing behind.
            if (made) delete shown;
            if (same) {
                SelectRow(pane, row);
                return row;
            }
        }
    }
    const int32_t row = InsertExplorerLine(pane, -1, rows.empty() ? -1 : rows.back(), node);
    if (row >= 0) SelectRow(pane, row);
    return row;
}

int32_t AddExplorerExpression(ExplorerListPane* pane, const uint8_t* text, int32_t length, bool askFirst) {
    // Text may be missing only when the editor is to ask for it; otherwise an empty expression is
    // refused.
    if (!pane || (!askFirst && (!text || length <= 0))) return -1;
    Handle table = pane->context ? pane->context->tableDefinition : 0;
    Handle tokens = 0;
    if (text && length > 0) TokenizeFormulaText(table, text, length, &tokens);
    if (askFirst) {
        // The formula editor asks the person at the screen, even from a
        // process that serves the web: it is a dialog of this window.
        ProcessRecord* process = CurrentProcessRecord();
        const uint8_t web = process ? process->webRequest.IsWebProcess : 0;
        // The flag is off only while the dialog runs and is put back before the answer is looked
        // at, so a cancelled dialog restores it too.
        if (process) process->webRequest.IsWebProcess = 0;
        const int16_t number = table ? TableNumberOf(table) : 0;
        const bool accepted = EditFormula(number, &tokens, number > 0 ? kTableFormulaKind : kExpressionFormulaKind);
        if (process) process->webRequest.IsWebProcess = web;
        if (!accepted) {
            // Tokens can exist even after a cancel, since the given text was tokenized before the
            // editor opened.
            if (tokens) TbxDisposeHandle(tokens);
            return -1;
        }
    }
    if (!tokens) return -1;
    ExplorerNode* node = MakeExplorerNodeFromTokens(table, tokens);
    if (!node) return -1;
    const int32_t row = AddExplorerNodeRow(pane, node);
    if (node->referenceCount < 1) delete node;
    return row;
}

// Writes each row as a byte 1, the node and a long with the state; a single byte 0 ends the list.
// ReadExplorerRows expects exactly this order, so the two must change together.
int32_t WriteExplorerRows(ExplorerListPane* pane, ByteStream* stream, bool allRows) {
    if (!pane || !stream || !pane->listObject) return -1;
    std::vector<int32_t> rows;
    CollectRows(pane->listObject, -1, allRows, &rows);
    for (int32_t row : rows) {
        bool made = false;
        ExplorerNode* node = pane->NodeOfLine(row, &made);
        // A row without a node is skipped before its leading byte is written; otherwise the reader
        // would expect a node that never comes.
        if (!node) continue;
        ListItemData data{};
        ListObjectGetItemData(pane->listObject, row, &data);
        const uint8_t more = 1;
        int32_t status = stream->WriteBytes(&more, 1);
        if (status == 0) status = WriteExplorerNode(node, stream);
        int32_t state = int32_t(data.itemFlags & kItemExpanded ? kRowExpanded : 0);
        if (status == 0) status = stream->WriteLong(&state);
        // The temporary node goes before the status is tested, so a failed write does not leak it.
        if (made) delete node;
        if (status != 0) return status;
    }
    const uint8_t end = 0;
    return stream->WriteBytes(&end, 1);
}

// Adds the stored rows one by one until the byte 0. An error stops the reading, but rows added
// before it stay in the pane. No depth is stored, so each row read joins the top level.
int32_t ReadExplorerRows(ExplorerListPane* pane, ByteStream* stream) {
    if (!pane || !stream || !pane->listObject) return -1;
    for (;;) {
        uint8_t more = 0;
        int32_t status = stream->ReadBytes(&more, 1);
        if (status != 0) return status;
        if (more == 0) return 0;
        ExplorerNode* node = ReadExplorerNode(stream);
        // A node can fail without a stream error, for example when none could be made; -1 then
        // still tells the caller that it failed.
        if (!node) return stream->error != 0 ? stream->error : -1;
        int32_t state = 0;
        status = stream->ReadLong(&state);
        if (status != 0) {
            delete node;
            return status;
        }
        std::vector<int32_t> rows;
        // Collected again for each row, because the row added last time is now the one to follow.
        CollectRows(pane->listObject, -1, false, &rows);
        const int32_t row = InsertExplorerLine(pane, -1, rows.empty() ? -1 : rows.back(), node);
        if (node->referenceCount < 1) delete node;
        if (row >= 0 && (state & kRowExpanded)) {
            ExplorerPaneScope scope(pane);
            // Expansion needs the row in the list, so it comes after the insertion and only when
            // that succeeded.
            ListObjectApplyToItem(pane->listObject, row, 1);
        }
    }
}

Handle StoreExplorerRows(ExplorerListPane* pane, bool allRows) {
    BufferByteStream stream;
    // The header goes first because LoadExplorerRows reads it before the rows. Any failure gives a
    // null handle; on success the caller owns the result.
    if (stream.WriteHeader() != 0 || WriteExplorerRows(pane, &stream, allRows) != 0) return 0;
    Handle out = 0;
    stream.TakeBuffer(&out);
    return out;
}

int32_t LoadExplorerRows(ExplorerListPane* pane, Handle stored) {
    if (!stored) return -1;
    Handle copy = stored;
    // The stream works on a duplicate, so the caller keeps its own handle and disposes it itself,
    // as PasteRows does.
    if (TbxHandToHand(&copy) != 0 || !copy) return -108;
    BufferByteStream stream;
    stream.AttachBuffer(copy);
    int32_t status = stream.ReadHeader();
    if (status == 0) status = ReadExplorerRows(pane, &stream);
    return status;
}
