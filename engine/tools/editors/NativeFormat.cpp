// The engine's own import/export document: a header of column names and
// types (most significant byte first), then per record a 32-bit length and
// every column's value serialised whole, in the byte order the header names.
#include "engine/tools/editors/ImportExportFormats.h"

#include "engine/core/memory/SerialisedValues.h"
#include "framework/foundation/Stream.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr uint32_t kNativeMark = 0x515A4945; // 'QZIE'
constexpr uint32_t kNativeFormatWord = 0x00010001;
// The record count follows three 4-byte words and two single bytes in the header, 3 × 4 + 2 = 14.
// WriteHeader lays those bytes out by hand, so the two must change together.
constexpr int32_t kCountOffset = 14;

// Stores the low `bytes` bytes of x, highest first, and drops the bits above them: 0x0102 with 2
// bytes becomes 01 02.
void PutBig(uint8_t* at, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(x >> (8 * (bytes - 1 - i)));
}

// Nothing is sign-extended: FF FF read as 2 bytes gives 65535, so a caller that needs a signed
// number casts to the narrower signed type.
uint32_t GetBig(const uint8_t* at, int bytes) {
    uint32_t x = 0;
    for (int i = 0; i < bytes; ++i) x = x << 8 | at[i];
    return x;
}

// Block start 0x7FFFFFFF means no block, and the record number is used as it is. Otherwise
// elements count from the block's start: record 120 in a block starting at 100 is element 20.
int32_t ElementOf(const ImportExportFormat* handler) {
    return handler->blockStart == 0x7FFFFFFF ? handler->currentRecord : handler->currentRecord - handler->blockStart;
}

} // namespace

int32_t NativeFormat::ReadRecordLength() {
    uint8_t word[4];
    int32_t length = ReadRawBytes(word, 4) == 4 ? int32_t(GetBig(word, 4)) : -1;
    int32_t left = (inputStream ? inputStream->GetLength() : 0) - InputPosition();
    // A length below 0 or beyond the bytes there are ends the import as the
    // end of the document does: nothing is allocated for it.
    if (length < 0 || length > left) {
        // Lowering the count to the current record makes the next ReadRecord stop at its first
        // test.
        recordCount = currentRecord;
        return -1;
    }
    return length;
}

int32_t NativeFormat::Probe() {
    blockStart = 0x7FFFFFFF;
    currentRecord = 0;
    SeekInput(0);
    uint8_t header[12];
    // The word at bytes 4 to 7 is read but not compared. A match leaves the input at byte 12, a
    // mismatch rewinds it to 0.
    if (ReadRawBytes(header, 12) == 12 && GetBig(header, 4) == kNativeMark && GetBig(header + 8, 4) == kNativeFormatWord)
        return 0;
    SeekInput(0);
    return -1;
}

int32_t NativeFormat::ReadHeader() {
    blockStart = 0x7FFFFFFF;
    currentRecord = 0;
    SeekInput(12);
    uint8_t head[8];
    if (ReadRawBytes(head, 8) != 8) return kEndOfDocument;
    valueByteOrder = head[0] == 0 ? 1 : 0;
    recordCount = int32_t(GetBig(head + 2, 4));
    // The int16_t cast turns a count above 32767 negative, and then no column is read.
    int32_t columns = int16_t(GetBig(head + 6, 2));
    ExportColumn* last = nullptr;
    for (int32_t i = 0; i < columns; ++i) {
        uint8_t name[256];
        uint8_t type[2];
        // The length byte is at most 255, so it and the name fit the 256 bytes. A short read ends
        // the list and keeps the columns already added.
        if (!ReadRawByte(&name[0]) || ReadRawBytes(name + 1, name[0]) != name[0] || ReadRawBytes(type, 2) != 2) break;
        last = settings->AppendImportColumn(uint8_t(GetBig(type, 2)), name, 0, last);
    }
    dataStart = InputPosition();
    return 0;
}

int32_t NativeFormat::ReadRecord() {
    if (currentRecord == recordCount) return kEndOfDocument;
    int32_t length = ReadRecordLength();
    if (length < 0) return kEndOfDocument;
    Handle block = TbxNewHandle(length);
    if (!block) {
        recordCount = currentRecord;
        return kEndOfDocument;
    }
    if (length > 0) ReadRawBytes(TbxDeref(block), length);
    GrowableBuffer buffer;
    InitBufferForReading(&buffer, valueByteOrder, block, 0);
    // Taken before CountRecord, while currentRecord still stands for the record being stored.
    int32_t element = ElementOf(this);
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        TypedValue value;
        // A value that cannot be read leaves this record's later columns unstored; the next record
        // is still found, because the input already stands past the whole block.
        if (ReadValueFromBuffer(&buffer, &value) != 0) break;
        c->StoreValue(&value, element);
        DisposeValue(&value);
    }
    TbxDisposeHandle(block);
    CountRecord(false);
    // The call that stores the last record already answers end of document, so that answer does
    // not mean nothing was stored.
    return currentRecord == recordCount ? kEndOfDocument : 0;
}

int32_t NativeFormat::SkipRecord() {
    int32_t length = ReadRecordLength();
    if (length < 0) return kEndOfDocument;
    SeekInput(InputPosition() + length);
    CountRecord(false);
    return 0;
}

bool NativeFormat::WriteHeader() {
    if (!outputStream) return false;
    outputStream->SetByteOrder(kMsbFirst, -3);
    uint8_t head[20];
    PutBig(head, kNativeMark, 4);
    PutBig(head + 4, kImportExportVersion, 4);
    PutBig(head + 8, kNativeFormatWord, 4);
    head[12] = 1;
    head[13] = 0;
    PutBig(head + 14, uint32_t(recordCount), 4);
    // Zero holds the place of the column count until the columns have been counted.
    PutBig(head + 18, 0, 2);
    WriteRawBytes(head, 20);
    int32_t countPosition = 18;
    uint16_t columns = 0;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        uint8_t title[256];
        c->Title(title, false, false);
        WriteRawBytes(title, 1 + title[0]);
        uint8_t type[2];
        PutBig(type, c->valueType, 2);
        WriteRawBytes(type, 2);
        ++columns;
    }
    // The column count is known once the columns are written.
    int32_t end = outputStream->GetPosition();
    uint8_t count[2];
    PutBig(count, columns, 2);
    outputStream->SetPosition(countPosition);
    outputStream->WriteBytes(count, 2);
    // Without this return to the end, the first record would overwrite the column list.
    outputStream->SetPosition(end);
    recordsWritten = 0;
    return true;
}

bool NativeFormat::WriteRecord(int32_t element) {
    if (!outputStream) return false;
    // The length goes out before the values, so the record is serialised in memory first to learn
    // its size.
    GrowableBuffer buffer;
    InitBuffer(&buffer, valueByteOrder, 1);
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        TypedValue value;
        c->ElementAsValue(element, &value);
        WriteValueToBuffer(&buffer, &value);
        DisposeValue(&value);
    }
    int32_t length = GetBufferLength(&buffer);
    uint8_t word[4];
    PutBig(word, uint32_t(length), 4);
    WriteRawBytes(word, 4);
    if (length > 0) WriteRawBytes(LockBufferData(&buffer), length);
    FreeBuffer(&buffer);
    ++recordsWritten;
    return true;
}

// Relies on WriteHeader having reset recordsWritten and on WriteRecord counting up: with 10
// declared and 7 written, bytes 14 to 17 become 00 00 00 07.
bool NativeFormat::WriteTrailer() {
    // No bytes follow the records; the header gets the true count when
    // fewer records were written than it declared.
    if (outputStream && recordsWritten != recordCount) {
        int32_t end = outputStream->GetPosition();
        uint8_t count[4];
        PutBig(count, uint32_t(recordsWritten), 4);
        outputStream->SetPosition(kCountOffset);
        outputStream->WriteBytes(count, 4);
        outputStream->SetPosition(end);
    }
    return true;
}
