// Fuzz target for the serialised value reader. Built into the unit tests
// (driven there by deterministic mutations of valid encodings) and, with
// QZ_FUZZ and clang, as a libFuzzer program of its own.
//
// Beyond not crashing, every value is checked: a refused value holds no
// handle; an accepted one writes back to the same number of bytes (the same
// bytes, but for reals and an array's current element, which the value keeps
// narrower); that form reads back and writes again to the very same bytes;
// and disposing of the values releases every handle the reads allocated.
#include "engine/util/memory/tests/SerialisedValueFuzz.h"

#include "engine/core/Values.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/core/memory/SerialisedValues.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

bool IsArray(uint8_t type) {
    return (type >= 14 && type <= 19) || type == 21 || type == 22 || type == 26;
}

FuzzBytes Written(TypedValue* value, uint8_t swap) {
    GrowableBuffer buffer;
    InitBuffer(&buffer, swap, 1);
    FuzzCheck(WriteValueToBuffer(&buffer, value) == noErr, "an accepted value writes");
    FuzzBytes bytes(TbxDeref(buffer.handle), TbxDeref(buffer.handle) + buffer.length);
    FreeBuffer(&buffer);
    return bytes;
}

// The written form of an accepted value against the bytes it was read from.
void CheckWriteBack(TypedValue* value, const uint8_t* read, size_t readSize, uint8_t swap) {
    FuzzBytes first = Written(value, swap);
    FuzzCheck(first.size() == readSize, "a value writes back to as many bytes as it read");
    if (value->type != 1 && value->type != 14) {
        bool same = true;
        for (size_t i = 0; i < readSize; ++i)
            same = same && (first[i] == read[i] || (IsArray(value->type) && i >= 5 && i < 9));
        FuzzCheck(same, "a value writes back the bytes it was read from");
    }
    FuzzInput again = NewFuzzInput(first.data(), first.size());
    if (!again.handle) return;
    GrowableBuffer buffer;
    InitBufferOnHandle(&buffer, swap, again.handle);
    TypedValue copy;
    FuzzCheck(ReadValueFromBuffer(&buffer, &copy) == noErr, "a written value reads back");
    FuzzCheck(buffer.readPosition == buffer.length, "a written value reads back whole");
    FuzzCheck(Written(&copy, swap) == first, "a value read back writes the same bytes");
    DisposeValue(&copy);
    DisposeFuzzInput(&again);
}

} // namespace

int FuzzSerialisedValues(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t swap = data[0] & 1;
    int32_t handlesBefore = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    if (!input.handle) return 0;
    GrowableBuffer buffer;
    InitBufferOnHandle(&buffer, swap, input.handle);
    int accepted = 0;
    while (buffer.readPosition < buffer.length) {
        int32_t handles = TbxLiveHandleCount();
        int32_t start = buffer.readPosition;
        TypedValue value;
        std::memset(&value, 0xA5, sizeof value);
        OSErr err = ReadValueFromBuffer(&buffer, &value);
        if (err != noErr) {
            FuzzCheck(err == -1 || err == memFullErr, "a refusal answers -1 or -108");
            FuzzCheck(TbxLiveHandleCount() == handles, "a refused value holds no handle");
            break;
        }
        ++accepted;
        CheckWriteBack(&value, data + 1 + start, size_t(buffer.readPosition - start), swap);
        DisposeValue(&value);
        FuzzCheck(TbxLiveHandleCount() == handles, "disposing a value releases its handles");
    }
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "no handle outlives the target");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSerialisedValues(data, size);
    return 0;
}
#endif
