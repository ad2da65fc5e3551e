// A handle array of object addresses (pointer-size elements). With the owns
// flag the array deletes its objects when they leave it; with the
// with-class-ids flag its archive writes each object's class id before the
// object, so reading can make an object of the right class (CreateItem).
//
// Archive: the 32-bit value -v (v the archive version, 1 by default; the
// negative value marks a versioned pointer list), the 32-bit count, then per
// object its 32-bit class id (with class ids) and the object's own data.
#pragma once

#include "engine/util/memory/HandleArray.h"

class PointerArray : public HandleArray {
public:
    PointerArray(int16_t growStep, uint8_t owns, uint8_t withClassIds)
        : HandleArray(sizeof(PersistentObject*), growStep, 0), owns(owns),
          withClassIds(withClassIds) {}
    ~PointerArray() override;

    // -1 for an archive without a version marker or with a version that
    // GetArchiveVersion refuses, -108 when an object cannot be made or kept,
    // else the first stream or object error; the array is then empty.
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    // An index outside the array is ignored.
    void DeleteAt(int32_t index) override;
    void RemoveRange(int32_t index, int32_t n) override;
    void Clear() override;

    // An empty object for a class id; the default makes none.
    virtual PersistentObject* CreateItem(int32_t classId);
    virtual int32_t ItemClassId(PersistentObject* object);
    virtual void DisposeItem(int32_t index, PersistentObject* object);
    // Writing: *version receives the version to write (1). Reading: called
    // with the version read; false refuses it.
    virtual bool GetArchiveVersion(int32_t* version);

    PersistentObject** ItemAt(int32_t index);
    void DisposeAllItems();

    uint8_t owns;
    uint8_t withClassIds;
};
