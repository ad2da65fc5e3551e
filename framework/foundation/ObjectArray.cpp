/*
 * Keeps an array of string objects that it owns, as pointers in the raw slots of DynamicArray,
 * counted from 1, with null for an empty slot. The base class handles slots as plain bytes, so
 * this code deletes objects before slots are dropped and clones them when an array is copied.
 * Values are read and written through the element in the slot; setters make one when the slot is
 * empty. Searching compares texts, by halving when the array is sorted and the request allows it.
 * The contents can also travel as a stream or as a string list resource.
 */
#include "framework/foundation/ObjectArray.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"

#include <cstring>

namespace {

// The four-character code of an empty slot in the stream form.
constexpr int32_t kEmptySlot = int32_t(0x4E554C4C); // 'NULL'

bool IsEmptyFormat(StringObject* format) {
    return !format || format->GetLength() == 0;
}

} // namespace

ObjectArray::ObjectArray(int32_t count) : DynamicArray(int32_t(sizeof(StringObject*))) {
    SetCount(count, false);
}

// The base copies pointers. Without the cloning, both arrays would own and delete the same
// objects.
ObjectArray::ObjectArray(const ObjectArray& other) : DynamicArray(other) {
    DuplicateElements();
}

ObjectArray& ObjectArray::operator=(const ObjectArray& other) {
    // Assigning an array to itself must do nothing, because the next step would empty the source.
    if (this != &other) {
        SetCount(0, false);
        CopyFrom(const_cast<ObjectArray*>(&other));
    }
    return *this;
}

ObjectArray::~ObjectArray() {
    DisposeElements(1, count_);
}

// Does no range check of its own; callers pass an index that is resolved or within 1 to count_.
StringObject* ObjectArray::SlotAt(int32_t index) {
    StringObject* object;
    ReadAt(index, &object);
    return object;
}

void ObjectArray::StoreSlot(int32_t index, StringObject* object) {
    WriteAt(index, &object);
}

void ObjectArray::SetCount(int32_t n, bool exact) {
    // The objects must go before the base drops their slots. Shrinking from 5 to 3 disposes from 4
    // on, 2 elements; a negative n counts as 0 and disposes all of them.
    if (n < count_) DisposeElements(n < 0 ? 1 : n + 1, count_ - (n < 0 ? 0 : n));
    DynamicArray::SetCount(n, exact);
}

void ObjectArray::DuplicateElements() {
    for (int32_t i = 1; i <= count_; ++i)
        if (StringObject* element = SlotAt(i)) StoreSlot(i, static_cast<StringObject*>(element->Clone()));
}

void ObjectArray::DisposeElements(int32_t from, int32_t n) {
    for (int32_t i = from; i < from + n && i <= count_; ++i) {
        // Positions outside the array are passed over: from 0 with n 3 disposes slots 1 and 2.
        if (i < 1) continue;
        delete SlotAt(i);
        // Cleared at once, so a later disposal or SetItem finds null and does not delete the
        // object again. The count stays as it is.
        StoreSlot(i, nullptr);
    }
}

StringObject* ObjectArray::GetItem(int32_t index) {
    return ResolveIndex(&index) ? SlotAt(index) : nullptr;
}

void ObjectArray::SetItem(StringObject* object, int32_t index) {
    // The array takes the object over in every case, so one that finds no slot is deleted; the
    // caller must not use it afterwards.
    if (!ResolveIndex(&index)) {
        delete object;
        return;
    }
    delete SlotAt(index);
    StoreSlot(index, object);
}

int32_t ObjectArray::AppendObject(StringObject* object, bool alsoLinked) {
    // Opening the gap and storing the item may move the current position, so it is saved here and
    // put back at the end, limited to the count.
    int32_t kept = current_;
    int32_t index = count_ + 1;
    // The new slot must hold null, because SetItem deletes what it finds there. Linked arrays get
    // a gap at the same index but no object, which keeps their rows in step.
    OpenGap(index, 1, true);
    if (alsoLinked && linked_)
        for (LinkedList::Cell* cell = linked_->FirstCell(); cell; cell = cell->next)
            if (reinterpret_cast<DynamicArray*>(cell->item) != this)
                reinterpret_cast<DynamicArray*>(cell->item)->OpenGap(index, 1, true);
    SetItem(object, index);
    current_ = kept > count_ ? count_ : kept;
    return index;
}

// --- Getters -------------------------------------------------------------------

#define OBJECT_GETTER(type, name)                                                                  \
    type ObjectArray::name(int32_t index) {                                                        \
        StringObject* element = GetItem(index);                                                    \
        return element ? element->name(-1) : type{};                                               \
    }
// A missing element or an index that does not resolve reads as zero or false, so callers cannot
// tell it from a stored zero.
OBJECT_GETTER(bool, GetBoolean)
OBJECT_GETTER(int16_t, GetShort)
OBJECT_GETTER(int32_t, GetLong)
OBJECT_GETTER(int64_t, GetLong64)
OBJECT_GETTER(int32_t, GetTime)
OBJECT_GETTER(double, GetReal)
#undef OBJECT_GETTER

void ObjectArray::GetDate(DateTriple* date, int32_t index) {
    if (StringObject* element = GetItem(index)) element->GetDate(date, -1);
    else *date = DateTriple{0, 0, 0};
}

void ObjectArray::GetText(StringObject* out, StringObject* format, int32_t index) {
    StringObject* element = GetItem(index);
    if (!element) {
        out->Clear();
        return;
    }
    // The format is applied to the caller's copy, so the stored element keeps its text.
    out->CopyFrom(element);
    if (!IsEmptyFormat(format)) out->ApplyTextFormat(format);
}

void ObjectArray::AssignTo(DataObject* target, int32_t index) {
    if (StringObject* element = GetItem(index)) target->SetFromString(element, -1);
    else target->Clear();
}

// --- Setters -------------------------------------------------------------------

template <typename Make> StringObject* ObjectArray::ElementFor(int32_t* index, bool* made, Make make) {
    *made = false;
    // ResolveIndex can change the index, and the caller sees the result. Null is answered just for
    // an index that does not resolve; an empty slot gets a new element, which the array owns
    // before its value is set.
    if (!ResolveIndex(index)) return nullptr;
    if (StringObject* element = SlotAt(*index)) return element;
    StringObject* element = make();
    StoreSlot(*index, element);
    *made = true;
    return element;
}

// A setter through the element; resortWhenExisting: a sorted array sorts
// again when an existing element was set.
#define OBJECT_SETTER(type, name, Fresh, resortWhenExisting)                                       \
    void ObjectArray::name(type value, int32_t index) {                                            \
        bool made;                                                                                 \
        StringObject* element = ElementFor(&index, &made, [] { return new Fresh; });               \
        if (!element) return;                                                                      \
        element->name(value, -1);                                                                  \
        if (!made && (resortWhenExisting)) SortIfSorted();                                         \
    }
// The class named in each line is used for an empty slot alone; an existing element keeps its
// class and takes the value in its own form.
OBJECT_SETTER(uint8_t, SetBoolean, UnicodeString31, true)
OBJECT_SETTER(int16_t, SetShort, UnicodeString31, true)
OBJECT_SETTER(int32_t, SetLong, UnicodeString31, true)
OBJECT_SETTER(int64_t, SetLong64, UnicodeString31, true)
OBJECT_SETTER(double, SetReal, UnicodeString80, true)
OBJECT_SETTER(int32_t, SetTime, UnicodeString80, false)
OBJECT_SETTER(const DateTriple&, SetDate, UnicodeString80, false)
OBJECT_SETTER(DataObject*, SetFromValue, UnicodeHandleString, false)
#undef OBJECT_SETTER

void ObjectArray::ConvertFrom(DataObject* source, int32_t index) {
    bool made;
    StringObject* element = ElementFor(&index, &made, [] { return new UnicodeString80; });
    if (!element) return;
    // A new element just receives the source's text, while an existing one does the conversion
    // itself. Neither path sorts the array again.
    if (made) source->GetText(element, nullptr, -1);
    else element->ConvertFrom(source, -1);
}

void ObjectArray::SetFromString(StringObject* source, int32_t index) {
    if (!ResolveIndex(&index)) return;
    StringObject* element = SlotAt(index);
    // An element too small for the text is replaced, not cut: with capacity 31 and a source of 40
    // characters, the slot gets a clone and so takes the source's class.
    if (!element || element->GetCapacity() < source->GetLength()) {
        delete element;
        StoreSlot(index, static_cast<StringObject*>(source->Clone()));
    } else {
        element->CopyFrom(source);
    }
    // Sorting may move the element, so the index passed in need not find it afterwards.
    SortIfSorted();
}

// --- Comparing and searching ------------------------------------------------------

int32_t ObjectArray::CompareElements(const void* a, const void* b) {
    // a and b point at slots, not at objects, so the pointers are copied out first.
    StringObject *x, *y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Null sorts before any string and equals another null; HalvingSearch relies on this order.
    if (!x || !y) return x == y ? 0 : x ? 1 : -1;
    return CurrentCollation().CompareStrings(x, y, 0);
}

int32_t ObjectArray::Compare(DataObject* other, int32_t flags, int32_t index) {
    StringObject* element = GetItem(index);
    if (!element) return -1;
    UnicodeString255 text;
    other->GetText(&text, nullptr, -1);
    return element->CompareString(&text, uint8_t(flags));
}

int32_t ObjectArray::Find(DataObject* value, int32_t start, bool forward, int32_t mode) {
    UnicodeString255 text;
    value->GetText(&text, nullptr, -1);
    return FindString(&text, start, forward, mode);
}

// Over the ascending elements; an empty slot sorts first, so the search
// passes it towards the upper half.
int32_t ObjectArray::HalvingSearch(StringObject* string) {
    int32_t low = 1, high = count_;
    while (low <= high) {
        // With 5 elements the first probe is 3; if that one is too low, low becomes 4 and the next
        // probe is 4. Among equal elements the one hit first is answered, which need not be the
        // first in the array.
        int32_t middle = low + (high - low) / 2;
        StringObject* element = SlotAt(middle);
        int32_t order = element ? element->CompareString(string, 0) : -1;
        if (order == 0) return middle;
        if (order < 0) low = middle + 1;
        else high = middle - 1;
    }
    return -1;
}

int32_t ObjectArray::FindString(StringObject* string, int32_t start, bool forward, int32_t mode) {
    if (start < 1 || start > count_) return -1;
    // Halving answers only an exact match over the whole array. Another start, direction or mode
    // needs the scan below, which finds the nearest element in the direction asked for.
    if (sorted_ && start == 1 && forward && mode == 0) return HalvingSearch(string);
    for (int32_t i = start; i >= 1 && i <= count_; i += forward ? 1 : -1) {
        StringObject* element = SlotAt(i);
        if (!element) continue;
        int32_t order = element->CompareString(string, 0);
        // order tells how the element compares with the string: mode 1 stops at a greater element,
        // 2 at greater or equal, -2 at less or equal, -1 at less. An unknown mode never stops and
        // gives -1.
        bool stop = mode == 0 ? order == 0 : mode == 1 ? order > 0 : mode == 2 ? order >= 0
                  : mode == -2 ? order <= 0 : mode == -1 ? order < 0 : false;
        if (stop) return i;
    }
    return -1;
}

// --- Stream form -------------------------------------------------------------------

int32_t ObjectArray::WriteToStream(Stream* stream, int32_t tag) {
    // ReadFromStream does not read this number back, so whoever reads the tagged form must take it
    // first.
    if (tag == kTaggedValue) stream->WriteLong(107);
    stream->WriteLong(count_);
    for (int32_t i = 1; i <= count_ && stream->GetError() == 0; ++i) {
        StringObject* element = SlotAt(i);
        if (!element) {
            stream->WriteLong(kEmptySlot);
            continue;
        }
        // The class code goes ahead of the contents because the reader needs it to create the
        // right object.
        stream->WriteLong(element->GetClassCode());
        element->WriteToStream(stream, 0);
    }
    return stream->GetError();
}

int32_t ObjectArray::ReadFromStream(Stream* stream, int32_t) {
    // The least size is worked out in 64 bits: a count of 0x40000000 needs 4294967296 bytes, which
    // would wrap to 0 in 32 bits.
    int32_t count, result;
    // Every slot takes at least its 4-byte code.
    if (!ReadCount(stream, [](int32_t n) { return int64_t(n) * 4; }, &count, &result)) return result;
    for (int32_t i = 1; i <= count && stream->GetError() == 0; ++i) {
        int32_t code = stream->ReadLong();
        // After a failed read the code means nothing, so no object is made from it.
        if (stream->GetError() != 0) break;
        StringObject* element = code == kEmptySlot ? nullptr : CreateStringOfClass(code);
        // Stored before its contents are read, so the array already owns the element if the stream
        // fails halfway.
        SetItem(element, i);
        if (element) element->ReadFromStream(stream, 0);
    }
    return stream->GetError();
}

void ObjectArray::LoadStrings(ResourceFile* file, int16_t id) { file->FillStringArray(id, this); }

void ObjectArray::AppendStrings(ResourceFile* file, int16_t id) { file->AppendStrings(id, this); }

// The items are stored first to last, so LoadStrings gives them back in order.
int32_t ObjectArray::SaveStrings(ResourceFile* file, int16_t id, StringObject* name) {
    HandleManager* manager = GetHandleManager();
    // The data starts as a zero count of two bytes, so an empty array still gives a well-formed
    // list. With "ab" and "c" the size grows from 2 to 5 and then 7.
    Handle data = manager->NewHandleClear(2, 0);
    if (!data) return -1;
    uint16_t count = 0;
    int32_t size = 2;
    for (int32_t i = 1; i <= GetCount() && count < 0xFFFF; ++i) {
        // An empty slot leaves the length byte 0 and is stored as an empty string, which keeps the
        // later items at their positions.
        uint8_t pascal[256] = {0};
        if (StringObject* item = GetItem(i)) item->GetPascal(pascal, 255, kMacKind);
        if (!manager->SetHandleSize(data, size + 1 + pascal[0])) break;
        // The address is taken again after each resize, since growing the block may move it.
        auto* bytes = static_cast<uint8_t*>(manager->LockHandle(data));
        std::memcpy(bytes + size, pascal, size_t(1 + pascal[0]));
        ++count;
        // Written after each item, so the count matches the stored strings whenever the loop ends.
        std::memcpy(bytes, &count, 2);
        manager->UnlockHandle(data);
        size += 1 + pascal[0];
    }
    // An older list with the same id is removed first, so the new one replaces it instead of
    // joining it.
    if (file->HasResource(kResTypeStrList, id)) file->RemoveResourceById(kResTypeStrList, id);
    return file->AddResourceHandle(&data, kResTypeStrList, id, name);
}
