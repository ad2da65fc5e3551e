// A queue of owned objects in linked cells.
//
// Each cell is an object of its own (from the object heap) holding one object
// and the next cell. The list owns the objects: Clear and the destructor delete
// them; PopFirst hands its object to the caller.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class CellList : public RootObject {
public:
    class Cell : public RootObject {
    public:
        explicit Cell(RootObject* object) : object(object) {}
        RootObject* object;
        Cell* next = nullptr;
    };

    CellList() = default;
    ~CellList() override;
    CellList(const CellList&) = delete;
    CellList& operator=(const CellList&) = delete;

    // Links a new cell holding the object after the tail and answers it.
    Cell* Append(RootObject* object);
    // Unlinks and deletes the head cell and answers its object; null when empty.
    RootObject* PopFirst();
    // Deletes every cell and every object.
    void Clear();
    int32_t GetCount() const { return count_; }
    Cell* GetHead() const { return head_; }

private:
    Cell* head_ = nullptr;
    Cell* tail_ = nullptr;
    int32_t count_ = 0;
};
