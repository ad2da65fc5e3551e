// FieldStream: a stream over the text, picture or BLOB data of a field of
// the current record, exchanged with the engine through the host bridge.
//
// Reading asks the engine for the field's data as a toolbox handle; writing
// fills a new toolbox handle and, at the writing close, hands it to the
// engine as the field's value (the engine then owns it; when it refuses, the
// stream disposes of it and answers 212). Field types with data: 2 text,
// 3 picture, 30 BLOB; any other gives 208 at open.
//
// Fields: the handle, position, length, capacity, table number, field number,
// alternate-table-list flag, writing flag.
#pragma once

#include "framework/foundation/Stream.h"

class FieldStream : public Stream {
public:
    FieldStream(int16_t table, int16_t field, bool alternate);
    // Unlocks and disposes of a handle still held.
    ~FieldStream() override;

    int32_t OpenForReading() override;
    int32_t OpenForWriting() override;
    int32_t Close() override;
    int32_t CloseAfterWriting(bool truncate) override;
    int32_t Write(const void* data, int32_t n) override;
    int32_t Read(void* buffer, int32_t* n) override;
    int32_t GetLength() override { return length_; }
    int32_t GetPosition() override;
    int32_t SetLength(int32_t n) override;
    int32_t SetPosition(int32_t position) override;

    // The bridge's side: the data handle the engine gives, and what it takes.
    void AttachData(Handle handle);
    Handle GetDataHandle() const { return handle_; }
    int16_t GetTable() const { return table_; }
    int16_t GetField() const { return field_; }
    bool IsAlternate() const { return alternate_; }

protected:
    int32_t FindValue(const void* value, int32_t size) override;

private:
    static bool HasData(int16_t type) { return type == 2 || type == 3 || type == 30; }
    void Lock();
    void Unlock();
    void Release(bool dispose);

    Handle handle_ = 0;
    uint8_t* data_ = nullptr;
    int32_t position_ = 0;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    int16_t table_;
    int16_t field_;
    bool alternate_;
    bool writing_ = false;
};
