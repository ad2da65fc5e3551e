// Fuzz target for the callback entry's parameter blocks. The input gives a
// selector (0 to 600), the bytes of a block and, for each slot that may hold
// a handle, what it holds: 0, a live handle, a disposed (stale) one, a
// foreign number, or the address of a scratch area (for the requests that
// take addresses). Requests that would run code from an address, end the
// process or the engine, or reach outside the test's folder are not sent.
// Beyond not crashing:
// - `result` is one of the codes the requests answer;
// - a refused request (result not 0) leaves the process's variables, the
//   current record and selection of the table, the named sets, the
//   resources of the scratch file and the number of live handles as they
//   were.
#include "engine/plugins/tests/CallbackBlockFuzz.h"

#include "engine/db/NamedSets.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/tools/reports/Reports.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

CallbackFuzzWorld gWorld;

// Requests never sent: they run code at an address the block gives, end the
// process or the engine, wait on other processes, or change global patches
// and files outside the test.
bool Excluded(int16_t selector) {
    static const std::set<int16_t> excluded{85,  86,  87,  88,  89,  92,  97,  122, 123, 133, 136, 138, 139,
                                            142, 143, 144, 147, 148, 152, 158, 165, 181, 264, 342, 343, 346, 348, 361,
                                            418, 421,
                                            // A dialog's event handler and a saved state that is freed.
                                            216, 358,
                                            // The print job is waited for and kept; record streams
                                            // open transactions (their own campaign sends the data).
                                            104, 105, 106, 120,
                                            // The hot links have a campaign of their own.
                                            52, 53, 54, 55, 58, 59, 62, 63, 78,
                                            // Hooks and routines at addresses, windows of an
                                            // address, the web server, external windows,
                                            // the About box and the network components.
                                            161, 168, 170, 171, 172, 173, 220, 300, 304, 379, 380,
                                            408, 437, 67, 68,
                                            // Object methods and watch routines are run.
                                            65};
    return excluded.count(selector) != 0;
}

// The slots a request reads as the address of the caller's memory (bit n:
// slot n of the order handle, long1, long2, long3, long4, longValue).
uint8_t AddressSlots(int16_t selector) {
    switch (selector) {
    case 19: case 20: case 125: case 126: case 514: return 1;
    case 31: case 84: return 2;
    case 60: return 2 | 4;
    case 94: return 4;
    case 424: return 8 | 16;
    // The engine dialogs' typed values, events, words, rectangles, type
    // lists and picture ids.
    case 205: case 206: case 247: return 1;
    case 262: case 360: case 410: case 401: case 438: return 2;
    case 115: return 8;
    // A tip's rectangle; a modeless dialog's event; the request dialog's
    // message, default text, entry buffer and button titles.
    case 305: return 2;
    case 385: return 8;
    case 407: return 2 | 4 | 8 | 16;
    case 222: case 225: case 235: case 393: return 4;
    default: return 0;
    }
}

// The codes requests answer.
bool KnownResult(int16_t result) {
    static const std::set<int16_t> known{0,     -1,    1,     2,     3,     4,     52,    -2,   -3,   -4,
                                         -5,    -6,    -7,    -48,   -50,   -108,  -109,  4001, 4002, 4003,
                                         4004,  -9000, -9946, -9959, -9962, -9977, -9996, -10502, -43};
    return known.count(result) != 0 || (result <= -9900 && result >= -10600) || (result >= 1 && result <= 300);
}

// What a refused request must leave alone.
struct Snapshot {
    int16_t variables;
    int32_t record, count, position;
    bool setExists;
    int16_t resources;
    int32_t handles;
};

Snapshot Take() {
    Handle* table = nullptr;
    int16_t* count = nullptr;
    GetProcessVariableTable(&table, &count);
    const TableContext* context = GetTableContext(1);
    const int16_t previous = CurrentResourceFile();
    UseResourceFile(gWorld.resourceFile);
    int16_t resources = CountResourcesOfType(gWorld.resourceType);
    UseResourceFile(previous);
    return Snapshot{count ? *count : int16_t(0),
                    context ? context->recordNumber : -2,
                    context ? context->count : -2,
                    context ? context->position : -2,
                    FindNamedSet(gWorld.setName) != 0,
                    resources,
                    TbxLiveHandleCount()};
}

bool Same(const Snapshot& a, const Snapshot& b) {
    return a.variables == b.variables && a.record == b.record && a.count == b.count && a.position == b.position &&
           a.setExists == b.setExists && a.resources == b.resources && a.handles == b.handles;
}

// Disposed through the entry, so that what the dialog's requests made goes with it.
void DisposeDialog(DialogContext* dialog) {
    if (!dialog) return;
    alignas(8) uint8_t bytes[EngineBlockSizeForLines(0)] = {};
    auto* block = reinterpret_cast<EngineCallbackBlock*>(bytes);
    block->long1.SetPointer(dialog);
    PluginCallback(336, block);
}

} // namespace

void SetCallbackFuzzWorld(const CallbackFuzzWorld& world) { gWorld = world; }

int CallbackBlockFuzzInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int16_t selector = int16_t((data[0] | data[1] << 8) % 601);
    if (Excluded(selector)) return 0;
    uint8_t bytes[EngineBlockSizeForLines(4)];
    std::memset(bytes, 0, sizeof bytes);
    const size_t taken = std::min(size - 3, sizeof bytes);
    std::memcpy(bytes, data + 3, taken);
    auto* block = reinterpret_cast<EngineCallbackBlock*>(bytes);
    // Line counts stay within the lines the block has.
    block->lineCount = int16_t(block->lineCount % 5);

    // What each slot holds, two bits per slot from the third byte (and the
    // same choice for the text handle).
    static uint8_t scratch[4096];
    std::memset(scratch, 0, sizeof scratch);
    Handle live = TbxNewHandleClear(64);
    Handle stale = TbxNewHandle(8);
    TbxDisposeHandle(stale);
    const uint8_t choice = data[2];
    EngineSlot* slots[] = {&block->handle, &block->long1, &block->long2, &block->long3, &block->long4,
                           &block->longValue};
    const uint8_t addresses = AddressSlots(selector);
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
        uint8_t kind = (choice >> (i % 4 * 2)) & 3;
        // An address slot holds an address or nothing, never a token.
        if (addresses & (1 << i) && (kind == 1 || kind == 2)) kind = 3;
        switch (kind) {
        case 0: slots[i]->Set(0); break;
        case 1: slots[i]->SetHandle(live); break;
        case 2: slots[i]->SetHandle(stale); break;
        default: slots[i]->SetPointer(scratch); break;
        }
    }
    block->textHandle = choice & 1 ? live : stale;
    // Compared texts lie within the scratch area.
    if (selector == 60) {
        block->long3.Set(block->long3.Get() % 2048);
        block->long4 = block->long4 % 2048;
    }
    // Resource requests work on the scratch file or on no file at all.
    if (block->tableNumber != 0) block->tableNumber = choice & 2 ? gWorld.resourceFile : int16_t(-7);

    // A dialog request names a live dialog context or none.
    const bool dialogRequest = EngineSelectorHandlerOf(selector) == &HandleEngineDialogSelector;
    DialogContext* dialog = nullptr;
    if (dialogRequest) {
        if (!(addresses & 2)) {
            dialog = choice & 4 ? NewDialogContext() : nullptr;
            block->long1.SetPointer(dialog);
        }
        // Picture ids are counted within the scratch area.
        if (selector == 247) block->long2.Set(int32_t(uint32_t(block->long2.Get()) % 2048));
    }
    // 425 ends the dialog in `handle`; 115 writes within the room it is given.
    if (selector == 425) {
        dialog = choice & 4 ? NewDialogContext() : nullptr;
        block->handle.SetPointer(dialog);
    }
    if (selector == 115 || selector == 424) block->long4 = block->long4 % 2048;
    // The report column commands get a document of one column whose counts
    // the input may damage; a refused command leaves its bytes as they were.
    Handle document = 0;
    int16_t columnCount = 0, breakRowCount = 0;
    std::vector<uint8_t> documentBefore, columnsBefore;
    if ((selector == 527 || selector == 530 || selector == 522) && (choice & 8)) {
        document = NewReportDocument(1);
        if (document) {
            alignas(8) uint8_t add[EngineBlockSizeForLines(0)] = {};
            auto* adding = reinterpret_cast<EngineCallbackBlock*>(add);
            adding->handle.SetHandle(document);
            adding->flagA = 1;
            adding->fieldNumber = 1;
            PluginCallback(527, adding);
            auto* record = TbxDerefAs<ReportDocument>(document);
            columnCount = record->columnCount;
            breakRowCount = record->breakRowCount;
            if (choice & 16) record->columnCount = int16_t(1 + data[2] % 4);
            if (choice & 32) record->breakRowCount = int16_t(int8_t(data[size - 1]) % 24);
            documentBefore.assign(TbxDeref(document), TbxDeref(document) + kReportRecordBytes);
            columnsBefore.assign(TbxDeref(record->columns), TbxDeref(record->columns) + TbxGetHandleSize(record->columns));
            block->handle.SetHandle(document);
        }
    }

    const int16_t previousFile = CurrentResourceFile();
    const int32_t handlesBefore = TbxLiveHandleCount();
    const Snapshot before = Take();
    PluginCallback(selector, block);
    UseResourceFile(previousFile);
    Snapshot after = Take();
    if (!KnownResult(block->result)) std::fprintf(stderr, "selector %d result %d\n", selector, block->result);
    FuzzCheck(KnownResult(block->result), "the result is one of the request codes");
    if (block->result != 0) {
        if (!Same(before, after))
            std::fprintf(stderr, "selector %d result %d: variables %d/%d record %d/%d count %d/%d position %d/%d "
                                 "set %d/%d resources %d/%d handles %d/%d\n",
                         selector, block->result, before.variables, after.variables, before.record, after.record,
                         before.count, after.count, before.position, after.position, before.setExists,
                         after.setExists, before.resources, after.resources, before.handles, after.handles);
        FuzzCheck(Same(before, after), "a refused request changes nothing");
        FuzzCheck(TbxLiveHandleCount() == handlesBefore, "a refused request keeps no handle");
    }
    if (document) {
        auto* record = TbxDerefAs<ReportDocument>(document);
        if (block->result != 0) {
            FuzzCheck(std::memcmp(TbxDeref(document), documentBefore.data(), documentBefore.size()) == 0 &&
                          TbxGetHandleSize(record->columns) == int32_t(columnsBefore.size()) &&
                          std::memcmp(TbxDeref(record->columns), columnsBefore.data(), columnsBefore.size()) == 0,
                      "a refused report command changes nothing");
            record->columnCount = columnCount;
            record->breakRowCount = breakRowCount;
        }
        // A command the document accepted kept its counts whole.
        if (selector == 522 && block->result == 0) TbxDisposeHandle(block->long1.GetHandle());
        DisposeReportDocument(document);
        block->handle.Set(0);
    }
    // New handles an accepted request gives back are the caller's to free.
    if (block->result == 0) {
        Handle given = 0;
        switch (selector) {
        case 26: case 116: case 156: case 157: case 324: case 325: case 326: given = block->handle.GetHandle(); break;
        case 82: given = block->long1.GetHandle(); break;
        case 309: case 515: if (dialog) given = block->handle.GetHandle(); break;
        case 504: case 513: given = block->handle.GetHandle(); break;
        case 526: DisposeReportDocument(block->handle.GetHandle()); break;
        case 424: if (block->long2.Get() == 0) given = block->handle.GetHandle(); break;
        case 442:
            // The method names in `handle`, their numbers in `long1`.
            TbxDisposeHandle(block->long1.GetHandle());
            given = block->handle.GetHandle();
            break;
        case 185:
            // A text-edit record, with the text it owns.
            if (Handle te = block->handle.GetHandle()) TbxTEDispose(te);
            break;
        case 438:
            // The declared array is the caller's value.
            if (auto* value = static_cast<TypedValue*>(block->long1.GetPointer())) DisposeValue(value);
            break;
        }
        if (given && given != live && TbxIsValidHandle(given)) TbxDisposeHandle(given);
    }
    // The request's dialog goes (with the handles its variables took),
    // unless the request closed it; a new one it made goes too.
    if ((dialogRequest || selector == 425) && selector != 202 && selector != 336 && selector != 359) DisposeDialog(dialog);
    if (selector == 200 && block->result == 0) DisposeDialog(static_cast<DialogContext*>(block->long1.GetPointer()));
    // An added resource keeps the handle it is given; the rest is freed.
    if (!(selector == 310 && block->result == 0) && TbxIsValidHandle(live)) TbxDisposeHandle(live);
    return block->result == 0 ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CallbackBlockFuzzInput(data, size);
    return 0;
}
#endif
