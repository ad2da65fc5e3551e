#include "platform/toolbox/TextEdit.h"

#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {
constexpr int32_t kRecordBase = int32_t(offsetof(TERec, lineStarts));

TERec* Record(TEHandle te) { return TbxDerefAs<TERec>(te); }
} // namespace

TEHandle TbxTENew(const Rect* destRect, const Rect* viewRect) {
    Handle text = TbxNewHandle(0);
    TEHandle te = text ? TbxNewHandleClear(kRecordBase + 2 * 2) : 0;
    if (!te) {
        if (text) TbxDisposeHandle(text);
        return 0;
    }
    TERec* r = Record(te);
    r->hText = text;
    r->destRect = *destRect;
    r->viewRect = *viewRect;
    r->nLines = 1;
    return te;
}

OSErr TbxTESetText(const void* text, int32_t length, TEHandle te) {
    if (!te) return paramErr;
    length = std::clamp<int32_t>(length, 0, 32767);
    const auto* bytes = static_cast<const uint8_t*>(text);
    std::vector<int16_t> starts{0};
    for (int32_t i = 0; i < length; ++i)
        if (bytes[i] == '\r' && i + 1 < length) starts.push_back(int16_t(i + 1));
    starts.push_back(int16_t(length));
    // The new text is made apart, so a failure leaves the record as it was.
    Handle chars = TbxNewHandle(length);
    if (!chars) return TbxMemError();
    TbxSetHandleSize(te, kRecordBase + int32_t(2 * starts.size()));
    if (OSErr err = TbxMemError()) {
        TbxDisposeHandle(chars);
        return err;
    }
    if (length) std::memcpy(TbxDeref(chars), bytes, size_t(length));
    if (Handle old = Record(te)->hText) TbxDisposeHandle(old);
    Record(te)->hText = chars;
    TERec* r = Record(te);
    r->teLength = int16_t(length);
    r->nLines = int16_t(starts.size() - 1);
    std::memcpy(r->lineStarts, starts.data(), 2 * starts.size());
    r->selStart = r->selEnd = int16_t(length);
    return noErr;
}

void TbxTESetSelect(int32_t start, int32_t end, TEHandle te) {
    if (!te) return;
    TERec* r = Record(te);
    r->selStart = int16_t(std::clamp<int32_t>(start, 0, r->teLength));
    r->selEnd = int16_t(std::clamp<int32_t>(end, r->selStart, r->teLength));
}

Handle TbxTEGetText(TEHandle te) {
    return te ? Record(te)->hText : 0;
}

void TbxTEDispose(TEHandle te) {
    if (!te) return;
    if (Handle text = Record(te)->hText) TbxDisposeHandle(text);
    TbxDisposeHandle(te);
}
