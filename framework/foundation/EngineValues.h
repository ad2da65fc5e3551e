// The value classes of engine data that has no ordinary framework kind.
//
// NamedVariableValue (type code 13, engine value type 23) holds a pointer to
// an engine variable or field: the engine's 38-byte variable pointer record
// (36 bytes and a 16-bit value), copied without looking inside. The other
// constructors keep three 16-bit values in the same place instead: a kind
// mark, a first and a second value.
//
// BlobValue (type code 9, engine value type 30) holds a copy of a block of
// bytes in a handle of the handle manager.
//
// Neither is a plain value (IsValue answers false), neither compares
// (kNotComparable), and neither has a stream form: written under 'VVAL'
// they answer -2 and write nothing, and the tagged reader makes no object
// for their codes.
#pragma once

#include "framework/foundation/DataObject.h"

class StringObject;

class NamedVariableValue final : public DataValue {
public:
    static constexpr int32_t kRecordSize = 38;

    // Zero-filled.
    NamedVariableValue();
    NamedVariableValue(const NamedVariableValue& other);
    // Resolves the pointer at once: the name (length-prefixed, Macintosh
    // set), an element index (below 0: none) and a scope (2 interprocess).
    NamedVariableValue(const uint8_t* name, int16_t index, int16_t scope);
    NamedVariableValue(StringObject* name, int16_t index, int16_t scope);
    // The values with the kind mark 0.
    explicit NamedVariableValue(int16_t first);
    NamedVariableValue(int16_t first, int16_t second);

    DataObject* Clone() override { return new NamedVariableValue(*this); }
    bool IsValue() override { return false; }
    int32_t GetTypeCode() override { return kNamedVariableType; }
    int32_t Compare(DataObject*, int32_t, int32_t) override { return kNotComparable; }

    // 1 with the kind mark set; otherwise 3 with both values, 2 with the
    // first only, 0 without.
    int32_t GetKind() const;
    // A new 38-byte toolbox handle holding the record (null without memory):
    // the payload of an engine value record of type 23.
    Handle GetPointerHandle() const;
    const uint8_t* GetRecord() const { return record_; }

private:
    void Resolve(const uint8_t* name, int16_t index, int16_t scope);
    int16_t Word(int32_t n) const;

    uint8_t record_[kRecordSize] = {};
};

class BlobValue final : public DataValue {
public:
    BlobValue();
    // A new handle of the size filled with the bytes; without memory the
    // value has no handle (and keeps the size asked).
    BlobValue(const void* address, int32_t size);
    BlobValue(const BlobValue&) = delete;
    BlobValue& operator=(const BlobValue&) = delete;
    // Unlocks and disposes of the handle.
    ~BlobValue() override;

    // A copy of the bytes; an empty blob without a handle.
    DataObject* Clone() override;
    bool IsValue() override { return false; }
    int32_t GetTypeCode() override { return kBlobType; }
    int32_t Compare(DataObject*, int32_t, int32_t) override { return kNotComparable; }

    int32_t GetSize() const { return size_; }
    Handle GetHandle() const { return data_; }
    // The locked bytes; null without a handle.
    void* LockData();
    void UnlockData();

private:
    Handle data_ = 0;
    int32_t size_ = 0;
};
