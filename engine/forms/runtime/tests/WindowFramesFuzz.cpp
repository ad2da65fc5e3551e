// Fuzz target for the remembered window frames ('POSW': 10-byte entries of
// five big-endian words {context, top, left, bottom, right}). Built into the
// unit tests and, with QZ_FUZZ and clang, as a libFuzzer program of its own.
//
// The first input byte picks the context (low two bits + 1) and whether an
// entry may be appended (bit 2), the next eight the frame; the rest is the
// stored resource. A resource that is not a whole number of entries is
// refused and left byte for byte; an accepted write changes only the entry
// of its context (or appends one), reads back the frame written, and the
// entry's bytes are the big-endian words the window-opening command reads.
// Nothing is allocated beyond the resource's own handle.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

int WindowFramesFuzzInput(const uint8_t* data, size_t size);

namespace {

int16_t Big16(const uint8_t* p) { return int16_t(uint16_t((p[0] << 8) | p[1])); }

} // namespace

int WindowFramesFuzzInput(const uint8_t* data, size_t size) {
    if (size < 9 || size > (1 << 20)) return 0;
    const int16_t context = int16_t((data[0] & 3) + 1);
    const bool mayAppend = (data[0] & 4) != 0;
    const Rect frame{Big16(data + 1), Big16(data + 3), Big16(data + 5), Big16(data + 7)};
    FuzzInput input = NewFuzzInput(data + 9, size - 9);
    if (!input.handle) return 0;
    const std::vector<uint8_t> before(data + 9, data + size);
    const bool whole = before.size() % kWindowFrameEntrySize == 0;
    int32_t existing = -1;
    for (size_t i = 0; whole && i < before.size() / kWindowFrameEntrySize && existing < 0; ++i)
        if (Big16(before.data() + i * kWindowFrameEntrySize) == context) existing = int32_t(i);

    // The read over the input as it came (nothing past it may be touched);
    // the write over a resource handle of its own, which may grow.
    Rect read{};
    const bool hadFrame = ReadWindowFrame(input.handle, context, &read);
    FuzzCheck(hadFrame == (existing >= 0), "a frame is read only from a whole list holding its context");
    Handle frames = TbxNewHandle(int32_t(before.size()));
    if (!frames) {
        DisposeFuzzInput(&input);
        return 0;
    }
    if (!before.empty()) std::memcpy(TbxDeref(frames), before.data(), before.size());
    const int32_t live = TbxLiveHandleCount();
    const bool written = WriteWindowFrame(frames, context, frame, mayAppend);
    const int32_t after = TbxGetHandleSize(frames);
    FuzzCheck(TbxLiveHandleCount() == live, "the write holds no other handle");
    int accepted = 0;
    if (!written) {
        FuzzCheck(!whole || (existing < 0 && !mayAppend), "only a damaged list or a refused append is refused");
        FuzzCheck(after == int32_t(before.size()), "a refused list keeps its size");
        FuzzCheck(before.empty() || std::memcmp(TbxDeref(frames), before.data(), before.size()) == 0,
                  "a refused list is left byte for byte");
    } else {
        accepted = 1;
        FuzzCheck(whole, "a damaged list is never written");
        const int32_t at = existing >= 0 ? existing : int32_t(before.size() / kWindowFrameEntrySize);
        FuzzCheck(after == int32_t(before.size()) + (existing >= 0 ? 0 : kWindowFrameEntrySize),
                  "the same context overwrites, another appends one entry");
        const uint8_t* bytes = TbxDeref(frames);
        for (int32_t i = 0; i < int32_t(before.size()); ++i) {
            if (i / kWindowFrameEntrySize == at) continue;
            FuzzCheck(bytes[i] == before[size_t(i)], "the other entries are untouched");
        }
        const uint8_t* e = bytes + at * kWindowFrameEntrySize;
        FuzzCheck(Big16(e) == context && Big16(e + 2) == frame.top && Big16(e + 4) == frame.left &&
                      Big16(e + 6) == frame.bottom && Big16(e + 8) == frame.right,
                  "the entry holds the five big-endian words");
        FuzzCheck(ReadWindowFrame(frames, context, &read) && std::memcmp(&read, &frame, sizeof frame) == 0,
                  "the frame written reads back");
    }
    TbxDisposeHandle(frames);
    DisposeFuzzInput(&input);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WindowFramesFuzzInput(data, size);
    return 0;
}
#endif
