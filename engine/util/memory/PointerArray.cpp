/*
 * Keeps object addresses in a handle array, deletes the objects when the array owns them, and
 * archives them as a list. Each removing method disposes of the objects first and then lets
 * HandleArray drop the addresses. WriteData and ReadData must keep the same order of fields, and
 * derived classes supply the object types through CreateItem and ItemClassId.
 */
#include "engine/util/memory/PointerArray.h"

#include "engine/util/memory/ByteStream.h"

#include <cstdint>

PointerArray::~PointerArray() {
    // In a destructor, virtual calls reach this class's DisposeItem, so a derived class with its
    // own version must dispose of its items in its own destructor.
    if (owns) DisposeAllItems();
}

PersistentObject** PointerArray::ItemAt(int32_t index) {
    return reinterpret_cast<PersistentObject**>(GetElements()) + index;
}

// Doesn't look at owns; callers decide. The entries become null but stay counted, so a second pass
// only deletes null.
void PointerArray::DisposeAllItems() {
    for (int32_t i = count - 1; i >= 0; --i) {
        DisposeItem(i, *ItemAt(i));
        *ItemAt(i) = nullptr;
    }
}

void PointerArray::DeleteAt(int32_t index) {
    if (index < 0 || index >= count) return;
    if (owns) DisposeItem(index, *ItemAt(index));
    HandleArray::DeleteAt(index);
}

void PointerArray::RemoveRange(int32_t index, int32_t n) {
    if (owns && index >= 0 && index < count) {
        int32_t last = index + n - 1;
        // With 5 items, index 3 and n = 10, last becomes 4, and items 4 and 3 are disposed of.
        if (last > count - 1) last = count - 1;
        for (int32_t i = last; i >= index; --i)
            DisposeItem(i, *ItemAt(i));
    }
    HandleArray::RemoveRange(index, n);
}

void PointerArray::Clear() {
    if (owns) DisposeAllItems();
    HandleArray::Clear();
}

// With this default, reading an archive that holds objects ends in memFullErr, so a class that
// reads must override it.
PersistentObject* PointerArray::CreateItem(int32_t) {
    return nullptr;
}

int32_t PointerArray::ItemClassId(PersistentObject*) {
    return 0;
}

void PointerArray::DisposeItem(int32_t, PersistentObject* object) {
    delete object;
}

bool PointerArray::GetArchiveVersion(int32_t* version) {
    *version = 1;
    return true;
}

int32_t PointerArray::WriteData(ByteStream& stream) {
    int32_t version;
    GetArchiveVersion(&version);
    // Version 1 is written as -1. ReadData accepts only negative markers, so versions must be
    // positive.
    int32_t marker = -version;
    int32_t status = stream.WriteLong(&marker);
    int32_t n = GetCount();
    if (status == 0) status = stream.WriteLong(&n);
    for (int32_t i = 0; i < n && status == 0; ++i) {
        PersistentObject* object = *ItemAt(i);
        if (withClassIds) {
            int32_t id = ItemClassId(object);
            status = stream.WriteLong(&id);
        }
        if (status == 0) status = object->WriteData(stream);
    }
    return status;
}

int32_t PointerArray::ReadData(ByteStream& stream, int32_t context) {
    Clear();
    int32_t marker;
    int32_t status = stream.ReadLong(&marker);
    if (status != 0) return status;
    int32_t version = -marker;
    if (marker >= 0 || !GetArchiveVersion(&version)) return -1;
    int32_t n;
    status = stream.ReadLong(&n);
    // The count comes from the archive: room is reserved only for a count the
    // block can hold and the stream's bytes can fill (every object takes one
    // at least); a larger one fails at the first object that runs out.
    if (status == 0 && n > 0 && n < INT32_MAX / elementSize && n <= stream.BytesLeft()) EnsureRoom(n, 0);
    for (int32_t i = 0; i < n && status == 0; ++i) {
        int32_t classId = 0;
        if (withClassIds) status = stream.ReadLong(&classId);
        if (status != 0) break;
        PersistentObject* object = CreateItem(classId);
        if (!object) {
            status = memFullErr;
            break;
        }
        status = object->ReadData(stream, context);
        // Once Add succeeds the array holds the object; until then it belongs to this loop, which
        // deletes it on failure.
        if (status == 0 && Add(&object) < 0) status = memFullErr;
        if (status != 0) delete object;
    }
    if (status != 0) {
        // Runs even when the array doesn't own its objects, because these were created here and
        // nobody else has been given them. The base Clear then avoids a second disposal pass.
        DisposeAllItems();
        HandleArray::Clear();
    }
    return status;
}
