// Beyond not crashing, the readers keep their word: a refused stored node
// makes nothing and owns no handle; an accepted one writes a form that reads
// back and writes again to the very same bytes; the strict factory never
// answers an expression node, and every factory leaves the handles it was
// given as it promised.
#include "engine/tools/debugger/tests/ExplorerNodeFuzz.h"

#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "platform/toolbox/Windows.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Two tables, so that field references resolve; made once.
bool gPrepared = false;
// EndExplorerNodeFuzz clears the flag along with the tables, so the next target that calls this
// makes them anew.
void Prepare() {
    if (gPrepared) return;
    gPrepared = true;
    SetTestTables({{"Invoices", {{"Number", 9, 0, 0}, {"Code", 0, 0, 0}}}, {"Lines", {{"Item", 0, 0, 0}}}});
}

// Gives the node's stored form as plain bytes. The buffer is taken out of the stream and disposed
// here, so a call leaves no handle of its own behind to upset a caller's handle count.
FuzzBytes Written(ExplorerNode* node, uint8_t swap) {
    BufferByteStream stream;
    stream.swap = swap;
    FuzzCheck(WriteExplorerNode(node, &stream) == 0, "a node read writes");
    Handle h = 0;
    stream.TakeBuffer(&h);
    FuzzBytes bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

// Consumes h: the buffer is taken back and disposed whether or not a node came of it, so a caller
// must not touch h again. Because of this, a count taken after a refusal shows only what the
// reader itself kept.
ExplorerNode* ReadFrom(Handle h, uint8_t swap) {
    BufferByteStream stream;
    stream.AttachBuffer(h);
    stream.swap = swap;
    ExplorerNode* node = ReadExplorerNode(&stream);
    Handle back = 0;
    stream.TakeBuffer(&back);
    TbxDisposeHandle(back);
    return node;
}

} // namespace

namespace {
// A watch list in a window of its own, made once for the stored rows.
struct WatchScene {
    WindowPtr window = nullptr;
    ItemDialog* dialog = nullptr;
    ExplorerListPane* pane = nullptr;
};
WatchScene gWatch;

// Answers null when the window or the pane cannot be made, and the targets then return 0. The pane
// is remembered only once its Init has succeeded, so a cached pane is ready for use.
ExplorerListPane* WatchPane() {
    if (gWatch.pane) return gWatch.pane;
    Rect frame{40, 40, 340, 440};
    gWatch.window =
        TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1W"), false, 0, InFrontOfAll(), false, 0);
    if (!gWatch.window) return nullptr;
    gWatch.dialog = new ItemDialog();
    gWatch.dialog->OpenInWindow(gWatch.window);
    auto* pane = new ExplorerListPane(kPaneWatchList | kPaneQuotedTexts);
    Rect bounds{4, 4, 290, 390};
    const uint8_t empty[1] = {0};
    if (pane->Init(gWatch.dialog, &bounds, true, empty, nullptr, -1) < 0) {
        delete pane;
        return nullptr;
    }
    gWatch.pane = pane;
    return pane;
}

// Counts top-level rows only: it starts at the first child of -1, the list's root, and follows
// siblings, so the element lines under an expanded row are left out.
int32_t RowCount(ExplorerListPane* pane) {
    int32_t count = 0;
    for (int32_t row = ListObjectGetRelatedItem(pane->listObject, -1, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(pane->listObject, row, kRelNextSibling))
        ++count;
    return count;
}
} // namespace

// Returns 1 when the bytes load as watch rows and 0 when they are refused.
int FuzzWatchRows(const uint8_t* data, size_t size) {
    Prepare();
    ExplorerListPane* pane = WatchPane();
    if (!pane) return 0;
    // Loading adds to what the list holds, and a refused input returns below without clearing the
    // rows read before its damage. Emptying the list here keeps one input's rows out of the next
    // one's count.
    ListObjectDeleteItem(pane->listObject, -1);
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const int32_t status = LoadExplorerRows(pane, input.handle);
    // Checked before the input is disposed: loading only reads the handle and must neither resize
    // nor free it.
    FuzzCheck(TbxGetHandleSize(input.handle) == int32_t(size), "the stored rows are left as they were");
    DisposeFuzzInput(&input);
    const int32_t rows = RowCount(pane);
    if (status != 0) return 0;
    // Accepted: what the pane stores reads back as the same rows and stores
    // the same bytes again.
    Handle stored = StoreExplorerRows(pane, false);
    FuzzCheck(stored != 0, "accepted rows store");
    // The reload has to start from an empty list, or the counts could not match: two accepted rows
    // would be counted as four.
    ListObjectDeleteItem(pane->listObject, -1);
    FuzzCheck(LoadExplorerRows(pane, stored) == 0, "stored rows read back");
    FuzzCheck(RowCount(pane) == rows, "the same rows come back");
    Handle again = StoreExplorerRows(pane, false);
    // The order matters: a null handle is ruled out first, then unequal sizes, so the comparison
    // stays inside both blocks.
    FuzzCheck(again && TbxGetHandleSize(again) == TbxGetHandleSize(stored) &&
                  std::memcmp(TbxDeref(again), TbxDeref(stored), size_t(TbxGetHandleSize(stored))) == 0,
              "stored rows store back the same bytes");
    TbxDisposeHandle(stored);
    if (again) TbxDisposeHandle(again);
    ListObjectDeleteItem(pane->listObject, -1);
    return 1;
}

namespace {
// The text of a row (its first column).
std::vector<uint8_t> RowText(ExplorerListPane* pane, int32_t row) {
    uint8_t text[256];
    ListItemData data{};
    // The length goes in as the room in the buffer and comes back as the length of the text. The
    // clamp below keeps the copy inside the buffer: -1 would give no bytes and 300 would give 255.
    data.textLength = 255;
    data.text = text;
    if (!ListObjectGetItemData(pane->listObject, row, &data)) return {};
    return std::vector<uint8_t>(text, text + std::clamp<int16_t>(data.textLength, 0, 255));
}
} // namespace

// Returns 1 when the paste added at least one row behind the kept one, otherwise 0.
int FuzzPastedWatchRows(const uint8_t* data, size_t size) {
    Prepare();
    ExplorerListPane* pane = WatchPane();
    if (!pane) return 0;
    ListObjectDeleteItem(pane->listObject, -1);
    // The row the list holds before the paste.
    static const uint8_t kKept[] = "vKept";
    // The row is added and deleted once before the handles are counted, so that whatever a first
    // expression makes and keeps is already in the count. The second add below then puts the row
    // back for the paste.
    FuzzCheck(AddExplorerExpression(pane, kKept, 5) >= 0, "an expression row is added");
    const int32_t kept = ListObjectGetRelatedItem(pane->listObject, -1, kRelFirstChild);
    const std::vector<uint8_t> keptText = RowText(pane, kept);
    ListObjectDeleteItem(pane->listObject, -1);
    const int32_t handles = TbxLiveHandleCount();
    FuzzCheck(AddExplorerExpression(pane, kKept, 5) >= 0, "an expression row is added again");
    // Another program put the bytes on the clipboard as watch rows.
    ClearScrap();
    PutScrapData(int32_t(size), kWatchScrapType, data);
    // The answer of the command is not looked at; the checks below judge the paste by what the
    // list holds afterwards.
    pane->HandleCommand(-4, 0, 0);
    const int32_t first = ListObjectGetRelatedItem(pane->listObject, -1, kRelFirstChild);
    FuzzCheck(first != -1 && RowText(pane, first) == keptText, "the row the list held stays first and the same");
    const int32_t rows = RowCount(pane);
    // The rows and the clipboard are both emptied before the count, since the earlier count was
    // taken with neither the kept row nor the pasted data present.
    ListObjectDeleteItem(pane->listObject, -1);
    ClearScrap();
    FuzzCheck(TbxLiveHandleCount() == handles, "the pasted rows owned nothing the list did not free");
    // The kept row accounts for one, so a paste that adds nothing gives 1 and answers 0, while a
    // single pasted row gives 2 and answers 1.
    return rows > 1 ? 1 : 0;
}

// Can be called when nothing was made, and again after that. The dialog goes before the window it
// was opened in and takes the pane with it, so the pane is not deleted separately.
void EndExplorerNodeFuzz() {
    if (gWatch.dialog) delete gWatch.dialog;
    if (gWatch.window) TbxDisposeWindow(gWatch.window);
    gWatch = WatchScene{};
    if (!gPrepared) return;
    gPrepared = false;
    SetTestTables({});
}

int FuzzStoredExplorerNode(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Prepare();
    const uint8_t swap = data[0] & 1;
    // Counted before the input handle exists, so after a refusal both the input and its copy must
    // be gone for the numbers to agree.
    const int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    if (!input.handle) return 0;
    Handle copy = input.handle;
    // ReadFrom disposes the handle it is given and DisposeFuzzInput releases the input's own, so
    // the reader needs a duplicate; sharing one handle would free it twice.
    if (TbxHandToHand(&copy) != noErr) {
        DisposeFuzzInput(&input);
        return 0;
    }
    DisposeFuzzInput(&input);
    std::unique_ptr<ExplorerNode> node(ReadFrom(copy, swap));
    if (!node) {
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused node owns no handle");
        return 0;
    }
    // The fuzzed bytes are never compared with this form, as the input may hold more than the node
    // reads. The first written form is the reference, and the second must equal it.
    const FuzzBytes first = Written(node.get(), swap);
    Handle again = TbxNewHandle(int32_t(first.size()));
    if (!again) return 1;
    if (!first.empty()) std::memcpy(TbxDeref(again), first.data(), first.size());
    std::unique_ptr<ExplorerNode> read(ReadFrom(again, swap));
    FuzzCheck(read != nullptr, "a written node reads back");
    FuzzCheck(read->GetKind() == node->GetKind(), "a node reads back as its type");
    FuzzCheck(Written(read.get(), swap) == first, "a node read back writes the same bytes");
    return 1;
}

int FuzzConstantList(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    int names = 0;
    ForEachConstantName(input.handle, [&](const uint8_t* name) {
        // Byte 0 is the length, and it is checked before the loop trusts it. For an entry
        // "Red:100" the name is "Red", so the loop looks at bytes 1 to 3.
        FuzzCheck(name[0] <= 31, "a constant's name fits its node");
        for (int i = 1; i <= name[0]; ++i) FuzzCheck(name[i] != ':', "a name ends before its colon");
        ++names;
    });
    DisposeFuzzInput(&input);
    return names > 0 ? 1 : 0;
}

// Returns 1 only when the strict factory gives a node; what the other two factories make is
// checked but does not count.
int FuzzNodeTokens(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Prepare();
    // Positions count from 1 and stay within 1 to 4: a first byte of 7 gives 1 + 3 = 4, which may
    // lie past the last token.
    const int32_t position = 1 + data[0] % 4;
    // A code handle: the header with the byte count, then the records.
    const size_t records = size - 1 > 30000 ? 30000 : size - 1;
    Handle code = TbxNewHandleClear(int32_t(kCodeHeaderSize + records));
    if (!code) return 0;
    if (records) std::memcpy(TbxDeref(code) + kCodeHeaderSize, data + 1, records);
    SetCodeByteCount(code, int32_t(records));
    // The full factory first: what the text of an expression builds once
    // (the command names) is made before the handles are counted.
    Handle fullCopy = code;
    if (TbxHandToHand(&fullCopy) == noErr) {
        // The copy belongs to the factory from here on, so nothing in this function disposes it.
        // Tokens that are no plain reference still give a node, an expression.
        ExplorerNode* node = MakeExplorerNodeFromTokens(0, fullCopy);
        FuzzCheck(node != nullptr, "tokens always give a node");
        delete node;
    }
    const int32_t handles = TbxLiveHandleCount();
    // Starts at a value no count can have, so a factory that returns without setting it is
    // noticed.
    int32_t count = -1;
    ExplorerNode* group = MakeExplorerNodesFromTokens(0, code, position, &count);
    FuzzCheck(count >= 0, "the count is set");
    delete group;
    FuzzCheck(TbxLiveHandleCount() == handles, "the tokens stay the caller's and nothing is kept");

    Handle strictCopy = code;
    if (TbxHandToHand(&strictCopy) != noErr) {
        TbxDisposeHandle(code);
        return 0;
    }
    ExplorerNode* strict = MakeReferenceNodeFromTokens(0, strictCopy);
    FuzzCheck(!strict || strict->GetKind() != 10, "the strict entry never answers an expression");
    const int accepted = strict ? 1 : 0;
    delete strict;
    FuzzCheck(TbxLiveHandleCount() == handles, "the strict entry disposes the tokens it takes");
    // Disposed only after the last count, because the code handle already existed when the handles
    // were first counted.
    TbxDisposeHandle(code);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
    // The targets' dialog, window and tables go first, while the object heap and handle manager
    // they were made with are still in place.
    std::atexit([] {
        EndExplorerNodeFuzz();
        ResetFoundationGlobals();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
#ifdef QZ_FUZZ_WATCH_LIST
    // watch_list_fuzz: the watch list's stored rows and its clipboard data.
    return data[0] % 2 ? FuzzPastedWatchRows(data + 1, size - 1) : FuzzWatchRows(data + 1, size - 1);
#endif
    // The chooser byte is dropped before the call, so a target with a leading byte of its own
    // finds it second in the input: 4, 1 runs the stored node reader with swap 1.
    switch (data[0] % 4) {
    case 0: return FuzzStoredExplorerNode(data + 1, size - 1);
    case 1: return FuzzConstantList(data + 1, size - 1);
    case 2: return FuzzWatchRows(data + 1, size - 1);
    default: return FuzzNodeTokens(data + 1, size - 1);
    }
}
#endif
