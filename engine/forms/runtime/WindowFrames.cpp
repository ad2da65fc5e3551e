// The window frames remembered for forms: resource 'POSW' with the form's
// resource number holds 10-byte entries of five big-endian 16-bit values
// {context, top, left, bottom, right}, one per context. Every byte of an
// entry is written, so nothing uninitialised reaches the file, and the
// window-opening command reads the same layout back.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/util/Drawing.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr FourCharCode kWindowFrameType = MakeFourCharCode("POSW");
// The one screen there is: frames are kept for context 1.
constexpr int16_t kDefaultContext = 1;

void PutBig16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) >> 8);
    p[1] = uint8_t(v);
}
int16_t GetBig16(const uint8_t* p) { return int16_t(uint16_t((p[0] << 8) | p[1])); }

// The number of whole entries, -1 for a handle that is not a list of them.
int32_t EntryCount(Handle frames) {
    if (!frames) return -1;
    int32_t size = TbxGetHandleSize(frames);
    if (size < 0 || size % kWindowFrameEntrySize != 0) return -1;
    return size / kWindowFrameEntrySize;
}

} // namespace

bool WriteWindowFrame(Handle frames, int16_t context, const Rect& frame, bool mayAppend) {
    int32_t count = EntryCount(frames);
    if (count < 0) return false;
    int32_t at = -1;
    for (int32_t i = 0; i < count && at < 0; ++i)
        if (GetBig16(TbxDeref(frames) + i * kWindowFrameEntrySize) == context) at = i;
    if (at < 0) {
        if (!mayAppend) return false;
        int32_t size = (count + 1) * kWindowFrameEntrySize;
        TbxSetHandleSize(frames, size);
        if (TbxMemError() != noErr || TbxGetHandleSize(frames) != size) {
            TbxSetHandleSize(frames, count * kWindowFrameEntrySize);
            return false;
        }
        at = count;
    }
    uint8_t* e = TbxDeref(frames) + at * kWindowFrameEntrySize;
    PutBig16(e, context);
    PutBig16(e + 2, frame.top);
    PutBig16(e + 4, frame.left);
    PutBig16(e + 6, frame.bottom);
    PutBig16(e + 8, frame.right);
    return true;
}

bool ReadWindowFrame(Handle frames, int16_t context, Rect* frame) {
    int32_t count = EntryCount(frames);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = TbxDeref(frames) + i * kWindowFrameEntrySize;
        if (GetBig16(e) != context) continue;
        *frame = Rect{GetBig16(e + 2), GetBig16(e + 4), GetBig16(e + 6), GetBig16(e + 8)};
        return true;
    }
    return false;
}

void SaveFormWindowFrame(FormState* form) {
    if (!form || !form->window || form->formResourceNumber == 0) return;
    int16_t file = CurrentResourceFile();
    if (file <= 0) return;
    Handle frames = GetResource(kWindowFrameType, form->formResourceNumber, 0);
    if (!frames) return;
    Rect frame{};
    GetWindowRectGlobal(form->window, &frame);
    if (WriteWindowFrame(frames, kDefaultContext, frame, IsResourceFileWritable(file)))
        MarkResourceChangedAndUpdate(frames, 1);
    ReleaseResource(frames);
}
