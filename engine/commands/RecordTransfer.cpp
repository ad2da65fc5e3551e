/*
 * Copies bytes received from a peer into a temporary handle and runs the stored-record reader over
 * it as a stream. The handle lives only for that read, and a buffer left by a failed read is
 * freed, so the caller gets a complete record or null.
 */
#include "engine/commands/RecordTransfer.h"

#include "engine/db/Records.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

Handle RecordFromReceivedBytes(std::vector<uint8_t>* data, Handle definition, int16_t table, int32_t record) {
    int32_t size = int32_t(data->size());
    if (size >= 2) {
        uint16_t first;
        std::memcpy(&first, data->data(), 2);
        // A record-present word of 1 written by a machine of the other order.
        if (first == 256) FlipRecordByteOrder(data->data(), size, 0);
    }
    Handle block = TbxNewHandle(size);
    if (!block) return 0;
    if (size) std::memcpy(TbxDeref(block), data->data(), size_t(size));
    RecordStream stream{block, size, 0};
    Handle buffer = 0;
    OSErr err = ReadRecordFromStream(definition, &buffer, record, table, 0, &stream);
    TbxDisposeHandle(block);
    if (err != noErr && buffer) {
        FreeRecordBuffer(definition, buffer);
        buffer = 0;
    }
    return buffer;
}
