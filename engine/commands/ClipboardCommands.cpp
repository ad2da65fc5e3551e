// The clipboard commands: data of any four-character type as BLOBs,
// pictures as 'PICT' and text as 'TEXT', through the scrap wrappers.
#include "engine/commands/CommandTable.h"

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>

namespace {

constexpr FourCharCode kPictureType = MakeFourCharCode("PICT");
constexpr FourCharCode kTextType = MakeFourCharCode("TEXT");
// Engine pictures end with six bytes the clipboard does not carry.
constexpr int32_t kPictureTrailer = 6;
// The longest text the clipboard gives to a method.
constexpr int32_t kClipboardTextLimit = 32000;

// The type a text names: its first four characters; false for a shorter
// text, which names none.
bool TypeParameter(CommandCall* call, int16_t n, FourCharCode* type) {
    uint8_t text[256];
    GetStringParameter(call, n, text);
    if (text[0] < 4) return false;
    *type = FourCharCode(text[1]) << 24 | FourCharCode(text[2]) << 16 | FourCharCode(text[3]) << 8 |
            FourCharCode(text[4]);
    return true;
}

// Commands that tell the method whether they succeeded start from OK 0.
void ClearOk() {
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
}
void SetOk() {
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 1;
}

// Puts the bytes under the type and reports whether the clipboard now holds
// exactly that many.
bool Put(const void* bytes, int32_t length, FourCharCode type) {
    PutScrapData(length, type, bytes);
    return ScrapDataLength(type) == length;
}

// Puts a handle's first `length` bytes (locked meanwhile).
bool PutHandle(Handle h, int32_t length, FourCharCode type) {
    uint8_t state = TbxHGetState(h);
    TbxLockHandle(h);
    bool put = Put(TbxDeref(h), length, type);
    TbxHSetState(h, state);
    return put;
}

} // namespace

void GetClipboardDataSize(CommandCall* call) {
    FourCharCode type;
    SetLongResult(call, TypeParameter(call, 1, &type) ? ScrapDataLength(type) : 0);
}

void GetClipboardData(CommandCall* call) {
    ClearOk();
    Handle data = TbxNewHandle(0);
    FourCharCode type;
    if (data && TypeParameter(call, 1, &type) && GetScrapData(data, type) >= 0) SetOk();
    if (data) SetBlobParameter(call, 2, data);
    SetOKVariable();
}

void ClearClipboardContents(CommandCall*) { ClearScrap(); }

void AppendClipboardData(CommandCall* call) {
    ClearOk();
    FourCharCode type;
    TypedValue scratch{};
    Handle blob = GetBlobParameter(call, 2, &scratch);
    if (TypeParameter(call, 1, &type)) {
        if (ScrapHasType(type)) ClearScrap();
        int32_t length = blob ? TbxGetHandleSize(blob) : 0;
        if (blob ? PutHandle(blob, length, type) : Put(nullptr, 0, type)) SetOk();
    }
    SetOKVariable();
}

void PutPictureOnClipboard(CommandCall* call) {
    ClearOk();
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 1, &scratch);
    int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    if (size > kPictureTrailer) {
        ClearScrap();
        if (PutHandle(picture, size - kPictureTrailer, kPictureType)) SetOk();
    }
    SetOKVariable();
}

void GetPictureFromClipboard(CommandCall* call) {
    ClearOk();
    Handle picture = TbxNewHandle(0);
    if (!picture) {
        SetOKVariable();
        return;
    }
    int32_t length = GetScrapData(picture, kPictureType);
    if (length > 0) {
        TbxSetHandleSize(picture, length + kPictureTrailer);
        if (TbxMemError() == noErr) {
            std::fill(TbxDeref(picture) + length, TbxDeref(picture) + length + kPictureTrailer, uint8_t(0));
            SetOk();
        } else {
            TbxSetHandleSize(picture, 0);
        }
    } else {
        TbxSetHandleSize(picture, 0);
    }
    SetPictureParameter(call, 1, picture);
    SetOKVariable();
}

void PutTextOnClipboard(CommandCall* call) {
    ClearOk();
    Handle text = GetTextParameter(call, 1);
    ClearScrap();
    if (text) {
        if (PutHandle(text, TbxGetHandleSize(text), kTextType)) SetOk();
        TbxDisposeHandle(text);
    }
    SetOKVariable();
}

void GetTextFromClipboard(CommandCall* call) {
    ClearOk();
    Handle text = TbxNewHandle(0);
    if (text) {
        // A text too long for a method is not copied at all.
        int32_t length = ScrapDataLength(kTextType);
        if (length >= 1 && length <= kClipboardTextLimit && GetScrapData(text, kTextType) == length) SetOk();
        else TbxSetHandleSize(text, 0);
        SetTextResultFromHandle(call, text);
        TbxDisposeHandle(text);
    } else {
        SetStringResult(call, reinterpret_cast<const uint8_t*>(""));
    }
    SetOKVariable();
}
