/*
 * Builds the typed values that the serialised value tests write and read back. Bytes become
 * handles, handles are laid into zeroed values at fixed offsets, and arrays of texts or pictures
 * get a block that itself holds handles. Each finished value owns its handles until DisposeValue
 * releases them.
 */
#include "engine/util/memory/tests/TypedValueFixtures.h"

#include "platform/toolbox/Memory.h"

Handle ToHandle(const ValueBytes& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    // An empty list gives a handle of size 0, not a null one.
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

ValueBytes FromHandle(Handle h) {
    // Null and a handle of size 0 both come back as no bytes, so a comparison does not tell them
    // apart.
    if (!h) return {};
    return ValueBytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

TypedValue Value(uint8_t type) {
    TypedValue v{};
    v.type = type;
    return v;
}

TypedValue Array(uint8_t type, int32_t last, int16_t current, Handle block) {
    TypedValue v = Value(type);
    // This is the last index, not a count: 2 means three elements and -1 none.
    Put<int32_t>(v, 2, last);
    Put<Handle>(v, kValueBlockHandle, block);
    Put<int16_t>(v, kValueArrayCurrent, current);
    return v;
}

Handle ElementBlock(const std::vector<ValueBytes>& items, bool texts) {
    ValueBytes block;
    for (const ValueBytes& item : items) {
        Handle h = item.empty() ? 0 : ToHandle(item);
        uint8_t entry[6];
        int16_t length = int16_t(item.size());
        std::memcpy(entry, &length, 2);
        std::memcpy(entry + 2, &h, 4);
        // A full entry is a 2-byte length and a 4-byte handle. Texts take all 6 bytes; pictures
        // skip the length and take the 4 from entry + 2.
        block.insert(block.end(), texts ? entry : entry + 2, entry + 6);
    }
    return ToHandle(block);
}

std::vector<TypedValue> ValuesOfEveryType() {
    std::vector<TypedValue> values;
    for (uint8_t type : {0, 3, 5, 31, 200})
        values.push_back(Value(type));
    // The second number is below the normal range of a double, so the conversion to and from the
    // written form has to handle subnormals too.
    for (double real : {-2.5, -2.5e-310}) {
        TypedValue v = Value(1);
        Put<double>(v, 2, real);
        values.push_back(v);
    }
    // v is reused from here on. push_back copies the handle along with the payload, so the list's
    // copy owns the block and v is simply overwritten.
    TypedValue v = Value(2);
    Put<int16_t>(v, 2, 5);
    Put<Handle>(v, kValueTextHandle, ToHandle({'h', 'e', 'l', 'l', 'o'}));
    values.push_back(v);
    values.push_back(Value(2));
    v = Value(4);
    Put<int16_t>(v, 2, 31), Put<int16_t>(v, 4, 12), Put<int16_t>(v, 6, 1999);
    values.push_back(v);
    v = Value(6);
    v.payload[0] = 1;
    values.push_back(v);
    for (uint8_t type : {9, 11}) {
        v = Value(type);
        Put<int32_t>(v, 2, -3600);
        values.push_back(v);
    }
    // A picture of 8 bytes is written as it is, while one of 12 has its header swapped, so both
    // paths are covered.
    for (int32_t size : {8, 12}) {
        v = Value(10);
        Put<int32_t>(v, 2, size);
        Put<Handle>(v, kValueBlockHandle, ToHandle(ValueBytes(size_t(size), 0x31)));
        values.push_back(v);
    }
    v = Value(30);
    Put<int32_t>(v, 2, 3);
    Put<Handle>(v, kValueBlockHandle, ToHandle({7, 8, 9}));
    values.push_back(v);
    v = Value(24);
    Put<int16_t>(v, 2, 20);
    std::memcpy(v.payload + 2,
                "\x03"
                "abc",
                4);
    values.push_back(v);
    v = Value(25);
    Put<int32_t>(v, 2, -1), Put<int32_t>(v, 6, 7);
    values.push_back(v);
    double reals[] = {0.5, -1e300};
    Handle realBlock = TbxNewHandle(16);
    std::memcpy(TbxDeref(realBlock), reals, 16);
    values.push_back(Array(14, 1, 1, realBlock));
    values.push_back(Array(15, 2, -2, ToHandle({1, 2, 3, 4, 5, 6})));
    values.push_back(Array(15, -1, 0, TbxNewHandle(0)));
    values.push_back(Array(16, 1, 0, ToHandle({1, 2, 3, 4, 5, 6, 7, 8})));
    values.push_back(Array(17, 0, 0, ToHandle({1, 0, 2, 0, 0xCF, 7})));
    values.push_back(Array(18, 2, 1, ElementBlock({{}, {'a', 'b'}, {}}, true)));
    values.push_back(Array(18, 1, 0, ElementBlock({{'c'}, {'d', 'e', 'f'}}, true)));
    values.push_back(
        Array(19, 2, 2, ElementBlock({{1, 2, 3}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, false)));
    values.push_back(Array(21, 1, 1, ToHandle({4, 0, 2, 'h', 'i', 0, 0, 0, 0, 0})));
    // Ten one-bit elements, indexes 0 to 9, need two bytes.
    values.push_back(Array(22, 9, 3, ToHandle({0xA5, 0x03})));
    values.push_back(Array(22, 0, 0, ToHandle({1})));
    values.push_back(Array(26, 0, 0, ToHandle({1, 2, 3, 4, 5, 6, 7, 8})));
    return values;
}
