// DropTarget: what a pane takes in a drop, or what a drag offers, by data
// kinds. Its one field is the description block that the engine's form
// areas exchange with the framework, so the block's layout is fixed:
//
//   0 version (2, value 1)       2 inset left   6 inset top
//  10 inset right  14 inset bottom (4 each, signed)
//  18 actions word (4)          22 capacity (2)  24 count (2)
//  26 entries, 70 bytes each: offer flag (1), accept flag (1), name length
//     (2, at most 32), name (64, UTF-16), unused (2)
//
// all in native byte order. An entry lives while one of its flags is set;
// entry indexes count from 1, 0 meaning absent.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstddef>
#include <cstdint>

class ObjectArray;
class StringObject;

enum : int32_t {
    kDropHeaderSize = 26,
    kDropEntrySize = 70,
    kDropNameChars = 32,
};

class DropTarget : public RootObject {
public:
    // A cleared block with room for one entry.
    DropTarget();
    DropTarget(const DropTarget& other);
    // Takes the block (from the handle manager's pointer blocks) when adopt
    // is set, else copies it.
    DropTarget(void* block, bool adopt);
    DropTarget& operator=(const DropTarget&) = delete;
    ~DropTarget() override;

    virtual bool ExtraTest() { return false; }

    // Frees the current block and copies block.
    void SetDescription(const void* block);
    // A block that comes from outside (the engine) with its byte count: it is
    // taken only when its entries lie inside the bytes and its count is within
    // its capacity; names claiming more than 32 characters keep 32. False,
    // with nothing changed, for a refused block.
    bool SetDescriptionFromBytes(const void* bytes, size_t size);
    const uint8_t* GetEntries() const { return block_; }
    // The bytes a copy of the description takes: header and entries in use.
    int32_t GetDescriptionSize() const;

    void GetInsets(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    void SetInsets(int32_t left, int32_t top, int32_t right, int32_t bottom);

    int32_t GetFlags() const;
    void SetFlags(int32_t value);
    void AddFlags(int32_t bits) { SetFlags(GetFlags() | bits); }
    void ClearFlags() { SetFlags(0); }
    bool HasFlags(int32_t bits) const { return (GetFlags() & bits) != 0; }

    // Ors the flags into an existing kind or appends it; false only when the
    // block cannot grow.
    bool AddKind(bool offer, bool accept, StringObject* name);
    // Clears the flags whose argument is set; an entry left with none goes.
    // 0 when the kind is absent.
    int32_t RemoveKind(bool offer, bool accept, StringObject* name);
    // The entry's index, 0 when absent.
    int32_t FindKind(StringObject* name) const;
    bool IsOffered(StringObject* name) const;
    bool IsAccepted(StringObject* name) const;
    bool IsEmpty() const { return GetCount() == 0; }
    int32_t CountEntries(bool offered, bool accepted) const;
    // Empties array and appends a new string per selected entry's name.
    void GetKinds(bool offered, bool accepted, ObjectArray* array) const;
    bool AddKinds(bool offer, bool accept, ObjectArray* array);
    void ClearOfferFlags() { ClearFlagAt(0); }
    void ClearAcceptFlags() { ClearFlagAt(1); }
    void RemoveEntryAt(int32_t index);
    bool EnsureCapacity(int32_t n);
    // Some accepted kind of this target is offered by the drag, and the
    // actions meet the target's.
    bool AcceptsDrag(const DropTarget* drag, int32_t actions) const;

    int32_t GetCapacity() const;
    int32_t GetCount() const;
    // The name of entry index (1-based) into name; false when there is none.
    bool GetKindName(int32_t index, StringObject* name) const;
    bool GetEntryFlags(int32_t index, bool* offer, bool* accept) const;

private:
    uint8_t* EntryAt(int32_t index) const;
    void SetCount(int32_t count);
    void ClearFlagAt(int32_t which);
    // A block of 26 + 70 * count bytes holding the header and entries in use,
    // capacity set to count; null when the allocation fails.
    static uint8_t* CopyDescription(const uint8_t* block);

    uint8_t* block_ = nullptr;
};
