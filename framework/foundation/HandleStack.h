// Stacks of fixed-size elements kept in one relocatable handle.
//
// The handle is made at the first push and stays locked for the stack's life,
// so pushes and pops are plain memory accesses through the kept address. It
// grows by 10 elements at a time (the new part zeroed) and never shrinks;
// RemoveAll keeps it. When the handle cannot be made or grown, the push does
// not take and the stack stays as it was.
//
// HandleStack fields, in order: handle (0 until the first push), elements (the
// locked handle's address), element size in bytes, count, capacity (elements).
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class HandleStack : public RootObject {
public:
    explicit HandleStack(int32_t elementSize);
    ~HandleStack() override;
    HandleStack(const HandleStack&) = delete;
    HandleStack& operator=(const HandleStack&) = delete;

    // Makes room for count elements; false when the handle cannot be had.
    bool Grow(int32_t count);
    bool IsEmpty() const { return count_ == 0; }
    // Count 0; the handle keeps its size.
    void RemoveAll() { count_ = 0; }
    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    Handle GetHandle() const { return handle_; }

protected:
    // The address of the slot for a new element, after count + 1; null when the
    // stack cannot grow.
    void* PushSlot();
    // The address of the top element, after count - 1; null when empty.
    void* PopSlot();

private:
    Handle handle_ = 0;
    uint8_t* elements_ = nullptr;
    int32_t elementSize_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Owns its objects: the destructor pops and deletes every one of them.
class ObjectStack : public HandleStack {
public:
    ObjectStack() : HandleStack(sizeof(RootObject*)) {}
    ~ObjectStack() override;
    void Push(RootObject* object);
    // Null on an empty stack.
    RootObject* Pop();
};

class ByteStack : public HandleStack {
public:
    ByteStack() : HandleStack(1) {}
    void Push(uint8_t value);
    uint8_t Pop();
};

// Values or pointers, pointer-sized.
class LongStack : public HandleStack {
public:
    LongStack() : HandleStack(sizeof(intptr_t)) {}
    // Answers the new count.
    int32_t Push(intptr_t value);
    intptr_t Pop();
};

class DoubleStack : public HandleStack {
public:
    DoubleStack() : HandleStack(sizeof(double)) {}
    void Push(double value);
    double Pop();
};

class ShortStack : public HandleStack {
public:
    ShortStack() : HandleStack(sizeof(int16_t)) {}
    // Answers the new count.
    int32_t Push(int16_t value);
    int16_t Pop();
};
