// Ordered lists of fixed-size values packed in one relocatable block of the
// framework's handle manager, used by the resource modules.
//
// ValueList<T> is the abstract list of one element type (the framework's
// list interface plus the typed operations); ValueListA to ValueListD are
// its four members below, and ArrayValueList<T, Base> the one concrete
// implementation over a block.
//
// Elements are numbered from 1; equality is equality of all bytes; the
// default element (all zero) answers positions outside 1..count. Inserting
// grows the block to count + 1 + 10 elements when it is full (the new bytes
// cleared); removing never shrinks it, and RemoveAll empties it. With the
// unique flag, adding an element already present adds nothing and answers
// its position. Disposing an element does nothing: a list never owns what
// its elements refer to. A position outside 1..count given to SetAt is
// ignored.
//
// The cursor (ArrayValueListCursor, the list iterator of these lists) keeps
// a position: -1 not started, 0 ran off an end. Its steps answer the address
// of a copy of the element, the default element outside the list. Current
// answers the element at any position 1..count (the last one included).
// The tree iterator (ArrayValueListIterator) walks the list by the modes of
// Iterator::Move.
#pragma once

#include "framework/foundation/Collection.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include <cstring>

template <typename T> class ArrayValueListCursor;

template <typename T> class ValueList : public ValueCollection {
public:
    // Answers the new count, the position of an equal element (unique), or
    // 0 when the block cannot grow.
    virtual int32_t InsertAt(const T& element, int32_t position) = 0;
    virtual T GetValue(int32_t position) = 0;
    virtual int32_t IndexOfValue(const T& element) = 0;
    virtual ArrayValueListCursor<T>* NewCursorAt(int32_t position) = 0;
    int32_t AddValue(const T& element) { return InsertAt(element, GetCount() + 1); }
};

template <typename T, typename Base> class ArrayValueList : public Base {
public:
    ArrayValueList() : block_(GetHandleManager()->NewEmptyHandle()) {}
    ~ArrayValueList() override { GetHandleManager()->DisposeHandle(block_); }
    ArrayValueList(const ArrayValueList&) = delete;
    ArrayValueList& operator=(const ArrayValueList&) = delete;

    int32_t GetCount() override { return count_; }
    Iterator* NewIterator() override;
    bool IsEmpty() override { return count_ == 0; }
    int32_t GetCapacity() const { return capacity_; }

    int32_t InsertAt(const T& element, int32_t position) override {
        if (this->unique_) {
            int32_t at = IndexOfValue(element);
            if (at > 0) return at;
        }
        if (position < 1) position = 1;
        if (position > count_ + 1) position = count_ + 1;
        if (capacity_ < count_ + 1) {
            if (!GetHandleManager()->SetHandleSizeClear(block_,
                                                        int32_t(sizeof(T)) * (count_ + 1 + 10)))
                return 0;
            capacity_ = count_ + 1 + 10;
        }
        T* p = Lock();
        std::memmove(p + position, p + position - 1, sizeof(T) * size_t(count_ - position + 1));
        std::memcpy(p + position - 1, &element, sizeof(T));
        Unlock();
        return ++count_;
    }
    T GetValue(int32_t position) override {
        T out{};
        if (position >= 1 && position <= count_) {
            std::memcpy(&out, Lock() + position - 1, sizeof(T));
            Unlock();
        }
        return out;
    }
    int32_t IndexOfValue(const T& element) override {
        T key = element; // the element may be this list's own answer
        T* p = Lock();
        int32_t found = 0;
        for (int32_t i = 0; i < count_ && !found; ++i)
            if (this->CompareItems(p + i, &key)) found = i + 1;
        Unlock();
        return found;
    }
    ArrayValueListCursor<T>* NewCursorAt(int32_t position) override;

    // --- The list interface ---
    int32_t Add(const void* item) override { return InsertAt(Value(item), count_ + 1); }
    int32_t AddFirst(const void* item) override { return InsertAt(Value(item), 1); }
    int32_t AddLast(const void* item) override { return InsertAt(Value(item), count_ + 1); }
    int32_t InsertAfter(const void* item, int32_t n) override { return InsertAt(Value(item), n); }
    const void* First() override { return Answer(GetValue(1)); }
    const void* Last() override { return Answer(GetValue(count_)); }
    const void* GetAt(int32_t n) override { return Answer(GetValue(n)); }
    void SetAt(const void* item, int32_t n) override {
        if (n < 1 || n > count_) return;
        std::memcpy(Lock() + n - 1, item, sizeof(T));
        Unlock();
    }
    void RemoveAt(int32_t n, bool keep) override {
        if (n < 1 || n > count_) return;
        T* p = Lock();
        if (!keep) this->DisposeItem(p + n - 1);
        std::memmove(p + n - 1, p + n, sizeof(T) * size_t(count_ - n));
        --count_;
        Unlock();
    }
    void RemoveAll(bool keep) override {
        if (!keep)
            for (int32_t n = count_; n >= 1; --n) {
                T element = GetValue(n);
                this->DisposeItem(&element);
            }
        GetHandleManager()->SetHandleSize(block_, 0);
        count_ = capacity_ = 0;
    }
    ListIterator* NewListIterator(int32_t n) override { return NewCursorAt(n); }
    int32_t InsertAfterItem(const void* item, const void* existing) override {
        return InsertAt(Value(item), IndexOf(existing) + 1);
    }
    int32_t InsertBeforeItem(const void* item, const void* existing) override {
        return InsertAt(Value(item), IndexOf(existing));
    }
    int32_t IndexOf(const void* item) override { return IndexOfValue(Value(item)); }
    const void* Find(const void* item) override {
        return Answer(IndexOf(item) > 0 ? Value(item) : T{});
    }
    const void* NextOf(const void* item) override { return GetAt(IndexOf(item) + 1); }
    const void* PreviousOf(const void* item) override { return GetAt(IndexOf(item) - 1); }
    void Remove(const void* item, bool keep) override { RemoveAt(IndexOf(item), keep); }
    bool CompareItems(const void* a, const void* b) override {
        return std::memcmp(a, b, sizeof(T)) == 0;
    }
    void DisposeItem(const void*) override {}

private:
    static T Value(const void* item) {
        T v;
        std::memcpy(&v, item, sizeof(T));
        return v;
    }
    const void* Answer(const T& v) {
        answer_ = v;
        return &answer_;
    }
    T* Lock() { return static_cast<T*>(GetHandleManager()->LockHandle(block_)); }
    void Unlock() { GetHandleManager()->UnlockHandle(block_); }

    Handle block_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    T answer_{};
};

// The cursor of a list of T. SetList, SeekTo, SetPosition and GetPosition are
// also the list iterator's Reset, FindMatching, MoveTo and GetIndex.
template <typename T> class ArrayValueListCursor : public ListIterator {
public:
    void SetList(ValueList<T>* list) {
        list_ = list;
        position_ = -1;
    }
    const void* Next() override {
        if (!list_) return Answer(T{});
        if (position_ == -1) return First();
        if (position_ >= 0 && position_ < list_->GetCount())
            return Answer(list_->GetValue(++position_));
        position_ = 0;
        return Answer(T{});
    }
    const void* Current() override {
        if (!list_ || position_ < 1 || position_ > list_->GetCount()) return Answer(T{});
        return Answer(list_->GetValue(position_));
    }
    const void* Previous() override {
        if (!list_) return Answer(T{});
        if (position_ == -1) return Last();
        if (position_ > 1) return Answer(list_->GetValue(--position_));
        position_ = 0;
        return Answer(T{});
    }
    const void* First() override {
        if (!list_) return Answer(T{});
        position_ = list_->GetCount() > 0 ? 1 : 0;
        return Answer(list_->GetValue(position_));
    }
    const void* Last() override {
        if (!list_) return Answer(T{});
        position_ = list_->GetCount();
        return Answer(list_->GetValue(position_));
    }
    void SeekTo(const T& element) {
        if (list_) position_ = list_->IndexOfValue(element);
    }
    void SetPosition(int32_t n) { position_ = list_ && n >= -1 && n <= list_->GetCount() ? n : 0; }
    int32_t GetPosition() const { return position_; }

    void Reset(ValueCollection* list) override { SetList(static_cast<ValueList<T>*>(list)); }
    const void* FindMatching(const void* key) override {
        T element;
        std::memcpy(&element, key, sizeof(T));
        SeekTo(element);
        return Current();
    }
    void MoveTo(int32_t n) override { SetPosition(n); }
    int32_t GetIndex() override { return position_; }

private:
    const void* Answer(const T& v) {
        answer_ = v;
        return &answer_;
    }

    ValueList<T>* list_ = nullptr;
    int32_t position_ = -1;
    T answer_{};
};

template <typename T, typename Base>
ArrayValueListCursor<T>* ArrayValueList<T, Base>::NewCursorAt(int32_t position) {
    auto* cursor = new ArrayValueListCursor<T>;
    cursor->SetList(this);
    cursor->SetPosition(position);
    return cursor;
}

// The tree iterator of a list: one level, its position the element's. The
// collection, tag, clone and end tests of Iterator are what it answers.
class ArrayValueListIterator : public Iterator {
public:
    using Iterator::Iterator;
};

template <typename T, typename Base> Iterator* ArrayValueList<T, Base>::NewIterator() {
    return new ArrayValueListIterator(this);
}

// The four members of the family.
struct ModuleEntry {
    FourCharCode type;
    int16_t id;
    int16_t value;
};
struct ModuleTypedEntry {
    int16_t id;
    int16_t state;
};
class ResourceModule;
class ValueListA : public ValueList<ModuleEntry> {};
class ValueListB : public ValueList<ResourceModule*> {};
class ValueListC : public ValueList<ModuleTypedEntry> {};
class ValueListD : public ValueList<int16_t> {};
using ModuleEntryList = ArrayValueList<ModuleEntry, ValueListA>;
using ModuleList = ArrayValueList<ResourceModule*, ValueListB>;
using ModuleTypedList = ArrayValueList<ModuleTypedEntry, ValueListC>;
using ModuleComponentList = ArrayValueList<int16_t, ValueListD>;
