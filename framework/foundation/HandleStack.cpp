/*
 * Keeps fixed-size elements in one locked handle and gives the typed stacks raw slot addresses. A
 * push gets its slot from PushSlot, which calls Grow first, and copies the value in with Store; a
 * pop takes its slot from PopSlot and copies the value out with Load. Both helpers accept a null
 * slot, so a refused push stores nothing and an empty pop answers zero or null.
 */
#include "framework/foundation/HandleStack.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include <cstring>

namespace {
constexpr int32_t kGrowthStep = 10;
}

HandleStack::HandleStack(int32_t elementSize) : elementSize_(elementSize) {}

HandleStack::~HandleStack() {
    if (handle_) {
        HandleManager* hm = GetHandleManager();
        hm->UnlockHandle(handle_);
        hm->DisposeHandle(handle_);
    }
}

bool HandleStack::Grow(int32_t count) {
    if (capacity_ >= count) return true;
    HandleManager* hm = GetHandleManager();
    int32_t capacity = capacity_ + kGrowthStep;
    if (handle_) {
        // The block must be unlocked to move while growing. It is locked again before the result
        // is tested, because the old address may be stale and the old elements stay in use after a
        // failure.
        hm->UnlockHandle(handle_);
        bool grown = hm->SetHandleSizeClear(handle_, capacity * elementSize_);
        elements_ = static_cast<uint8_t*>(hm->LockHandle(handle_));
        if (!grown) return false;
    } else {
        handle_ = hm->NewHandleClear(capacity * elementSize_, 0);
        if (!handle_) return false;
        elements_ = static_cast<uint8_t*>(hm->LockHandle(handle_));
    }
    capacity_ = capacity;
    return true;
}

void* HandleStack::PushSlot() {
    if (!Grow(count_ + 1)) return nullptr;
    ++count_;
    // With 8-byte elements the third push gets offset 16.
    return elements_ + (count_ - 1) * elementSize_;
}

void* HandleStack::PopSlot() {
    if (count_ == 0) return nullptr;
    --count_;
    return elements_ + count_ * elementSize_;
}

namespace {

template <typename T> void Store(void* slot, T value) {
    if (slot) std::memcpy(slot, &value, sizeof value);
}

template <typename T> T Load(const void* slot) {
    T value{};
    if (slot) std::memcpy(&value, slot, sizeof value);
    return value;
}

} // namespace

ObjectStack::~ObjectStack() {
    // Runs here because the base destructor, which follows, disposes of the handle holding the
    // pointers.
    while (!IsEmpty())
        delete Pop();
}

void ObjectStack::Push(RootObject* object) {
    Store(PushSlot(), object);
}

RootObject* ObjectStack::Pop() {
    return Load<RootObject*>(PopSlot());
}

void ByteStack::Push(uint8_t value) {
    Store(PushSlot(), value);
}

uint8_t ByteStack::Pop() {
    return Load<uint8_t>(PopSlot());
}

int32_t LongStack::Push(intptr_t value) {
    Store(PushSlot(), value);
    // A refused push answers the unchanged count.
    return GetCount();
}

intptr_t LongStack::Pop() {
    return Load<intptr_t>(PopSlot());
}

void DoubleStack::Push(double value) {
    Store(PushSlot(), value);
}

double DoubleStack::Pop() {
    return Load<double>(PopSlot());
}

int32_t ShortStack::Push(int16_t value) {
    Store(PushSlot(), value);
    return GetCount();
}

int16_t ShortStack::Pop() {
    return Load<int16_t>(PopSlot());
}
