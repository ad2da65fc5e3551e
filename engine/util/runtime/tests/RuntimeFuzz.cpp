// Fuzz targets for ReadHandleFromStream and the forms-list walk. Built into
// the unit tests (driven by deterministic mutations of written streams and
// lists) and, with QZ_FUZZ and clang, as a libFuzzer program of its own.
//
// Beyond not crashing: a refused read leaves no handle and allocates
// nothing; an accepted handle writes back to the same bytes it was read from
// (unswapped) and reads back the same; the forms list finds every entry it
// counts at or before its place, never past the block, and an appended entry
// is found while the entries before it stay as they were.
#include "engine/util/runtime/tests/RuntimeFuzz.h"

#include "engine/db/Structure.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// A stream over a copy of the bytes (the stream owns the copy).
bool Attach(BufferByteStream& stream, const uint8_t* data, size_t size) {
    Handle copy = TbxNewHandle(int32_t(size));
    if (!copy) return false;
    if (size) std::memcpy(TbxDeref(copy), data, size);
    stream.AttachBuffer(copy);
    return true;
}

FuzzBytes Written(Handle h) {
    BufferByteStream out;
    FuzzCheck(WriteHandleToStream(&out, h) == 0, "an accepted handle writes");
    Handle bytes = 0;
    out.TakeBuffer(&bytes);
    FuzzBytes result(TbxDeref(bytes), TbxDeref(bytes) + TbxGetHandleSize(bytes));
    TbxDisposeHandle(bytes);
    return result;
}

} // namespace

int FuzzHandleStream(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t swap = data[0] & 1;
    BufferByteStream stream;
    if (!Attach(stream, data + 1, size - 1)) return 0;
    stream.swap = swap;
    int accepted = 0;
    for (;;) {
        int32_t live = TbxLiveHandleCount();
        int32_t at = stream.position;
        Handle h = 0;
        int32_t status = ReadHandleFromStream(&stream, &h);
        if (status != 0) {
            FuzzCheck(h == 0, "a refused read leaves no handle");
            FuzzCheck(TbxLiveHandleCount() == live, "a refused read allocates nothing");
            break;
        }
        int32_t readSize = stream.position - at;
        FuzzCheck(readSize >= 4, "a read takes at least the size");
        if (!h) {
            FuzzCheck(readSize == 4, "a size of 0 is all there is");
        } else {
            FuzzCheck(TbxGetHandleSize(h) == readSize - 4, "the handle holds the stored size");
            FuzzBytes back = Written(h);
            if (!swap)
                FuzzCheck(std::memcmp(back.data() + 4, data + 1 + at + 4, back.size() - 4) == 0,
                          "an unswapped handle writes back the bytes it was read from");
            BufferByteStream again;
            Attach(again, back.data(), back.size());
            Handle copy = 0;
            FuzzCheck(ReadHandleFromStream(&again, &copy) == 0, "a written handle reads back");
            FuzzCheck(copy && TbxGetHandleSize(copy) == TbxGetHandleSize(h) &&
                          std::memcmp(TbxDeref(copy), TbxDeref(h), size_t(TbxGetHandleSize(h))) == 0,
                      "a written handle reads back the same");
            TbxDisposeHandle(copy);
            TbxDisposeHandle(h);
        }
        ++accepted;
        if (stream.position >= int32_t(size - 1)) break;
    }
    return accepted;
}

int FuzzFormsList(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    // The list becomes a table definition's, as the structure keeps it.
    Handle definition = TbxNewHandleClear(kDefinitionTFQZHandle + 4);
    if (!definition) {
        DisposeFuzzInput(&input);
        return 0;
    }
    const Handle list = input.handle;
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    int16_t count = FormListCount(list);
    FuzzCheck(count == 0 || (count > 0 && kFormListHeaderSize + int64_t(count) * kFormListEntrySize <= int64_t(size)),
              "the count never reaches past the block");
    for (int16_t i = 1; i <= count; ++i) {
        int16_t id = FormListEntryId(list, i);
        uint8_t* entry = nullptr;
        int16_t found = FindFormListEntry(definition, id, &entry);
        FuzzCheck(found >= 1 && found <= i, "an entry is found at or before its place");
        FuzzCheck(entry == TbxDeref(list) + kFormListHeaderSize + (found - 1) * kFormListEntrySize,
                  "the entry's address is its place in the block");
    }
    int accepted = count > 0;
    // An id no entry has is not found; once appended it is, and the entries
    // before it stay as they were. The append resizes the block, so it works
    // on a plain copy rather than the poisoned input.
    int16_t fresh = 1;
    while (FindFormListEntry(definition, fresh, nullptr) != -1) ++fresh;
    Handle plain = TbxNewHandle(int32_t(size));
    if (plain) {
        if (size) std::memcpy(TbxDeref(plain), data, size);
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &plain, 4);
        std::vector<uint8_t> entry(kFormListEntrySize, 0x5A);
        int16_t added = AppendFormListEntry(definition, entry.data(), fresh);
        if (added > 0) {
            FuzzCheck(added == count + 1, "an append counts one more entry");
            FuzzCheck(FindFormListEntry(definition, fresh, nullptr) == added, "the appended entry is found last");
            FuzzCheck(std::memcmp(TbxDeref(plain) + kFormListHeaderSize, data + kFormListHeaderSize,
                                  size_t(count) * kFormListEntrySize) == 0,
                      "the entries before it stay");
        }
        TbxDisposeHandle(plain);
    }
    TbxDisposeHandle(definition);
    DisposeFuzzInput(&input);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 2) FuzzFormsList(data + 1, size - 1);
    else FuzzHandleStream(data, size);
    return 0;
}
#endif
