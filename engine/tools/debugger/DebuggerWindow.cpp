/*
 * Decides whether a running method stops before a line and, when it does, runs a window in which
 * the stopped method is examined and continued. DebuggerLineCheck weighs step flags, return marks
 * and breakpoints, then RunDebugger finds or opens the process's window, shows the record and
 * stays in a modal loop. Commands from buttons, keys and panes meet in HandleDebuggerCommand,
 * which arms the next stop and sets endCode to leave the loop. The process record carries the
 * window, a parked window and the kept preferences and watch rows from one stop to the next.
 * Pending steps and return marks are counted globally, so the line checks can be switched off once
 * nothing is armed.
 */
#include "engine/tools/debugger/DebuggerWindow.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/memory/PStrings.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/lang/text/ExplorerEvaluation.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The window's texts and pictures.
constexpr int16_t kDebuggerTitleList = 77;
constexpr int16_t kConditionErrorItem = 2;
constexpr FourCharCode kMethodCode = MakeFourCharCode("CCQZ");
constexpr int16_t kButtonTipList = 863;
constexpr int16_t kSymbolList = 104;
constexpr int16_t kParameterPrefixItem = 12;
constexpr int16_t kValueDisplayList = 852;
constexpr int16_t kCallChainTitleItem = 23;
constexpr int16_t kEditMenu = 262;
// A method reference of this kind gives the window its own name as title; for other kinds the
// process's name is used.
constexpr int32_t kDatabaseMethodKind = 5;

// One button of the top row: the picture resource it draws, the command it sends and its entry in
// the tip list.
struct ButtonSpec {
    int16_t picture;
    int32_t command;
    int16_t tip;
};
// The order is the order on screen from left to right. BuildPanes loops over 7 entries and starts
// the method's name after 7 button steps, so both numbers must change along with this table.
constexpr ButtonSpec kButtons[7] = {{853, kDebugAbort, 1},   {10002, kDebugCloseSaving, 9}, {856, kDebugRun, 4},
                                    {854, kDebugTrace, 5},   {876, kDebugNoTrace, 6},       {855, kDebugStep, 7},
                                    {863, kDebugStepOut, 8}};

// Layout: the buttons and the method's name along the top, the chain's
// title under them, the panes below.
constexpr int16_t kButtonStep = 24;
constexpr int16_t kTitleTop = 28;
constexpr int16_t kPanesTop = 48;
constexpr int16_t kDividerThickness = 5;
// Top, left, bottom, right: 300 high and 400 wide. OpenDebuggerWindow adds bottom and right to
// another corner as if they were height and width, so top and left have to stay 0.
constexpr Rect kDefaultRect{0, 0, 300, 400};

// The function keys (key codes) and the command letters they stand for.
struct FunctionKey {
    uint8_t code;
    char letter;
};
// KeyDown replaces the character with the letter and adds the Command key, so both ways of typing
// a command share one switch. Code 0x62, for example, becomes Command-U and ends as kDebugStepOut.
constexpr FunctionKey kFunctionKeys[] = {{0x60, 'R'}, {0x61, 'K'}, {0x62, 'U'}, {0x64, 'T'},
                                         {0x65, '*'}, {0x6D, 'S'}, {0x78, 'E'}};
constexpr uint8_t kF3 = 0x63;

// The live debugger windows, added by the constructor and removed by the destructor. The list owns
// nothing; DebuggerWindowOf uses it to get from a platform window to its object.
std::vector<DebuggerWindow*> gWindows;
// Steps asked for and return marks set, not yet taken (a method may end
// before its next line, its code may go): while either is above 0 the line
// loop keeps asking.
int32_t gPendingSteps = 0;
int32_t gReturnMarks = 0;

// A divider's place as a percentage of its space, rounded so that placing
// it back from the percentage finds the same place.
int16_t Percent(int32_t offset, int32_t space) { return int16_t((offset * 100 + space / 2) / space); }

// The upper limit is raised to the lower one when the window is too small for both, because
// std::clamp needs them in order. At a height of 60 the first divider gets the limits 68 and 35,
// and the result is 68.
int16_t Clamp16(int32_t value, int32_t low, int32_t high) { return int16_t(std::clamp(value, low, std::max(low, high))); }

} // namespace

// Non-zero while the line loop should call DebuggerLineCheck. Steps, return marks and
// ArmDebuggerLineChecks set it; DebuggerLineCheck clears it when no breakpoint, step or mark is
// left.
uint8_t DebuggerLineChecks = 0;

// --- Preferences ---

int16_t DebuggerPreferencesId() { return CurrentUser > 0 ? int16_t(-CurrentUser) : int16_t(-1); }

// Returns whether the rectangle and the percentages were read; flagsRead tells separately whether
// the two flag words followed them. On false the caller's rectangle, percentages and flags are
// untouched, so defaults put there beforehand survive.
bool ReadDebuggerPreferences(Handle stored, Rect* rect, int16_t percentages[3], int32_t flags[2], bool* flagsRead) {
    *flagsRead = false;
    if (!stored) return false;
    // TbxHandToHand puts a new handle in this variable. The stream works on that copy, and the
    // stored handle stays as it is for the process to keep.
    Handle copy = stored;
    if (TbxHandToHand(&copy) != 0 || !copy) return false;
    BufferByteStream stream;
    stream.AttachBuffer(copy);
    int16_t version = 0;
    Rect place{};
    int16_t read[3] = {};
    // The reading order is header, version, rectangle, three percentages, two flag words. It has
    // to match WriteDebuggerPreferences field by field.
    if (stream.ReadHeader() != 0 || stream.ReadShort(&version) != 0 || stream.ReadRect(&place) != 0) return false;
    for (int16_t& value : read)
        if (stream.ReadShort(&value) != 0) return false;
    // Any version is taken; only what was read whole replaces a default.
    *rect = place;
    std::copy(read, read + 3, percentages);
    int32_t words[2] = {};
    // Both words must be there before either flag changes. A block that ends after the percentages
    // still counts as read, with flagsRead left false.
    if (stream.ReadLong(&words[0]) == 0 && stream.ReadLong(&words[1]) == 0) {
        flags[0] = words[0];
        flags[1] = words[1];
        *flagsRead = true;
    }
    return true;
}

// Returns a new handle that the caller must keep or dispose of, or 0 as soon as one write fails,
// so a partly written block is not handed out.
Handle WriteDebuggerPreferences(const Rect& rect, const int16_t percentages[3], const int32_t flags[2]) {
    BufferByteStream stream;
    const int16_t version = 1;
    if (stream.WriteHeader() != 0 || stream.WriteShort(&version) != 0 || stream.WriteRect(&rect) != 0) return 0;
    for (int i = 0; i < 3; ++i)
        if (stream.WriteShort(&percentages[i]) != 0) return 0;
    if (stream.WriteLong(&flags[0]) != 0 || stream.WriteLong(&flags[1]) != 0) return 0;
    Handle out = 0;
    // The buffer leaves the stream here, so that the handle can outlive the local stream object.
    stream.TakeBuffer(&out);
    return out;
}

// --- The call-chain pane ---

namespace {

// A private drag kind. Its data is the bytes of an ExplorerNode pointer, not the node's contents,
// so it means something only within this program's memory.
constexpr FourCharCode kDragWatchNodeKind = MakeFourCharCode("dWtc");

CallChainPane* ChainPaneOf(HierarchicalList* list) {
    return list ? static_cast<CallChainPane*>(ListObjectGetContext(list)) : nullptr;
}

// A row's data packs the method's depth in the upper 16 bits and, in the lower 16, 0 for a method
// row or the parameter number plus 1. Depth 2 with parameter 0 is 0x20001.
int32_t DepthOf(intptr_t data) { return int32_t(uint32_t(data) >> 16); }
// Undoes the plus 1 of the packing: a low word of 4 is parameter 3. A method row gives -1, so
// callers test the low word first.
int16_t ParameterOf(intptr_t data) { return int16_t((data & 0xFFFF) - 1); }

// The prefix arrives with its length in byte 0; the result is plain characters without a length
// byte, as the list and the drag want them.
std::vector<uint8_t> ParameterLabel(int16_t number) {
    uint8_t prefix[256] = {0};
    TbxGetIndString(prefix, kSymbolList, kParameterPrefixItem);
    std::string text(reinterpret_cast<char*>(prefix + 1), prefix[0]);
    text += std::to_string(number);
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

// Editable, click-selecting, two columns and icons.
constexpr int32_t kChainListFlags = 75;

CallChainPane::CallChainPane() : TreeListItem(CallChainPaneCallback, 2, kChainListFlags, true) {}

// maximum counts the length byte too: with 32, at most 31 characters are copied. The value
// column's title is left empty.
void CallChainPane::GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum) {
    uint8_t title[256] = {0};
    TbxGetIndString(title, kValueDisplayList, kCallChainTitleItem);
    const uint8_t n = uint8_t(std::min<int32_t>(title[0], maximum - 1));
    first[0] = n;
    std::memcpy(first + 1, title + 1, n);
    second[0] = 0;
}

// Rows keep a depth instead of a record pointer, so the record is looked up at the moment of use.
// Null means that the chain has no entry, or no code, at that depth.
ExecutionFrame* CallChainPane::RecordOfDepth(int32_t depth) {
    CallChainItem entry{};
    return GetCallChainEntry(chain, depth, &entry) ? entry.code : nullptr;
}

// Empties and refills the list, with the newest method first. Idle calls this again and again, so
// without force it returns at once while the chain's sequence is the one the rows were built from.
void CallChainPane::Rebuild(bool force) {
    if (!listObject || !chain) return;
    if (!force && chain->sequence == builtSequence) return;
    builtSequence = chain->sequence;
    // The list is inactive while its rows are replaced and active again at the end. A return
    // placed between the two calls would leave it inactive.
    ListObjectActivate(listObject, false);
    ListObjectDeleteItem(listObject, -1);
    int32_t after = -1;
    for (int32_t depth = chain->Count() - 1; depth >= 0; --depth) {
        CallChainItem entry{};
        if (!GetCallChainEntry(chain, depth, &entry)) continue;
        uint8_t name[256] = {0};
        if (entry.reference) entry.reference->GetDisplayName(name, 255);
        ListItemData row{};
        row.text = name + 1;
        row.textLength = name[0];
        row.text2 = name + 1;
        row.text2Length = 0;
        // The low word stays 0, which marks the row as a method; double click, drag and the text
        // callback all test for that.
        row.data = intptr_t(uint32_t(depth) << 16);
        const int32_t icon = entry.reference ? entry.reference->GetIconId() : kDefaultMethodIcon;
        row.image = row.selectedImage = -icon;
        const int32_t line = ListObjectInsertItem(listObject, -1, after, &row);
        // A failed row loses its parameters as well, but after still names the last good line, so
        // the next method takes its place in order.
        if (line < 0) continue;
        after = line;
        // Without code the count is -1 and the loop below makes no rows. With 2 parameters it
        // makes three, for 0, 1 and 2.
        const int16_t count = entry.code ? entry.code->parameterCount : -1;
        int32_t previous = -1;
        for (int16_t n = 0; n <= count; ++n) {
            // The texts are asked for at each drawing: values change.
            ListItemData parameter{};
            // The number is stored plus 1, because parameter 0 would otherwise look like the
            // method row itself.
            parameter.data = intptr_t((uint32_t(depth) << 16) | uint32_t(n + 1));
            const int32_t made = ListObjectInsertItem(listObject, line, previous, &parameter);
            if (made >= 0) previous = made;
        }
        if (previous >= 0) ListObjectApplyToItem(listObject, line, 1);
    }
    ListObjectActivate(listObject, true);
}

bool CallChainPane::Idle() {
    Rebuild(false);
    return TreeListItem::Idle();
}

// With three methods in the chain, depths 0 and 1 pass and depth 2, the newest, does not. The
// record is tested last, which lets StoreRowText pass it on without a test of its own.
bool CallChainPane::RowIsEditable(intptr_t data) {
    // Parameters of every method but the newest.
    return (data & 0xFFFF) != 0 && chain && DepthOf(data) < chain->Count() - 1 && RecordOfDepth(DepthOf(data));
}

// out holds a valid string in each case: it starts empty and stays so for a method row or a record
// that is gone. The node is a temporary one that serves just this request.
void CallChainPane::RowValueText(intptr_t data, uint8_t* out, int16_t maximum) {
    out[0] = 0;
    ExecutionFrame* record = RecordOfDepth(DepthOf(data));
    if (!record || (data & 0xFFFF) == 0) return;
    ExplorerParameterNode node(ParameterOf(data));
    node.GetValueText(out, maximum, record, kTextFormQuoted);
}

// Asks again whether the row is editable, since the chain may have changed while the text was
// being typed. The text comes without a length byte, and the limit of 255 keeps it within the
// 256-byte buffer.
bool CallChainPane::StoreRowText(intptr_t data, const uint8_t* text, int16_t length) {
    if (!RowIsEditable(data)) return false;
    uint8_t value[256];
    value[0] = uint8_t(std::clamp<int16_t>(length, 0, 255));
    std::memcpy(value + 1, text, value[0]);
    ExplorerParameterNode node(ParameterOf(data));
    return node.SetValueFromText(value, RecordOfDepth(DepthOf(data)));
}

// A method row shows that method in the window; a parameter row goes to the watch list. A row of
// -1 means that none is selected.
bool CallChainPane::DoubleClick(Point, uint16_t) {
    const int32_t row = QueryListItem0();
    ListItemData data{};
    if (row == -1 || !owner || !ListObjectGetItemData(listObject, row, &data)) return false;
    if ((data.data & 0xFFFF) == 0) {
        owner->HandleCommand(kDebugShowRecord, reinterpret_cast<intptr_t>(RecordOfDepth(DepthOf(data.data))),
                             reinterpret_cast<intptr_t>(this));
    } else if (auto* node = new ExplorerParameterNode(ParameterOf(data.data))) {
        // The new node is passed on without a reference. The kDebugWatchNode command deletes it if
        // the watch list did not take one.
        owner->HandleCommand(kDebugWatchNode, reinterpret_cast<intptr_t>(node), reinterpret_cast<intptr_t>(this));
    }
    return true;
}

// draggedRow is kept for GetDragData and DisposeDragData, which are called later. 0 can safely
// mean that no parameter is dragged, since a parameter's data has a non-zero low word.
void CallChainPane::PrepareDrag(Point* point, DragState* state) {
    draggedRow = 0;
    const int32_t row = QueryListItem0();
    ListItemData data{};
    if (row != -1 && ListObjectGetItemData(listObject, row, &data) && (data.data & 0xFFFF) != 0) {
        draggedRow = data.data;
        state->AddKind(kDragWatchNodeKind);
    }
    TreeListItem::PrepareDrag(point, state);
}

// Serves a dragged parameter in two forms: its label as text, or a node for a watch list. Other
// kinds are refused, and a drag that began on a method row is left to the base class.
bool CallChainPane::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    if ((draggedRow & 0xFFFF) == 0) return TreeListItem::GetDragData(kind, data, length);
    if (kind == kDragText) {
        uint8_t value[256];
        RowValueText(draggedRow, value, 255);
        std::vector<uint8_t> label = ParameterLabel(ParameterOf(draggedRow));
        Ptr block = TbxNewPtr(int32_t(label.size()));
        if (!block || label.empty()) return false;
        std::memcpy(block, label.data(), label.size());
        *data = block;
        *length = int32_t(label.size());
        return true;
    }
    if (kind != kDragWatchNodeKind) return false;
    // The drag holds a reference on the node until the drag is over.
    ExplorerNode* held = new ExplorerParameterNode(ParameterOf(draggedRow));
    // The block has room for the pointer alone. If it cannot be made, the node has no reference
    // yet and can be deleted directly.
    Ptr block = held ? TbxNewPtr(int32_t(sizeof held)) : nullptr;
    if (!block) {
        delete held;
        return false;
    }
    // Taken only once nothing more can fail; DisposeDragData drops this reference again.
    RetainExplorerNode(held);
    std::memcpy(block, &held, sizeof held);
    *data = block;
    *length = int32_t(sizeof held);
    return true;
}

// The node pointer must be read out before the base class gets the block. draggedRow still has to
// be the row the drag began with, since it decides whether there is a node to drop.
void CallChainPane::DisposeDragData(FourCharCode kind, void* data) {
    if (kind == kDragWatchNodeKind && data && (draggedRow & 0xFFFF) != 0) {
        ExplorerNode* held = nullptr;
        std::memcpy(&held, data, sizeof held);
        DropExplorerNode(held);
    }
    TreeListItem::DisposeDragData(kind, data);
}

// The meaning of the answer depends on the message, so a new case needs its own look at what 0 and
// 1 say. A list without a pane as its context is answered with 0.
uint8_t CallChainPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice) {
    CallChainPane* pane = ChainPaneOf(list);
    if (!pane || !notice) return 0;
    const intptr_t data = notice->data.data;
    switch (message) {
    case kListNeedTexts: {
        // Method rows got their texts in Rebuild; only parameter rows are filled in while drawing.
        if ((data & 0xFFFF) == 0) return 0;
        std::vector<uint8_t> label = ParameterLabel(ParameterOf(data));
        // Either text may be asked for without the other. The characters are copied without a
        // length byte, and the length goes into its own field.
        if (notice->data.text) {
            const size_t n = std::min<size_t>(label.size(), 255);
            std::memcpy(notice->data.text, label.data(), n);
            notice->data.textLength = int16_t(n);
        }
        if (notice->data.text2) {
            uint8_t value[256];
            pane->RowValueText(data, value, 255);
            std::memcpy(notice->data.text2, value + 1, value[0]);
            notice->data.text2Length = value[0];
        }
        return 1;
    }
    // A non-zero answer refuses the edit.
    case kListWillEdit: return 1;
    // The first column is refused outright, so labels cannot change. For the value column the test
    // is turned round, since 0 lets the edit go on.
    case kListWillEditSecond: return pane->RowIsEditable(data) ? 0 : 1;
    case kListEdited:
        // Without a second text there is no value to store. Otherwise the answer is 1 only if the
        // parameter took the new value.
        if (!notice->data.text2) return 0;
        return pane->StoreRowText(data, notice->data.text2, notice->data.text2Length) ? 1 : 0;
    case kListDividerMoved: pane->Invalidate(); return 1;
    default: return 0;
    }
}

// --- Buttons ---

DebuggerButton::~DebuggerButton() {
    if (picture) TbxDisposeHandle(picture);
    picture = 0;
}

// Keeps a copy of its own, which the destructor can dispose of without touching the loaded
// resource. If the resource is missing or the copy fails, picture stays as it was, though the
// number is already set.
void DebuggerButton::UsePicture(int16_t id) {
    pictureNumber = id;
    Handle resource = TbxGetResource(MakeFourCharCode("PICT"), id);
    Handle copy = resource;
    if (copy && TbxHandToHand(&copy) == 0) picture = copy;
}

// --- The window ---

DebuggerWindow::DebuggerWindow(ProcessRecord* owner) : process(owner) {
    subclassFlag1 = 1;
    gWindows.push_back(this);
}

DebuggerWindow::~DebuggerWindow() {
    gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
    // BuildPanes put the window on this list; left there, the list would keep a pointer to a
    // deleted object.
    if (DebuggerState* state = GetDebuggerState()) state->RemoveFromNotifyList(this);
}

// Null for a null window and also for one that has no DebuggerWindow behind it.
// EnterDebuggerWindow relies on the second case to recognise a window it must replace.
DebuggerWindow* DebuggerWindowOf(void* window) {
    for (DebuggerWindow* w : gWindows)
        if (window && w->window == window) return w;
    return nullptr;
}

// The answer is 0 even when single panes could not be made; the other methods test each pane for
// null instead.
int32_t DebuggerWindow::AddItems(const Rect* portRect) {
    BuildPanes(portRect);
    return 0;
}

// Makes the items with provisional places; PlacePanes gives them their real ones. An item whose
// Init fails is deleted and its pointer set to null, and the window goes on without it.
void DebuggerWindow::BuildPanes(const Rect* port) {
    static const uint8_t kEmpty[1] = {0};
    const Rect whole = *port;
    frame = new RectFrameItem();
    frame->fillColor = RGBColor{0xEEEE, 0xEEEE, 0xEEEE};
    if (frame->Init(this, &whole, true, kEmpty, nullptr, -1) < 0) {
        delete frame;
        frame = nullptr;
    }
    // Made horizontal, vertical and horizontal: Create reads the shape.
    const Rect shapes[3] = {{100, 0, 105, 200}, {110, 100, 200, 105}, {150, 105, 155, 300}};
    for (int i = 0; i < 3; ++i) {
        dividers[i] = new SeparatorItem();
        if (dividers[i]->Init(this, &shapes[i], true, kEmpty, nullptr, -1) < 0) {
            delete dividers[i];
            dividers[i] = nullptr;
        }
    }
    const Rect somewhere{kPanesTop, 0, 100, 200};
    codeList = new DebuggerListItem();
    // The chain is set before Init so the item has it from the start; ShowCallRecord sets it again
    // at each showing.
    codeList->chain = process ? static_cast<CallChain*>(process->callChain) : nullptr;
    if (codeList->Init(this, &somewhere, true, kEmpty, nullptr, -1) < 0) {
        delete codeList;
        codeList = nullptr;
    }
    chainPane = new CallChainPane();
    chainPane->chain = process ? static_cast<CallChain*>(process->callChain) : nullptr;
    if (chainPane->Init(this, &somewhere, true, kEmpty, nullptr, -1) < 0) {
        delete chainPane;
        chainPane = nullptr;
    }
    watchList = new ExplorerListPane(kPaneWatchList | kPaneQuotedTexts);
    if (watchList->Init(this, &somewhere, true, kEmpty, nullptr, -1) < 0) {
        delete watchList;
        watchList = nullptr;
    }
    secondPane = new ExplorerListPane();
    if (secondPane->Init(this, &somewhere, true, kEmpty, nullptr, -1) < 0) {
        delete secondPane;
        secondPane = nullptr;
    } else {
        secondPane->HandleCommand(kPaneStandardBranches, 0, 0);
    }
    for (int i = 0; i < 7; ++i) {
        // Buttons are 23 wide with a gap of 1: button 2 runs from 52 to 75. A button that fails
        // leaves its place empty and the others do not move up.
        const Rect place{4, int16_t(4 + i * kButtonStep), 25, int16_t(27 + i * kButtonStep)};
        auto* button = new DebuggerButton();
        if (button->Init(this, &place, true, nullptr, nullptr, -1) < 0) {
            delete button;
            continue;
        }
        button->SetCommand(kButtons[i].command);
        button->UsePicture(kButtons[i].picture);
        button->tipListId = kButtonTipList;
        button->tipIndex = kButtons[i].tip;
        buttons[i] = button;
    }
    // Starts right of the buttons, at 8 + 7 * 24 = 176, and reaches at least to 200, so that a
    // narrow window does not turn the rectangle inside out.
    const Rect nameRect{6, int16_t(8 + 7 * kButtonStep), 22, int16_t(std::max<int32_t>(whole.right - 4, 200))};
    methodName = new StaticTextItem();
    if (methodName->Init(this, &nameRect, true, kEmpty, nullptr, -1) < 0) {
        delete methodName;
        methodName = nullptr;
    }
    const Rect titleRect{kTitleTop, 4, int16_t(kTitleTop + 16), int16_t(std::max<int32_t>(whole.right - 4, 100))};
    chainTitle = new StaticTextItem();
    if (chainTitle->Init(this, &titleRect, true, kEmpty, nullptr, -1) < 0) {
        delete chainTitle;
        chainTitle = nullptr;
    }
    if (DebuggerState* state = GetDebuggerState()) state->AddToNotifyList(this);
}

// The dividers are read before the panes are placed; the other way round, a drag would be undone
// by the old percentages. The size is remembered to tell a drag from a resize next time.
void DebuggerWindow::LayoutChanged() {
    if (!window) return;
    const Rect port = window->portRect;
    const Point size{int16_t(port.bottom - port.top), int16_t(port.right - port.left)};
    // A divider moved in a window of the same size: its place becomes the
    // new percentage; after a resize the percentages hold.
    if (size.v == laidOutSize_.v && size.h == laidOutSize_.h) DividerPercentages(percentages);
    laidOutSize_ = size;
    PlacePanes();
}

// Entries stay as they are when a divider is missing or there is no room to measure in, so callers
// fill out with usable values first.
void DebuggerWindow::DividerPercentages(int16_t out[3]) {
    if (!window || !dividers[0] || !dividers[1] || !dividers[2]) return;
    const Rect port = window->portRect;
    const int32_t height = port.bottom - kPanesTop;
    // In a window 300 high the space is 252. A divider at 148 has the offset 100, and (10000 +
    // 126) / 252 gives 40; PlacePanes turns 40 back into 48 + 252 * 40 / 100 = 148.
    if (height > 0) out[0] = Percent(dividers[0]->bounds.top - kPanesTop, height);
    if (port.right > 0) out[1] = Percent(dividers[1]->bounds.left, port.right);
    // The third divider is measured from below the first one, not from the top of the panes.
    // PlacePanes uses the same base, and the two must change together.
    const int32_t lowerTop = dividers[0]->bounds.bottom;
    if (port.bottom - lowerTop > 0) out[2] = Percent(dividers[2]->bounds.top - lowerTop, port.bottom - lowerTop);
}

// The first divider has to be worked out before the third, whose space begins below it. At 300 by
// 400 with 50 percent each, the first lands at 174, the lower part starts at 179, the second lands
// at 200 and the third at 179 + 60 = 239.
void DebuggerWindow::PlacePanes() {
    const Rect port = window->portRect;
    const int16_t width = port.right, height = port.bottom;
    auto place = [](DialogItem* item, Rect r) {
        if (item) item->SetBounds(&r, false);
    };
    place(frame, port);
    // The first divider stays 20 pixels clear of the bottom; the other two
    // 10 pixels clear of the window's edges.
    const int16_t first = Clamp16(kPanesTop + (height - kPanesTop) * percentages[0] / 100, kPanesTop + 20,
                                  height - 20 - kDividerThickness);
    const int16_t lowerTop = int16_t(first + kDividerThickness);
    const int16_t second = Clamp16(width * percentages[1] / 100, 10, width - 10 - kDividerThickness);
    const int16_t right = int16_t(second + kDividerThickness);
    const int16_t third = Clamp16(lowerTop + (height - lowerTop) * percentages[2] / 100, lowerTop + 10,
                                  height - 10 - kDividerThickness);
    place(codeList, Rect{kPanesTop, 0, first, width});
    place(dividers[0], Rect{first, 0, int16_t(first + kDividerThickness), width});
    place(chainPane, Rect{lowerTop, 0, height, second});
    place(dividers[1], Rect{lowerTop, second, height, right});
    place(watchList, Rect{lowerTop, right, third, width});
    place(dividers[2], Rect{third, right, int16_t(third + kDividerThickness), width});
    place(secondPane, Rect{int16_t(third + kDividerThickness), right, height, width});
    // The limits cover the dividers' whole space and are wider than the margins above. The clamps
    // restore those margins the next time the panes are placed.
    if (dividers[0]) dividers[0]->dragLimits = Rect{kPanesTop, 0, height, width};
    if (dividers[1]) dividers[1]->dragLimits = Rect{lowerTop, 0, height, width};
    if (dividers[2]) dividers[2]->dragLimits = Rect{lowerTop, right, height, width};
    // The left edge is the one BuildPanes chose, right of the buttons; the width does not fall
    // below 20.
    if (methodName) place(methodName, Rect{6, methodName->bounds.left, 22, int16_t(std::max<int32_t>(width - 4, methodName->bounds.left + 20))});
    if (chainTitle) place(chainTitle, Rect{kTitleTop, 4, int16_t(kTitleTop + 16), int16_t(std::max<int32_t>(width - 4, 24))});
}

// The context goes in before the lines are refreshed, so that they are worked out for the method
// now shown. A true changed comes from a new record or from an explicit request to refresh.
void DebuggerWindow::RefreshPanes(bool changed) {
    for (ExplorerListPane* pane : {watchList, secondPane}) {
        if (!pane) continue;
        pane->context = shownRecord;
        pane->RefreshLines(changed);
        pane->Invalidate();
    }
}

// Turns all panes to one record, both at a stop and when a method in the chain is double-clicked.
// A null record, or one whose code may not be shown, leaves the window as it was.
void DebuggerWindow::ShowCallRecord(ExecutionFrame* record) {
    if (!record) return;
    // The code of a module that keeps it out of use is not shown.
    if (gResourceModules && !FindModuleEntry(gResourceModules, kMethodCode, record->methodNumber)) return;
    auto* chain = process ? static_cast<CallChain*>(process->callChain) : nullptr;
    CallChainItem entry{};
    const bool found = FindCallChainEntry(chain, record, &entry);
    bool changed = false;
    // The address alone does not identify a call, since a later one may get a record at the same
    // place. The sequence number tells the two apart.
    if (!shownRecord || shownRecord != record || (found && entry.sequence != shownSequence)) {
        shownRecord = record;
        shownCodeId = record->methodNumber;
        // -1 records that the chain had no entry for this record.
        shownSequence = found ? entry.sequence : -1;
        changed = true;
    }
    // Clears what the last command left behind, so that it cannot count as the answer to this
    // showing.
    endCode = 0;
    endingCommand = 0;
    // Takes back what kDebugNoTrace asked for: the user is in a debugger window again.
    gScheduler.traceNextProcess = 0;
    if (codeList) {
        codeList->chain = chain;
        codeList->ShowCallChainEntry(record);
    }
    RefreshPanes(changed);
    if (chainPane) {
        chainPane->chain = chain;
        chainPane->Rebuild(false);
        chainPane->Invalidate();
    }
    if (changed && methodName) {
        uint8_t name[256] = {0};
        if (found && entry.reference) entry.reference->GetDisplayName(name, 255);
        methodName->SetText(name);
        methodName->Invalidate();
    }
    // Set even when the record is the same, because RunDebugger may have written a note here at
    // the last stop.
    if (chainTitle) {
        uint8_t title[256] = {0};
        GetCallChainTitle(chain, title, 256);
        chainTitle->SetText(title);
        chainTitle->Invalidate();
    }
}

namespace {

// Drops the title the chain keeps when the method is about to go on. The field is zeroed so that
// the handle cannot be disposed of twice.
void ReleaseTitle(ProcessRecord* process) {
    auto* chain = process ? static_cast<CallChain*>(process->callChain) : nullptr;
    if (chain && chain->title) {
        TbxDisposeHandle(chain->title);
        chain->title = 0;
    }
}

// The statement after the running one in the method below the newest gets
// the return mark (its end marker when none follows).
void MarkReturn(CallChain* chain) {
    DebuggerState* state = GetDebuggerState();
    CallChainItem caller{};
    // Count() - 2 is the caller of the newest method. A chain of one asks for depth -1 and counts
    // on getting no entry for it.
    if (!state || !chain || !GetCallChainEntry(chain, chain->Count() - 2, &caller) || !caller.code ||
        !caller.code->methodLines)
        return;
    // The line count can be negative, so its size is what matters here.
    const int16_t count = int16_t(std::abs(caller.code->methodLineCount));
    const int16_t running = caller.code->runningLine ? *caller.code->runningLine : 0;
    const int16_t next = int16_t(std::min<int32_t>(running + 1, count + 1));
    // The mark is counted only if it was not there before and can be read back afterwards.
    // DebuggerLineCheck takes off one for each mark it meets, so a mark counted twice would keep
    // the line checks on after it was used.
    const bool marked = state->StatementMarker(caller.code->methodLines, next) == kReturnMark;
    state->SetStatementMarker(caller.code->methodLines, next, kReturnMark);
    if (!marked && state->StatementMarker(caller.code->methodLines, next) == kReturnMark) ++gReturnMarks;
    DebuggerLineChecks = 1;
}

} // namespace

// Returns true for the commands that let the method go on or abort it; these reach the common end
// and set both end fields. Commands that only work on the panes return false and leave the loop
// running. kDebugCloseSaving sets the fields itself.
bool DebuggerWindow::HandleDebuggerCommand(int32_t code, intptr_t value) {
    auto* chain = process ? static_cast<CallChain*>(process->callChain) : nullptr;
    switch (code) {
    case kDebugAbort:
        ReleaseTitle(process);
        EndPrintingIfOpen();
        if (process) process->debuggerRequest = 0;
        LastError = kDebuggerAbortError;
        break;
    case kDebugTrace:
    case kDebugNoTrace:
    case kDebugRun:
        LastError = 0;
        ReleaseTitle(process);
        // Run withdraws the process's debugger request, while Trace and NoTrace leave it as it
        // stands.
        if (code == kDebugRun && process) process->debuggerRequest = 0;
        if (code == kDebugNoTrace) gScheduler.traceNextProcess = 1;
        break;
    case kDebugStepOut:
        LastError = 0;
        ReleaseTitle(process);
        // From here on the method runs as after Run, until DebuggerLineCheck meets the mark in the
        // caller.
        MarkReturn(chain);
        if (process) process->debuggerRequest = 0;
        break;
    // The flag is put on the newest method's own record, so lines of methods it calls do not stop
    // for it: the step passes over calls.
    case kDebugStep: {
        LastError = 0;
        ReleaseTitle(process);
        CallChainItem newest{};
        if (GetCallChainEntry(chain, chain ? chain->Count() - 1 : -1, &newest) && newest.code) {
            const int16_t count = int16_t(std::abs(newest.code->methodLineCount));
            const int16_t running = newest.code->runningLine ? *newest.code->runningLine : 0;
            // At the last line there is no next one to stop at, so no flag is set and the debugger
            // request stays. The loop is left all the same.
            if (running < count) {
                // Counted once per flag, because DebuggerLineCheck takes off one when it clears
                // the flag. A second step before that must not add another.
                if (!newest.code->stepFlag) ++gPendingSteps;
                newest.code->stepFlag = 1;
                DebuggerLineChecks = 1;
                if (process) process->debuggerRequest = 0;
            }
        }
        break;
    }
    case kDebugShowRecord: ShowCallRecord(reinterpret_cast<ExecutionFrame*>(value)); return false;
    case kDebugWatchNode: {
        auto* node = reinterpret_cast<ExplorerNode*>(value);
        if (node && watchList) AddExplorerNodeRow(watchList, node);
        // A node from a double click has no reference unless the watch list took one, and would be
        // lost here. A dragged node is held by its drag and survives.
        if (node && node->referenceCount < 1) delete node;
        return false;
    }
    // Takes over the handle: it is disposed of here even when there is no watch list. Text beyond
    // 255 bytes is not used.
    case kDebugWatchText: {
        auto text = Handle(value);
        if (text && watchList) {
            const int32_t length = std::min<int32_t>(TbxGetHandleSize(text), 255);
            AddExplorerExpression(watchList, reinterpret_cast<const uint8_t*>(TbxDeref(text)), length);
        }
        if (text) TbxDisposeHandle(text);
        return false;
    }
    case kDebugRefreshPanes: RefreshPanes(true); return false;
    case kDebugWatchSelection: {
        const std::string selected = codeList ? codeList->GetSelectedText() : std::string();
        if (!selected.empty() && watchList)
            AddExplorerExpression(watchList, reinterpret_cast<const uint8_t*>(selected.data()),
                                  std::min<int32_t>(int32_t(selected.size()), 255));
        return false;
    }
    // The process forgets the window first; that is how RunDebugger knows to delete it after the
    // loop. The command is reported as kDebugRun, so the method runs on.
    case kDebugCloseSaving:
        if (process && process->debuggerWindow == window) process->debuggerWindow = nullptr;
        if (process && process->parkedDebuggerWindow == window) process->parkedDebuggerWindow = nullptr;
        SaveDebuggerPreferences(true);
        endingCommand = kDebugRun;
        endCode = kDebugRun;
        return false;
    default: return false;
    }
    // endingCommand is what RunDebugger returns; endCode is what ends the modal loop.
    endingCommand = code;
    endCode = code;
    return true;
}

bool DebuggerWindow::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    if (command == kDebugCloseSaving) {
        HandleDebuggerCommand(command, value);
        // The window goes once the loop is left (RunDebugger).
        return true;
    }
    // Negative commands belong to the dialog class. The others are answered with true even if
    // HandleDebuggerCommand does not know them, so they go no further.
    if (command < 0) return ItemDialog::HandleCommand(command, value, sender);
    HandleDebuggerCommand(command, value);
    return true;
}

// The code pane is drawn again on a debugger change; the other panes are left alone.
bool DebuggerWindow::HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    if (a == kDebuggerChangedMessage) {
        if (codeList) codeList->Invalidate();
        return true;
    }
    return ItemDialog::HandleMessage(a, b, c, d);
}

// The low byte of the message is the character and the next one the key code. Function keys become
// Command letters first, then shortcuts are carried out, and what is left goes to the items as
// ordinary typing.
void DebuggerWindow::KeyDown(const ToolboxEvent* event) {
    // A key reaches the window only when the event routing chose it; an
    // inactive window is brought forward as well.
    if (window && !reinterpret_cast<WindowRecord*>(window)->hilited) SelectProcessWindow(window);
    uint8_t character = uint8_t(event->message & 0xFF);
    const uint8_t keyCode = uint8_t((event->message >> 8) & 0xFF);
    uint16_t modifiers = event->modifiers;
    // Handled before the table because it closes the window and has no letter of its own there.
    if (keyCode == kF3) {
        HandleCommand(kDebugCloseSaving, 0, 0);
        return;
    }
    for (const FunctionKey& key : kFunctionKeys)
        if (key.code == keyCode) {
            character = uint8_t(key.letter);
            modifiers |= kCommandKey;
        }
    // Escape is not passed to the items.
    if (character == 27) return;
    if (modifiers & kCommandKey) {
        switch (std::toupper(character)) {
        case '*': RefreshPanes(true); return;
        case 'A': SelectAll(); return;
        case 'C': Copy(); return;
        case 'V': Paste(); return;
        case 'X': Cut(); return;
        case 'D': HandleCommand(kDebugWatchSelection, 0, 0); return;
        case 'E': HandleCommand(6, 0, 0); return;
        case 'K': HandleCommand(kDebugAbort, 0, 0); return;
        case 'R': HandleCommand(kDebugRun, 0, 0); return;
        case 'S': HandleCommand(kDebugStep, 0, 0); return;
        case 'T': HandleCommand(kDebugTrace, 0, 0); return;
        case 'U': HandleCommand(kDebugStepOut, 0, 0); return;
        default: break;
        }
    }
    ToolboxEvent plain = *event;
    plain.message = (event->message & ~0xFF) | character;
    ItemDialog::KeyDown(&plain);
}

bool DebuggerWindow::HandleKey(int32_t message, uint16_t modifiers) {
    // Return and Escape end nothing here: only the commands end the loop.
    const uint8_t character = uint8_t(message & 0xFF);
    if (character == 13 || character == 27 || character == 3) return true;
    return ItemDialog::HandleKey(message, modifiers);
}

// The cases are item positions in the edit menu's resource, so moving an item there means changing
// them here.
bool DebuggerWindow::DoMenuChoice(int16_t menu, int16_t item, uint16_t modifiers) {
    if (menu != kEditMenu) return ItemDialog::DoMenuChoice(menu, item, modifiers);
    switch (item) {
    case 3: return Cut();
    case 4: return Copy();
    case 5: return Paste();
    case 6: return Clear();
    case 7: return SelectAll();
    default: return false;
    }
}

// Closing lets the method run on but does not destroy the window: the process still holds it, and
// the next stop brings it back.
void DebuggerWindow::GoAway() { HandleCommand(kDebugRun, 0, 0); }

// Puts the window's place, dividers, flags and watch rows into the process record; with save set
// they are also written as the user's resources. It reads the live window and panes, so it must
// run before they are deleted.
void DebuggerWindow::SaveDebuggerPreferences(bool save) {
    if (!window) return;
    Rect place{};
    GetWindowRectGlobal(window, &place);
    // Starts from the current percentages, since DividerPercentages may leave entries unset. The
    // window's own values do not change.
    int16_t percent[3] = {percentages[0], percentages[1], percentages[2]};
    DividerPercentages(percent);
    const int32_t flags[2] = {watchList ? watchList->displayFlags : 0, secondPane ? secondPane->displayFlags : 0};
    Handle prefs = WriteDebuggerPreferences(place, percent, flags);
    Handle rows = watchList ? StoreExplorerRows(watchList, false) : 0;
    if (save) {
        const int16_t id = DebuggerPreferencesId();
        // The handles are still needed after writing, because the code below hands them to the
        // process.
        if (prefs) WriteHandleResource(kDebuggerPrefsResource, id, prefs, 0);
        if (rows) WriteHandleResource(kDebuggerWatchResource, id, rows, 0);
    }
    // Without a process nobody would own the handles, so they are released.
    if (!process) {
        if (prefs) TbxDisposeHandle(prefs);
        if (rows) TbxDisposeHandle(rows);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        Handle made = i == 0 ? prefs : rows;
        // If nothing could be made, the copy kept earlier stays. A new one replaces it and from
        // then on belongs to the process.
        if (!made) continue;
        if (process->debuggerResources[i]) TbxDisposeHandle(process->debuggerResources[i]);
        process->debuggerResources[i] = made;
    }
}

// --- Opening, entering, running, closing ---

DebuggerWindow* OpenDebuggerWindow(ExecutionFrame* record) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return nullptr;
    auto* chain = static_cast<CallChain*>(p->callChain);
    uint8_t title[256] = {0};
    TbxGetIndString(title, kDebuggerTitleList, 1);
    uint8_t name[256] = {0};
    CallChainItem entry{};
    if (FindCallChainEntry(chain, record, &entry) && entry.reference && entry.reference->kind == kDatabaseMethodKind)
        entry.reference->GetDisplayName(name, 255);
    else
        std::memcpy(name, p->name, size_t(std::min<int32_t>(p->name[0], kProcessNameSize - 1)) + 1);
    // The title must fit one length byte: after a prefix of 12 characters, a name of 250 is cut to
    // 243.
    const uint8_t room = uint8_t(std::min<int32_t>(name[0], 255 - title[0]));
    std::memcpy(title + 1 + title[0], name + 1, room);
    title[0] = uint8_t(title[0] + room);

    // The last debugger window's place with the default size, unless the
    // stored preferences say otherwise.
    Rect place = kDefaultRect;
    if (!TbxEmptyRect(&LastDebuggerWindowRect))
        place = Rect{LastDebuggerWindowRect.top, LastDebuggerWindowRect.left,
                     int16_t(LastDebuggerWindowRect.top + kDefaultRect.bottom),
                     int16_t(LastDebuggerWindowRect.left + kDefaultRect.right)};
    int16_t percent[3] = {50, 50, 50};
    int32_t flags[2] = {0, 0};
    bool flagsRead = false;
    // Holding Shift skips the stored preferences and the watch rows, which gives a window with the
    // standard layout and an empty watch list.
    const bool shift = ShiftKeyDown();
    // The id depends on the user: user 3 has -3, and without a user it is -1.
    const int16_t id = DebuggerPreferencesId();
    if (!shift) {
        // What the process kept at its last close comes before the stored resource, which is
        // loaded only if there is none.
        if (!p->debuggerResources[0]) LoadResourceCopy(kDebuggerPrefsResource, id, &p->debuggerResources[0], 0);
        ReadDebuggerPreferences(p->debuggerResources[0], &place, percent, flags, &flagsRead);
    }
    if (GetFrontWindowKind() > 3) SetNativeWindowStyleForKind(GetNextWindowKind(), 0, 5);
    GrafPort* window = NewEngineWindow(&place, 1, title, false, 0, GetNextWindowKind(), InFrontOfAll(), true, 0);
    if (!window) return nullptr;
    TbxSetPort(window);
    p->debuggerWindow = window;
    auto* dialog = new DebuggerWindow(p);
    // The percentages go in before the window is opened, so that the first layout can use them.
    std::copy(percent, percent + 3, dialog->percentages);
    dialog->OpenInWindow(window);
    if (flagsRead) {
        // The panes exist only after OpenInWindow. The watch bit is forced on for one pane and off
        // for the other, so stored flags cannot swap their roles.
        if (dialog->watchList) dialog->watchList->displayFlags = uint8_t(flags[0] | kPaneWatchList);
        if (dialog->secondPane) dialog->secondPane->displayFlags = uint8_t(flags[1] & ~kPaneWatchList);
    }
    if (!shift && dialog->watchList) {
        // The rows the process kept at the last close, else the stored ones.
        if (!p->debuggerResources[1]) LoadResourceCopy(kDebuggerWatchResource, id, &p->debuggerResources[1], 0);
        if (p->debuggerResources[1]) LoadExplorerRows(dialog->watchList, p->debuggerResources[1]);
    }
    // Comes after the flags and rows, so that the first refresh already includes them, and before
    // the window is brought up, so that it appears filled.
    dialog->ShowCallRecord(record);
    ShowProcessWindow(window);
    SelectProcessWindow(window);
    return dialog;
}

// Reuses the process's window when it can, taking back a parked one, and otherwise opens a new
// one. Null means that there is no current process or that no window could be made.
DebuggerWindow* EnterDebuggerWindow(ExecutionFrame* record) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return nullptr;
    ShowProcess(GetCurrentProcessNumber());
    if (!p->debuggerWindow && p->parkedDebuggerWindow) {
        p->debuggerWindow = p->parkedDebuggerWindow;
        p->parkedDebuggerWindow = nullptr;
    }
    if (p->debuggerWindow) {
        // A window made for another layer than the front one's is made anew.
        void* front = FindFrontVisibleWindow();
        if (front && front != p->debuggerWindow &&
            GetWindowRegistryKind(p->debuggerWindow) != GetWindowRegistryKind(front)) {
            // Closing stores place, dividers and watch rows in the process, where
            // OpenDebuggerWindow finds them, so the new window takes over from the old one.
            CloseDebuggerWindow(p->debuggerWindow);
            p->debuggerWindow = p->parkedDebuggerWindow = nullptr;
        }
    }
    DebuggerWindow* dialog = p->debuggerWindow ? DebuggerWindowOf(p->debuggerWindow) : nullptr;
    if (p->debuggerWindow && !dialog) {
        // Not one of ours: it is replaced.
        TbxDisposeWindow(static_cast<WindowPtr>(p->debuggerWindow));
        p->debuggerWindow = nullptr;
    }
    if (!dialog) return OpenDebuggerWindow(record);
    dialog->ShowCallRecord(record);
    ShowProcessWindow(dialog->window);
    SetWindowHiddenMark(dialog->window, false);
    BringWindowToFront(dialog->window);
    SelectProcessWindow(dialog->window);
    return dialog;
}

// Shows the record, waits in the modal loop and returns the command that ended it, or 0 without a
// process or window. p->debugger is set meanwhile, which keeps DebuggerLineCheck from stopping
// again inside, and is put back on both ways out.
int32_t RunDebugger(ExecutionFrame* record, const uint8_t* note) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return 0;
    const uint8_t wasIn = p->debugger;
    p->debugger = 1;
    DebuggerWindow* dialog = EnterDebuggerWindow(record);
    if (!dialog || !dialog->windowHandler) {
        p->debugger = wasIn;
        return 0;
    }
    // Must follow EnterDebuggerWindow, which writes the chain's title into the same item.
    if (note && note[0] && dialog->chainTitle) {
        // Why it stopped, where the chain's title stands until the next stop.
        dialog->chainTitle->SetText(note);
        dialog->chainTitle->Invalidate();
    }
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    dialog->endCode = 0;
    dialog->endingCommand = 0;
    dialog->windowHandler->RunModal();
    int32_t command = dialog->endingCommand;
    if (!command) {
        // Closed or left otherwise: the method runs on.
        dialog->HandleDebuggerCommand(kDebugRun, 0);
        command = kDebugRun;
    }
    // The event handling of the loop saves and restores the error word
    // around what it runs: the command's last error is set once it is left.
    LastError = command == kDebugAbort ? kDebuggerAbortError : 0;
    p->debugger = wasIn;
    // Neither pointer names the window only after kDebugCloseSaving has cleared them. The object
    // is deleted here, not in the command, because the modal loop was still using it then.
    if (p->debuggerWindow != dialog->window && p->parkedDebuggerWindow != dialog->window) {
        // Closed with saving: the window goes now.
        void* window = dialog->window;
        delete dialog;
        TbxDisposeWindow(static_cast<WindowPtr>(window));
    }
    if (saved) TbxSetPort(saved);
    return command;
}

// Saves into the process before deleting, since the panes are read for it. The process's window
// pointers are not cleared here; that is up to the caller. A window without a DebuggerWindow is
// simply disposed of.
void CloseDebuggerWindow(void* window) {
    if (!window) return;
    if (DebuggerWindow* dialog = DebuggerWindowOf(window)) {
        dialog->SaveDebuggerPreferences(false);
        delete dialog;
    }
    TbxDisposeWindow(static_cast<WindowPtr>(window));
}

// --- Stopping at a line ---

void ArmDebuggerLineChecks() { DebuggerLineChecks = 1; }

// The flag and both counts go together, as a leftover count would keep the checks running. Step
// flags in records and marks on statements are not touched.
void ResetDebuggerLineChecks() {
    DebuggerLineChecks = 0;
    gPendingSteps = 0;
    gReturnMarks = 0;
}

namespace {

// Set while a breakpoint's condition runs: what it runs stops nowhere.
bool gEvaluatingCondition = false;

// Whether the breakpoint's condition lets it stop: no condition, a true
// result, or a condition that fails (its error then goes to note). It runs
// silently in the stopping method, as a watch expression does: that
// method's locals, parameters and table.
bool ConditionHolds(BreakpointEntry* breakpoint, ExecutionFrame* record, uint8_t* note) {
    if (!breakpoint->condition) return true;
    ProcessRecord* p = CurrentProcessRecord();
    CallChainItem entry{};
    const bool found = p && FindCallChainEntry(static_cast<CallChain*>(p->callChain), record, &entry);
    // The condition may change the error word and the current resource file. Both are put back, so
    // the stopped method does not notice that it ran.
    const int16_t kept = LastError;
    const int16_t resourceFile = TbxCurResFile();
    TypedValue result{};
    // Lines run by the condition come through DebuggerLineCheck too; without this flag they could
    // stop in the middle of the evaluation.
    gEvaluatingCondition = true;
    const int16_t error = EvaluateForExplorer(found ? &entry : nullptr, breakpoint->condition, &result);
    gEvaluatingCondition = false;
    TbxUseResFile(resourceFile);
    LastError = kept;
    // Read before the value is disposed of. A result that is not a Boolean counts as false, so a
    // number, even a non-zero one, does not stop.
    const bool holds = result.type == kBooleanValue && result.payload[0] != 0;
    DisposeValue(&result);
    if (error == 0) return holds;
    // A condition that fails stops the method, and the note, a text followed by the error number,
    // is shown in place of the chain's title.
    uint8_t text[256], digits[16];
    TbxGetIndString(text, kDebuggerTitleList, kConditionErrorItem);
    TbxNumToString(error, digits);
    BuildPString(note, 256, {text, digits});
    return true;
}

} // namespace

// Called before a line runs. A step flag, a return mark or a breakpoint can each ask for the stop,
// and all are looked at first, so one line opens the debugger once.
void DebuggerLineCheck(ExecutionFrame* record, int16_t line) {
    ProcessRecord* p = CurrentProcessRecord();
    DebuggerState* state = GetDebuggerState();
    // Nothing stops while the process is already in the debugger or a condition is being
    // evaluated; both could otherwise open it inside itself.
    if (!record || !p || p->debugger || !state || gEvaluatingCondition) return;
    bool stop = false;
    uint8_t note[256] = {0};
    if (record->stepFlag) {
        record->stepFlag = 0;
        // The count may already be 0 when ResetDebuggerLineChecks ran with the flag still set, so
        // it is not taken below that.
        if (gPendingSteps > 0) --gPendingSteps;
        stop = true;
    }
    // kReturnMark is a one-time stop, any other positive marker is a breakpoint's number, and 0
    // means that nothing is set.
    const int16_t marker = record->methodLines ? state->StatementMarker(record->methodLines, line) : 0;
    if (marker == kReturnMark) {
        state->SetStatementMarker(record->methodLines, line, 0);
        if (gReturnMarks > 0) --gReturnMarks;
        stop = true;
    } else if (marker > 0) {
        BreakpointEntry* breakpoint = state->FindBreakpoint(marker);
        // A breakpoint whose condition is false lets the line run and its
        // pass does not count against the skip count.
        if (breakpoint && !breakpoint->disabled && ConditionHolds(breakpoint, record, note)) {
            // With a skip count of 2 the first two passes take it to 0 and run on. The third stops
            // and sets it back to 2, so the breakpoint stops at every third pass.
            if (breakpoint->runningSkipCount > 0) {
                --breakpoint->runningSkipCount;
            } else {
                breakpoint->runningSkipCount = breakpoint->skipCount;
                stop = true;
            }
        }
    }
    if (!stop) {
        // Nothing armed any more: the line loop stops asking.
        if (state->breakpoints.GetCount() == 0 && gPendingSteps == 0 && gReturnMarks == 0) DebuggerLineChecks = 0;
        return;
    }
    // The flag and mark were cleared before this, so the command chosen in the window can arm new
    // ones. The note is empty unless a condition failed.
    RunDebugger(record, note);
}
