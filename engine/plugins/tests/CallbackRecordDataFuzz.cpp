// Serialised record data through the entry. A refused request leaves the
// current record, the saved record and the record count as they were; an
// accepted one reads back through 26 as data that, given again, reads back
// the same.
#include "engine/plugins/tests/CallbackRecordDataFuzz.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/TableContext.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kTable = 1;

EngineCallbackBlock NewBlock() {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    block.tableNumber = kTable;
    return block;
}

// The current record as 26 gives it (empty when there is none).
std::vector<uint8_t> CurrentData() {
    EngineCallbackBlock block = NewBlock();
    PluginCallback(26, &block);
    Handle h = block.handle.GetHandle();
    if (!h) return {};
    std::vector<uint8_t> bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

// Record 0 as saved.
std::vector<uint8_t> SavedData() {
    LoadCurrentRecord(0, kTable, 0, 0);
    std::vector<uint8_t> bytes = CurrentData();
    UnloadCurrentRecord(kTable);
    return bytes;
}

int16_t Send(int16_t selector, const uint8_t* data, size_t size) {
    Handle h = TbxNewHandle(int32_t(size));
    if (!h) return -108;
    std::memcpy(TbxDeref(h), data, size);
    EngineCallbackBlock block = NewBlock();
    block.handle.SetHandle(h);
    uint8_t command[24] = {};
    if (selector == 106) {
        // Kind 3: record 0 of the table takes the data and is saved.
        command[8] = 3;
        const int16_t table = kTable;
        const int32_t length = int32_t(size);
        std::memcpy(command + 18, &table, 2);
        std::memcpy(command + 20, &length, 4);
        block.long1.SetPointer(command);
    }
    PluginCallback(selector, &block);
    TbxDisposeHandle(h);
    return block.result;
}

} // namespace

int CallbackRecordDataFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int16_t selector = data[0] & 1 ? 106 : 27;
    ++data;
    --size;
    const int32_t records = TableRecordCount(kTable);
    const std::vector<uint8_t> saved = SavedData();
    std::vector<uint8_t> current;
    if (selector == 27) {
        LoadCurrentRecord(0, kTable, 0, 0);
        current = CurrentData();
    }
    const int32_t currentNumber = GetTableContext(kTable)->recordNumber;
    const int16_t result = Send(selector, data, size);
    FuzzCheck(TableRecordCount(kTable) == records, "no record is added or removed");
    if (result != 0) {
        if (selector == 27) {
            FuzzCheck(GetTableContext(kTable)->recordNumber == currentNumber, "a refused record keeps the current one");
            FuzzCheck(CurrentData() == current, "a refused record leaves the current one as it was");
        }
        UnloadCurrentRecord(kTable);
        FuzzCheck(SavedData() == saved, "a refused record leaves the saved one as it was");
        return 0;
    }
    // Accepted: what reads back, given again, reads back the same.
    if (selector == 106) LoadCurrentRecord(0, kTable, 0, 0);
    const std::vector<uint8_t> first = CurrentData();
    FuzzCheck(!first.empty(), "an accepted record reads back");
    FuzzCheck(Send(27, first.data(), first.size()) == 0, "what reads back is accepted again");
    FuzzCheck(CurrentData() == first, "and reads back the same");
    UnloadCurrentRecord(kTable);
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CallbackRecordDataFuzzInput(data, size);
    return 0;
}
#endif
