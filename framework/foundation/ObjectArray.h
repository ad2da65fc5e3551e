// ObjectArray: the dynamic array of owned objects, in practice strings (lists
// of names, menu texts, the items of 'STR#' resources).
//
// Each element is a pointer to a string object the array owns, or null (an
// empty slot). An element is destroyed when it is replaced, removed, cut off
// by a smaller count, or with the array; a store into an invalid index
// destroys the offered object. A copy (Clone, the copy constructor, CopyFrom)
// holds clones of the elements, never shared objects. Values stored into an
// empty slot make a string element on demand (UnicodeString31 for booleans
// and integers, UnicodeString80 for reals, times, dates and conversions,
// UnicodeHandleString for SetFromValue, a clone for SetFromString).
// Elements compare through the collation; the string search modes order the
// element against the value (1 stops at element > value), the reverse of
// the numeric arrays.
//
// Stream form: the count, then for each slot the element's StringClassCode
// and its own stream form, or 'NULL' for an empty slot.
#pragma once

#include "framework/foundation/DynamicArray.h"

class ResourceFile;

class ObjectArray final : public DynamicArray {
public:
    explicit ObjectArray(int32_t count = 0);
    ObjectArray(const ObjectArray& other);
    ObjectArray& operator=(const ObjectArray& other);
    ~ObjectArray() override;

    DataObject* Clone() override { return new ObjectArray(*this); }
    int32_t GetTypeCode() override { return 107; }
    int32_t GetElementType() override { return kStringType; }
    bool IsNumber() override { return false; }

    bool GetBoolean(int32_t index) override;
    int16_t GetShort(int32_t index) override;
    int32_t GetLong(int32_t index) override;
    int64_t GetLong64(int32_t index) override;
    int32_t GetTime(int32_t index) override;
    double GetReal(int32_t index) override;
    void GetDate(DateTriple* date, int32_t index) override;
    void GetText(StringObject* out, StringObject* format, int32_t index) override;
    void AssignTo(DataObject* target, int32_t index) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t index) override;
    void SetShort(int16_t value, int32_t index) override;
    void SetLong(int32_t value, int32_t index) override;
    void SetLong64(int64_t value, int32_t index) override;
    void SetTime(int32_t seconds, int32_t index) override;
    void SetReal(double value, int32_t index) override;
    void ConvertFrom(DataObject* source, int32_t index) override;
    void SetDate(const DateTriple& date, int32_t index) override;
    void SetFromString(StringObject* source, int32_t index) override;
    void SetFromValue(DataObject* source, int32_t index) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t index) override;
    int32_t Find(DataObject* value, int32_t start, bool forward, int32_t mode) override;
    int32_t CompareElements(const void* a, const void* b) override;
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;

    // Disposes of the elements above n first.
    void SetCount(int32_t n, bool exact) override;
    void DuplicateElements() override;
    void DisposeElements(int32_t from, int32_t n) override;

    // The element (borrowed), or null.
    StringObject* GetItem(int32_t index);
    // An invalid index destroys the object; otherwise it replaces the element.
    void SetItem(StringObject* object, int32_t index);
    int32_t AppendObject(StringObject* object, bool alsoLinked);
    // Index where the search stopped, or -1; modes: 0 element = string,
    // 1 element > string, 2 >=, -2 <=, -1 <.
    int32_t FindString(StringObject* string, int32_t start, bool forward, int32_t mode);

    // The 'STR#' resource of that id: fills, appends to, or stores the array.
    void LoadStrings(ResourceFile* file, int16_t id);
    void AppendStrings(ResourceFile* file, int16_t id);
    int32_t SaveStrings(ResourceFile* file, int16_t id, StringObject* name);

private:
    StringObject* SlotAt(int32_t index);
    void StoreSlot(int32_t index, StringObject* object);
    // The element at a resolved index, made by make when the slot is empty;
    // *made tells which. Null for an invalid index.
    template <typename Make> StringObject* ElementFor(int32_t* index, bool* made, Make make);
    int32_t HalvingSearch(StringObject* string);
};
